// The terminal's mode: saved at start, restored on every way out.
#pragma once

// Saves the terminal's mode (when standard input is a terminal) and installs
// handlers for SIGINT, SIGTERM and SIGHUP that run the action given to
// terminal_on_signal, restore the mode and end the program with the
// signal's default action. What is still buffered for the screen is not
// written from a handler (it may be half updated). A signal ignored when
// the program starts stays ignored. It also takes the keys typed ahead that
// kvd handed over (console.h), which a program gives back at its end even
// when it reads none. Safe to call once per program, first thing in main.
void terminal_start();

// Puts the terminal in the keyboard's own mode (no echo, every byte as it
// is typed) now rather than at the first keyboard read, so that keys typed
// ahead are not echoed by the terminal wherever the cursor stands. kvd does
// it at its start and keeps the mode while its programs run.
void terminal_use_key_mode();

// Puts the terminal back in the mode terminal_start found. Called at normal
// end (registered with atexit) and by the error handler.
void terminal_restore();

// Action run before the terminal is restored when a signal ends the program
// (the frame uses it to remove temporary files). Must be async-signal-safe.
void terminal_on_signal(void (*action)());
