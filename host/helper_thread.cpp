#include "helper_thread.h"

#include <csignal>
#include <cstddef>
#include <sched.h>

namespace {

constexpr std::size_t helper_stack_size = std::size_t(1) << 19;

}  // namespace

bool start_helper_thread(pthread_t& thread, void* (*body)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // The threads only read, sort bytes and write: a small stack is plenty
  // and spares mapping (and at the end clearing) the usual 8 MB.
  pthread_attr_setstacksize(&attributes, helper_stack_size);
  cpu_set_t processors;
  const int here = sched_getcpu();
  if (here >= 0 && sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1) {
    CPU_CLR(here, &processors);
    pthread_attr_setaffinity_np(&attributes, sizeof processors, &processors);
  }
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const bool started = pthread_create(&thread, &attributes, body, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}
