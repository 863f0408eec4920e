#include "output.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "console.h"
#include "encoding.h"
#include "numtext.h"
#include "run_end.h"

namespace {

Channel screen_channel{0, 80, true};
Channel report_channel{0, 160, false};

bool names_cut = false;

constexpr bool is_control_byte(unsigned char b) { return b < 0x20 || b == 0x7F; }
constexpr char shown_for_control = '?';

// Hands on what was written to one channel: the screen's bytes to the
// console, the report's to the report file, which buffers them.
void after_write(Channels one, std::string& bytes) {
  if (one == screen) console_write(bytes);
  else report_file_write(bytes);
  bytes.clear();
}

Channel& checked_channel(Channels one) {
  Channel& c = channel(one);
  // Writing to a file that is not open is a fault of the program.
  if (!c.open) error_handler("output to a file that is not open");
  return c;
}

// Writes bytes to one channel under the automatic line end: when a byte
// brings the column to the width, a line end follows at once. A double-byte
// character is never split: when its lead byte would take the last column,
// the line end comes first.
void put_bytes(Channels one, std::string_view text) {
  Channel& c = checked_channel(one);
  static std::string screen_bytes, report_bytes;
  std::string& out = one == report ? report_bytes : screen_bytes;
  // Text without control bytes that ends before the width can neither reach
  // the automatic line end nor split a character: no byte-by-byte care.
  if (static_cast<int>(text.size()) < c.width - c.column &&
      std::all_of(text.begin(), text.end(), [](char ch) { return !is_control_byte(static_cast<unsigned char>(ch)); })) {
    out.append(text);
    c.column += static_cast<int>(text.size());
    if (!text.empty()) c.after_blank = text.back() == ' ';
    after_write(one, out);
    return;
  }
  if (!text.empty()) c.after_blank = text.back() == ' ';
  bool trail_next = false;
  for (char ch : text) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (trail_next) {
      trail_next = false;
    } else if (is_lead_byte(b)) {
      trail_next = true;
      if (c.column == c.width - 1) {
        out += "\r\n";
        c.column = 0;
      }
    }
    // Only the line end and the backspace reach the terminal as controls:
    // any other (an escape in a name) would be obeyed, not shown.
    if (one == screen && is_control_byte(b) && b != '\r' && b != '\n' && b != '\b') {
      ch = shown_for_control;
      b = static_cast<unsigned char>(ch);
    }
    out += ch;
    if (b == '\r') {
      c.column = 0;
    } else if (b == '\b') {
      if (c.column > 0) --c.column;
    } else if (b >= 0x20) {
      if (++c.column >= c.width) {
        out += "\r\n";
        c.column = 0;
      }
    }
  }
  after_write(one, out);
}

// Screen first, then report: the order in which a report line goes out.
template <typename Each>
void for_each_channel(Channels to, Each each) {
  for (Channels one : {screen, report}) {
    if (static_cast<unsigned>(to) & static_cast<unsigned>(one)) each(one);
  }
}

// The fitting rule: a number that does not fit the rest of the line starts
// a new one; one that fits exactly drops the free format's trailing space.
void put_number(Channels to, const std::string& text, bool trailing_space) {
  for_each_channel(to, [&](Channels one) {
    Channel& c = checked_channel(one);
    int length = static_cast<int>(text.size());
    int room = c.width - c.column;
    if (room < length) {
      put_bytes(one, "\r\n");
      put_bytes(one, trailing_space ? text + ' ' : text);
    } else if (room == length || !trailing_space) {
      put_bytes(one, text);
    } else {
      put_bytes(one, text + ' ');
    }
  });
}

void tab_to(Channels to, int stop) {
  for_each_channel(to, [&](Channels one) {
    // Up to the next stop, or up to the width, where the automatic line end
    // leaves the column at 0, a stop too.
    Channel& c = checked_channel(one);
    int count = std::min(stop - c.column % stop, c.width - c.column);
    static const std::string spaces(160, ' ');
    put_bytes(one, std::string_view(spaces).substr(0, static_cast<std::size_t>(std::max(count, 1))));
  });
}

// The escape sequence that moves the cursor, formatted by hand into
// `sequence`: the progress line places the cursor for every 13th case.
std::string_view cursor_sequence(int row, int column, char (&sequence)[32]) {
  sequence[0] = '\x1b';
  sequence[1] = '[';
  auto [row_end, row_error] = std::to_chars(sequence + 2, sequence + 14, row);
  *row_end = ';';
  auto [column_end, column_error] = std::to_chars(row_end + 1, sequence + 30, column);
  *column_end = 'H';
  return std::string_view(sequence, static_cast<std::size_t>(column_end + 1 - sequence));
}

}  // namespace

Channel& channel(Channels one) {
  return one == report ? report_channel : screen_channel;
}

void place_cursor(int row, int column) {
  char sequence[32];
  console_write(cursor_sequence(row, column, sequence));
  screen_channel.column = column - 1;
  screen_channel.after_blank = true;
}

std::string screen_form(std::string_view text) { return console_screen_form(text); }

void prepare_text(PreparedText& prepared, int row, int column, std::string_view text, std::string_view form,
                  bool line_end) {
  prepared.row = row;
  prepared.column = column;
  prepared.line_end = line_end;
  prepared.fits = column >= 1 && column - 1 + static_cast<int>(text.size()) < screen_channel.width &&
                  std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x20; });
  prepared.text.assign(text);
  char sequence[32];
  const std::string_view cursor = cursor_sequence(row, column, sequence);
  prepared.text_at = cursor.size();
  prepared.bytes.assign(cursor).append(text);
  prepared.form.assign(cursor).append(form);
  if (line_end) {
    prepared.bytes.append("\r\n");
    prepared.form.append("\r\n");
  }
  prepared.column_after = line_end ? 0 : column - 1 + static_cast<int>(text.size());
  prepared.after_blank = line_end ? false : text.empty() || text.back() == ' ';
}

void show_prepared(const PreparedText& prepared) {
  if (!prepared.fits) {
    // Where the automatic line end may come in, the usual way.
    place_cursor(prepared.row, prepared.column);
    print_text(screen, prepared.text);
    if (prepared.line_end) print_line_end(screen);
    return;
  }
  console_write_screen_form(prepared.bytes, prepared.form);
  // The channel as print_text and print_line_end leave it.
  screen_channel.column = prepared.column_after;
  screen_channel.after_blank = prepared.after_blank;
}

void set_width(Channels one, int width) { channel(one).width = width; }

void open_report() {
  if (report_channel.open) return;
  report_file_open();
  report_channel.open = true;
  report_channel.column = 0;
}

bool close_report() {
  report_channel.open = false;
  return report_file_close();
}

void print_text(Channels to, std::string_view text) {
  for_each_channel(to, [&](Channels one) { put_bytes(one, text); });
}

std::string text_on_screen(std::string_view text, std::size_t most) {
  static constexpr std::string_view cut_mark = "…";
  const bool cut = text.size() > most;
  const std::size_t keep = !cut ? most : most >= cut_mark.size() ? most - cut_mark.size() : 0;
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const bool pair = is_lead_byte(b) && i + 1 < text.size() && is_trail_byte(static_cast<unsigned char>(text[i + 1]));
    const std::size_t step = pair ? 2 : 1;
    if (shown.size() + step > keep) break;
    if (pair) {
      shown.append(text.substr(i, 2));
    } else {
      const bool character = !is_control_byte(b) && (b < 0x80 || is_half_width_katakana(b));
      shown += character ? static_cast<char>(b) : shown_for_control;
    }
    i += step;
  }
  if (cut) shown += cut_mark;
  return shown;
}

void print_name(Channels to, std::string_view name) {
  for_each_channel(to, [&](Channels one) {
    if (one == report) {
      put_bytes(report, name);
      return;
    }
    names_cut = names_cut || name.size() > name_limit;
    put_bytes(screen, text_on_screen(name, name_limit));
  });
}

bool names_cut_on_screen() { return names_cut; }

void print_line_end(Channels to) { print_text(to, "\r\n"); }

void print_free(Channels to, double x) { put_number(to, string_form(x), true); }

void print_fixed(Channels to, double x, int integer_places, int decimals) {
  put_number(to, fixed_text(x, integer_places, decimals), false);
}

void print_whole(Channels to, double x, int width) {
  const std::string text = whole_text(x, width);
  for_each_channel(to, [&](Channels one) {
    const Channel& c = channel(one);
    const bool runs_in = !text.empty() && text[0] != ' ' && c.column > 0 && !c.after_blank;
    put_number(one, runs_in ? ' ' + text : text, false);
  });
}

void tab8(Channels to) { tab_to(to, 8); }
void tab16(Channels to) { tab_to(to, 16); }

void print_spaces(Channels to, int count) {
  if (count > 0) print_text(to, std::string(static_cast<std::size_t>(count), ' '));
}

void pad_screen_to(int column) { print_spaces(screen, column - 1 - screen_channel.column); }

void erase_to_line_end() { console_write("\x1b[K"); }

void clear_screen() {
  // Today's terminals leave the cursor where it was on ESC [2J alone.
  console_write("\x1b[2J\x1b[H");
  screen_channel.column = 0;
}

void set_colour(int colour) {
  char sequence[8];
  std::snprintf(sequence, sizeof sequence, "\x1b[3%dm", colour);
  console_write(sequence);
}

void flush_output() {
  console_flush();
  if (!report_file_flush()) error_handler("kekka.txt cannot be written");
}
