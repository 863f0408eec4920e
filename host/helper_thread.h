// The threads that read a data file ahead of the program and write its new
// files behind it.
#pragma once

#include <pthread.h>

// Starts `body(argument)` in a thread of its own: with every signal held
// back (the program's handlers run in the program's own thread), and off
// the program's processor where there is another, since a new thread put
// beside the program would often run first and hold it up. False when no
// thread can be started.
bool start_helper_thread(pthread_t& thread, void* (*body)(void*), void* argument);
