// The one reading of escape sequences, for keys read from a terminal and
// for escape sequences typed into a piped line alike (internal to the
// platform layer).
//
// After ESC: CSI (ESC "[", parameter and intermediate bytes 20h to 3Fh,
// then a final byte 40h to 7Eh; ESC "[" "[" and one byte is a function key
// of the Linux console), SS3 (ESC "O" and one byte), ESC again (Alt with a
// cursor key: ESC ESC "[" "A"), or ESC and one other byte below 80h (a key
// with Alt). A byte that cannot continue the sequence (a byte of 80h or
// above anywhere, a control byte within CSI) is not part of it.
#pragma once

#include <cstddef>
#include <string_view>

struct EscapeScan {
  enum State { after_escape, csi_first, csi, linux_key, ss3 } state = after_escape;
  std::size_t length = 1;  // bytes so far, ESC included
};

enum class EscapeStep {
  more,     // the byte belongs to the sequence, which goes on
  done,     // the byte ends the sequence
  outside,  // the sequence ended before the byte, which is not part of it
};

// The longest sequence taken: a terminal never sends longer ones, and a
// stray ESC cannot swallow what follows it.
constexpr std::size_t longest_escape_sequence = 32;

// Feeds the byte after the sequence's bytes so far.
EscapeStep escape_step(EscapeScan& scan, unsigned char b);

// The length of the escape sequence that starts `bytes` (at its ESC): the
// bytes that belong to it, up to the end of `bytes` when it ends early.
std::size_t escape_sequence_length(std::string_view bytes);
