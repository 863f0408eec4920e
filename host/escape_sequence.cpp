#include "escape_sequence.h"

EscapeStep escape_step(EscapeScan& scan, unsigned char b) {
  // A byte beyond ASCII starts a character, whatever stands before it.
  if (b >= 0x80) return EscapeStep::outside;
  EscapeStep step = EscapeStep::done;
  switch (scan.state) {
    case EscapeScan::after_escape:
      if (b == 0x1B) {
        step = EscapeStep::more;  // ESC ESC: still after an escape
      } else if (b == '[') {
        scan.state = EscapeScan::csi_first;
        step = EscapeStep::more;
      } else if (b == 'O') {
        scan.state = EscapeScan::ss3;
        step = EscapeStep::more;
      }
      break;
    case EscapeScan::csi_first:
      if (b == '[') {
        scan.state = EscapeScan::linux_key;
        step = EscapeStep::more;
        break;
      }
      scan.state = EscapeScan::csi;
      [[fallthrough]];
    case EscapeScan::csi:
      // A control byte within CSI is a key of its own.
      if (b < 0x20 || b == 0x7F) return EscapeStep::outside;
      if (b <= 0x3F) step = EscapeStep::more;
      break;
    case EscapeScan::linux_key:
    case EscapeScan::ss3:
      break;  // the one byte that ends it
  }
  ++scan.length;
  if (step == EscapeStep::more && scan.length >= longest_escape_sequence) step = EscapeStep::done;
  return step;
}

std::size_t escape_sequence_length(std::string_view bytes) {
  EscapeScan scan;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (escape_step(scan, static_cast<unsigned char>(bytes[i])) != EscapeStep::more) break;
  }
  return scan.length;
}
