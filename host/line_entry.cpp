// Line entry: on a terminal key by key with its echo, from a pipe up to
// its line end.
#include <string>
#include <vector>

#include "console.h"
#include "encoding.h"
#include "escape_sequence.h"
#include "keystroke.h"
#include "terminal_mode.h"
#include "typed_ahead.h"

namespace {

constexpr std::size_t longest_line = 127;      // Shift-JIS bytes
constexpr std::size_t longest_typed = 4096;    // kept of one piped line
constexpr int screen_width = 80;               // where the entry's echo breaks its line

// Cuts a Shift-JIS text to at most `size` bytes without splitting a
// double-byte character.
void cut_to(std::string& sjis, std::size_t size) {
  std::size_t i = 0;
  while (i < sjis.size()) {
    std::size_t step = is_lead_byte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
    if (i + step > size) break;
    i += step;
  }
  sjis.resize(i);
}

// --- On a terminal ---------------------------------------------------------

// The echo of an entry is laid out as all screen output is: the line ends
// after column 80, and a double-byte character never starts in the last
// column. Each character keeps where it stands, so that Backspace can
// place the cursor on it and blank it whole wherever it is, even on the
// row above. A row the echo goes on to is put in as a blank row, which
// pushes what stood there (the variable list under the prompts) down
// rather than writing over it, and taken out again when the entry no longer
// reaches it, so that what it pushed down comes back as it was.
struct EntryCharacter {
  std::size_t size;              // Shift-JIS bytes, and columns
  int row, column;               // its first column; rows from the entry's first
  int row_before, column_before; // the cursor before it was echoed
};

struct LineEntry {
  std::string text;
  std::vector<EntryCharacter> characters;
  int row = 0;
  int column = 0;  // 0 to 79: a full row has already been ended
  int rows_put_in = 0;  // below the first row
};

void move_entry_cursor(LineEntry& entry, int row, int column) {
  std::string sequence;
  if (entry.row > row) sequence += "\x1b[" + std::to_string(entry.row - row) + "A";
  sequence += "\x1b[" + std::to_string(column + 1) + "G";
  console_write(sequence);
  entry.row = row;
  entry.column = column;
}

void new_entry_row(LineEntry& entry) {
  console_write("\r\n\x1b[L");
  ++entry.row;
  entry.column = 0;
  entry.rows_put_in = entry.row;
}

// Takes out the rows below the cursor's that the echo put in.
void take_out_rows_below(LineEntry& entry) {
  const int count = entry.rows_put_in - entry.row;
  if (count <= 0) return;
  console_write("\x1b[B\x1b[" + std::to_string(count) + "M\x1b[A\x1b[" + std::to_string(entry.column + 1) + "G");
  entry.rows_put_in = entry.row;
}

void echo_character(LineEntry& entry, const std::string& sjis) {
  EntryCharacter character{sjis.size(), 0, 0, entry.row, entry.column};
  if (sjis.size() == 2 && entry.column == screen_width - 1) new_entry_row(entry);
  character.row = entry.row;
  character.column = entry.column;
  console_write(sjis);
  entry.column += static_cast<int>(sjis.size());
  if (entry.column >= screen_width) new_entry_row(entry);
  entry.text += sjis;
  entry.characters.push_back(character);
}

void erase_last_character(LineEntry& entry) {
  EntryCharacter character = entry.characters.back();
  entry.characters.pop_back();
  entry.text.resize(entry.text.size() - character.size);
  move_entry_cursor(entry, character.row, character.column);
  console_write(std::string(character.size, ' '));
  // Placing the cursor again also ends the terminal's wait to wrap after
  // a blank in the last column.
  move_entry_cursor(entry, character.row_before, character.column_before);
  take_out_rows_below(entry);
}

std::string line_from_terminal(int column) {
  terminal_use(TerminalMode::key);
  LineEntry entry;
  entry.column = column < 0 || column >= screen_width ? 0 : column;
  for (;;) {
    console_flush();
    std::string typed = next_keystroke();
    if (typed.empty() || typed == "\r" || typed == "\n") break;  // the end of input ends it as Enter
    if (typed == "\x7f" || typed == "\b") {
      if (!entry.characters.empty()) erase_last_character(entry);
    } else if (typed == "\x15") {  // Ctrl-U
      while (!entry.characters.empty()) erase_last_character(entry);
    } else if (!is_escape_sequence(typed) && !is_control(typed)) {
      std::string sjis = sjis_of_keystroke(typed);
      // A character that would pass the limit is not taken.
      if (entry.text.size() + sjis.size() <= longest_line) echo_character(entry, sjis);
    }
  }
  // After a full last row the cursor already stands on the next one.
  if (entry.row == 0 || entry.column != 0) console_write("\r\n");
  console_flush();
  return entry.text;
}

// --- From a pipe -------------------------------------------------------------

// Escape sequences and control bytes typed into a piped line, which no
// text may carry into a file.
std::string without_control_bytes(const std::string& typed) {
  std::string kept;
  for (std::size_t i = 0; i < typed.size();) {
    unsigned char b = static_cast<unsigned char>(typed[i]);
    if (b == 0x1B) {
      i += escape_sequence_length(std::string_view(typed).substr(i));
      continue;
    }
    if (b >= 0x20 && b != 0x7F) kept += static_cast<char>(b);
    ++i;
  }
  return kept;
}

std::string line_from_stream() {
  std::string typed;
  unsigned char b;
  while (read_byte(b) && b != '\n') {
    if (typed.size() < longest_typed) typed += static_cast<char>(b);
  }
  std::string line = sjis_from_typed(without_control_bytes(typed));
  cut_to(line, longest_line);
  // The echo a terminal would have shown.
  console_write(line);
  console_write("\r\n");
  return line;
}

}  // namespace

std::string read_line(int column) {
  console_flush();
  if (!keyboard_is_terminal()) return line_from_stream();
  return line_from_terminal(column);
}
