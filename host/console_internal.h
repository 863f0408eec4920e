// What the terminal is spoken to in (internal to the platform layer and its
// tests).
#pragma once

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
