/*
 * Runs tables of piped rows and terminal dialogs and compares each run with what its entry
 * expects. The folder expected afterwards is derived from the files before the run plus the
 * entry's changes and removals, and is compared whole, so a file left unexpectedly fails as surely
 * as a wrong one. The functions at the end build common rows for such tables.
 */
#include "rows.h"

#include <gtest/gtest.h>

#include "survey.h"

namespace {

// The folder after a run: `files` with `changed` and without `removed`. A
// folder given in place of a file is not read back.
Files files_after(const Files& files, const Files& changed, const std::vector<std::string>& removed) {
  // Removals come last, so a name in both `changed` and `removed` is expected to be gone.
  Files after;
  for (const auto& [name, bytes] : files)
    if (!name.ends_with('/')) after[name] = bytes;
  for (const auto& [name, bytes] : changed) after[name] = bytes;
  for (const std::string& name : removed) after.erase(name);
  return after;
}

// The run's files as a row checks them: the page beside the report
// (kekka.html), which the page's own tests check, only when the row names
// it among its files or the files it changes.
Files files_checked(Files files, const Files& before, const Files& changed) {
  // When the page is among the files before the run but not in `changed`, it is kept, and must
  // then be unchanged.
  if (!before.contains(page_file) && !changed.contains(page_file)) files.erase(page_file);
  return files;
}

}  // namespace

void expect_rows(const std::string& program, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(program + ": " + row.name);
    const PipedRun run = run_piped(program, row.files, row.keys, row.args, 20, row.conditions);
    EXPECT_EQ(files_checked(run.files, row.files, row.changed), files_after(row.files, row.changed, row.removed));
    EXPECT_EQ(run.signal, 0);
    // End::error_handler and End::failure both exit with 1; only the last bytes of the screen tell
    // them apart.
    const bool through_handler = run.screen.ends_with(error_screen);
    EXPECT_EQ(run.exit_code, row.end == End::normally ? 0 : 1);
    EXPECT_EQ(through_handler, row.end == End::error_handler) << "screen:\n" << run.screen;
    // Every string ends with the empty one, so a row without a screen_end passes here.
    EXPECT_TRUE(run.screen.ends_with(row.screen_end)) << "screen:\n" << run.screen;
    if (row.screen) {
      EXPECT_EQ(run.screen, *row.screen);
    }
  }
}

void expect_dialogs(const std::string& program, const std::vector<Dialog>& dialogs) {
  for (const Dialog& dialog : dialogs) {
    SCOPED_TRACE(program + ": " + dialog.name);
    const TerminalRun run = run_in_terminal(program, dialog.files, dialog.steps, dialog.args);
    // There is one snapshot before the first step and one after each, so three steps give four. A
    // failed ASSERT leaves the function, and the dialogs after this one are not run.
    ASSERT_EQ(run.snapshots.size(), dialog.steps.size() + 1);
    for (const Shown& shown : dialog.shown) {
      ASSERT_LT(shown.snapshot, run.snapshots.size());
      EXPECT_EQ(run.snapshots[shown.snapshot].at(shown.row), shown.text)
          << "snapshot " << shown.snapshot << ", row " << shown.row + 1;
    }
    EXPECT_EQ(files_checked(run.files, dialog.files, dialog.changed),
              files_after(dialog.files, dialog.changed, dialog.removed));
    EXPECT_EQ(run.exit_code, dialog.exit_code);
    EXPECT_TRUE(run.mode_restored);
  }
}

// Only the last of two line ends is cut: "a\r\n\r\n" becomes "a\r\n", and a section with a single
// line end is returned as it is.
std::string section_on_screen(const std::string& section) {
  return section.ends_with("\r\n\r\n") ? section.substr(0, section.size() - 2) : section;
}

// `changed` stays empty in both rows, so a run that creates or extends a report fails them.
std::vector<Row> first_prompt_ends(const Files& files, const std::string& prompt) {
  return {
      {.name = "Enter alone at the first prompt", .files = files, .keys = "\n", .screen = prompt + "\r\n"},
      {.name = "0 at the first prompt", .files = files, .keys = "0\n", .screen = prompt + "0\r\n"}};
}

namespace {

Row appending(std::string name, Files files, std::string keys, const std::string& written, End end) {
  auto earlier = files.find("kekka.txt");
  // `earlier` points into `files`, so the old report must be copied before `files` is moved into
  // the row.
  std::string report = (earlier == files.end() ? "" : earlier->second) + written;
  return {std::move(name), std::move(files), std::move(keys), {{"kekka.txt", report}}, end};
}

}  // namespace

Row report_row(std::string name, Files files, std::string keys, const std::string& section) {
  Row row = appending(std::move(name), std::move(files), std::move(keys), section, End::normally);
  row.screen_end = section_on_screen(section);
  return row;
}

Row error_row(std::string name, Files files, std::string keys, const std::string& written) {
  // No screen_end is needed: expect_rows itself looks for the handler's screen when the end is
  // End::error_handler.
  return appending(std::move(name), std::move(files), std::move(keys), written, End::error_handler);
}
