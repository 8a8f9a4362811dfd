// No path or file name reaches the terminal raw: shown_path gives control
// bytes the glyphs that unit names show for them, and every message of the
// jobs and the line after the session show names so.

#include <filesystem>

#include "support/fixtures.h"
#include "support/job_run.h"
#include "text/shown_text.h"

namespace {

namespace fs = std::filesystem;

TEST(ShownPathTest, ControlBytesShowAsTheGlyphsOfUnitNamesAndTheRestAsItIs) {
  struct Case {
    std::string path;
    std::string shown;
  };
  // A control byte becomes one glyph and the text after it stays: ESC shows as U+2190 and its
  // "[2J" is left. Bytes that are not UTF-8 give one U+FFFD each, so the cut sequence E2 82 gives
  // two, while C2 9B is one whole character, the control U+009B, and gives one. Its literal is
  // split so that "31" is not read as part of the hex escape.
  const Case cases[] = {
      {"/tmp/units.csv", "/tmp/units.csv"},
      {"caf\u00e9 \u00fcber/\u6771.eqp", "caf\u00e9 \u00fcber/\u6771.eqp"},
      {"a\x1b[2Jb", "a\u2190[2Jb"},
      {"\r\n\t\a\x7f", "\u266A\u25D9\u25CB\u2022\u2302"},
      {"\x01\x1f", "\u263A\u25BC"},
      {"bad\xff\xfe.eqp", "bad\uFFFD\uFFFD.eqp"},
      {"c1\xc2\x9b"
       "31m",
       "c1\uFFFD31m"},
      {"cut\xe2\x82", "cut\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_path(c.path), c.shown) << c.path;
}

// The bytes of text below U+0020 other than the line feed: none may
// reach the terminal from a message.
std::string controls_in(const std::string& text) {
  std::string found;
  // The cast matters where char is signed: the UTF-8 bytes of the glyphs would be negative there
  // and count as below 0x20. Each hit adds its decimal value, so ESC and CR give "27 13 ".
  for (const char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
      found += std::to_string(static_cast<unsigned char>(c)) + " ";
  return found;
}

// A name that would clear the screen, return the cursor and ring the bell.
const std::string kName = "e\x1b[2J\r\a";
// The glyph form of kName, character for character; change both together.
const std::string kShownName = "e\u2190[2J\u266A\u2022";

class ShownPathJobsTest : public ProgramTest {
 protected:
  JobRun quorvel(const std::vector<std::string>& arguments) {
    return run_quorvel(arguments, options);
  }
};

TEST_F(ShownPathJobsTest, NoMessageOfAJobOrOfTheSessionHoldsTheNameRaw) {
  const std::string file = temp.file(kName + ".eqp");
  const std::string csv = temp.file(kName + ".csv");
  const std::string bad_csv = temp.file(kName + "-bad.csv");
  // Never written, so that the jobs given it report a missing file.
  const std::string gone = temp.file(kName + "-gone.eqp");
  const std::string text = "unit,Purchase Cost /12\n2,99\n";
  const std::string bad = "unit,Purchase Cost /12\n2,lots\n";
  write_bytes(csv, Bytes(text.begin(), text.end()));
  write_bytes(bad_csv, Bytes(bad.begin(), bad.end()));
  write_bytes(file, equipment_bytes(10));
  struct Case {
    const char* name;
    // Held as a function so that a job runs in the loop and not while the table is built. The
    // order of the rows counts, as the history and the undo need the import above them.
    std::function<std::pair<std::string, std::string>()> run;  // standard output, error
    std::string shown;                                         // what must stand in them
  };
  const auto job = [&](const std::vector<std::string>& arguments) {
    // arguments is copied into the closure, which runs after the caller's vector is gone.
    return [this, arguments] {
      const JobRun run = quorvel(arguments);
      return std::make_pair(run.out, run.err);
    };
  };
  const Case cases[] = {
      {"the session's line",
       [&] {
         const RunResult session = run_program({file}, keys_from_text("5\r3 12\rq\rq\r"), options);
         return std::make_pair(session.out, std::string());
       },
       "Backup of " + temp.file(kShownName) + ".eqp as it was before: "},
      {"an import", job({"--import", csv, file}), "from " + temp.file(kShownName) + ".csv"},
      {"an import of a bad CSV", job({"--import", bad_csv, file}),
       temp.file(kShownName) + "-bad.csv:2:"},
      {"a dry run", job({"--dry-run", "--import", csv, file}), temp.file(kShownName) + ".csv"},
      {"the history", job({"--history", file}), "import " + temp.file(kShownName) + ".csv"},
      {"an undo", job({"--undo", file}), "(import " + temp.file(kShownName) + ".csv"},
      {"the backups", job({"--backups", file}), "Backups of " + temp.file(kShownName) + ".eqp"},
      {"a restore", job({"--restore", file}), "Restored " + temp.file(kShownName) + ".eqp"},
      {"a restore of no backup", job({"--restore", file, "99"}), temp.file(kShownName) + ".eqp"},
      {"a list of a missing file", job({"--list", gone}), temp.file(kShownName) + "-gone.eqp"},
      {"an undo of a missing file", job({"--undo", gone}), temp.file(kShownName) + "-gone.eqp"},
      {"a diff", job({"--diff", file, gone}), temp.file(kShownName) + "-gone.eqp"},
      {"an export to a folder that is not there",
       job({"--export", file, "-o", temp.file(kName + "/out.csv")}), kShownName + "/out.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [out, err] = c.run();
    EXPECT_EQ(controls_in(out), "") << out;
    EXPECT_EQ(controls_in(err), "") << err;
    // The name may stand in either stream, so both are searched as one text.
    EXPECT_NE((out + err).find(c.shown), std::string::npos) << out << err;
  }
}

TEST_F(ShownPathJobsTest, APrintedCommandNamesSuchAFileAsAShellReadsItBack) {
  const std::string file = temp.file(kName + ".eqp");
  write_bytes(file, equipment_bytes(10));
  run_program({file}, keys_from_text("5\r3 12\rq\rq\r"), options);
  const JobRun listed = quorvel({"--backups", file});
  // The $'...' form of the shell takes three-digit octal escapes: ESC, 27, is \033, CR is \015 and
  // the bell \007. Only the folder goes through canonical, as the printed path has its links
  // resolved, and it is taken to need no escapes itself.
  const std::string word = "$'" + fs::canonical(temp.path()).string() + "/e\\033[2J\\015\\007.eqp'";
  EXPECT_NE(listed.out.find("--restore " + word + " NUMBER\n"), std::string::npos) << listed.out;
}

}  // namespace
