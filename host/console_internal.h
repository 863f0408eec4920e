// What the terminal is spoken to in, and what the console's files share
// beyond console.h (internal to the platform layer and its tests).
#pragma once

#include <cstddef>
#include <string_view>

enum class ScreenEncoding {
  shift_jis,  // the bytes of the system pass unchanged
  utf8,       // converted character by character
};

// The encoding for a locale's codeset name (nl_langinfo(CODESET)).
ScreenEncoding encoding_for_codeset(const char* codeset);

// The locale's name as the environment gives it for the character type
// (LC_ALL, LC_CTYPE, then LANG; "" for none), and whether that name alone
// says the codeset is UTF-8 or the C locale's (so the system need not be
// asked).
const char* locale_name_in_environment();
bool locale_name_says_utf8(const char* name);

// Overrides what the locale decides; for tests.
void console_use_encoding(ScreenEncoding encoding);

// The terminal's encoding, as the locale says (asked once) or a test set.
ScreenEncoding screen_encoding();

// Bytes for the screen as they stand, already in its encoding.
void screen_put(const char* bytes, std::size_t size);
// The terminal draws the characters of ambiguous width two cells wide
// (console_find_ambiguous_width found out).
void screen_draw_ambiguous_wide(bool wide);

// True when an escape sequence read as a key is the terminal's answer to
// the question where the cursor stands, come after the wait for it; it is
// no key (and only the first such answer is taken for one).
bool is_late_position_answer(std::string_view sequence);
