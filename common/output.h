// The output layer: channels with a current column and a line width.
//
// Every print operation takes the channels it writes to: the screen, the
// report `kekka.txt`, or the screen and then the report with the same text
// (`both`), which is how every report line goes out. Lines end with CR LF;
// columns count Shift-JIS bytes. The data files a program writes go through
// the writer (writer.h), not through a channel.
#pragma once

#include <string>
#include <string_view>

// A type of its own, so that no other number is taken for a channel; the
// three names stand alone, as every print call names one of them.
enum class Channels : unsigned {
  screen = 1,
  report = 2,
  both = screen | report,
};
using enum Channels;

struct Channel {
  int column = 0;
  int width = 80;
  bool open = false;
  bool after_blank = true;   // the last byte written on the line was a blank
};

// The state of one channel (screen or report).
Channel& channel(Channels one);
void set_width(Channels one, int width);

// Opens `kekka.txt` for appending, creating it when it does not exist;
// a failure ends the program through the error handler. The report is
// Shift-JIS, or the same text in UTF-8 when KVD_ENCODING asks for it
// (utf8_files_wanted).
void open_report();
// Writes out and closes the report; false when it cannot be written.
bool close_report();

// Every text reaches the screen as text: a control byte other than the CR
// and LF of a line end (and the backspace of the column rule) is shown as
// '?' there; the report gets the bytes as they stand.
void print_text(Channels to, std::string_view text);

// The users' rule for the length of a name: 39 double-byte characters.
constexpr std::size_t name_limit = 78;
// A text of the data file where a program prints it (a variable's name, a
// field the case viewer shows): to the report as it stands; to the screen
// as text_on_screen shows it, cut to name_limit bytes.
void print_name(Channels to, std::string_view name);
// True once print_name has cut a text on the screen; the program then
// says so once, in this line.
bool names_cut_on_screen();
constexpr char names_cut_note[] = "※全角39文字を超える変数名は、画面では…で略しています（kekka.txtには全体）。";
// A text of the data file as the screen shows it: every byte that is no
// part of a Shift-JIS character as '?', and a text longer than `most`
// bytes cut, without splitting a character, to `most` bytes with "…".
std::string text_on_screen(std::string_view text, std::size_t most);

void print_line_end(Channels to);
void print_free(Channels to, double x);
void print_fixed(Channels to, double x, int integer_places, int decimals);
// A number as wide as its field or wider keeps one blank from what stands
// before it on the line.
void print_whole(Channels to, double x, int width);
void tab8(Channels to);
void tab16(Channels to);
void print_spaces(Channels to, int count);
// Blanks on the screen up to the 1-based `column`, where the next text
// starts; none when the cursor stands there or beyond.
void pad_screen_to(int column);

// A screen text of printable bytes shown again and again at the same place
// (the progress line), sent in one piece: `text` at (row, column), then a
// line end when `line_end`. `bytes` and `form` hold what goes out, the
// cursor's sequence, the text (in `form` its screen form, pieced together
// from forms made by screen_form) and the line end; the text starts at
// `text_at` in both, where a caller may change digits in place (in `text`
// too). Shown, it gives the same bytes and the same column as place_cursor,
// print_text and print_line_end.
struct PreparedText {
  int row = 0, column = 0;
  bool line_end = false;
  bool fits = false;  // within the line: else written the usual way
  std::string text, bytes, form;
  std::size_t text_at = 0;
  // The screen's column and last byte after it, as print_text leaves them.
  int column_after = 0;
  bool after_blank = true;
};
std::string screen_form(std::string_view text);
void prepare_text(PreparedText& prepared, int row, int column, std::string_view text, std::string_view form,
                  bool line_end);
void show_prepared(const PreparedText& prepared);

// Screen control: escape sequences, not counted in the screen's column.
void place_cursor(int row, int column);
void erase_to_line_end();
void clear_screen();                 // the cursor goes to row 1, column 1
void set_colour(int colour);         // 0 to 7

// Writes out everything buffered for the screen and the report.
void flush_output();
