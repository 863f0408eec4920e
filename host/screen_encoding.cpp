#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <langinfo.h>
#include <strings.h>

#include "console_internal.h"

namespace {

// Found out at the first question, or set by a test.
bool encoding_known = false;
ScreenEncoding encoding = ScreenEncoding::utf8;

}  // namespace

ScreenEncoding screen_encoding() {
  if (!encoding_known && locale_name_says_utf8(locale_name_in_environment())) {
    // The common case without asking the system: loading the locale took
    // about 0.3 ms of every program's start.
    encoding = ScreenEncoding::utf8;
    encoding_known = true;
  }
  if (!encoding_known) {
    // Only asked here: the program itself keeps the "C" locale.
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    char kept[64] = "C";
    if (before != nullptr && std::strlen(before) < sizeof kept) std::strcpy(kept, before);
    if (std::setlocale(LC_CTYPE, "") != nullptr) encoding = encoding_for_codeset(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, kept);
    encoding_known = true;
  }
  return encoding;
}

ScreenEncoding encoding_for_codeset(const char* codeset) {
  static const char* const shift_jis_names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J"};
  if (codeset == nullptr) return ScreenEncoding::utf8;
  for (const char* name : shift_jis_names) {
    if (strcasecmp(codeset, name) == 0) return ScreenEncoding::shift_jis;
  }
  return ScreenEncoding::utf8;
}

const char* locale_name_in_environment() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

bool locale_name_says_utf8(const char* name) {
  // No name, "C" and "POSIX" are the C locale, which has no Shift-JIS; a
  // name whose codeset is UTF-8 ("ja_JP.UTF-8", "C.utf8@euro") says so.
  if (*name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return true;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string codeset(dot + 1, std::strcspn(dot + 1, "@"));
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
}

void console_use_encoding(ScreenEncoding chosen) {
  encoding = chosen;
  encoding_known = true;
}
