// Keystrokes as the terminal sends them (internal to the platform layer):
// the key reads and the line entry take the keyboard's bytes through here.
#pragma once

#include <string>

// The bytes of one keystroke as the terminal sent them: an escape sequence
// whole, one character whole in the terminal's encoding, or one byte. Empty
// at the end of input.
std::string next_keystroke();

bool is_escape_sequence(const std::string& typed);
// A control character of its own: one of C0, DEL, or (in UTF-8) C1.
bool is_control(const std::string& typed);
// The Shift-JIS character of a printable keystroke; a malformed one, or
// one without a Shift-JIS form, is the stand-in character.
std::string sjis_of_keystroke(const std::string& typed);
// Text typed in the terminal's encoding, as Shift-JIS.
std::string sjis_from_typed(const std::string& typed);
