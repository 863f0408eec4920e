// The import of a survey export as services write it (a header row of
// questions, then one row per respondent) into the working copy: a plain
// numeric data file of the suite, Shift-JIS, CR LF, the count line, the
// names, one case per line. Text answers become codes, check-box answers
// 0/1 variables, free text goes to comments.csv, and the codes to
// codebook.csv, which the next import follows.
//
// Two passes over the export: the first tallies each column's distinct
// answers and the evidence of its encoding, the second writes the files.
#pragma once

#include <string>

#include "import.h"

// Imports the export readable from `fd` (a file or a memfd: it is read
// twice from its start, after a byte-order mark of UTF-8 or UTF-16) into
// the working file `to`; codebook.csv and comments.csv go beside `to`.
// Every file is written whole or not at all, and a failure leaves each as
// it was. `fd` stays open.
Import import_export(int fd, const std::string& to);
