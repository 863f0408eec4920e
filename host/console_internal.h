// What the terminal is spoken to in (internal to the platform layer and its
// tests).
#pragma once

enum class ScreenEncoding {
  shift_jis,  // the bytes of the system pass unchanged
  utf8,       // converted character by character
};

// The encoding for a locale's codeset name (nl_langinfo(CODESET)).
ScreenEncoding encoding_for_codeset(const char* codeset);

// Overrides what the locale decides; for tests.
void console_use_encoding(ScreenEncoding encoding);
