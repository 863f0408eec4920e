// The command line every program of the suite answers, for a user who meets
// one of them in libexec/kvd: --help (or -h) and --version (or -V), each
// with one line on standard output, after which the program ends. kvd
// starts the programs without any argument; any other option gets one line
// on standard error and exit status 2, as kvd's does, and so does a
// KVD_ENCODING that names no encoding the reports can be written in.
#pragma once

// The exit status of a command line (or a setting) the program does not
// understand.
constexpr int usage_error = 2;

// `name` is the program's name, `purpose` one sentence on what it does.
void read_options(int argc, char** argv, const char* name, const char* purpose);

// Ends the program with one line and usage_error when KVD_ENCODING names
// no encoding the reports can be written in; `name` starts the line.
void refuse_unknown_encoding(const char* name);
