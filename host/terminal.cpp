#include "terminal.h"

#include <csignal>
#include <cstdlib>

#include <termios.h>
#include <unistd.h>

#include "terminal_mode.h"
#include "typed_ahead.h"

namespace {

// Written before any handler is installed, read by the handlers.
termios saved_mode;
termios key_mode;
bool mode_saved = false;
volatile sig_atomic_t mode_changed = 0;
TerminalMode current_mode = TerminalMode::original;
void (*volatile signal_action)() = nullptr;

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

void save_mode() {
  if (mode_saved || !isatty(0) || tcgetattr(0, &saved_mode) != 0) return;
  mode_saved = true;
  key_mode = saved_mode;
  key_mode.c_lflag &= ~(ICANON | ECHO);
  key_mode.c_cc[VMIN] = 1;
  key_mode.c_cc[VTIME] = 0;
  std::atexit(terminal_restore);
}

// Only async-signal-safe calls: the action (unlink), tcsetattr, raise.
void end_by_signal(int signal_number) {
  if (signal_action != nullptr) signal_action();
  if (mode_changed) tcsetattr(0, TCSANOW, &saved_mode);
  // SA_RESETHAND has put back the default action and SA_NODEFER leaves the
  // signal unblocked, so this ends the program the way the signal would have.
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace

void terminal_start() {
  save_mode();
  // The keys kvd handed over are this program's from its start, also when
  // it reads none of them and only gives them back.
  receive_typed_ahead();
  for (int signal_number : ending_signals) {
    struct sigaction old_action {};
    sigaction(signal_number, nullptr, &old_action);
    // A signal the program was started with ignored (nohup, a background
    // job) stays ignored.
    if (old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
}

void terminal_restore() {
  if (!mode_changed) return;
  tcsetattr(0, TCSANOW, &saved_mode);
  mode_changed = 0;
  current_mode = TerminalMode::original;
}

void terminal_use_key_mode() { terminal_use(TerminalMode::key); }

void terminal_on_signal(void (*action)()) { signal_action = action; }

TerminalMode terminal_use(TerminalMode mode) {
  save_mode();
  TerminalMode before = current_mode;
  if (!mode_saved || mode == current_mode) return before;
  const termios& wanted = mode == TerminalMode::key ? key_mode : saved_mode;
  // A terminal already in the wanted mode is not touched: tcsetattr from a
  // background job would stop it.
  termios now;
  if (tcgetattr(0, &now) != 0 || !same_mode(now, wanted)) {
    mode_changed = 1;  // before the switch, so a signal in between restores
    tcsetattr(0, TCSANOW, &wanted);
  }
  mode_changed = !same_mode(wanted, saved_mode);
  current_mode = mode;
  return before;
}

