// The end of a run, at the bottom of common/ (it uses host/ alone): the
// report file kekka.txt, which every way out closes with what was written
// to it, and the error handler, the one way out of a failed check.
#pragma once

#include <string_view>

// Opens kekka.txt for appending, creating it when it does not exist; a
// failure ends the program through the error handler. The report is
// Shift-JIS, or the same text in UTF-8 when KVD_ENCODING asks for it
// (utf8_files_wanted); a report that is there already is appended to in
// its own encoding, whatever KVD_ENCODING says, so that it never holds two.
void report_file_open();
// Bytes for the report, buffered and written out in large blocks.
void report_file_write(std::string_view bytes);
// Writes out what is buffered; false when it cannot be written.
bool report_file_flush();
// Writes out and closes the report; false when it cannot be written.
// Nothing to do when it is not open.
bool report_file_close();

// Ends the program: the screen cleared, "不適切な処理か操作！" at its
// top-left, the report closed with everything written so far, temporary
// files removed, the terminal restored, exit status 1. `reason` says which
// check failed, in a few words; it goes to standard error after the
// program's name when standard error is not the terminal (a test, a
// script), and never to the screen.
[[noreturn]] void error_handler(const char* reason);
