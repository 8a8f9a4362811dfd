// The jobs that only read work beside an open editor and never see half a
// change; the jobs that write are still kept apart from it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "batch/job_file.h"
#include "data/equipment_file.h"
#include "data/equipment_snapshot.h"
#include "data/file_space.h"
#include "data/write_mark.h"
#include "screens/program_state.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

// Tests how jobs read an equipment file while an editor or another job is writing it, and how the
// writing sides keep each other out. Real writers cover the plain cases and a race between
// threads. The exact moments in between come from replacing the functions in snapshot_calls() and
// file_space_calls(), which are shared by the whole process. The replacements are plain functions,
// so each test passes them its state through globals, set before the job runs, and the original
// calls are put back afterwards. The byte counts rest on the layout of a two-byte unit count
// followed by 50 bytes for each unit, so three units make 152 bytes.
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ReadingBesideEditorTest : public ProgramTest {
 protected:
  JobRun quorvel(const std::vector<std::string>& arguments) {
    return run_quorvel(arguments, options);
  }
  std::string csv = temp.file("units.csv");
};

// The editor stays open with one change written while every job runs, so the readers have to find
// the 99 in the file itself and the writers have to be turned away.
TEST_F(ReadingBesideEditorTest, ReadersGiveWhatAnOpenEditorHasWrittenAndWritersAreRefused) {
  const Bytes file = equipment_bytes(3);
  write_bytes(path, file);
  const std::string other = temp.file("other.eqp");
  write_bytes(other, file);
  // Had the import gone through, unit 0's Hard Attack would be 1, and the comparison of bytes at
  // the end would show it.
  write_bytes(csv, text_bytes("unit,Hard Attack\n0,1\n"));

  EquipmentFile editor;
  ASSERT_EQ(equipment_open(editor, path).status, OpenStatus::opened);
  ValueBuffer value{};
  value_buffer_set_number(value, 99);
  ASSERT_TRUE(item_write(editor, 1, 3, value));  // the editor's change so far

  const JobRun list = quorvel({"--list", path});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out, "0\tUnit 0\n1\tUnit 1\n2\tUnit 2\n");
  const JobRun exported = quorvel({"--export", path});
  EXPECT_EQ(exported.exit_code, 0) << exported.err;
  // Sample values rise by 7 from unit to unit, starting at 20: unit 1 begins with 1 * 7 + 20 = 27,
  // then 28, and its third value, 29, is now the editor's 99.
  EXPECT_NE(exported.out.find("\r\n1,Unit 1,27,28,99,"), std::string::npos) << exported.out;
  const JobRun diff = quorvel({"--diff", other, path});
  EXPECT_EQ(diff.exit_code, 1) << diff.err;
  EXPECT_EQ(diff.out, "1 Unit 1: Hard Attack 29 -> 99\n1 item changed in 1 unit\n");

  const JobRun import = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(import.exit_code, 2);
  EXPECT_EQ(import.err, "quorvel: can't change " + path + ": another quorvel is using it\n");
  const JobRun restore = quorvel({"--restore", path});
  EXPECT_EQ(restore.exit_code, 2);
  equipment_close(editor);
  // Only the editor's byte may differ from the first contents, which shows that neither refused
  // job wrote anything.
  Bytes expected = file;
  expected[position_of(1, 3)] = 99;
  EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(ReadingBesideEditorTest, AnEditorRefusesAFileThatAJobIsWriting) {
  write_bytes(path, equipment_bytes(3));
  // The job stays open until the test ends, so the editor meets a file that is still in use.
  JobFile job;
  ASSERT_TRUE(job_file_open(job, path, JobAccess::write, stderr));
  const RunResult editor = run({path}, "q\r");
  EXPECT_EQ(editor.exit_code, 2);
  EXPECT_EQ(editor.out, std::string(kBannerLine) + "\n\nCan't open " + path +
                            " for reading and writing: another quorvel is using it\n");
}

// A reader stopped (as by Ctrl-Z) in the middle of its reads.
ssize_t stop_on_first_read(int descriptor, void* bytes, size_t size, off_t position) {
  // The child process has its own copy of this flag, and it is set before the signal, so the
  // reader stops once and its later reads go straight through.
  static bool stopped = false;
  if (!stopped) {
    stopped = true;
    raise(SIGSTOP);
  }
  return pread(descriptor, bytes, size, position);
}

// The reader is a child process because SIGSTOP halts a whole process. The editor then runs from
// start to end in the parent while the reader is stopped inside its first read; a lock held by the
// reader across its reads would show here as a refusal or a hang.
TEST_F(ReadingBesideEditorTest, AStoppedReaderHoldsNothingThatTheEditorWaitsFor) {
  write_bytes(path, equipment_bytes(3));
  // Output still in the stdio buffers would be copied into the child and could come out twice.
  std::fflush(nullptr);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    snapshot_calls().read_at = stop_on_first_read;
    // _exit leaves without running the parent's cleanup in the child, where it could remove the
    // temporary folder that the parent still uses.
    _exit(quorvel({"--list", path}).exit_code);
  }
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops, not only when it ends, so the editor
  // cannot start before the reader is in the middle of its read.
  ASSERT_EQ(waitpid(reader, &status, WUNTRACED), reader);
  ASSERT_TRUE(WIFSTOPPED(status));

  const RunResult editor = run({path}, "1\r3 77\rq q\r");
  // The reader is woken before any check on the editor, so a failed check leaves no stopped
  // process behind.
  kill(reader, SIGCONT);
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_EQ(editor.exit_code, 0) << editor.out;
  EXPECT_EQ(read_bytes(path)[position_of(1, 3)], 77);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What the reads of one job give, read by read (the last one from then on).
struct ScriptedReads {
  // Must hold at least one version, since scripted_read takes the last one when the reads
  // outnumber them.
  std::vector<Bytes> versions;
  size_t reads = 0;  // reads from the file's start so far
  int waited = 0;    // milliseconds, in all
};
ScriptedReads* scripted = nullptr;

// Stands in for pread and ignores the descriptor. A read at position 0 moves on to the next
// version, while reads further in stay with the same one, so a version read in several pieces is
// still consistent. With {torn, two}, the first read gives torn, and the second and all later ones
// give two. A read at or past the version's end returns 0, as at the end of a file.
ssize_t scripted_read(int, void* bytes, size_t size, off_t position) {
  if (position == 0) ++scripted->reads;
  const Bytes& version =
      scripted->versions[std::min(scripted->reads - 1, scripted->versions.size() - 1)];
  if (static_cast<size_t>(position) >= version.size()) return 0;
  const size_t got = std::min(size, version.size() - static_cast<size_t>(position));
  std::memcpy(bytes, version.data() + position, got);
  return static_cast<ssize_t>(got);
}

// Only adds up the time asked for, so the tests can check the length of the waits without
// sleeping.
void scripted_wait(int milliseconds) { scripted->waited += milliseconds; }

class ScriptedReadTest : public ReadingBesideEditorTest {
 protected:
  void SetUp() override {
    saved = snapshot_calls();
    // Both calls are replaced together: the bytes come from the script and the waits take no time.
    snapshot_calls() = {scripted_read, scripted_wait};
    scripted = &reads;
  }
  void TearDown() override {
    snapshot_calls() = saved;
    scripted = nullptr;
  }
  SnapshotCalls saved{};
  ScriptedReads reads;
};

// A state is taken when two reads give the same bytes and the length fits the count. A torn record
// fails the first condition, as the next read differs; a half-done append can pass the first, read
// twice alike, and fails the second with 152 bytes against the 102 of two units.
TEST_F(ScriptedReadTest, OnlyTwoReadsThatAgreeWithTheCountInStepAreTaken) {
  const Bytes two = equipment_bytes(2);
  const Bytes three = equipment_bytes(3);
  // A count write half done: three units' length, the count still two.
  Bytes grown = three;
  grown[0] = 2;
  // A record write half done.
  Bytes torn = two;
  // Clears bytes 52 to 76, the first half of unit 1's record with its whole name, while the length
  // and the count still fit. Only comparing two reads can reveal this.
  std::fill(torn.begin() + 2 + 50, torn.begin() + 2 + 75, 0);
  const std::string list_two = "0\tUnit 0\n1\tUnit 1\n";
  const std::string list_three = list_two + "2\tUnit 2\n";
  struct Case {
    std::vector<Bytes> versions;
    std::string out;
  };
  const Case cases[] = {
      {{two}, list_two},
      {{torn, two}, list_two},
      {{grown, grown, three}, list_three},
      {{grown, grown, grown, grown, two, three, three}, list_three},
      {{two, three, three}, list_three},
  };
  for (const Case& c : cases) {
    write_bytes(path, three);  // long enough for every version
    // Assigning a new value also sets the read counter and the waited time back to zero, so each
    // case starts at its first version.
    reads = {c.versions};
    const JobRun run = quorvel({"--list", path});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out) << c.versions.size() << " versions";
  }
}

TEST_F(ScriptedReadTest, ReadsThatNeverAgreeSayTheFileIsChangingTooFast) {
  write_bytes(path, equipment_bytes(3));
  Bytes edited = equipment_bytes(3);
  edited[position_of(1, 3)] = 0;
  std::vector<Bytes> versions;
  // The list has to be longer than the number of reads the job makes: past its end the last
  // version repeats, and two equal reads would then be taken. Neighbours differ in one byte, unit
  // 1's Hard Attack, which is 29 or 0.
  for (int i = 0; i < 100; ++i) versions.push_back(i % 2 == 0 ? equipment_bytes(3) : edited);
  reads = {versions};
  const JobRun run = quorvel({"--export", path});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quorvel: can't read " + path +
                         ": it is changing too fast to be read whole; try again\n");
  EXPECT_GE(reads.waited, 300) << "a writer gets time to finish";
  EXPECT_LE(reads.waited, 1000) << "the user does not wait long";
}

// An editor caught between the two steps of an append at the last try is
// no file that stays out of step: its half-made state is never taken.
TEST_F(ScriptedReadTest, AnOutOfStepStateMetOnlyAtTheLastTryIsNotTaken) {
  const Bytes two = equipment_bytes(2);
  Bytes edited = two;
  edited[position_of(1, 3)] = 0;
  Bytes grown = equipment_bytes(3);
  grown[0] = 2;  // three units' length, the count still two
  write_bytes(path, grown);
  std::vector<Bytes> versions;
  // Eighteen reads in which no two neighbours agree, then the same out-of-step state twice. Unlike
  // a file that is out of step from the first read on, this one was seen so only at the end, so it
  // must be refused and not read with a warning.
  for (int i = 0; i < 18; ++i) versions.push_back(i % 2 == 0 ? two : edited);
  versions.insert(versions.end(), {grown, grown});
  reads = {versions};
  const JobRun run = quorvel({"--list", path});
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quorvel: can't read " + path +
                         ": it is changing too fast to be read whole; try again\n");
}

// The file has just been written, so the mismatch could be an append under way and the job waits
// first. As every read shows the same state, it then goes by the count: 2 + 2 * 50 = 102 bytes are
// used and the last 50 of the 152 are left out.
TEST_F(ScriptedReadTest, AFileOutOfStepThatStaysSoIsReadWithTheWarningAfterTheWaits) {
  Bytes grown = equipment_bytes(3);
  grown[0] = 2;
  write_bytes(path, grown);
  reads = {{grown}};
  const JobRun run = quorvel({"--list", path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "0\tUnit 0\n1\tUnit 1\n");
  EXPECT_EQ(run.err, "quorvel: warning: " + path +
                         " holds 152 bytes, but its 2 units take 102; units are read as the "
                         "editor shows them (missing bytes as zero) and the bytes after the last "
                         "unit are left out\n");
  EXPECT_GE(reads.waited, 300);
}

int waited_for_still_file = 0;
void count_wait(int milliseconds) { waited_for_still_file += milliseconds; }

// A damaged file that has sat so for a while is no writer between two
// steps: the user does not wait for it.
TEST_F(ReadingBesideEditorTest, AFileOutOfStepThatNothingHasWrittenForAWhileIsReadAtOnce) {
  const SnapshotCalls saved = snapshot_calls();
  // Only the wait is replaced; the reads go to the real file.
  snapshot_calls().wait = count_wait;
  // Puts the calls back however the test is left, as this fixture has no TearDown that does it.
  struct Restore {
    SnapshotCalls saved;
    ~Restore() { snapshot_calls() = saved; }
  } restore{saved};
  Bytes grown = equipment_bytes(3);
  grown[0] = 2;
  write_bytes(path, grown);
  // Has to come after the write, which would give the file a fresh modification time.
  back_date(path);
  waited_for_still_file = 0;
  const JobRun run = quorvel({"--list", path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "0\tUnit 0\n1\tUnit 1\n");
  EXPECT_EQ(run.err, "quorvel: warning: " + path +
                         " holds 152 bytes, but its 2 units take 102; units are read as the "
                         "editor shows them (missing bytes as zero) and the bytes after the last "
                         "unit are left out\n");
  EXPECT_EQ(waited_for_still_file, 0);
}

// The editor's own procedures at work on the file, each change followed by
// the reads of a redraw as the editor does them, while a job reads the
// file a thousand times.
TEST_F(ReadingBesideEditorTest, AReaderRacingTheEditorsWritesNeverSeesATornState) {
  constexpr int kUnits = 40;
  const Bytes file = equipment_bytes(kUnits);
  write_bytes(path, file);
  UnitRecord pasted = sample_record(7);
  const std::string name = "Racing Reader Name!!";
  // The states in which the added record may be seen: all zero after the append, the pasted
  // record, and the pasted record under the new name. The name is 20 characters long, so it
  // replaces the whole name field and nothing of the old one remains.
  std::vector<UnitRecord> whole = {UnitRecord{}, pasted, pasted};
  std::copy(name.begin(), name.end(), whole[2].begin());

  std::atomic<bool> done{false};
  std::thread writer([&] {
    EquipmentFile editor;
    // If the file can't be opened the thread just ends; the test then fails at its last check, as
    // no added unit is ever seen.
    if (equipment_open(editor, path).status != OpenStatus::opened) return;
    int16_t count = kUnits;
    ValueBuffer value{};
    std::copy(name.begin(), name.end(), value.begin());
    const auto redraw = [&] {
      ValueBuffer shown{};
      for (int item = 0; item < item_count(); ++item) item_read(editor, kUnits, item, shown);
    };
    // Each round takes the file from 40 units to 41 and back, or from 2002 bytes to 2052 and back.
    // The flag is looked at only between rounds, so the thread always ends after a delete.
    while (!done) {
      count_write(editor, count, kUnits + 1);  // an append
      redraw();
      record_write(editor, kUnits, pasted);  // a paste
      redraw();
      item_write(editor, kUnits, 0, value);  // a new name
      redraw();
      count_write(editor, count, kUnits);  // a delete
      redraw();
    }
    equipment_close(editor);
  });
  // A failed ASSERT returns from the test at once, and destroying a thread that was not joined
  // would end the whole program. Declared after the flag and the thread, this is destroyed before
  // them, so both still exist when it stops the writer.
  struct Stop {
    std::atomic<bool>& done;
    std::thread& writer;
    ~Stop() {
      done = true;
      writer.join();
    }
  } stop{done, writer};
  int appended_seen = 0;
  int whole_reads = 0;
  for (int read = 0; read < 1000; ++read) {
    // A writer that never rests may outrun a reader on a loaded machine: it
    // may then say so, but never take a torn state.
    char* said = nullptr;
    size_t said_size = 0;
    std::FILE* err = open_memstream(&said, &said_size);
    ASSERT_NE(err, nullptr);
    JobFile job;
    const bool taken = job_file_read(job, path, err);
    // The stream's buffer and size can be relied on only after a flush or a close, so this comes
    // before the message is built; the buffer is then the caller's to free.
    std::fclose(err);
    const std::string message(said, said_size);
    std::free(said);
    // Giving up is allowed, but only with this message. Such a round counts for nothing, and the
    // check after the loop makes sure that not every round went this way.
    if (!taken) {
      ASSERT_NE(message.find("changing too fast"), std::string::npos) << message;
      continue;
    }
    ++whole_reads;
    ASSERT_EQ(job.length, 2 + 50 * static_cast<int64_t>(job.units.size())) << "read " << read;
    ASSERT_TRUE(job.units.size() == kUnits || job.units.size() == kUnits + 1);
    // The writer touches only the record after these, so the first 40 must be as they were at the
    // start.
    for (int unit = 0; unit < kUnits; ++unit)
      ASSERT_EQ(job.units[unit], sample_record(unit)) << "read " << read;
    if (job.units.size() == kUnits + 1) {
      ++appended_seen;
      ASSERT_NE(std::find(whole.begin(), whole.end(), job.units[kUnits]), whole.end())
          << "read " << read << ": a record half written";
    }
  }
  EXPECT_GT(whole_reads, 0);
  EXPECT_GT(appended_seen, 0) << "the reads met the writer at work";
}

}  // namespace

namespace {

// A job's rewrite part-way: the first of its two writes done, the mark set.
struct HalfWrittenJob {
  int descriptor;
  std::optional<WriteMark> mark;
  explicit HalfWrittenJob(const std::string& path)
      : descriptor(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    // The mark goes on before the first byte changes, so no half-done state exists without it.
    mark.emplace(descriptor);
    const uint8_t first[] = {1};
    pwrite(descriptor, first, 1, static_cast<off_t>(position_of(0, 3)));
  }
  void finish() {
    const uint8_t second[] = {2};
    pwrite(descriptor, second, 1, static_cast<off_t>(position_of(2, 3)));
    // Cleared only after the second write; the other way round, a reader could find the file
    // unmarked with one change still to come.
    mark.reset();
  }
  ~HalfWrittenJob() { close(descriptor); }
};
HalfWrittenJob* job_at_work = nullptr;
int waits_seen = 0;

// Lets the job finish during the reader's second wait, so the reader has to find the mark, wait,
// find it again and wait once more. Comparing with exactly 2 makes it finish once; tests set
// waits_seen to 0 beforehand.
void wait_then_finish(int) {
  if (++waits_seen == 2 && job_at_work != nullptr) job_at_work->finish();
}
void wait_only(int) { ++waits_seen; }

class MarkedWriteTest : public ReadingBesideEditorTest {
 protected:
  void TearDown() override {
    snapshot_calls() = saved;
    job_at_work = nullptr;
  }
  SnapshotCalls saved = snapshot_calls();
};

// The same half-written file is read twice. First the job never ends, and the export must give up
// with no output and a message of its own; then the job ends during the waits, and the export must
// show both of its changes, 1 in unit 0 and 2 in unit 2.
TEST_F(MarkedWriteTest, AJobPartWayThroughItsWritesIsWaitedForAndNeverReadHalfDone) {
  write_bytes(path, equipment_bytes(3));
  HalfWrittenJob job(path);
  job_at_work = &job;
  waits_seen = 0;
  snapshot_calls().wait = wait_only;
  const JobRun waiting = quorvel({"--export", path});
  EXPECT_EQ(waiting.exit_code, 2);
  EXPECT_EQ(waiting.out, "");
  EXPECT_EQ(waiting.err,
            "quorvel: can't read " + path + ": a job is writing it; try again when it is done\n");

  waits_seen = 0;
  snapshot_calls().wait = wait_then_finish;
  const JobRun done = quorvel({"--export", path});
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_NE(done.out.find("\r\n0,Unit 0,20,21,1,"), std::string::npos) << done.out;
  EXPECT_NE(done.out.find("\r\n2,Unit 2,34,35,2,"), std::string::npos) << done.out;
}

// A job that starts or ends its writes while a reader is between its two
// reads: reads the same half-done state both times, and the mark is set
// only before them or only after them.
struct RacedJob {
  std::string path;
  std::optional<HalfWrittenJob> job;
  int reads = 0;  // of the file from its start
  bool start_at_first_read = false;
  bool finish_after_second_read = false;
};
RacedJob* raced = nullptr;

// The job starts before the first read's bytes are fetched and ends after the second's, so in both
// cases the two reads return the same half-done bytes and comparing them finds nothing wrong. Only
// reads from position 0 are counted, so a read in several pieces counts once.
ssize_t read_beside_job(int descriptor, void* bytes, size_t size, off_t position) {
  if (position == 0) ++raced->reads;
  if (position == 0 && raced->reads == 1 && raced->start_at_first_read)
    raced->job.emplace(raced->path);
  const ssize_t got = pread(descriptor, bytes, size, position);
  if (position == 0 && raced->reads == 2 && raced->finish_after_second_read && raced->job)
    raced->job->finish();
  return got;
}
// May be called at several waits: finishing again writes the same byte and clears a mark that is
// already gone.
void finish_at_wait(int) {
  if (raced->job) raced->job->finish();
}

// The first case has no mark before the reads, the second none after them. A reader that looked
// for the mark on one side only would take the half-done state in one of the two.
TEST_F(MarkedWriteTest, AMarkSetOrClearedBetweenTheReadsIsSeen) {
  struct Case {
    const char* what;
    bool start_at_first_read, finish_after_second_read;
  };
  const Case cases[] = {
      {"the job starts as the reads begin and ends at the wait", true, false},
      {"the job at work before the reads ends right after them", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(path, equipment_bytes(3));
    RacedJob job;
    job.path = path;
    job.start_at_first_read = c.start_at_first_read;
    job.finish_after_second_read = c.finish_after_second_read;
    // Starts the job only after the file was written afresh; otherwise that write would wipe out
    // its first change.
    if (!c.start_at_first_read) job.job.emplace(path);
    raced = &job;
    snapshot_calls() = {read_beside_job, finish_at_wait};
    const JobRun exported = quorvel({"--export", path});
    snapshot_calls() = saved;
    // The job is gone at the end of this round, so the pointer to it must not stay.
    raced = nullptr;
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    // Both of the job's writes, never the first alone.
    EXPECT_NE(exported.out.find("\r\n0,Unit 0,20,21,1,"), std::string::npos) << exported.out;
    EXPECT_NE(exported.out.find("\r\n2,Unit 2,34,35,2,"), std::string::npos) << exported.out;
  }
}

// While the import writes, a reader on another descriptor sees the mark.
bool marked_while_writing = false;
std::string marked_path;
// Looks at the marked file before each write and remembers whether the mark was seen at any of
// them. It opens marked_path itself, whichever file the descriptor belongs to.
ssize_t write_and_look(int descriptor, const void* bytes, size_t size, off_t position) {
  const int reader = open(marked_path.c_str(), O_RDONLY | O_CLOEXEC);
  marked_while_writing = marked_while_writing || write_marked(reader);
  close(reader);
  return pwrite(descriptor, bytes, size, position);
}

TEST_F(MarkedWriteTest, TheImportMarksTheFileWhileItWritesAndNotAfter) {
  write_bytes(path, equipment_bytes(3));
  write_bytes(temp.file("units.csv"), text_bytes("unit,Hard Attack\n0,1\n2,2\n"));
  const FileSpaceCalls saved_space = file_space_calls();
  file_space_calls().write_at = write_and_look;
  marked_path = path;
  marked_while_writing = false;
  const JobRun run = quorvel({"--no-backup", "--import", temp.file("units.csv"), path});
  // Put back before the checks, so that a failed one can't leave the replacement to later tests.
  file_space_calls() = saved_space;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(marked_while_writing);
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(write_marked(reader));
  close(reader);
}

TEST_F(MarkedWriteTest, AnUndoMarksTheFileWhileItWrites) {
  write_bytes(path, equipment_bytes(3));
  write_bytes(temp.file("units.csv"), text_bytes("unit,Hard Attack\n0,1\n2,2\n"));
  // This import keeps its backup and runs before the write call is replaced, so a mark seen later
  // can only come from the undo.
  ASSERT_EQ(quorvel({"--import", temp.file("units.csv"), path}).exit_code, 0);
  const FileSpaceCalls saved_space = file_space_calls();
  file_space_calls().write_at = write_and_look;
  marked_path = path;
  marked_while_writing = false;
  const JobRun run = quorvel({"--undo", path});
  file_space_calls() = saved_space;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(marked_while_writing);
  EXPECT_EQ(read_bytes(path), equipment_bytes(3));
}

TEST_F(MarkedWriteTest, BackupsCompareWithTheFileAsAJobLeavesItNotHalfWay) {
  write_bytes(path, equipment_bytes(3));
  write_bytes(temp.file("units.csv"), text_bytes("unit,Hard Attack\n1,0\n"));
  ASSERT_EQ(quorvel({"--import", temp.file("units.csv"), path}).exit_code, 0);
  HalfWrittenJob job(path);  // two more items: three from the backup in all
  job_at_work = &job;
  waits_seen = 0;
  snapshot_calls().wait = wait_then_finish;
  const JobRun run = quorvel({"--backups", path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Read half-way, the file would differ in two items: unit 1 from the import and unit 0 from the
  // job's first write. The third, in unit 2, is there only once the job has finished.
  EXPECT_NE(run.out.find("3 units, 3 items differ"), std::string::npos) << run.out;
}

}  // namespace
