// The command-line jobs at their largest, run as a user runs them (the
// program's own binary, its backup and journal on), each beside a peer
// measured in the same run: the import beside a plain Python csv script
// and beside its floor, the history jobs beside a cat of the same bytes.
// Then a session of 200,000 item edits typed into the program in a
// pseudo-terminal: its memory, and the edit that
// turns the journal over beside the median edit. With --report=FILE the
// figures replace this section of FILE (docs/performance.md), or are put
// before the journal's section there.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/import_job.h"
#include "data/file_io.h"
#include "data/file_space.h"
#include "history/backup.h"
#include "history/backup_folder.h"
#include "history/journal.h"
#include "numbered_units.h"
#include "support/shown_screen.h"
#include "support/terminal_bytes.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSectionTitle = "## The jobs at their largest, and a long session";
constexpr int kMostUnits = 32767;
constexpr int kRuns = 5;

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string verdict(bool met) { return met ? "met" : "**missed**"; }

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One run of a program: its wall time and its peak memory.
struct Ran {
  double seconds = 0;
  double peak_mb = 0;
  int status = -1;
};

// Started through /usr/bin/time, whose own small process is all that the
// peak memory takes in besides the program's: a child forked from this
// one would count this one's memory as its own.
Ran run(const std::vector<std::string>& program_words, const std::string& out = "/dev/null") {
  char peak_file[] = "/tmp/quorvel_jobs_peak.XXXXXX";
  const int peak = mkstemp(peak_file);
  if (peak >= 0) close(peak);
  std::vector<std::string> words = {"/usr/bin/time", "-f", "%M", "-o", peak_file};
  words.insert(words.end(), program_words.begin(), program_words.end());
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int sink = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(sink, 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The last line: a status other than 0 is told on a line before it.
  double kilobytes = 0;
  std::ifstream said(peak_file);
  for (std::string line; std::getline(said, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      kilobytes = std::stod(line);
  unlink(peak_file);
  return {took.count(), kilobytes / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The median time and the largest peak of kRuns runs, each after prepare.
template <typename Prepare>
Ran runs(const std::vector<std::string>& words, Prepare prepare) {
  std::vector<double> times;
  Ran most;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    const Ran ran = run(words);
    times.push_back(ran.seconds);
    most.peak_mb = std::max(most.peak_mb, ran.peak_mb);
    most.status = ran.status;
  }
  std::sort(times.begin(), times.end());
  most.seconds = times[times.size() / 2];
  return most;
}

Ran runs(const std::vector<std::string>& words) {
  return runs(words, [] {});
}

// The writes an import makes to the file it changes, counted in the
// program's own calls.
ino_t counted_inode = 0;
size_t counted_writes = 0;
ssize_t counting_write(int descriptor, const void* bytes, size_t size, off_t position) {
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && status.st_ino == counted_inode) ++counted_writes;
  return pwrite(descriptor, bytes, size, position);
}

size_t import_writes(const std::string& csv, const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  counted_inode = status.st_ino;
  counted_writes = 0;
  const FileSpaceCalls saved = file_space_calls();
  file_space_calls().write_at = counting_write;
  std::FILE* out = std::fopen("/dev/null", "w");
  import_units(csv, path, true, out, out);
  std::fclose(out);
  file_space_calls() = saved;
  return counted_writes;
}

std::string ratio(double ours, double peer) { return fixed(peer > 0 ? ours / peer : 0, 2) + "×"; }

std::string ms(double seconds) { return fixed(seconds * 1000, 1) + " ms"; }
std::string mb(double megabytes) { return fixed(megabytes, 1) + " MB"; }

// A journal of the file at path filled until both its files are full:
// item edits, each in the file, so that --undo finds the newest in place.
void fill_journal(const std::string& path, std::string& file) {
  Journal journal;
  std::string why;
  if (!journal_open(journal, path, why)) return;
  const std::string older = fs::path(journal.path).parent_path() / kOlderJournalName;
  for (uint64_t number = 1;; ++number) {
    const int unit = static_cast<int>(number % kMostUnits);
    const size_t at = 2 + 50 * static_cast<size_t>(unit) + 22;
    JournalEntry entry;
    entry.kind = ChangeKind::item;
    entry.time_ms = journal_clock();
    entry.unit = static_cast<int16_t>(unit);
    entry.item = 3;
    entry.count_before = entry.count_after = static_cast<int16_t>(kMostUnits);
    entry.length_before = entry.length_after = static_cast<uint32_t>(file.size());
    const auto before = static_cast<uint8_t>(file[at]);
    const auto after = static_cast<uint8_t>(before + 1);
    entry.ranges = {{static_cast<uint32_t>(at), {before}, {after}}};
    std::copy_n(file.begin() + 2 + 50 * unit, kNameSize, entry.name.begin());
    // Full: the next entry would turn it over once more.
    const uint64_t next_size = encode_entry(entry).size();
    if (fs::exists(older) && journal.size + next_size > journal_entry_limit(journal)) break;
    if (!journal_append(journal, entry, why)) return;
    file[at] = static_cast<char>(after);
  }
}

// The resident memory of a process, as /proc says.
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

ino_t inode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Edits typed ahead in batches of this many, each batch one write: odd,
// so that the value a batch leaves on the screen is the other one than
// the batch before left, and the end of every batch can be seen.
constexpr size_t kBatch = 25;
// A turn-over's batch is held against this many batches on either side:
// the machine's pace drifts over a session of many seconds.
constexpr size_t kAround = 10;
// Item 3 of the unit screen, on its fourth row: " 3) " and its value.
constexpr int kItemRow = 4;

struct Session {
  double memory_10k = 0, memory_last = 0;
  double median_batch = 0;                     // seconds
  double turning_batch = 0, around_batch = 0;  // the turn-over's batch, the median of those around
  double median = 0, turning = 0;              // seconds of an edit
  size_t turns = 0, edits = 0;
  double seconds = 0;
  std::string failure;
};

// The value item 3 shows: the number after its name and dots.
std::string item_value(const std::string& row) {
  if (row.rfind(" 3) ", 0) != 0) return "";
  const size_t from = row.find_first_of("0123456789", 4);
  if (from == std::string::npos) return "";
  return row.substr(from, row.find_first_not_of("0123456789", from) - from);
}

// The program's own binary in an 80×50 pseudo-terminal on a file of 420
// units, its journal on: unit 17 opened, then its item 3 set to 12 and to
// 13 in turn, typed ahead kBatch edits at a time (edits rounded up to
// whole batches). Each batch is timed from its write until the screen
// shows the value of its last edit, every key read and the program
// waiting for the next.
Session long_session(const std::string& root, const std::string& program, size_t edits) {
  Session session;
  const std::string path = root + "/session.eqp";
  put(path, numbered_units(420, 0));
  std::string why;
  const std::string older = backup_folder_of(path, why) + "/" + kOlderJournalName;
  ProgramInTerminal terminal(
      {program, path}, {"HOME=" + root, "XDG_STATE_HOME=" + root + "/state",
                        "XDG_DATA_HOME=" + root + "/data", "XDG_CONFIG_HOME=" + root + "/config"});
  ShownScreen screen;
  screen.feed(terminal.first_frame());
  std::string awaited = "141";  // unit 17's item 3 in the file as made
  const auto shown = [&](std::string_view bytes) {
    screen.feed(bytes);
    return item_value(screen.row(kItemRow)) == awaited;
  };
  if (!terminal.type_ahead("17\r", shown)) {
    session.failure = terminal.error();
    return session;
  }
  std::vector<double> batches;
  std::vector<size_t> turning;  // the batches in which the journal turned over
  ino_t older_inode = inode_of(older);
  const auto began = std::chrono::steady_clock::now();
  for (size_t done = 0; done < edits;) {
    std::string keys;
    for (size_t i = 0; i < kBatch; ++i, ++done) {
      awaited = done % 2 == 0 ? "12" : "13";
      keys += "3 " + awaited + "\r";
    }
    const auto start = std::chrono::steady_clock::now();
    if (!terminal.type_ahead(keys, shown)) {
      session.failure = terminal.error() + " after " + std::to_string(done - kBatch) + " edits";
      return session;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    batches.push_back(took.count());
    const ino_t inode = inode_of(older);
    if (inode != older_inode) turning.push_back(batches.size() - 1);
    older_inode = inode;
    if (done == 10000) session.memory_10k = resident_mb(terminal.pid());
  }
  session.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  session.memory_last = resident_mb(terminal.pid());
  session.edits = batches.size() * kBatch;
  session.turns = turning.size();
  session.median_batch = median(batches);
  session.median = session.median_batch / static_cast<double>(kBatch);
  // The turn-over that added the most to its batch.
  double most = -1;
  for (const size_t batch : turning) {
    std::vector<double> around;
    for (size_t other = batch >= kAround ? batch - kAround : 0;
         other <= batch + kAround && other < batches.size(); ++other)
      if (other != batch) around.push_back(batches[other]);
    const double added = batches[batch] - median(around);
    if (added <= most) continue;
    most = added;
    session.turning_batch = batches[batch];
    session.around_batch = median(around);
  }
  if (session.turns > 0) session.turning = session.median + std::max(0.0, most);
  return session;
}

std::string session_rows(const Session& session) {
  if (!session.failure.empty())
    return "| The session failed: " + session.failure + " | | | | | |\n";
  std::ostringstream rows;
  const double growth = session.memory_10k > 0 ? session.memory_last / session.memory_10k : 0;
  rows << "| Memory after the last of " << session.edits << " edits | " << mb(session.memory_last)
       << " | after the first 10,000: " << mb(session.memory_10k) << " | " << fixed(growth, 2)
       << "× | ≤ 1.5× | " << verdict(growth > 0 && growth <= 1.5) << " |\n"
       << "| A batch of " << kBatch << " edits typed ahead in which the journal turned over "
       << "(the one of " << session.turns << " that added the most) | "
       << fixed(session.turning_batch * 1e3, 2) << " ms"
       << " | the " << 2 * kAround << " batches around it: " << fixed(session.around_batch * 1e3, 2)
       << " ms"
       << " | " << ratio(session.turning_batch, session.around_batch) << " | | |\n"
       << "| The median batch of " << kBatch << " edits | " << fixed(session.median_batch * 1e3, 2)
       << " ms"
       << " | | | | |\n"
       << "| The edit that turned the journal over | " << fixed(session.turning * 1e6, 0)
       << " µs | the median edit: " << fixed(session.median * 1e6, 0) << " µs | "
       << ratio(session.turning, session.median) << " | ≤ 10× | "
       << verdict(session.turns > 0 && session.turning <= 10 * session.median) << " |\n"
       << "| The whole session | " << fixed(session.seconds, 1) << " s | | | | |\n";
  return rows.str();
}

std::string section(const std::string& rows_jobs, const std::string& rows_session) {
  std::ostringstream out;
  out << kSectionTitle << "\n\n"
      << "Written by `quorvel_jobs_bench --report=docs/performance.md`, which replaces this "
         "section only.\n\n"
      << "Each job runs as a user runs it: the program's own binary, its output to /dev/null, "
         "the backup and the journal on; each figure is the median of "
      << kRuns
      << " runs, and *peak* is the most memory a run held (its maximum resident set). Each "
         "is held against a peer measured in the same run: the import against a plain Python "
         "csv script doing the same change (`bench/import_peer.py`) and against its floor, "
         "a program of its own (`bench/import_floor.cpp`) started as the job is: the CSV read "
         "whole, the file written whole in place and flushed, or for the dry run the CSV and "
         "the file read and nothing written; the history jobs "
         "against a `cat` of the same bytes to /dev/null. The file has 32,767 units, the most "
         "a count can name; the CSV changes every number of every unit.\n\n"
      << "| What | Time | Peak | Against | Ratio | Target | |\n"
      << "|---|---:|---:|---|---:|---|---|\n"
      << rows_jobs << "\n"
      << "A session of the program's own binary in an 80×50 xterm-256color pseudo-terminal, "
         "the journal on, on a file of 420 units: unit 17 opened, then its item 3 set to 12 "
         "and to 13 in turn, each edit a change the journal records, the journal turning over "
         "(its full file becoming the older one and a new one begun) as it fills. The edits "
         "are typed ahead, "
      << kBatch
      << " at a time in one write, as a user types faster than the screen is drawn (the "
         "program sends no frame while keys wait); a batch is timed from its write until the "
         "screen shows the value of its last edit, every key read and the program waiting "
         "for the next. *The median edit* is the median batch over "
      << kBatch
      << ". A turn-over falls inside one batch, seen by the older journal file's new inode; "
         "what it adds is that batch less the median of the "
      << 2 * kAround
      << " batches around it (the machine's pace drifts over the session), and *the edit "
         "that turned the journal over* is the median edit and that. *Memory* is the program's "
         "resident "
         "memory (VmRSS) after the first 10,000 edits and after the last.\n\n"
      << "| What | Figure | Against | Ratio | Target | |\n|---|---:|---|---:|---|---|\n"
      << rows_session;
  return out.str();
}

// The section put in place of the old one, or before the journal's.
bool write_section(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t from = old.find(std::string("\n") + kSectionTitle);
  size_t to = from;
  if (from != std::string::npos) {
    to = old.find("\n## ", from + 1);
    if (to == std::string::npos) to = old.size();
  } else {
    from = to = old.find("\n## The journal of changes");
    if (from == std::string::npos) from = to = old.size();
  }
  const std::string before = old.substr(0, from);
  const std::string after = old.substr(to);
  std::ofstream out(path, std::ios::trunc);
  out << before << (before.empty() ? "" : "\n") << text << after;
  return out.good();
}

}  // namespace

int main(int argc, char** argv) {
  std::string report;
  size_t edits = 200000;
  bool session_only = false;  // the session's rows alone, printed
  std::string program = QUORVEL_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("--report=", 0) == 0) report = word.substr(9);
    if (word.rfind("--edits=", 0) == 0) edits = std::stoul(word.substr(8));
    if (word == "--session") session_only = true;
    if (word.rfind("--program=", 0) == 0) program = word.substr(10);
  }
  char folder[] = "/tmp/quorvel_jobs_bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string root = folder;
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  if (session_only) {
    std::printf("%s", session_rows(long_session(root, program, edits)).c_str());
    fs::remove_all(root);
    return 0;
  }
  const std::string path = root + "/most.eqp";
  const std::string original = numbered_units(kMostUnits, 0);
  const std::string changed = numbered_units(kMostUnits, 1);
  put(root + "/other.eqp", changed);
  put(path, original);
  run({program, "--export", root + "/other.eqp", "-o", root + "/every.csv"});
  run({program, "--export", path, "-o", root + "/same.csv"});
  const std::string every = root + "/every.csv", same = root + "/same.csv";
  const auto fresh = [&] { put(path, original); };

  std::ostringstream jobs;
  const Ran python = runs({"python3", QUORVEL_IMPORT_PEER, every, path}, fresh);
  const Ran floor = runs({QUORVEL_IMPORT_FLOOR, every, path, root + "/other.eqp"}, fresh);
  const Ran read_floor = runs({QUORVEL_IMPORT_FLOOR, "--read-only", every, path}, fresh);
  const Ran import = runs({program, "--import", every, path}, fresh);
  const Ran dry = runs({program, "--import", every, path, "--dry-run"}, fresh);
  const Ran no_change = runs({program, "--import", same, path}, fresh);
  fresh();
  const size_t writes = import_writes(every, path);
  const auto row = [&](const std::string& what, const Ran& ours, const std::string& against,
                       double peer, const std::string& target, bool met) {
    jobs << "| " << what << " | " << ms(ours.seconds) << " | " << mb(ours.peak_mb) << " | "
         << against << " | " << ratio(ours.seconds, peer) << " | " << target << " | "
         << verdict(met) << " |\n";
  };
  jobs << "| Python csv script, every number changed | " << ms(python.seconds) << " | "
       << mb(python.peak_mb) << " | | | | |\n"
       << "| Floor: the CSV read, the file written and flushed | " << ms(floor.seconds) << " | "
       << mb(floor.peak_mb) << " | | | | |\n"
       << "| Floor of a dry run: the CSV and the file read | " << ms(read_floor.seconds) << " | "
       << mb(read_floor.peak_mb) << " | | | | |\n";
  row("`--import`, every number changed", import, "Python", python.seconds, "≤ 0.5×",
      import.seconds <= 0.5 * python.seconds);
  row("`--import`, every number changed", import, "floor", floor.seconds, "≤ 8×; ≤ 30 MB",
      import.seconds <= 8 * floor.seconds && import.peak_mb <= 30);
  jobs << "| `--import`, writes to the file | " << writes << " | | | | ≤ 1,000 | "
       << verdict(writes <= 1000) << " |\n";
  row("`--import --dry-run`, every number changed (917,477 lines)", dry, "Python", python.seconds,
      "≤ 0.5×", dry.seconds <= 0.5 * python.seconds);
  row("`--import --dry-run`, every number changed", dry, "its floor", read_floor.seconds,
      "≤ 8×; ≤ 30 MB", dry.seconds <= 8 * read_floor.seconds && dry.peak_mb <= 30);
  row("`--import`, no change", no_change, "floor", floor.seconds, "", true);

  // A full journal: both its files full of item edits.
  const std::string journaled = root + "/journaled.eqp";
  std::string file = original;
  put(journaled, file);
  fill_journal(journaled, file);
  put(journaled, file);
  Journal journal;
  std::string why;
  journal_open(journal, journaled, why);
  const std::string older = fs::path(journal.path).parent_path() / kOlderJournalName;
  const double journal_mb =
      static_cast<double>(fs::file_size(journal.path) + fs::file_size(older)) / 1048576.0;
  const Ran cat_journal = runs({"cat", older, journal.path});
  const Ran history = runs({program, "--history", journaled});
  const Ran undo = runs({program, "--undo", journaled});
  jobs << "| `cat` of the full journal (" << fixed(journal_mb, 1) << " MB in two files) | "
       << ms(cat_journal.seconds) << " | " << mb(cat_journal.peak_mb) << " | | | | |\n";
  row("`--history` on the full journal", history, "cat", cat_journal.seconds, "≤ 8×; ≤ 20 MB",
      history.seconds <= 8 * cat_journal.seconds && history.peak_mb <= 20);
  row("`--undo` on the full journal", undo, "cat", cat_journal.seconds, "≤ 8×; ≤ 20 MB",
      undo.seconds <= 8 * cat_journal.seconds && undo.peak_mb <= 20);

  // 20 backups of 32,767 units, each different.
  const std::string backed = root + "/backed.eqp";
  for (int backup = 0; backup < 20; ++backup) {
    put(backed, numbered_units(kMostUnits, backup));
    back_up_file(backed);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  std::vector<std::string> cat_backups = {"cat"};
  for (const std::string& one : backups_in(backup_folder_of(backed, why)))
    cat_backups.push_back(one);
  const Ran cat_of_backups = runs(cat_backups);
  const Ran backups = runs({program, "--backups", backed});
  jobs << "| `cat` of the 20 backups | " << ms(cat_of_backups.seconds) << " | "
       << mb(cat_of_backups.peak_mb) << " | | | | |\n";
  row("`--backups` with 20 backups of 32,767 units", backups, "cat", cat_of_backups.seconds, "≤ 3×",
      backups.seconds <= 3 * cat_of_backups.seconds);

  const std::string rows = session_rows(long_session(root, program, edits));
  const std::string text = section(jobs.str(), rows);
  std::printf("\n%s", text.c_str());
  fs::remove_all(root);
  if (!report.empty() && !write_section(report, text)) {
    std::fprintf(stderr, "cannot write %s\n", report.c_str());
    return 1;
  }
  return 0;
}
