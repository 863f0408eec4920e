// The two modes the keyboard reads switch the terminal between (internal to
// the platform layer).
#pragma once

enum class TerminalMode {
  original,  // as the program found it
  key,       // non-canonical, no echo: one keystroke at a time
  line,      // canonical with echo: the terminal's own line editing
};

// Puts the terminal in `mode` and returns the mode it was in. Switches with
// TCSANOW, so that nothing typed ahead is thrown away; does nothing when
// standard input is not a terminal. `utf8_input` tells the line editing that
// a character may take several bytes, so that a backspace erases it whole.
TerminalMode terminal_use(TerminalMode mode, bool utf8_input);

// The mode the last terminal_use put the terminal in.
TerminalMode terminal_current();
