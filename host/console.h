// The text console: screen output and keyboard input.
//
// The system speaks Shift-JIS (code page 932). The terminal sees the
// locale's encoding: raw Shift-JIS when the locale's codeset is Shift_JIS or
// CP932, otherwise UTF-8, converted whole character by whole character. A
// double-byte character that terminals draw one cell wide (East Asian Width
// "Ambiguous") is followed by one space on the screen, so that screen columns
// stay those of the Shift-JIS text, unless the terminal draws it two cells
// wide (console_find_ambiguous_width).
// Keyboard input comes in the same encoding, from a terminal or a pipe, and
// is handed to the program as Shift-JIS.
//
// Each concern is a file of its own: screen.cpp (output), screen_encoding.cpp
// (the terminal's encoding), keystroke.cpp (key reads, through the one
// reading of escape sequences in escape_sequence.cpp), line_entry.cpp,
// typed_ahead.cpp (the keyboard's bytes and their hand-over between
// programs) and cell_width.cpp (the ambiguous width); every conversion goes
// through encoding.h.
#pragma once

#include <string>
#include <string_view>

// Screen output is buffered; it is flushed before every keyboard read and at
// exit. Escape sequences pass through unchanged.
void console_write(std::string_view sjis);
void console_flush();
// What console_write sends for `sjis`, a text of whole characters, made
// once for a text shown again and again; it holds while the screen's
// encoding stays as it is, which it does once a program has started.
std::string console_screen_form(std::string_view sjis);
// Sends `screen_form`, made of `sjis` by console_screen_form (or pieced
// together from such forms), as console_write(sjis) would.
void console_write_screen_form(std::string_view sjis, std::string_view screen_form);
// Writes a text to standard error, in the screen's encoding, after what is
// buffered for the screen.
void console_write_error(std::string_view sjis);

// One keystroke. `text` holds the Shift-JIS bytes of the typed character
// (one or two bytes), or the byte of a control key; `special` is set for a
// function or cursor key, whose escape sequence is read whole and never
// gives a digit. At the end of input a key read gives "0".
struct Key {
  std::string text;
  bool special = false;
};
Key read_key();

// One line from the keyboard, up to 127 Shift-JIS bytes; Enter ends it and
// is not part of the result, and the cursor then stands at column 1 of the
// next row. `column` is the cursor's screen column (0 to 79) at the start.
// On a terminal the entry is read key by key: printable characters are
// echoed and kept, Backspace (or Ctrl-H) takes back the last character and
// blanks its columns, Ctrl-U takes back the whole entry, and escape
// sequences and other control characters are dropped. The echo, like all
// screen output, breaks its line after column 80. A character that would
// pass 127 bytes is not taken. When standard input is not a terminal the
// bytes up to LF are taken without escape sequences and control bytes (so
// also without the CR of a CR LF) and echoed with a line end, so that the
// screen stream looks as on a terminal. At the end of input the line ends
// as with Enter. The result is Shift-JIS; a typed character without a
// Shift-JIS form is replaced by missing_character (encoding.h).
std::string read_line(int column = 0);

// True when standard input is a terminal.
bool keyboard_is_terminal();

// Text already in the terminal's own encoding (a file name as the user
// typed it on the command line), written as it stands; control bytes are
// shown as '?'.
void console_write_as_typed(std::string_view text);
// UTF-8 text (a character of a user's file): as it stands on a UTF-8
// terminal; on a Shift-JIS one converted, with "〓" for a character that
// has no Shift-JIS form.
void console_write_utf8(std::string_view utf8);

// Finds out, once at a program's start, whether the terminal draws the
// characters of East Asian ambiguous width two cells wide; then no blank
// follows them. KVD_AMBIGUOUS_WIDTH (1 or 2) says so when set. Otherwise,
// when standard input and output are a UTF-8 terminal, the terminal is
// asked (an ambiguous-width character written at the top-left corner,
// which the program then clears, and the cursor's position asked, waiting a
// short while for the answer; no answer counts as one cell), and the answer
// is put into KVD_AMBIGUOUS_WIDTH, so that the programs started afterwards
// do not ask again. Otherwise nothing is asked and nothing changes. The
// answer never reaches a key read or an entry; keys typed before it stay,
// in order.
void console_find_ambiguous_width();

// Keys read from the keyboard and not yet used go with it to a program kvd
// starts (through the environment it inherits), and what that program has
// not used when it ends comes back to kvd, so that every key is read once,
// in order, by whichever program reads next.
struct TypedAheadHandOver {
  int from = -1, to = -1;  // the pipe the program gives back on
  std::string kept;        // what was handed over
};
// Before the program starts.
TypedAheadHandOver typed_ahead_hand_over();
// After it has ended; `started` false when it never ran (the keys come
// back as they were handed over).
void typed_ahead_take_back(TypedAheadHandOver& hand_over, bool started);
