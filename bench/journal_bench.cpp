// What the journal of changes costs an item edit: CPU time with and without
// it, the screens shown (and so the bytes sent to the terminal), and the
// journal's growth per edit. With --report=FILE the figures replace the
// journal's section at the end of FILE (docs/performance.md), or are added
// there.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/main.h"
#include "bench_run.h"
#include "console/console.h"
#include "history/journal.h"
#include "history/journal_load.h"
#include "support/byte_cases.h"
#include "support/script_backend.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSectionTitle = "## The journal of changes";

// Unit 17 opened and its item 3 set once, so that the session's backup and
// the journal exist before the edits measured.
const std::string kSetup = "17 3 1\r";
// Two edits that each change the byte: 12, then 13.
const std::string kEdits[2] = {"3 12\r", "3 13\r"};

// The scripted backend: after the set-up, one edit a pass, the benchmark's
// clock stepping at every edit.
class EditingScript : public ScriptBackend {
 public:
  EditingScript(benchmark::State* state, size_t edits, bool keep_frames)
      : ScriptBackend(keys_from_text(kSetup), keep_frames), state_(state), edits_(edits) {}

  int read_key() override {
    if (keys_read() < kSetup.size()) return ScriptBackend::read_key();
    const std::string& edit = kEdits[(done_ / kEdits[0].size()) % 2];
    if (done_ % edit.size() == 0) {
      const bool more = state_ != nullptr ? state_->KeepRunning() : done_ / edit.size() < edits_;
      if (!more) return kNoMoreKeys;
    }
    return static_cast<uint8_t>(edit[done_++ % edit.size()]);
  }

 private:
  benchmark::State* state_;
  size_t edits_;
  size_t done_ = 0;
};

// A session on the bench file, with or without backups and journal; the
// state folder lies in the bench folder.
void run_session(const BenchFolder& folder, bool journal, Backend& backend) {
  setenv("XDG_STATE_HOME", (folder.root + "/state").c_str(), 1);
  console_use_backend(backend);
  std::FILE* out = std::fopen("/dev/null", "w");
  ProgramStart start;
  start.arguments = {folder.equipment_path};
  start.program_path = folder.program_path;
  start.data_dir = folder.data_dir;
  start.user_data_dir = folder.user_data_dir;
  start.out = out;
  start.err = out;
  start.backups = journal;
  quorvel_main(start);
  std::fclose(out);
  unsetenv("XDG_STATE_HOME");
}

void edit_items(benchmark::State& state, bool journal) {
  BenchFolder folder;
  EditingScript backend(&state, 0, false);
  run_session(folder, journal, backend);
}

void BM_ItemEdit_WithoutJournal(benchmark::State& state) { edit_items(state, false); }
void BM_ItemEdit_WithJournal(benchmark::State& state) { edit_items(state, true); }

BENCHMARK(BM_ItemEdit_WithoutJournal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ItemEdit_WithJournal)->Unit(benchmark::kMicrosecond);

// The journal's growth over a number of edits, and whether the screens
// shown were the same with it and without it.
struct Measured {
  double bytes_per_edit = 0;
  bool same_screens = false;
  size_t frames = 0;
};

Measured measure(size_t edits) {
  Measured measured;
  // One folder for both, so that the list shows the same path.
  BenchFolder folder;
  std::ifstream in(folder.equipment_path, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::vector<std::vector<ScreenBuffer>> frames;
  for (const bool journal : {false, true}) {
    std::ofstream(folder.equipment_path, std::ios::binary | std::ios::trunc) << original;
    EditingScript backend(nullptr, edits, true);
    run_session(folder, journal, backend);
    frames.push_back(backend.frames());
  }
  // The set-up's edit made the first entry; each edit one more.
  JournalContents contents;
  std::string why;
  for (const auto& entry : fs::recursive_directory_iterator(folder.root + "/state"))
    if (entry.path().filename() == kJournalName) read_journal(entry.path(), contents, why);
  if (contents.entries.size() == edits + 1)
    measured.bytes_per_edit = static_cast<double>(encode_entry(contents.entries.back()).size());
  measured.frames = frames[0].size();
  measured.same_screens = frames[0] == frames[1];
  return measured;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string verdict(bool met) { return met ? "met" : "**missed**"; }

std::string section(const std::map<std::string, double>& times, const Measured& measured) {
  const auto time = [&](const char* name) {
    const auto found = times.find(name);
    return found == times.end() ? -1.0 : found->second;
  };
  const double without = time("BM_ItemEdit_WithoutJournal");
  const double with = time("BM_ItemEdit_WithJournal");
  std::ostringstream out;
  out << kSectionTitle << "\n\n"
      << "Written by `quorvel_journal_bench --report=docs/performance.md`, which replaces this "
         "section only.\n\n"
      << "An item edit (`3 12` Enter on unit 17, then `3 13` Enter, and so on) on the scripted "
         "backend, after the session's first change has made the backup and the journal: the "
         "whole pass, the redraw of the unit screen included, with the journal and with "
         "`--no-backup`, which keeps none. Each edit appends one entry: the bytes the edit "
         "replaced and wrote, the unit's name, the counts, lengths, time and a checksum.\n\n"
      << "| What | Figure | Target | |\n|---|---:|---|---|\n"
      << "| Item edit without the journal | " << fixed(without, 1) << " µs | | |\n"
      << "| Item edit with the journal | " << fixed(with, 1) << " µs | under 1 ms | "
      << verdict(with >= 0 && with < 1000) << " |\n"
      << "| With / without | " << fixed(without > 0 ? with / without : 0, 2) << "× | at most 2× | "
      << verdict(without > 0 && with <= 2 * without) << " |\n"
      << "| Journal size per item edit | " << fixed(measured.bytes_per_edit, 0) << " bytes | | |\n"
      << "| Screens shown, with and without the journal | "
      << (measured.same_screens ? "the same" : "different") << " (" << measured.frames
      << " frames) | the same, so the same bytes to the terminal | "
      << verdict(measured.same_screens) << " |\n\n"
      << "At that size the 16 MiB a journal may hold are about "
      << fixed(measured.bytes_per_edit > 0 ? 16.0 * 1024 * 1024 / measured.bytes_per_edit : 0, 0)
      << " item edits.\n";
  return out.str();
}

// The file with the journal's section, from its title to the end, replaced.
bool write_section(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = old.find(std::string("\n") + kSectionTitle);
  if (at != std::string::npos) old.resize(at + 1);
  if (!old.empty() && old.back() != '\n') old += '\n';
  std::ofstream out(path, std::ios::trunc);
  out << old << (old.empty() ? "" : "\n") << text;
  return out.good();
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun run;
  if (!run_benchmarks(argc, argv, run)) return 1;
  const std::string& report_path = run.report_path;
  const std::string text = section(run.microseconds, measure(50));
  std::printf("\n%s", text.c_str());
  if (!report_path.empty() && !write_section(report_path, text)) {
    std::fprintf(stderr, "cannot write %s\n", report_path.c_str());
    return 1;
  }
  return 0;
}
