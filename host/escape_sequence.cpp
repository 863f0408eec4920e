#include "escape_sequence.h"

EscapeStep escape_step(EscapeScan& scan, unsigned char b) {
  if (b >= 0x80) return EscapeStep::outside;
  ++scan.length;
  EscapeStep step = EscapeStep::done;
  switch (scan.state) {
    case EscapeScan::after_escape:
      if (b == 0x1B) step = EscapeStep::more;  // stays after an escape
      if (b == '[') scan.state = EscapeScan::csi_first, step = EscapeStep::more;
      if (b == 'O') scan.state = EscapeScan::ss3, step = EscapeStep::more;
      break;
    case EscapeScan::csi_first:
      if (b == '[') {
        scan.state = EscapeScan::linux_key;
        step = EscapeStep::more;
        break;
      }
      [[fallthrough]];
    case EscapeScan::csi:
      scan.state = EscapeScan::csi;
      if (b < 0x20 || b == 0x7F) {
        --scan.length;
        return EscapeStep::outside;
      }
      if (b <= 0x3F) step = EscapeStep::more;
      break;
    case EscapeScan::linux_key:
    case EscapeScan::ss3:
      break;  // the one byte that ends it
  }
  if (step == EscapeStep::more && scan.length >= longest_escape_sequence) step = EscapeStep::done;
  return step;
}

std::size_t escape_sequence_length(std::string_view bytes) {
  EscapeScan scan;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const EscapeStep step = escape_step(scan, static_cast<unsigned char>(bytes[i]));
    if (step != EscapeStep::more) break;
  }
  return scan.length;
}
