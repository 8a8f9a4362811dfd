// Whole-program runs on files and inputs that the program must survive:
// malformed or odd files, writes that the system refuses, pasted text, and
// a program killed between two keys. Every run checks what the screen
// shows and what the file holds afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "app/main.h"
#include "console/console.h"
#include "screens/program_state.h"
#include "support/fixtures.h"

namespace {

// Runs the program on files it must survive and compares the last screen and the file's bytes with
// values worked out here. A run takes a file and a script of keys; keys are typed at the list
// until a number and Enter open a unit. Most runs happen in the test's own process. Those that
// need a file size limit or a kill happen in a child, which sends its last screen back as text
// through a pipe. The helpers below model the file layout: a two-byte count, then 50 bytes a unit.
const std::string kBannerOut = std::string(kBannerLine) + "\n\n";
const std::string kBlankRow(80, ' ');

// A scripted backend that runs an action just before it hands out the key
// with a given index, so that a test can change the world mid-run.
class HookedBackend : public ScriptBackend {
 public:
  using Hooks = std::map<size_t, std::function<void()>>;
  // Hooks are indexed from 0, so index 0 runs before the first key is handed out. Only a test that
  // looks back at earlier frames needs keep_frames; the last frame can be read either way.
  HookedBackend(std::vector<int> keys, Hooks hooks, bool keep_frames = false)
      : ScriptBackend(std::move(keys), keep_frames), hooks_(std::move(hooks)) {}
  // The number of keys read so far is the index of the key about to be handed out, so the look-up
  // has to come before the base call. A hook stays in the map after it has run.
  int read_key() override {
    const auto hook = hooks_.find(keys_read());
    if (hook != hooks_.end()) hook->second();
    return ScriptBackend::read_key();
  }

 private:
  Hooks hooks_;
};

// Rows count from 1 and lie 81 characters apart, 80 cells and a line break: row 3 starts at
// character 162. With an empty screen row 1 gives an empty string, but a later row throws
// std::out_of_range, so a caller must have a full screen.
std::string row_of(const std::string& screen, int row) {
  return screen.substr(static_cast<size_t>(row - 1) * 81, 80);
}

// Whether the file's length is what its unit count says.
::testing::AssertionResult consistent(const Bytes& file) {
  // The count takes two bytes, so the length is tested before the count is read.
  if (file.size() < 2) return ::testing::AssertionFailure() << "no header: " << file.size();
  // The count is signed: the bytes FE FF mean -2, not 65534.
  const auto count = static_cast<int16_t>(count_in(file));
  // A negative count has to be caught before the cast to size_t below, which would turn it into a
  // huge length.
  if (count < 0) return ::testing::AssertionFailure() << "negative count " << count;
  // A count of 3 wants 2 + 150 = 152 bytes, neither more nor less.
  const size_t want = 2 + 50 * static_cast<size_t>(count);
  if (file.size() != want)
    return ::testing::AssertionFailure()
           << "count " << count << " wants " << want << " bytes, file has " << file.size();
  return ::testing::AssertionSuccess();
}

// A list entry as the list shows it: the number in three columns.
std::string entry(int unit) {
  // Even the longest int, printed twice, fits: 11 + 7 + 11 characters and the closing zero make
  // 30. Unit 5 gives "  5) Unit 5"; from 1000 on the number takes four columns and pushes the rest
  // to the right.
  char text[32];
  std::snprintf(text, sizeof text, "%3d) Unit %d", unit, unit);
  return text;
}

// The record a unit screen should show for a file: its bytes, zeros where
// the file ends.
UnitRecord record_in(const Bytes& file, int unit) {
  // Starting from zeros is what gives the bytes past the end of the file their value. With a file
  // of 105 bytes, unit 2 starts at 102, so three bytes are copied and the other 47 stay zero.
  UnitRecord record{};
  for (size_t i = 0; i < record.size(); ++i) {
    const size_t at = 2 + 50 * static_cast<size_t>(unit) + i;
    if (at < file.size()) record[i] = file[at];
  }
  return record;
}

// Whether the unit screen shows every item of the record, and its menu.
::testing::AssertionResult shows_record(const ScreenBuffer& screen, const UnitRecord& record) {
  // The menu line is tested first, so that a run which never left the list fails with its whole
  // screen and not with a puzzling item value.
  if (!text_at(screen, 1, 41, "Q - back to the unit list"))
    return ::testing::AssertionFailure() << "no unit screen:\n" << screen_text(screen);
  for (int item = 0; item < item_count(); ++item) {
    // The name's value starts in column 20, the values of all other items in column 27; item n
    // stands in row n + 1.
    const int column = item == 0 ? 20 : 27;
    // The blank after the value makes the comparison exact: without it an expected 9 would also
    // match a 99 on the screen.
    const std::string value = shown_value(record, item) + " ";
    ::testing::AssertionResult shown = text_at(screen, column, item + 1, value);
    // Stops at the first item that differs and adds its index to the message.
    if (!shown) return shown << " (item " << item << ")";
  }
  return ::testing::AssertionSuccess();
}

// Row 42 tells the two screens apart, since the unit screen uses that row for its clipboard
// commands.
bool shows_unit_list(const ScreenBuffer& screen) { return text_at(screen, 1, 42, "Z - next page"); }

// The same seed gives the same bytes again, so a failure can be repeated. The standard leaves the
// distribution's method open, so another library may give other bytes. It draws int because the
// standard allows no 8-bit type there.
Bytes random_bytes(unsigned seed, size_t size) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(generator));
  return bytes;
}

// Stores the count low byte first: 1400 is 0x0578 and becomes 78 05. The bytes must already hold
// the two of the header; the length is left alone, so that it may disagree with the count.
Bytes with_count_field(Bytes bytes, int16_t count) {
  bytes[0] = static_cast<uint8_t>(count & 0xFF);
  bytes[1] = static_cast<uint8_t>((count >> 8) & 0xFF);
  return bytes;
}

class RobustnessTest : public ProgramTest {
 protected:
  // Thousands of keys a run: only the last screen is kept.
  RobustnessTest() { options.keep_frames = false; }
};

// ---------------------------------------------------------------------------
// Files that are odd but readable are shown; viewing them writes nothing.

struct Shown {
  // Both count from 1. The text is compared from that cell on, so blanks at its end assert that
  // nothing follows.
  int column, row;
  std::string text;
};

// The keys start at the first list page, and shown describes the last frame alone, not the pages
// passed on the way.
struct ViewCase {
  std::string name;
  Bytes file;
  std::string keys;
  std::vector<Shown> shown;
};

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// A page holds 80 units in two columns of 40 rows, the second starting in column 40. Paging on
// stops at the last page: with 400 units that page starts at 320, four steps on, and six steps
// still end there. In a file of one byte the missing high byte counts as 0, so FF means 255 units,
// not -1.
std::vector<ViewCase> view_cases() {
  Bytes partial_name = equipment_bytes(3);
  // Leaves 105 bytes: two whole units and "Uni", the first three letters of the third name.
  partial_name.resize(2 + 50 * 2 + 3);
  return {
      {"empty file", {}, "z\ra\r", {{1, 1, kBlankRow}, {1, 44, "INPUT: "}}},
      {"empty file, paged on", {}, "z z z\r", {{1, 1, kBlankRow}}},
      {"one byte, count 0", {0x00}, "z\ra\r", {{1, 1, kBlankRow}}},
      {"one byte, count 3",
       {0x03},
       "z\ra\r",
       {{1, 1, "  0) "}, {1, 3, "  2) "}, {1, 4, kBlankRow}}},
      {"one byte, count 255",
       {0xFF},
       "z z z z\r",
       {{1, 1, "240)" + std::string(76, ' ')}, {1, 15, "254) "}, {1, 16, kBlankRow}}},
      {"count 400, 100 records, page 1",
       equipment_bytes(400, 100),
       "z\r",
       {{1, 20, " 99) Unit 99"}, {1, 21, "100)" + std::string(35, ' ')}, {40, 40, "159) "}}},
      {"count 400, 100 records, last page",
       equipment_bytes(400, 100),
       "z z z z z z\r",
       {{1, 1, "320)      "}, {40, 40, "399)      "}}},
      {"count 3, 10 records",
       equipment_bytes(3, 10),
       "z\r",
       {{1, 3, "  2) Unit 2"}, {1, 4, kBlankRow}}},
      {"count 3, the last name cut", partial_name, "a\r", {{1, 3, "  2) Uni   "}}},
      {"count 1400, last page",
       equipment_bytes(1400),
       repeated("z ", 20) + "\r",
       {{1, 1, "1360) Unit 1360"}, {1, 40, "1399) Unit 1399"}, {40, 1, std::string(41, ' ')}}},
      {"count 32767, no records",
       equipment_bytes(32767, 0),
       "z\r",
       {{1, 1, " 80)     "}, {40, 40, "159)     "}}},
  };
}

TEST_F(RobustnessTest, OddFilesAreShownAsTheyAreAndViewingWritesNothing) {
  for (const ViewCase& c : view_cases()) {
    SCOPED_TRACE(c.name);
    const RunResult result = run_on(c.file, c.keys);
    EXPECT_EQ(result.exit_code, 0);
    // The banner is all that is printed: an odd but readable file brings no warning.
    EXPECT_EQ(result.out, kBannerOut);
    for (const Shown& s : c.shown) EXPECT_TRUE(text_at(result.screen(), s.column, s.row, s.text));
    // Comparing all bytes also proves that a count which disagrees with the length is left as it
    // is, not put right on opening.
    EXPECT_EQ(read_bytes(path), c.file);
  }
}

// The unit must lie below the file's count. The number of the first unit past it would append one,
// and the file would change.
struct UnitViewCase {
  std::string name;
  Bytes file;
  int unit;
};

// The cases put the end of the file before, inside or after the unit. With 1000 random bytes and a
// count of 60, unit 30 would start at 1502, so it must show zeros throughout; with 3002 bytes,
// unit 59 starts at 2952 and is there in full.
std::vector<UnitViewCase> unit_view_cases() {
  Bytes partial_name = equipment_bytes(3);
  partial_name.resize(2 + 50 * 2 + 3);
  Bytes partial_items = equipment_bytes(3);
  // Leaves 30 bytes of the last unit: its 20-byte name and the first 10 bytes of its items.
  partial_items.resize(2 + 50 * 2 + 30);
  return {
      {"count 400, 100 records, a unit the file lacks", equipment_bytes(400, 100), 350},
      {"count 400, 100 records, the last unit it holds", equipment_bytes(400, 100), 99},
      {"count 400, 100 records, the last unit", equipment_bytes(400, 100), 399},
      {"one byte, count 5", {0x05}, 3},
      {"the name cut", partial_name, 2},
      {"the items cut", partial_items, 2},
      {"count 3, 10 records", equipment_bytes(3, 10), 2},
      {"count 1400, past the units that may be appended", equipment_bytes(1400), 1350},
      {"count 1400, the last unit", equipment_bytes(1400), 1399},
      {"random bytes, count 60", with_count_field(random_bytes(11, 2 + 50 * 60), 60), 59},
      {"random bytes, count 60, file short", with_count_field(random_bytes(12, 1000), 60), 30},
  };
}

TEST_F(RobustnessTest, UnitsOfOddFilesShowTheirBytesOrZerosAndViewingWritesNothing) {
  for (const UnitViewCase& c : unit_view_cases()) {
    SCOPED_TRACE(c.name);
    const std::string open = std::to_string(c.unit) + "\r";
    const RunResult viewed = run_on(c.file, open);
    EXPECT_TRUE(shows_record(viewed.screen(), record_in(c.file, c.unit)));
    EXPECT_EQ(read_bytes(path), c.file);

    // The second run leaves the unit, pages on and back, opens the same unit again and quits from
    // the list. This shows that neither leaving a unit nor opening it a second time writes
    // anything.
    const RunResult back = run_on(c.file, open + "q\rz\ra\r" + open + "q\rq\r");
    EXPECT_EQ(back.exit_code, 0);
    EXPECT_TRUE(shows_unit_list(back.screen()));
    EXPECT_EQ(read_bytes(path), c.file);
  }
}

// Units past 32767 / 50 bytes lie past 65,535 bytes: their positions must
// not wrap to a unit near the start.
TEST_F(RobustnessTest, UnitsPastTheAppendLimitAreEditedAtTheirOwnPositions) {
  struct Case {
    std::string keys;
    int unit;                                             // shown at the end, or -1
    std::vector<std::pair<size_t, std::string>> changes;  // position, new bytes
    int16_t count;
  };
  // Numbers are stored low byte first, so 4660, which is 0x1234, becomes 34 12. A name fills its
  // 20 bytes, with zeros after the text. Deleting unit 1399, the last one, lowers the count and
  // cuts its 50 bytes off.
  const Case cases[] = {
      {"1399\r3 77\r", 1399, {{position_of(1399, 3), "\x4d"}}, 1400},
      {"1399\r23 4660\r", 1399, {{position_of(1399, 23), "\x34\x12"}}, 1400},
      {"1350\r0 Wide\r", 1350, {{position_of(1350, 0), "Wide" + std::string(16, '\0')}}, 1400},
      {"1400\rz\r", -1, {}, 1400},  // neither a unit nor one that may be appended
      {"1399\rd\r", -1, {}, 1399},
  };
  const Bytes before = equipment_bytes(1400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const RunResult result = run_on(before, c.keys);
    Bytes expected = before;
    for (const auto& [at, bytes] : c.changes)
      std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<long>(at));
    expected = with_count_field(expected, c.count);
    // The length follows the count. It changes just for the deletion, from 70,002 to 69,952 bytes;
    // the other cases keep theirs.
    expected.resize(2 + 50 * static_cast<size_t>(c.count));
    // Unit 1399 starts at byte 69,952. Cut to 16 bits that is 4,416, which lies in unit 88, at
    // 4,402 to 4,451. That unit is compared by itself, so that a wrapped position is named by its
    // own failure.
    const Bytes after = read_bytes(path);
    // Where a 16-bit position of unit 1399 would land.
    EXPECT_EQ(record_bytes(after, 88), record_bytes(before, 88));
    EXPECT_EQ(after, expected);
    if (c.unit >= 0) {
      EXPECT_TRUE(shows_record(result.screen(), record_in(after, c.unit)));
    } else {
      EXPECT_TRUE(shows_unit_list(result.screen()));
    }
  }
}

// Appending on a file that holds more bytes than its count says: the new
// units are empty, as on any other file.
TEST_F(RobustnessTest, UnitsAppendedOnAFileLongerThanItsCountAreEmpty) {
  struct Case {
    int16_t count;
    int records;
    int unit;
  };
  // In the first three cases the leftover records reach past the new unit, so the file must get
  // shorter; in the last one they end before it, so the file must grow.
  const Case cases[] = {{3, 10, 5}, {3, 10, 3}, {0, 4, 1}, {3, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.records) + ", unit " +
                 std::to_string(c.unit));
    const Bytes before = equipment_bytes(c.count, c.records);
    const RunResult result = run_on(before, std::to_string(c.unit) + "\r");
    // The header holds the new count, but sample records are made just for the units of the old
    // count. For 3 of 10 and unit 5 that is a count of 6 and three records, and the next line adds
    // 150 zero bytes to make 302.
    Bytes expected = equipment_bytes(static_cast<int16_t>(c.unit + 1), c.count);
    expected.resize(2 + 50 * static_cast<size_t>(c.unit + 1), 0);
    EXPECT_EQ(read_bytes(path), expected);
    // Without clearing, the leftover record that lay at this position would show here.
    EXPECT_TRUE(shows_record(result.screen(), UnitRecord{}));
  }
}

// The path is made when the test asks for it, in a folder of the case's own. The reason also
// selects the form of the expected message, and an empty one stands for a file that can't be
// found.
struct RefusedCase {
  std::string name;
  std::function<std::string(const TempDir&)> make;  // makes the path to open
  std::string reason;                               // after "<path> "
};

std::vector<RefusedCase> refused_cases() {
  // The inner function runs after this one has returned, so it keeps its own copies of the bytes
  // and the mode. The mode is set after the bytes are written, because a read-only file could not
  // be filled, and chmod is not narrowed by the umask.
  const auto file_with = [](Bytes bytes, mode_t mode = 0644) {
    return [bytes, mode](const TempDir& temp) {
      const std::string path = temp.file("bad.eqp");
      write_bytes(path, bytes);
      chmod(path.c_str(), mode);
      return path;
    };
  };
  return {
      {"count -1", file_with(equipment_bytes(-1, 3)),
       "is not an equipment file: its unit count reads as -1"},
      {"count -32768", file_with(equipment_bytes(-32768, 0)),
       "is not an equipment file: its unit count reads as -32768"},
      {"count -2, header only", file_with({0xFE, 0xFF}),
       "is not an equipment file: its unit count reads as -2"},
      {"a folder",
       [](const TempDir& temp) {
         std::filesystem::create_directories(temp.file("folder.eqp"));
         return temp.file("folder.eqp");
       },
       "for reading and writing: Is a directory"},
      {"read-only", file_with(equipment_bytes(3), 0444),
       "for reading and writing: the file is read-only"},
      {"read-only for its owner alone", file_with(equipment_bytes(3), 0400),
       "for reading and writing: the file is read-only"},
      {"a pipe",
       [](const TempDir& temp) {
         mkfifo(temp.file("pipe.eqp").c_str(), 0644);
         return temp.file("pipe.eqp");
       },
       "for reading and writing: not a regular file"},
      {"a device",
       [](const TempDir& temp) {
         std::filesystem::create_symlink("/dev/null", temp.file("null.eqp"));
         return temp.file("null.eqp");
       },
       "for reading and writing: not a regular file"},
      {"a dangling link",
       [](const TempDir& temp) {
         // The target is never made. The link itself exists, yet the program is expected to report
         // the path as not found.
         std::filesystem::create_symlink(temp.file("gone"), temp.file("dangling.eqp"));
         return temp.file("dangling.eqp");
       },
       ""},
  };
}

TEST_F(RobustnessTest, FilesThatAreNoEquipmentFilesAreRefusedBeforeTheScreenChanges) {
  for (const RefusedCase& c : refused_cases()) {
    SCOPED_TRACE(c.name);
    TempDir place;
    const std::string bad = c.make(place);
    // Only regular files are read here: reading the pipe would wait for a writer that never comes.
    // The test follows links, so the link to the device is left out as well.
    const Bytes before = std::filesystem::is_regular_file(bad) ? read_bytes(bad) : Bytes{};
    const RunResult result = run({bad}, "q\r");
    EXPECT_EQ(result.exit_code, 2);
    // Three forms of message: no reason means the file was not found, "is not" follows the bare
    // path, and any other reason follows "Can't open" and the path.
    if (c.reason.empty()) {
      EXPECT_EQ(result.out, kBannerOut + "Can't find " + bad + "\n");
    } else if (c.reason.starts_with("is not")) {
      EXPECT_EQ(result.out, kBannerOut + bad + " " + c.reason + "\n");
    } else {
      EXPECT_EQ(result.out, kBannerOut + "Can't open " + bad + " " + c.reason + "\n");
    }
    EXPECT_TRUE(result.backend->modes().empty()) << "the screen is never touched";
    // The q in the script is still unread, so the refusal came before the program asked for a key.
    EXPECT_EQ(result.backend->keys_read(), 0u);
    if (std::filesystem::is_regular_file(bad)) {
      EXPECT_EQ(read_bytes(bad), before);
    }
  }
}

// Random bytes: a negative count is refused, anything else is shown, and
// paging through it writes nothing.
TEST_F(RobustnessTest, RandomFilesAreShownOrRefusedAndNeverWritten) {
  struct Case {
    unsigned seed;
    size_t size;
    int16_t count;  // put into the header; 0 keeps the random one
  };
  // The sizes and counts disagree on purpose. With 51 bytes and a count of 400, even unit 0 lacks
  // its last byte, since it would end at 52.
  const Case cases[] = {
      {1, 4000, 0},  {2, 4000, 0},   {3, 777, 0},  {4, 65536, 0},  {5, 3, 0},
      {6, 4000, 90}, {7, 4000, 200}, {8, 51, 400}, {9, 9000, 170}, {10, 20000, 1500},
  };
  // Counted so that the test cannot pass with one of its two branches never taken.
  int shown = 0, refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    Bytes file = random_bytes(c.seed, c.size);
    if (c.count != 0) file = with_count_field(file, c.count);
    const auto count = static_cast<int16_t>(count_in(file));
    // Pages, then units of the count (none is past it: nothing is appended).
    std::string keys = "z z z a z z z z z z z z z z a a\r";
    // With a count of 0, opening unit 0 would append it and change the file, so no unit is opened
    // then. A count of 90 opens units 0, 45 and 89.
    if (count > 0)
      for (const int unit : {0, count / 2, count - 1}) keys += std::to_string(unit) + "\rq\r";
    const RunResult result = run_on(file, keys);
    if (count < 0) {
      ++refused;
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_TRUE(result.backend->modes().empty());
    } else {
      ++shown;
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_TRUE(text_at(result.screen(), 1, 44, "INPUT: ")) << screen_text(result.screen());
      // The cursor stands just after the seven characters of "INPUT: ", ready for the next
      // command.
      EXPECT_EQ(result.screen().cursor_row, 44);
      EXPECT_EQ(result.screen().cursor_column, 8);
    }
    EXPECT_EQ(read_bytes(path), file);
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(refused, 0) << "some seed should give a negative count";
}

TEST_F(RobustnessTest, APathTooLongToShowLeavesItsRowEmptyAndAllElseWorks) {
  // The whole path is to be 200 characters long: the folder, a slash and the name, whose last four
  // are the extension. This needs a temporary folder whose own path leaves room for the name.
  const size_t name_length = 200 - temp.path().size() - 1;
  const std::string long_path = temp.file(std::string(name_length - 4, 'p') + ".eqp");
  ASSERT_EQ(long_path.size(), 200u);
  write_bytes(long_path, equipment_bytes(10));
  const RunResult viewed = run({long_path}, "z\r");
  EXPECT_EQ(viewed.exit_code, 0);
  EXPECT_TRUE(text_at(viewed.screen(), 1, 46, kBlankRow));
  EXPECT_TRUE(text_at(viewed.screen(), 1, 10, "  9) Unit 9"));
  EXPECT_EQ(read_bytes(long_path), equipment_bytes(10));

  // Cutting the file draws the list again and writes to the file, so both are tried with the long
  // path too.
  const RunResult cut = run({long_path}, "t 4\rq\r");
  EXPECT_EQ(cut.exit_code, 0);
  EXPECT_TRUE(text_at(cut.screen(), 1, 5, kBlankRow));
  EXPECT_TRUE(text_at(cut.screen(), 1, 46, kBlankRow));
  EXPECT_EQ(read_bytes(long_path), equipment_bytes(4));
}

// The program keeps working on the file it opened when the name is taken
// away from it mid-run; nothing is written under the name afterwards, and
// at the end it says that the edits are not in the file of that name.
TEST_F(RobustnessTest, AFileRemovedOrReplacedWhileOpenIsStillTheOneEdited) {
  struct Case {
    std::string name;
    bool replace;  // else removed
  };
  const Case cases[] = {{"removed", false}, {"replaced", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path, equipment_bytes(10));
    const std::string other = temp.file("other.eqp");
    // Two units, unlike the 10 of the opened file or the 6 it is cut to, so the three cannot be
    // taken for one another.
    const Bytes replacement = equipment_bytes(2, 2);
    write_bytes(other, replacement);
    // Key 0 is read at the first list page: the name goes before it.
    HookedBackend backend(keys_from_text("t 6\r"),
                          {{0,
                            [&] {
                              // Renaming over the path or removing it takes away just the name;
                              // the file the program holds open lives on until it is closed. That
                              // is why the cut to 6 units can still succeed.
                              if (c.replace)
                                std::rename(other.c_str(), path.c_str());
                              else
                                std::remove(path.c_str());
                            }}},
                          true);
    const ProgramOutcome result = run_on_backend(backend, {path}, options);
    EXPECT_EQ(result.exit_code, 2) << "the edits are not under the name: no success";
    EXPECT_NE(result.out.find("Warning: " + path +
                              " was removed or replaced while quorvel had it "
                              "open; the changes made are not in the file of that name.\n"),
              std::string::npos)
        << result.out;
    // The list drawn after the cut still shows the units the program opened.
    EXPECT_TRUE(text_at(backend.last_frame(), 1, 6, "  5) Unit 5"));
    EXPECT_TRUE(text_at(backend.last_frame(), 1, 7, kBlankRow));
    if (c.replace) {
      EXPECT_EQ(read_bytes(path), replacement) << "the file now at the path is not touched";
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << "the name is not made again";
    }
  }
}

// ---------------------------------------------------------------------------
// Writes that the system refuses: a child process whose files may not grow
// past a limit. The child sends its last screen through a pipe.

struct LimitedRun {
  int status = -1;     // the child's wait status
  int exit_code = -1;  // the program's exit code, when it ended normally
  std::string screen;  // the last screen, a line a row
};

// The limit and the ignored signal belong to the whole process, and a lowered hard limit cannot
// normally be raised again, so the program runs in a child. The exit code handed back is the
// program's own, or 120 or 121 when the set-up or the report fails.
LimitedRun run_limited(const std::string& path, const std::string& keys, rlim_t limit,
                       const RunOptions& options) {
  const ChildRun child = in_child_reporting([&](int report_fd) {
    // By default this signal ends a process that writes past its limit. Ignored, it lets the write
    // fail with EFBIG, and that failure is what the program has to handle.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 120;
    ScriptBackend backend(keys_from_text(keys), false);
    const ProgramOutcome result = run_on_backend(backend, {path}, options);
    const std::string text = screen_text(backend.last_frame());
    // The limit applies to regular files, so the report still passes through the pipe.
    if (write(report_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 121;
    return result.exit_code;
  });
  LimitedRun run;
  run.status = child.status;
  run.screen = child.report;
  // A child ended by a signal has no exit code, and the field then stays at -1.
  if (WIFEXITED(run.status)) run.exit_code = WEXITSTATUS(run.status);
  return run;
}

TEST_F(RobustnessTest, TruncatingWorksWhenFilesMayNotGrow) {
  struct Case {
    std::string keys;
    int16_t count;
  };
  const Case cases[] = {{"t 5\r", 5}, {"t 0\r", 0}, {"t 9\r", 9}, {"t 10\r", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    write_bytes(path, equipment_bytes(10));
    // The limit of 502 bytes is exactly the length of the ten units, so the file cannot grow by
    // one byte, while writes inside it still succeed.
    const LimitedRun run = run_limited(path, c.keys, 2 + 50 * 10, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_bytes(path), equipment_bytes(c.count));
    // With no units left there is no last entry to look for, and row 0 does not exist.
    if (c.count > 0) {
      EXPECT_EQ(row_of(run.screen, c.count).substr(0, 11), entry(c.count - 1));
    }
    EXPECT_EQ(row_of(run.screen, c.count + 1), kBlankRow);
  }
}

// A unit past the end cannot be appended: the header and the length stay,
// and the screen goes back to the list of the units the file holds.
TEST_F(RobustnessTest, AnAppendThatCannotGrowTheFileLeavesItAsItWas) {
  struct Case {
    int16_t count;
    int unit;
  };
  // The cases cover the first unit past the end, a later one, a file that is just a header, and a
  // long step: unit 1309 would take the file from 5,002 to 65,502 bytes.
  const Case cases[] = {{400, 405}, {400, 400}, {5, 5}, {0, 0}, {100, 1309}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " units, unit " + std::to_string(c.unit));
    const Bytes before = equipment_bytes(c.count);
    write_bytes(path, before);
    // The q is read by the list: the unit screen was left at once.
    const std::string keys = std::to_string(c.unit) + "\rq\r";
    // The limit is the file's present length, so the first byte added is refused.
    const LimitedRun run = run_limited(path, keys, before.size(), options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(row_of(run.screen, 42).substr(0, 13), "Z - next page") << run.screen;
    // The last unit of the first page, where the list puts it, and nothing after it.
    const int last = std::min<int>(c.count, 80) - 1;
    // Units 0 to 39 fill the left column and 40 to 79 the right one. Unit 79 stands in row 40,
    // from character 39 counted from 0; unit 4 stands in row 5, from character 0.
    const int row = last < 40 ? last + 1 : last - 39;
    const size_t column = last < 40 ? 0 : 39;
    // An empty list gives -1 for the last unit, which has no row.
    if (last >= 0) {
      EXPECT_EQ(row_of(run.screen, row).substr(column, entry(last).size()), entry(last));
    }
    // From 39 on, the left column is full and no blank row follows in it. For an empty list this
    // tests row 1.
    if (last < 39) {
      EXPECT_EQ(row_of(run.screen, last + 2), kBlankRow);
    }
  }
}

// Writes past the limit fail: the file keeps its bytes, and the screen,
// drawn from the file, shows them.
TEST_F(RobustnessTest, AnItemWriteThatFailsShowsWhatTheFileHolds) {
  struct Case {
    std::string keys;
    int unit;
  };
  // Unit 300 starts at byte 15,002, past the limit of 10,000, so its writes fail. The last case
  // copies unit 1, which can be read without trouble, and fails at the paste.
  const Case cases[] = {
      {"300\r3 99\r", 300},
      {"300\r0 Tiger\r", 300},
      {"300\r23 4660\r", 300},
      {"1\rc\rq\r300\rp\r", 300},
  };
  // 20,002 bytes, already longer than the limit: the limit stops writes past it but takes nothing
  // from a file that is longer.
  const Bytes before = equipment_bytes(400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    write_bytes(path, before);
    const LimitedRun run = run_limited(path, c.keys, 10000, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(row_of(run.screen, 1).substr(19, 9), "Unit 300 ") << run.screen;
    // The name and item 3 are compared in all cases. After the refused paste they must still be
    // those of unit 300, not those of the copied unit 1.
    const std::string old_value = shown_value(record_in(before, c.unit), 3) + " ";
    EXPECT_EQ(row_of(run.screen, 4).substr(26, old_value.size()), old_value);
  }
  // Below the limit, writes go on as usual.
  write_bytes(path, before);
  // Unit 100 lies at 5,002 to 5,051, wholly below the limit.
  const LimitedRun below = run_limited(path, "100\r3 99\r", 10000, options);
  EXPECT_EQ(below.exit_code, 0);
  EXPECT_EQ(read_bytes(path)[position_of(100, 3)], 99);
  EXPECT_EQ(row_of(below.screen, 4).substr(26, 3), "99 ");
}

TEST_F(RobustnessTest, ShrinkingWorksPastTheLimit) {
  struct Case {
    std::string keys;
    int16_t count;
  };
  // Two of these files stay longer than 10,000 bytes, at 19,952 and 15,002. Cutting a file is
  // still allowed there, since the limit concerns growth, and the header is written near the
  // start.
  const Case cases[] = {{"t 100\r", 100}, {"399\rd\r", 399}, {"t 300\r", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    write_bytes(path, equipment_bytes(400));
    const LimitedRun run = run_limited(path, c.keys, 10000, options);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_bytes(path), equipment_bytes(c.count));
  }
}

// ---------------------------------------------------------------------------
// Pasted text: thousands of keys in one go.

struct PasteCase {
  std::string name;
  std::string paste;
  std::string row44;  // what the prompt row then shows
};

std::vector<PasteCase> list_paste_cases() {
  std::string all_codes;
  for (int i = 0; i < 4096; ++i) all_codes += static_cast<char>(128 + i % 128);
  std::string digits;
  // Gives 0741852963 over and over, so that a lost or moved digit shows; a row of equal digits
  // would hide it.
  for (int i = 0; i < 5000; ++i) digits += static_cast<char>('0' + (i * 7) % 10);
  // The text ends with a blank, so no word is being typed at the end and the prompt row is empty.
  std::string words;
  while (words.size() < 6000) words += "lorem ipsum dolor sit amet consectetur ";
  // Of one word the prompt shows the first 41 characters, and the blanks after them assert that
  // the rest was dropped. The blank row has 73 cells, which with "INPUT: " make 80.
  return {
      {"one long word", std::string(5000, 'x'), "INPUT: " + std::string(41, 'x') + "  "},
      {"a long number", digits, "INPUT: " + digits.substr(0, 41) + "  "},
      {"codes above 127", all_codes, "INPUT: " + all_codes.substr(0, 41) + "  "},
      {"many words", words, "INPUT: " + std::string(73, ' ')},
  };
}

TEST_F(RobustnessTest, TextPastedAtTheListPromptIsCutAndTheProgramGoesOn) {
  for (const PasteCase& c : list_paste_cases()) {
    SCOPED_TRACE(c.name);
    // Without Enter, the word being typed is on the prompt row.
    const RunResult typing = run_on(equipment_bytes(100), c.paste);
    EXPECT_TRUE(text_at(typing.screen(), 1, 44, c.row44)) << row_text(typing.screen(), 44);
    EXPECT_TRUE(text_at(typing.screen(), 1, 1, "  0) Unit 0"));
    EXPECT_EQ(read_bytes(path), equipment_bytes(100));

    const RunResult after = run_on(equipment_bytes(100), c.paste + "\rz\r");
    EXPECT_TRUE(text_at(after.screen(), 1, 1, " 80) Unit 80")) << "z still pages";
    EXPECT_TRUE(text_at(after.screen(), 1, 44, "INPUT: " + std::string(73, ' ')));

    const RunResult quit = run_on(equipment_bytes(100), c.paste + "\rq\r");
    EXPECT_EQ(quit.exit_code, 0);
    // The three keys after the paste are Enter, q and Enter. A paste that left something behind in
    // the input would need more keys or a different answer.
    EXPECT_EQ(quit.backend->keys_read(), c.paste.size() + 3) << "q quits at once";
    EXPECT_EQ(read_bytes(path), equipment_bytes(100));
  }
}

TEST_F(RobustnessTest, TextPastedAtTheTruncatePromptIsOneNumber) {
  struct Case {
    std::string paste;
    // A count of 10 means the cut was refused and the file kept its units.
    int16_t count;
  };
  // A number past 32767 is refused, whatever it wraps to.
  const Case cases[] = {
      {std::string(5000, '9'), 10},
      {"1" + std::string(5000, '0'), 10},  // 10^5000 would wrap to 0
      {"3" + std::string(5000, 'x'), 3},   // the number ends at the first letter
      {std::string(5000, '-'), 10},        // no digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paste.substr(0, 3));
    const RunResult result = run_on(equipment_bytes(10), "t " + c.paste + "\rq\r");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_bytes(path), equipment_bytes(c.count));
  }
}

TEST_F(RobustnessTest, TextPastedAtTheUnitScreenPromptIsCutAndTheProgramGoesOn) {
  for (const PasteCase& c : list_paste_cases()) {
    SCOPED_TRACE(c.name);
    const RunResult typing = run_on(equipment_bytes(20), "17\r" + c.paste);
    EXPECT_TRUE(text_at(typing.screen(), 1, 44, c.row44)) << row_text(typing.screen(), 44);
    EXPECT_TRUE(shows_record(typing.screen(), sample_record(17)));

    const RunResult quit = run_on(equipment_bytes(20), "17\r" + c.paste + "\rq\rq\r");
    EXPECT_EQ(quit.exit_code, 0);
    // Eight keys besides the paste: three open unit 17, one ends the pasted text, and two for each
    // q.
    EXPECT_EQ(quit.backend->keys_read(), c.paste.size() + 8) << "q, q: back at the list, out";
    EXPECT_EQ(read_bytes(path), equipment_bytes(20));
  }
}

// The number at "NEW VALUE: " is kept modulo 65536, and the item keeps
// its width of it; the echo stops at the last column.
TEST_F(RobustnessTest, ANumberPastedAtTheValuePromptIsKeptInTheItemsWidth) {
  struct Case {
    int item;
    std::string digits;
  };
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += static_cast<char>('0' + (i * 7 + 3) % 10);
  const Case cases[] = {
      {3, std::string(5000, '9')},
      {23, std::string(5000, '9')},
      {3, mixed},
      {24, mixed},
      {5, "00000000000000000000000000000000000000000000000000000000000000000000000000000042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + " " + c.digits.substr(0, 8));
    // Taking the remainder at each digit gives the same result as taking it once at the end, and
    // the sum stays below 655,360, so nothing overflows. 99999 becomes 34463; 5000 nines end at
    // 65535.
    unsigned value = 0;
    for (const char digit : c.digits)
      value = (value * 10 + static_cast<unsigned>(digit - '0')) % 65536;
    const std::string open = "17\r" + std::to_string(c.item) + " ";
    const RunResult typing = run_on(equipment_bytes(20), open + c.digits);
    // The prompt's 11 characters and 68 digits fill columns 1 to 79, and column 80 stays blank.
    // The digits not echoed still count towards the value.
    EXPECT_TRUE(text_at(typing.screen(), 1, 45, "NEW VALUE: " + c.digits.substr(0, 68) + " "));
    EXPECT_EQ(read_bytes(path), equipment_bytes(20)) << "nothing until the number ends";

    const RunResult done = run_on(equipment_bytes(20), open + c.digits + "\r");
    Bytes expected = equipment_bytes(20);
    // The low byte goes first, and an item of one byte keeps nothing else; 65535 is stored as FF
    // in a narrow item and as FF FF in a wide one.
    expected[position_of(17, c.item)] = static_cast<uint8_t>(value & 0xFF);
    if (ItemTable[c.item].size == 2)
      expected[position_of(17, c.item) + 1] = static_cast<uint8_t>(value >> 8);
    EXPECT_EQ(read_bytes(path), expected);
    EXPECT_TRUE(shows_record(done.screen(), record_in(expected, 17)));
    EXPECT_TRUE(text_at(done.screen(), 1, 45, kBlankRow));

    const RunResult quit = run_on(equipment_bytes(20), open + c.digits + "\rq\rq\r");
    EXPECT_EQ(quit.exit_code, 0);
    EXPECT_EQ(quit.backend->keys_read(), open.size() + c.digits.size() + 5);
  }
}

// What the name editor holds after these keys: up to 39 characters,
// Backspace and the left arrow take the last one back, other extended keys
// do nothing, Enter ends.
std::string edited_line(const std::vector<int>& keys) {
  std::string line;
  for (const int key : keys) {
    if (key == kKeyEnter) break;
    // On an empty line these keys do nothing, so erasing more than was typed does no harm.
    if (key == kKeyBackspace || key == extended_key(kScanLeft)) {
      if (!line.empty()) line.pop_back();
    } else if (key < kExtendedKey && line.size() < 39) {
      // A character past the 39th is dropped, not kept in waiting: after 3000 letters, 39
      // Backspaces empty the line.
      line += static_cast<char>(key);
    }
  }
  return line;
}

struct NamePasteCase {
  std::string name;
  // Key codes and not text, because the extended keys have no character.
  std::vector<int> keys;
};

std::vector<NamePasteCase> name_paste_cases() {
  std::vector<int> high;
  for (int i = 0; i < 4096; ++i) high.push_back(128 + i % 128);
  // A round types three letters and takes two back. Near the end of the line the letters that do
  // not fit are dropped but the Backspaces still work, so the line settles at 37 characters: from
  // 37 it goes to 39 and back to 37.
  std::vector<int> backspaced;
  for (int i = 0; i < 1500; ++i)
    for (const int key : std::vector<int>{'a' + i % 26, 'B', 'c', kKeyBackspace, kKeyBackspace})
      backspaced.push_back(key);
  // A round types two letters and takes one back with the left arrow, so the line settles at 38
  // characters; the up and down arrows leave it alone.
  std::vector<int> arrows;
  for (int i = 0; i < 1000; ++i)
    for (const int key : std::vector<int>{'k' + i % 5, 'x', extended_key(kScanLeft),
                                          extended_key(kScanUp), extended_key(kScanDown)})
      arrows.push_back(key);
  std::vector<int> erased = keys_from_text(std::string(3000, 'q'));
  for (int i = 0; i < 3000; ++i) erased.push_back(kKeyBackspace);
  for (const int key : keys_from_text("Panther")) erased.push_back(key);
  return {
      {"letters", keys_from_text(std::string(5000, 'x'))},
      {"words and blanks", keys_from_text(repeated("King Tiger ", 500))},
      {"codes above 127", high},
      {"with Backspaces", backspaced},
      {"with extended keys", arrows},
      {"all typed, all erased, typed again", erased},
  };
}

TEST_F(RobustnessTest, TextPastedIntoTheNameEditorIsCutToTheLineAndTheName) {
  for (const NamePasteCase& c : name_paste_cases()) {
    SCOPED_TRACE(c.name);
    const std::string line = edited_line(c.keys);
    std::vector<int> keys = keys_from_text("17\r0 ");
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    // The file is written anew before each of the three runs, since the second one changes it.
    write_bytes(path, equipment_bytes(20));
    const RunResult typing = run_program({path}, keys, options);
    EXPECT_TRUE(text_at(typing.screen(), 1, 45, "NEW VALUE: " + line + " ")) << line;
    EXPECT_EQ(read_bytes(path), equipment_bytes(20));

    // The key list grows from run to run, so this run repeats the whole typing from the start and
    // then ends it with Enter.
    for (const int key : keys_from_text("\r")) keys.push_back(key);
    write_bytes(path, equipment_bytes(20));
    const RunResult done = run_program({path}, keys, options);
    Bytes expected = equipment_bytes(20);
    // The line may hold 39 characters but the name has 20 bytes. "Panther" is followed by 13
    // zeros, while a longer line fills the name with no zero at its end.
    std::string name = line.substr(0, 20);
    name.resize(20, '\0');
    std::copy(name.begin(), name.end(), expected.begin() + static_cast<long>(position_of(17, 0)));
    EXPECT_EQ(read_bytes(path), expected);
    EXPECT_TRUE(shows_record(done.screen(), record_in(expected, 17)));

    for (const int key : keys_from_text("q\rq\r")) keys.push_back(key);
    write_bytes(path, equipment_bytes(20));
    const RunResult quit = run_program({path}, keys, options);
    EXPECT_EQ(quit.exit_code, 0);
    // The last key is the Enter after the second q, so the program read the script to its end and
    // did not stop earlier.
    EXPECT_EQ(quit.backend->keys_read(), keys.size());
  }
}

// ---------------------------------------------------------------------------
// Killed between two keys: a child runs the first keys and is killed just
// before it reads key n. Its file must equal the file of a run that was
// given only those keys and ended cleanly: every change shown is already
// in the file, and the length agrees with the count.

class KillAtKey : public ScriptBackend {
 public:
  // report_fd is the end of the pipe to write to. It is closed here before the kill.
  KillAtKey(std::vector<int> keys, size_t kill_at, int report_fd)
      : ScriptBackend(std::move(keys), false), kill_at_(kill_at), report_fd_(report_fd) {}
  int read_key() override {
    // When the program asks for key n, it has dealt with all keys before it and drawn the result,
    // so the last frame is what a user would have seen at that moment.
    if (keys_read() == kill_at_) {
      const std::string text = screen_text(last_frame());
      if (write(report_fd_, text.data(), text.size()) < 0) _exit(122);
      close(report_fd_);
      // SIGKILL cannot be caught, so no destructor runs and no buffer is flushed. What the program
      // held in memory alone is lost, while bytes already handed to the system stay in the file.
      // The screen therefore has to be sent first.
      kill(getpid(), SIGKILL);
    }
    return ScriptBackend::read_key();
  }

 private:
  size_t kill_at_;
  int report_fd_;
};

struct KilledRun {
  bool killed = false;
  std::string screen;
};

KilledRun run_killed(const std::string& path, const std::vector<int>& keys, size_t kill_at,
                     const RunOptions& options) {
  const ChildRun child = in_child_reporting([&](int report_fd) {
    KillAtKey backend(keys, kill_at, report_fd);
    run_on_backend(backend, {path}, options);
    // Reached if the program ends by itself before it asks for key n; the run then does not count
    // as killed.
    return 123;  // the kill did not come
  });
  KilledRun run;
  // A status of -1 is no wait status, so it is ruled out before the macros take it apart. An end
  // by another signal, such as a crash, does not count as the kill.
  run.killed = child.status != -1 && WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGKILL;
  run.screen = child.report;
  return run;
}

struct KillCase {
  std::string name;
  Bytes file;
  std::string keys;
  Bytes after;  // the file after all keys
};

// Works on its own copy, so calls can be nested to make several changes. The new bytes replace old
// ones and must lie within the file.
Bytes changed(Bytes file, size_t at, const std::string& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
  return file;
}

std::vector<KillCase> kill_cases() {
  // A paste replaces the whole record, so unit 7 also takes the name of unit 3.
  Bytes pasted = equipment_bytes(20);
  const UnitRecord three = sample_record(3);
  std::copy(three.begin(), three.end(), pasted.begin() + static_cast<long>(position_of(7, 0)));
  // Unit 25 is opened in a file of 20, so units 20 to 25 are added as zeros, 1,302 bytes in all,
  // and then one item of the last is set to 9.
  Bytes appended = equipment_bytes(26, 20);
  appended.resize(2 + 50 * 26, 0);
  appended[position_of(25, 3)] = 9;
  // The keys include half-finished numbers, names and commands, so that a kill also falls in the
  // middle of an entry. In the name edit, two Backspaces take "Tigre" back to "Tig", and "er"
  // makes it "Tiger".
  return {
      {"number edits", equipment_bytes(20), "17\r3 12\r23 4660\rq\r",
       changed(changed(equipment_bytes(20), position_of(17, 3), "\x0c"), position_of(17, 23),
               "\x34\x12")},
      {"name edit", equipment_bytes(20), "17\r0 Tigre\b\ber\rq\r",
       changed(equipment_bytes(20), position_of(17, 0), "Tiger" + std::string(15, '\0'))},
      {"append", equipment_bytes(20), "25\r3 9\rq\r", appended},
      {"delete", equipment_bytes(20), "19\rd\r18\rd\r", equipment_bytes(18)},
      {"truncate", equipment_bytes(10), "z t 4\rz a\r", equipment_bytes(4)},
      {"two truncates", equipment_bytes(200), "t 150\rt 90 t 2\r", equipment_bytes(2)},
      {"copy and paste", equipment_bytes(20), "3\rc\rq\r7\rp\rq\r", pasted},
  };
}

void check_killed_runs(const KillCase& c, const std::string& path, const RunOptions& options) {
  SCOPED_TRACE(c.name);
  const std::vector<int> keys = keys_from_text(c.keys);
  // The last round, with n equal to the number of keys, kills the program when it asks for a key
  // after the script is used up, so the state after the final key is tested too.
  for (size_t n = 0; n <= keys.size(); ++n) {
    SCOPED_TRACE("killed before key " + std::to_string(n));
    write_bytes(path, c.file);
    const KilledRun killed = run_killed(path, keys, n, options);
    // Read at once, because the clean run below starts by writing the same file again.
    const Bytes killed_file = read_bytes(path);
    // A failure here leaves this function, not the whole test, so the remaining cases are still
    // run.
    ASSERT_TRUE(killed.killed);
    EXPECT_TRUE(consistent(killed_file));

    write_bytes(path, c.file);
    // Given just the first n keys, this run sees the same input as the killed one but ends in the
    // normal way. A difference between the two files would be a change that is written only on
    // leaving.
    ScriptBackend clean(std::vector<int>(keys.begin(), keys.begin() + static_cast<long>(n)));
    run_on_backend(clean, {path}, options);
    EXPECT_EQ(killed_file, read_bytes(path));
    EXPECT_EQ(killed.screen, screen_text(clean.last_frame()));
  }
  // The file still holds the result of the last clean run, which had all the keys. This ties the
  // comparison to a known result: two runs that were wrong in the same way would pass the checks
  // above.
  EXPECT_EQ(read_bytes(path), c.after) << "the clean run of every key";
}

TEST_F(RobustnessTest, AProgramKilledBetweenKeysLeavesEveryShownChangeInTheFile) {
  for (const KillCase& c : kill_cases()) check_killed_runs(c, path, options);
}

}  // namespace
