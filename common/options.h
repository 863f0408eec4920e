// The two options every program of the suite answers, for a user who meets
// one of them in libexec/kvd: --help (or -h) and --version (or -V), each
// with one line on standard output, after which the program ends. Any other
// argument is left alone: kvd starts the programs without any.
#pragma once

// `name` is the program's name, `purpose` one sentence on what it does.
void answer_help_or_version(int argc, char** argv, const char* name, const char* purpose);
