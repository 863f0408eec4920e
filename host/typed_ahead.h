// The bytes the keyboard gives, in order (internal to the platform layer):
// what was typed ahead and not yet used first (kept here, or handed over by
// kvd), then the keyboard itself, read one byte at a time, so that programs
// started one after another share the input.
#pragma once

#include <string>

// One byte from the keyboard itself; false at the end of input.
bool read_byte(unsigned char& b);
// The next byte typed: what was typed ahead first, then the keyboard.
bool next_byte(unsigned char& b);
// The next byte if one comes within `wait_ms`.
bool next_byte_soon(unsigned char& b, int wait_ms);
// A byte read too far goes back to be the next one.
void give_back(unsigned char b);
// The bytes typed ahead and not yet used, oldest first; the terminal's
// answer to a question is taken out of them (console_find_ambiguous_width).
std::string& keys_typed_ahead();

// Takes the keys kvd handed over (KVD_TYPED_AHEAD), once: at the first
// keyboard read, or when the program takes over the terminal
// (terminal_start), so that a program that reads no key still gives them
// back at its end.
void receive_typed_ahead();
