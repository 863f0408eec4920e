// The terminal's mode: saved at start, restored on every way out.
#pragma once

// Saves the terminal's mode (when standard input is a terminal) and installs
// handlers for SIGINT, SIGTERM and SIGHUP that restore it, flush the screen
// and end the program with the signal's default action. Safe to call once
// per program, first thing in main.
void terminal_start();

// Puts the terminal back in the mode terminal_start found. Called at normal
// end (registered with atexit) and by the error handler.
void terminal_restore();

// Action run before the terminal is restored when a signal ends the program
// (the frame uses it to remove temporary files). Must be async-signal-safe.
void terminal_on_signal(void (*action)());
