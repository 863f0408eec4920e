// transf end to end: the files each operation writes, the dialogs' ways
// out, the failures that must leave the working files as they were, and
// where the dialogs stand on the screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "numtext.h"
#include "reader.h"
#include "rows.h"
#include "run_program.h"
#include "survey.h"

namespace {

// The two files a run starts from, keyed by the names the program opens: the data and, apart from
// it, the case count. The count has to match the number of cases in `datafile`, which nothing here
// checks.
Files working(const std::string& datafile, const std::string& count) {
  return {{"datafile.tmp", datafile}, {"ok-ns.kv$", count}};
}

// The final line on the screen: the case count after "件数:", the missing
// count after "欠測:" from column 17.
std::string final_line(double case_count, double missing) {
  // The cursor is set to column 7, so `column`, counted from 0, starts at 6 and the padding runs
  // up to 16. A count of 26 gives " 26 ", four characters, hence column 10 and six blanks. The
  // test for column < 16 matters for long counts: a negative length would turn into a huge size in
  // the std::string constructor.
  std::string number = string_form(case_count) + " ";
  int column = 6 + static_cast<int>(number.size());
  return "\x1b[1;7H" + number + std::string(column < 16 ? 16 - column : 0, ' ') + "欠測:" +
         string_form(missing) + " \r\n";
}

// Joins prefix and number for first to last, both included: "V", 1, 3, "," gives V1,V2,V3. An
// empty prefix gives bare values, and "\r\n" as separator gives one item per line, as names stand
// in a written file.
std::string numbered(const char* prefix, int first, int last, const char* separator) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    if (i > first) text += separator;
    text += prefix + std::to_string(i);
  }
  return text;
}

// nv = 1, values 1 to 6 and one missing value.
const std::string one_variable = lines({"1", "X", "1", "2", "3", "4", "5", "6", ""});
// Six values and the empty line make seven cases; the empty one counts as a case.
const std::string seven = count_file(7);
// nv = 3; the third case sums to -99.
const std::string three_variables = lines({"3", "A,B,C", "1,,4", "2,5,6", "-50,-49,0"});
const std::string three = count_file(3);
// nv = 2, for the ratio.
const std::string ratios = lines({"2", "V1,V2", "1,0.4", "1,0.6", "20000,1", "5,", ",2", "-3,2"});
// nv = 3, for keep: a missing value first, a -99 written as such.
const std::string keeps = lines({"3", "A,B,C", "7,,9", "1,1,", "2,1,-99", "3,2,4"});
const std::string four = count_file(4);
// One case in which variable i holds the value i, so a column dropped or moved by mistake shows in
// the expected text.
const std::string sixteen = lines({"16", numbered("V", 1, 16, ","), numbered("", 1, 16, ",")});
const std::string thirty = lines({"30", numbered("V", 1, 30, ","), numbered("", 1, 30, ",")});
const std::string one = count_file(1);
// Four values, the first three long enough to pass 69 characters together.
const std::string long_value = "1000000000000000000000000001";
// The fourth value is short, so the row that uses this shows that the break comes from the length
// of the line and not from the number of values, which is far below the 15 that fill a line in the
// row for 16 variables.
const std::string long_values =
    lines({"4", "A,B,C,D", long_value + "," + long_value + "," + long_value + ",5"});

// 6 - x over one_variable, and v1 / v2 over ratios.
const std::string reversed =
    lines({" 2", "X", "L", "1", " 5 ", "2", " 4 ", "3", " 3 ", "4", " 2 ", "5", " 1 ", "6", " 0 ", "", ""});
const std::string ratio_of_1_and_2 = lines({" 3", "V1", "V2", "Q", "1,0.4", "", "1,0.6", "    1.667", "20000,1",
                                            " 2.0000000E+04", "5,", "", ",2", "", "-3,2", "   -1.500"});

// A run that writes `expected` as datafile.new and leaves the working
// files as they were; the final line counts `missing`.
Row writes(const char* what, const std::string& datafile, const std::string& count, const std::string& keys,
           const std::string& expected, double missing) {
  // The case count of the final line is taken from the count file's own text, so the two cannot
  // differ. std::stod skips the blanks in front and stops after the number; a text without a
  // number would throw. This fits only operations that keep all cases, since a restriction
  // rewrites the count.
  return {what, working(datafile, count), keys, {{"datafile.new", expected}}, End::normally,
          final_line(std::stod(count), missing)};
}

// The last argument of a row is the missing count on the final line, which is not the number of
// empty new values. In the first recode both 6, outside the ranges, and the missing case come out
// empty, but only 1 is counted. In the first sum, -50-49+0 = -99 is written empty and is not
// counted either, whereas -100 in the next row is written out.
TEST(Transf, WritesTheNewDataFile) {
  const std::string header_x = lines({" 2", "X", "R"});
  // The keys are split into one literal per prompt and joined by the compiler. The menu key comes
  // first and takes no Enter. A recode then reads the variable, pairs of bounds for the codes 0,
  // 1, 2 and so on, 999 to finish, and the new name. The lower bound belongs to its range, the
  // upper does not, and the first range that fits wins: with 2-3 then 1-6, the value 2 gets 0, 1
  // and 3 to 5 get 1, and 6 fits neither.
  const std::vector<Row> rows = {
      writes("recode 2-3 to 0 and 1-6 to 1", one_variable, seven, "1" "1\n" "2\n3\n" "1\n6\n" "999\n" "R\n",
          header_x + lines({"1", " 1", "2", " 0", "3", " 1", "4", " 1", "5", " 1", "6", "", "", ""}), 1),
      writes("recode with 999 at the first bound", one_variable, seven, "1" "1\n" "999\n" "R\n",
          header_x + lines({"1", "", "2", "", "3", "", "4", "", "5", "", "6", "", "", ""}), 1),
      writes("recode from 5 up to 999", one_variable, seven, "1" "1\n" "5\n999\n" "R\n",
          header_x + lines({"1", "", "2", "", "3", "", "4", "", "5", " 0", "6", " 0", "", ""}), 1),
      writes("a missing value and a new value on its own line", three_variables, three,
          "1" "3\n" "0\n1\n" "1\n2\n" "3\n999\n" "R\n",
          lines({" 4", "A", "B", "C", "R", "1,,4", " 2", "2,5,6", " 2", "-50,-49,0", " 0"}), 0),
      writes("missing-value conversion from a lower bound", one_variable, seven, "1" "1\n" "-99\n" "3\n" "M\n",
          lines({" 2", "X", "M", "1", "1", "2", "2", "3", "", "4", "4", "5", "5", "6", "6", "", ""}), 1),
      writes("missing-value conversion from an upper bound", one_variable, seven, "1" "1\n" "0\n10\n" "1\n-99\n" "6\n" "M\n",
          lines({" 2", "X", "M", "1", "1", "2", "2", "3", "3", "4", "4", "5", "5", "6", "", "", ""}), 1),
      writes("16 variables take two lines", sixteen, one, "1" "1\n" "0\n100\n" "999\n" "R\n",
          lines({" 17"}) + lines({numbered("V", 1, 16, "\r\n"), "R", numbered("", 1, 15, ","), "16", " 0"}), 0),
      writes("a line ends once past 69 characters", long_values, one, "1" "4\n" "0\n10\n" "999\n" "R\n",
          lines({" 5", "A", "B", "C", "D", "R", long_value + "," + long_value + "," + long_value, "5", " 0"}), 0),
      writes("a*x + b with a and b empty", one_variable, seven, "2" "1\n" "\n" "\n" "L\n",
          lines({" 2", "X", "L", "1", " 0 ", "2", " 0 ", "3", " 0 ", "4", " 0 ", "5", " 0 ", "6", " 0 ", "", ""}), 1),
      writes("a*x + b reverses 1 to 5", one_variable, seven, "2" "1\n" "-1\n" "6\n" "L\n",
          reversed, 1),
      writes("sum with a missing item and a sum of -99", three_variables, three, "3" "1\n2\n3\n\n" "S\n",
          lines({" 4", "A", "B", "C", "S", "1,,4", "", "2,5,6", " 13", "-50,-49,0", ""}), 1),
      writes("sum of a variable listed twice", three_variables, three, "3" "1\n1\n\n" "S\n",
          lines({" 4", "A", "B", "C", "S", "1,,4", " 2", "2,5,6", " 4", "-50,-49,0", "-100"}), 0),
      writes("sum of 18 entries needs no empty Enter", three_variables, three,
          "3" "1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n" "S\n",
          lines({" 4", "A", "B", "C", "S", "1,,4", " 18", "2,5,6", " 36", "-50,-49,0", "-900"}), 0),
      writes("ratio by 0.4, 0.6, 1, empty, of empty, negative", ratios, count_file(6), "6" "1\n" "2\n" "Q\n",
          ratio_of_1_and_2, 1),
      writes("keep 3 and 1", keeps, four, "4" "3\n1\n\n" "\n" "\n",
          lines({" 2", "C", "A", "9,7", ",1", ",2", "4,3"}), 2),
      writes("keep refuses numbers above nv and below 0; 2.6 is 3", keeps, four, "4" "9\n-2\n2.6\n\n" "\n" "\n",
          lines({" 1", "C", "9", "", "", "4"}), 2),
      writes("keep with an empty value applies no restriction", keeps, four, "4" "3\n1\n\n" "2\n" "\n" "1\n" "\n",
          lines({" 2", "C", "A", "9,7", ",1", ",2", "4,3"}), 2),
      writes("keep with mode 2 skips nothing", keeps, four, "4" "3\n1\n\n" "2\n" "1\n" "2\n" "\n",
          lines({" 2", "C", "A", "9,7", ",1", ",2", "4,3"}), 2),
      writes("delete 2 of 3 counts missing values", three_variables, three, "5" "2\n",
          lines({" 2", "A", "C", "1,4", "2,6", "-50,0"}), 1),
      writes("delete 16 of 16", sixteen, one, "5" "16\n", lines({" 15"}) + lines({numbered("V", 1, 15, "\r\n"),
          numbered("", 1, 15, ",")}), 0),
      writes("delete 15 of 30", thirty, one, "5" "15\n",
          lines({" 29"}) + lines({numbered("V", 1, 14, "\r\n"), numbered("V", 16, 30, "\r\n"),
                               numbered("", 1, 14, ","), numbered("", 16, 30, ",")}),
          0),
      writes("delete the only variable", one_variable, seven, "5" "1\n", lines({" 0"}), 1),
      writes("menu keys other than 0 to 6 are ignored", three_variables, three, "x97" "5" "2\n",
          lines({" 2", "A", "C", "1,4", "2,6", "-50,0"}), 1),
  };
  expect_rows("transf", rows);
}

TEST(Transf, KeepsTheCasesOfARestrictionAndRewritesTheCount) {
  // Names follow the order in which the variables were typed, 3 before 1, not their order in the
  // data; the values of the kept cases do the same.
  const std::string header = lines({" 2", "C", "A"});
  // The new working file and the rewritten case count.
  auto kept = [](const char* what, const std::string& keys, const std::string& expected, const std::string& count) {
    // The end and the final line are left out, so those members of Row take their defaults. What
    // this test adds is the second file, the count written anew.
    return Row{what, working(keeps, four), keys, {{"datafile.new", expected}, {"ok-ns.kv$", count}}};
  };
  // After the list and its empty Enter come the restriction variable, the value, the mode (1
  // selects, 0 excludes) and the CSV answer. Variable 2 of the four cases is empty, 1, 1, 2:
  // selecting 1 keeps the second and third case, excluding 1 keeps the first and fourth. When no
  // case matches, the header is still written and the count becomes 0.
  const std::vector<Row> rows = {
      kept("select variable 2 = 1", "4" "3\n1\n\n" "2\n" "1\n" "1\n" "\n", header + lines({",1", ",2"}), " 2 \r\n"),
      kept("exclude variable 2 = 1, a missing one kept", "4" "3\n1\n\n" "2\n" "1\n" "0\n" "\n",
          header + lines({"9,7", "4,3"}), " 2 \r\n"),
      kept("select the missing ones by -99", "4" "3\n1\n\n" "2\n" "-99\n" "1\n" "\n", header + lines({"9,7"}), " 1 \r\n"),
      kept("select a value no case holds", "4" "3\n1\n\n" "1\n" "8\n" "1\n" "\n", header, " 0 \r\n"),
  };
  expect_rows("transf", rows);
}

// Every text whose number rounds to -99 is the missing value, written empty
// and counted; a text that is no number is copied as it stands.
TEST(Transf, KeepWritesEveryMissingValueEmpty) {
  // The texts lie on both sides of the rounding limits, and halves go away from zero: -98.5
  // becomes -99 and is missing, -99.5 becomes -100 and stays, -98.4 becomes -98 and stays. With
  // -99.2, -98.6, -99.0 and the quoted " -99" that makes five missing values, the number looked
  // for on the screen.
  const std::string values = lines({"2", "A,B", "-99.2,1", "-98.6,2", "-98.5,3", "-98.4,4", "-99.5,5", "-99.0,6",
                                    "abc,7", "\" -99\",8"});
  const PipedRun run = run_piped("transf", working(values, count_file(8)), "4" "1\n2\n\n" "\n" "\n");
  // Asserted first because at() throws for a file that was not written; the test then stops with a
  // plain message.
  ASSERT_EQ(run.files.count("datafile.new"), 1u);
  EXPECT_EQ(run.files.at("datafile.new"),
            lines({" 2", "A", "B", ",1", ",2", ",3", "-98.4,4", "-99.5,5", ",6", "abc,7", ",8"}));
  // Both sides are turned into UTF-8 before they are compared, and the text has to stand on the
  // screen exactly once.
  EXPECT_EQ(occurrences(sjis_to_utf8(run.screen), utf8(u8"欠測: 5 ")), 1u);
}

TEST(Transf, KeepWritesTheCsvCopy) {
  // An older copy is replaced.
  Files files = working(keeps, four);
  // Put there before the run, so that the comparison below fails if the new rows are appended to
  // the old text or the file is left alone.
  files["datafile.csv"] = "old\r\n";
  PipedRun run = run_piped("transf", files, "4" "3\n1\n\n" "\n" "1\n");
  ASSERT_EQ(run.files.count("datafile.csv"), 1u);
  // The copy has no line for the number of variables and puts the names on one line, where the
  // data file gives them a line each. The rows of values are the same in both.
  EXPECT_EQ(run.files.at("datafile.csv"), lines({"C,A", "9,7", ",1", ",2", "4,3"}));
  EXPECT_EQ(run.files.at("datafile.new"), lines({" 2", "C", "A", "9,7", ",1", ",2", "4,3"}));

  // Only "1" itself turns the copy on.
  run = run_piped("transf", working(keeps, four), "4" "3\n1\n\n" "\n" "1 \n");
  // This run starts from fresh working files without an older copy, so a datafile.csv found here
  // could only come from the run itself. The answer was "1" with a blank after it.
  EXPECT_EQ(run.files.count("datafile.csv"), 0u);
  EXPECT_EQ(run.files.count("datafile.new"), 1u);
}

TEST(Transf, CsvHeaderBreaksAfterTheNameThatPasses215Characters) {
  // 18 names of 30 characters: seven of them and their commas make 217.
  std::vector<std::string> names;
  // Numbers from 101 to 118 keep the part that differs at three characters, so after padding all
  // names are distinct and exactly 30 long. Six names with their commas make 186 characters, still
  // under the limit; the seventh brings 217, hence the header lines of 7, 7 and 4 names.
  for (int i = 1; i <= 18; ++i) {
    std::string name = std::to_string(100 + i);
    name.resize(30, 'x');
    names.push_back(name);
  }
  // Takes positions from 1, as the dialogs do, while `names` is indexed from 0.
  auto joined = [&](int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += (i > first ? "," : "") + names[i - 1];
    return text;
  };
  std::string datafile = lines({"18", joined(1, 18), numbered("", 1, 18, ",")});
  std::string keys = "4";
  for (int i = 1; i <= 18; ++i) keys += std::to_string(i) + "\n";
  // The eighteenth number ends the list by itself, so the empty Enter here answers the restriction
  // variable, and the "1" asks for the CSV copy. With 17 numbers or fewer, one more empty Enter
  // would be needed.
  keys += "\n" "1\n";
  PipedRun run = run_piped("transf", working(datafile, one), keys);
  ASSERT_EQ(run.files.count("datafile.csv"), 1u);
  EXPECT_EQ(run.files.at("datafile.csv"),
            lines({joined(1, 7), joined(8, 14), joined(15, 18), numbered("", 1, 18, ",")}));
  // The data file keeps its case on one line of 18 values.
  std::vector<std::string> expected = {" 18"};
  // In the data file the names take a line each whatever their length; the limit of 215 characters
  // concerns the CSV header alone.
  expected.insert(expected.end(), names.begin(), names.end());
  expected.push_back(numbered("", 1, 18, ","));
  EXPECT_EQ(run.files.at("datafile.new"), lines(expected));
}

TEST(Transf, WithAllVariablesTakenKeepStartsAtOnce) {
  // With 168 variables the keys hold no menu key: "1" is the first entry of the variable list, the
  // empty Enter after it closes the list, and the last two decline the restriction and the CSV
  // copy.
  std::string datafile = lines({"168", numbered("V", 1, 168, ","), numbered("", 1, 168, ",")});
  // Were the menu key read, "1" would choose the recoding.
  PipedRun run = run_piped("transf", working(datafile, one), "1\n\n" "\n" "\n");
  ASSERT_EQ(run.files.count("datafile.new"), 1u);
  EXPECT_EQ(run.files.at("datafile.new"), lines({" 1", "V1", "1"}));
}

// Texts that would split or change when read back bare are written quoted,
// and the new file reads back to the same names and values.
TEST(Transf, QuotesTextsThatHoldACommaOrStartWithAQuote) {
  // The fields cover the cases one by one: blanks in front are dropped and those behind kept (" A
  // " becomes "A "), a comma inside quotes, a value that starts with an apostrophe, and a double
  // quote in the middle of a value. Only the last can be written bare, since a quote counts as one
  // only at the start of a field.
  std::string datafile = lines({"3", " A , B ,\"C,D\"", "\"1,5\",\"'q\",2", "'a\"b',x,3"});
  PipedRun run = run_piped("transf", working(datafile, count_file(2)), "4" "3\n1\n2\n\n" "\n" "1\n");
  // Shared by both expectations, since the data file and the CSV copy quote values by the same
  // rule. Variable 3 was typed first, so its value leads each row.
  std::string expected_rows = lines({"2,\"1,5\",\"'q\"", "3,a\"b,x"});
  ASSERT_EQ(run.files.count("datafile.new"), 1u);
  EXPECT_EQ(run.files.at("datafile.new"), lines({" 3", "\"C,D\"", "A ", "B "}) + expected_rows);
  EXPECT_EQ(run.files.at("datafile.csv"), lines({"\"C,D\",A ,B "}) + expected_rows);

  // mkstemp writes the chosen name over the six X, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/kvd-transf-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // A reference into run.files: it must not be used after `run` is assigned again further down.
  const std::string& written = run.files.at("datafile.new");
  ASSERT_EQ(write(fd, written.data(), written.size()), static_cast<ssize_t>(written.size()));
  close(fd);
  Reader reader;
  ASSERT_TRUE(reader_open(reader, path));
  // The reader goes through the file in order, so the count line has to be taken as a number
  // before the names and values can be read as texts.
  double count = 0;
  ASSERT_TRUE(read_number_field(reader, count));
  EXPECT_EQ(count, 3);
  std::vector<std::string> fields;
  // Only a view of the field just read, which is why the loop stores a std::string of its own for
  // each field.
  std::string_view text;
  while (!reader_at_end(reader) && read_text_field(reader, text)) fields.emplace_back(text);
  reader_close(reader);
  std::remove(path);
  // The quotes are gone and the texts are those of the input in the order 3, 1, 2, with the blanks
  // behind A and B still there.
  EXPECT_EQ(fields, (std::vector<std::string>{"C,D", "A ", "B ", "2", "1,5", "'q", "3", "a\"b", "x"}));

  // The same for a value copied by the missing-value conversion and for a
  // new name typed with a comma.
  std::string numbers = lines({"2", "\"C,D\",E", "\"1,5\",2", "3,4"});
  run = run_piped("transf", working(numbers, count_file(2)), "1" "1\n" "-99\n" "3\n" "\"E,F\"\n");
  ASSERT_EQ(run.files.count("datafile.new"), 1u);
  EXPECT_EQ(run.files.at("datafile.new"),
            lines({" 3", "\"C,D\"", "E", "\"E,F\"", "\"1,5\",2", "\"1,5\"", "3,4", ""}));
}

// A run that leaves every file as it was, ending as `end` says.
Row unwritten(const char* what, const std::string& datafile, const std::string& count, const std::string& keys,
              End end = End::normally) {
  // Names the members it sets and leaves the rest at their defaults, so neither an expected file
  // nor a final line is given. A run that is to stop in the error handler passes another `end`.
  return {.name = what, .files = working(datafile, count), .keys = keys, .end = end};
}

// Every way out of a dialog ends normally and writes nothing.
TEST(Transf, LeavingADialogWritesNothing) {
  // The answers before the last one are valid, so every row gets as far as the prompt it is named
  // after and leaves there. In the range table one complete range has already been entered when
  // -999 comes.
  const std::vector<Row> rows = {
      unwritten("key 0", three_variables, three, "0"),
      unwritten("Enter at the variable number", three_variables, three, "1" "\n"),
      unwritten("-999 in the range table", one_variable, seven, "1" "1\n" "0\n1\n" "-999\n"),
      unwritten("empty new name after the ranges", one_variable, seven, "1" "1\n" "999\n" "\n"),
      unwritten("empty value to make missing", one_variable, seven, "1" "1\n" "-99\n" "\n"),
      unwritten("empty new name of a*x + b", one_variable, seven, "2" "1\n" "1\n" "1\n" "\n"),
      unwritten("empty variable list of sum", three_variables, three, "3" "\n"),
      unwritten("empty new name of sum", three_variables, three, "3" "1\n\n" "\n"),
      unwritten("Enter at v2", ratios, count_file(6), "6" "1\n" "\n"),
      unwritten("empty new name of ratio", ratios, count_file(6), "6" "1\n" "2\n" "\n"),
      unwritten("empty variable list of keep", keeps, four, "4" "\n"),
      unwritten("Enter at the number to delete", three_variables, three, "5" "\n"),
      unwritten("a number to delete above nv", three_variables, three, "5" "4\n"),
      unwritten("a number to delete below 1", three_variables, three, "5" "0\n"),
  };
  expect_rows("transf", rows);
}

// A text that is not a number where one is needed ends the run through the
// error handler, before or after writing began: no new file, no temporary
// file, the working files as they were.
TEST(Transf, ANonNumberEndsTheRunWithNothingLeftBehind) {
  // The first case is good and the x stands in the second, so the run meets it only after a case
  // has gone through. The rows for the sum and the range scan choose variable 2, whose own values
  // are numbers, and still expect the error end: the x in variable 1 of the same case is enough.
  const std::string bad_value = lines({"2", "A,B", "1,1", "x,2"});
  auto stopped = [](const char* what, const std::string& datafile, const std::string& count,
                    const std::string& keys) { return unwritten(what, datafile, count, keys, End::error_handler); };
  const std::vector<Row> rows = {
      stopped("at the value", keeps, four, "4" "1\n\n" "2\n" "abc\n"),
      stopped("at the mode", keeps, four, "4" "1\n\n" "2\n" "1\n" "abc\n"),
      stopped("at the number to delete", keeps, four, "5" "abc\n"),
      stopped("as the restriction variable's value, CSV on", bad_value, count_file(2), "4" "2\n\n" "1\n" "1\n" "1\n" "1\n"),
      stopped("in a case summed", bad_value, count_file(2), "3" "2\n\n" "S\n"),
      stopped("as v1 of a ratio", bad_value, count_file(2), "6" "1\n" "2\n" "Q\n"),
      stopped("in the range scan", bad_value, count_file(2), "2" "2\n"),
      stopped("as the value to make missing", keeps, four, "1" "1\n" "-99\n" "abc\n" "M\n"),
  };
  expect_rows("transf", rows);
}

TEST(Transf, ShowsProgressEvery13Cases) {
  std::vector<std::string> each = {"1", "X"};
  // The missing value is case 5, before the first report at 13, so both reports show a missing
  // count of 1.
  for (int i = 1; i <= 26; ++i) each.push_back(i == 5 ? "" : "1");
  PipedRun run = run_piped("transf", working(lines(each), count_file(26)), "2" "1\n" "1\n" "1\n" "L\n");
  // The scan counts the skipped cases, the writing pass the missing ones.
  for (const char* number : {" 13 ", " 26 "}) {
    // Searched for in the screen's bytes as they come, without the conversion used for the -99
    // test, so these literals have to be in the encoding the program writes.
    std::string progress = std::string("\x1b[1;2H件数:") + number + "      欠測: 1 \r\n";
    std::size_t first = run.screen.find(progress);
    ASSERT_NE(first, std::string::npos) << number;
    // The search goes on behind the first hit: the same report has to appear twice, once from the
    // range scan and once from the writing pass.
    EXPECT_NE(run.screen.find(progress, first + 1), std::string::npos) << number;
  }
  EXPECT_NE(run.screen.find(final_line(26, 1)), std::string::npos);
}

// Where the menu and the dialogs stand on the 80 x 25 screen, step by step,
// and the files each dialog writes. The terminal is UTF-8: a character of
// ambiguous width (→ ※ ↑ ÷) is followed by one space.
TEST(Transf, DialogsOnTheScreen) {
  const std::string code_0 = utf8(u8" 0 に読替：     以上～      未満       [Enter]のみ→ スキップ（0を指定）");
  // The cases of `keeps` whose variable 2 is 1, reduced to C and A; the data file and the CSV copy
  // of the keep dialog share these rows.
  const std::string kept = lines({",1", ",2"});
  // A screen entry gives the step, the screen row and the text. Step 0 is the screen before the
  // first key, step n the one after the n-th: in the recode the bounds 2 and 3 are the third and
  // fourth key, so the filled-in row is looked for at step 4. Enter is "\r" here, as a terminal
  // sends it, where the piped runs use "\n". The delete dialog gets a number above nv and so lists
  // no files.
  const std::vector<Dialog> dialogs = {
      {"recode", working(one_variable, seven), {"1", "1\r", "2\r", "3\r", "999\r", "R\r"},
       {{0, 0, utf8(u8" 1/読み替え  2/ａ倍＋ｂ  3/足し上げ  4/指定保存  5/削除  6/v1÷ v2       0/戻る")},
        {1, 0, utf8(u8" 変数 No.       例：16[Enter]（[Enter]のみで中止）")},
        {2, 0, " [X]"},
        {2, 1, utf8(u8"        最小： 1 ～ 最大： 6")},
        {2, 2, utf8(u8"[範囲指定] 例：0[Enter]以上～ 10[Enter]未満（← 「未満」に注意！）")},
        {2, 4, code_0},
        {2, 5, utf8(u8"                                        999[Enter]→ 指定完了")},
        {2, 6, utf8(u8"                                       -999[Enter]→ 読替中止")},
        {2, 7, utf8(u8"                                      （-99[Enter]→ 欠測値化）")},
        {2, 9, utf8(u8"                                     ※ 範囲外の値は「欠測」になります。")},
        {2, 12, utf8(u8"                                     例：2以上3未満→ 0／1以上6未満→ 1")},
        {2, 13, utf8(u8"                                         で、1～5の値は2のみ0、他は1。")},
        {4, 4, utf8(u8" 0 に読替： 2   以上～  3   未満       [Enter]のみ→ スキップ（0を指定）")},
        {4, 5, utf8(u8" 1 に読替：     以上～      未満        999[Enter]→ 指定完了")},
        {5, 15, utf8(u8"[新変数名]：")}},
       {{"datafile.new", lines({" 2", "X", "R", "1", "", "2", " 0", "3", "", "4", "", "5", "", "6", "", "", ""})}}},
      {"a*x + b", working(one_variable, seven), {"2", "1\r", "-1\r", "6\r", "L\r"},
       {{2, 0, " [X]"},
        {2, 1, utf8(u8"  ↑     最小： 1 ～ 最大： 6")},
        {2, 2, utf8(u8"  をａ倍＋ｂしてｃ(c=ax+b)を合成します。")},
        {2, 4, utf8(u8"  a =           （例：-1[Enter]）[Enter]のみで a = 0")},
        {2, 10, utf8(u8"                ※ 例は1～5を5～1に逆転する場合")},
        {3, 6, utf8(u8"  b =           （例： 6[Enter]）[Enter]のみで b = 0")},
        {4, 8, utf8(u8"  c ?           （新変数名－例：逆転I1[Enter]）[Enter]のみで中止")}},
       {{"datafile.new", reversed}}},
      {"keep", working(keeps, four), {"4", "3\r", "1\r", "\r", "2\r", "1\r", "1\r", "1\r"},
       {{1, 0, utf8(u8" 指定保存変数 No.       例：6[Enter]（指定終了後に[Enter]のみ／18個指定で実行）")},
        {1, 1, utf8(u8" 一覧:")},
        {3, 1, utf8(u8" 一覧:   3   1")},
        {4, 0, utf8(u8" 限定変数 No.")},
        {5, 0, utf8(u8" 限定変数 No. 2      値 =")},
        {6, 0, utf8(u8" 限定変数 No. 2      値 = 1    1:選択/0:除外 =")},
        {7, 0, utf8(u8" 限定変数 No. 2      値 = 1    1:選択/0:除外 = 1    1:csv保存/0:しない =")}},
       {{"datafile.new", lines({" 2", "C", "A"}) + kept},
        {"datafile.csv", lines({"C,A"}) + kept},
        {"ok-ns.kv$", " 2 \r\n"}}},
      {"sum", working(three_variables, three), {"3", "1\r", "\r", "S\r"},
       {{3, 0, utf8(u8"[新変数名]：                    （[Enter]のみ→ 中止）")},
        {3, 1, utf8(u8" 一覧:   1")}},
       {{"datafile.new", lines({" 4", "A", "B", "C", "S", "1,,4", " 1", "2,5,6", " 2", "-50,-49,0", "-50"})}}},
      {"ratio", working(ratios, count_file(6)), {"6", "1\r", "2\r", "Q\r"},
       {{1, 0, utf8(u8" v1の No.       例：16[Enter]（[Enter]のみで中止）")},
        {2, 0, utf8(u8" v1の No. 1   v2 〃")},
        {3, 0, utf8(u8" v1の No. 1   v2 〃 2   [新変数名]：")}},
       {{"datafile.new", ratio_of_1_and_2}}},
      {"delete", working(three_variables, three), {"5", "4\r"},
       {{1, 0, utf8(u8" 削除する変数 No.        例：16[Enter]（[Enter]のみで中止）")}},
       {}},
  };
  expect_dialogs("transf", dialogs);
}

// From the launcher's menu: key 6 and a recoding, whose new variable the
// menu then lists; key 6 again and a keep with the CSV copy, which key 0
// then points out. The user's file stays as it was.
TEST(Transf, FromTheLaunchersMenu) {
  const Files files = {{"rei.kvd", three_variables}};
  TerminalRun run = run_in_terminal("kvd", files,
                                    {"6", "1", "3\r", "0\r", "1\r", "1\r", "2\r", "3\r", "999\r", "R\r",
                                     "6", "4", "1\r", "4\r", "\r", "\r", "1\r", "0", " "},
                                    {"rei.kvd"});
  // One snapshot before the first key and one after each of the 19 keys. The indexes below depend
  // on this: 10 is the menu after the recoding's last key, 18 the screen after key 0. A key added
  // to the list shifts them.
  ASSERT_EQ(run.snapshots.size(), 20u);
  EXPECT_EQ(run.snapshots[0][2], grid_row({" 1:A", " 2:B", " 3:C"}));
  EXPECT_EQ(run.snapshots[10][2], grid_row({" 1:A", " 2:B", " 3:C", " 4:R"}));
  EXPECT_EQ(run.snapshots[18][4], utf8(u8"■ Kvd が作成した CSV file(datafile.csv) があります。"));
  // The ranges 0-1, 1-2 and from 3 up turn the C values 4, 6, 0 into 2, 2, 0. They were written
  // with a blank in front, which is dropped when the file is read again for the keep, so they
  // stand here without it.
  const std::string kept = lines({"1,2", "2,2", "-50,0"});
  // The page holds a line for each of the two transformations.
  const std::string page = run.files["kekka.html"];
  EXPECT_NE(page.find(utf8(u8"新変数 [R] ＝ [C] の読替")), std::string::npos) << page;
  EXPECT_NE(page.find(utf8(u8"指定保存：[A]、[R]（3 件、datafile.csv に書き出し）")), std::string::npos) << page;
  // The page is checked by its two phrases only and taken out, so that the rest can be compared as
  // a whole: a file left over beside these three would fail the comparison.
  run.files.erase("kekka.html");
  EXPECT_EQ(run.files, (Files{{"rei.kvd", three_variables},
                              {"datafile.tmp", lines({" 2", "A", "R"}) + kept},
                              {"datafile.csv", lines({"A,R"}) + kept}}));
  EXPECT_TRUE(run.mode_restored);
}

}  // namespace
