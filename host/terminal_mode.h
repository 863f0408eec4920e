// The mode the keyboard reads put the terminal in (internal to the platform
// layer).
#pragma once

enum class TerminalMode {
  original,  // as the program found it
  key,       // non-canonical, no echo: every byte as it is typed
};

// Puts the terminal in `mode` and returns the mode it was in. Switches with
// TCSANOW, so that nothing typed ahead is thrown away; does nothing when
// standard input is not a terminal.
TerminalMode terminal_use(TerminalMode mode);
