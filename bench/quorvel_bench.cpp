// CPU time of the screens' passes on the scripted and the terminal backend,
// and the bytes the terminal backend sends for common changes beside an
// ideal and a naive update. With --report=FILE the figures are also
// written there as markdown.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/main.h"
#include "batch/export_job.h"
#include "batch/import_job.h"
#include "bench_run.h"
#include "console/console.h"
#include "numbered_units.h"
#include "support/byte_cases.h"
#include "support/script_backend.h"
#include "support/terminal_bytes.h"

namespace {

// A pass: the keys that make the screen draw itself once more.
struct Workload {
  std::string setup;           // keys typed before the passes
  std::vector<int> pass_keys;  // cycled through, keys_per_pass at a time
  size_t keys_per_pass;
  UnitNames names = UnitNames::numbered;  // the file the passes run on
  int units = 200;
};

// The file that a page turn is measured on, for us and for hexedit alike:
// the demo file's 420 units.
constexpr int kPageTurnUnits = 420;

const Workload& unit_screen_pass() {
  // "x" is no command, so the unit screen is drawn again; "c" first so that
  // the clipboard column is drawn too.
  static const Workload workload{"17 c ", {'x', ' '}, 2};
  return workload;
}

// Page Down and Page Up in turn: every pass shows another page.
const Workload& list_page() {
  static const Workload workload{"",
                                 {extended_key(kScanPageDown), extended_key(kScanPageUp)},
                                 1,
                                 UnitNames::demo,
                                 kPageTurnUnits};
  return workload;
}

const Workload& help_step() {
  // Down and Up in turn, each one step of a file longer than the window.
  static const Workload workload{"17 h3 ", {extended_key(kScanDown), extended_key(kScanUp)}, 1};
  return workload;
}

// The scripted backend, the benchmark's clock stepping at every pass.
class LoopingScript : public ScriptBackend {
 public:
  LoopingScript(const Workload& workload, benchmark::State& state)
      : ScriptBackend(keys_from_text(workload.setup), false),
        setup_size_(workload.setup.size()),
        workload_(workload),
        state_(state) {}

  int read_key() override {
    if (keys_read() < setup_size_) return ScriptBackend::read_key();
    if (step_ % workload_.keys_per_pass == 0 && !state_.KeepRunning()) return kNoMoreKeys;
    return workload_.pass_keys[step_++ % workload_.pass_keys.size()];
  }

 private:
  size_t setup_size_;
  const Workload& workload_;
  benchmark::State& state_;
  size_t step_ = 0;
};

void run_scripted(benchmark::State& state, const Workload& workload) {
  BenchFolder folder(workload.names, workload.units);
  LoopingScript backend(workload, state);
  console_use_backend(backend);
  std::FILE* out = std::fopen("/dev/null", "w");
  ProgramStart start;
  start.arguments = {folder.equipment_path};
  start.program_path = folder.program_path;
  start.data_dir = folder.data_dir;
  start.user_data_dir = folder.user_data_dir;
  start.out = out;
  start.backups = false;  // measured: the passes, not the one backup of a session
  quorvel_main(start);
  std::fclose(out);
}

std::vector<std::string> key_bytes(int key) {
  if (key == extended_key(kScanDown)) return {kDownKey};
  if (key == extended_key(kScanUp)) return {kUpKey};
  if (key == extended_key(kScanPageDown)) return {kPageDownKey};
  if (key == extended_key(kScanPageUp)) return {kPageUpKey};
  return {std::string(1, static_cast<char>(key))};
}

// The program in a pseudo-terminal: each iteration's time is the CPU time
// the program used for the pass, curses' included.
void run_terminal(benchmark::State& state, const Workload& workload) {
  BenchFolder folder(workload.names, workload.units);
  PtySession session(folder.pty_options());
  Phase phase;
  if (!session.ok() || !session.keys(text_keys(workload.setup), phase)) {
    state.SkipWithError(session.error().c_str());
    return;
  }
  size_t step = 0;
  double present_cpu = 0;
  for (auto _ : state) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < workload.keys_per_pass; ++i) {
      const std::vector<std::string> bytes =
          key_bytes(workload.pass_keys[step++ % workload.pass_keys.size()]);
      keys.insert(keys.end(), bytes.begin(), bytes.end());
    }
    if (!session.keys(keys, phase)) {
      state.SkipWithError(session.error().c_str());
      break;
    }
    state.SetIterationTime(phase.child_cpu);
    present_cpu += phase.present_cpu;
  }
  // Microseconds a pass in present(): curses' share.
  state.counters["present_us"] =
      benchmark::Counter(present_cpu * 1e6, benchmark::Counter::kAvgIterations);
}

void BM_UnitScreenPass_Script(benchmark::State& state) { run_scripted(state, unit_screen_pass()); }
void BM_ListPage_Script(benchmark::State& state) { run_scripted(state, list_page()); }
void BM_HelpStep_Script(benchmark::State& state) { run_scripted(state, help_step()); }
void BM_UnitScreenPass_Terminal(benchmark::State& state) {
  run_terminal(state, unit_screen_pass());
}
void BM_ListPage_Terminal(benchmark::State& state) { run_terminal(state, list_page()); }
void BM_HelpStep_Terminal(benchmark::State& state) { run_terminal(state, help_step()); }

BENCHMARK(BM_UnitScreenPass_Script)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPage_Script)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HelpStep_Script)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitScreenPass_Terminal)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_ListPage_Terminal)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_HelpStep_Terminal)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Ours and hexedit as a user runs them, each in the same pseudo-terminal on
// the same file: the program's own binary started, keys typed, its CPU
// clock read from outside.
std::vector<std::string> program_argv(const std::string& program, const BenchFolder& folder) {
  if (program == "hexedit") return {"hexedit", folder.equipment_path};
  return {QUORVEL_PROGRAM, folder.equipment_path};
}

// Ours keeps its state and backups in the bench's folder, not the user's.
std::vector<std::string> program_environment(const BenchFolder& folder) {
  return {"HOME=" + folder.root, "XDG_DATA_HOME=" + folder.root + "/data",
          "XDG_STATE_HOME=" + folder.root + "/state", "XDG_CONFIG_HOME=" + folder.root + "/config"};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A page turn, Page Down and Page Up in turn, in ours and in hexedit, one
// after the other: each iteration's time is our program's CPU time for one
// turn; the counters give the medians of both, and the bytes of a turn.
void BM_PageTurn_BesideHexedit(benchmark::State& state) {
  BenchFolder folder(UnitNames::demo, kPageTurnUnits);
  ProgramInTerminal ours(program_argv("quorvel", folder), program_environment(folder));
  ProgramInTerminal hexedit(program_argv("hexedit", folder), program_environment(folder));
  std::vector<double> cpu[2];
  double bytes[2] = {0, 0};
  size_t turn = 0;
  for (auto _ : state) {
    const char* key = turn++ % 2 == 0 ? kPageDownKey : kPageUpKey;
    ProgramInTerminal* programs[2] = {&ours, &hexedit};
    for (size_t p = 0; p < 2; ++p) {
      const double before = programs[p]->cpu_seconds();
      std::string output;
      if (!programs[p]->key(key, &output)) {
        state.SkipWithError(programs[p]->error().c_str());
        return;
      }
      cpu[p].push_back(programs[p]->cpu_seconds() - before);
      bytes[p] += static_cast<double>(output.size());
    }
    state.SetIterationTime(cpu[0].back());
  }
  if (turn == 0) return;
  state.counters["ours_us"] = median(cpu[0]) * 1e6;
  state.counters["hexedit_us"] = median(cpu[1]) * 1e6;
  state.counters["ours_bytes"] = bytes[0] / static_cast<double>(turn);
  state.counters["hexedit_bytes"] = bytes[1] / static_cast<double>(turn);
}

// Ours started, then hexedit, then the floor, on the same file: each
// iteration's time is the wall time from our start to the last byte of our
// first frame (the program then waits for a key); the counters give the
// medians of all three, wall and CPU.
void BM_StartUp_BesideHexedit(benchmark::State& state) {
  BenchFolder folder(UnitNames::demo, kPageTurnUnits);
  const std::vector<std::string> programs[3] = {program_argv("quorvel", folder),
                                                program_argv("hexedit", folder),
                                                {QUORVEL_START_FLOOR, folder.equipment_path}};
  std::vector<double> wall[3], cpu[3];
  for (auto _ : state) {
    for (size_t p = 0; p < 3; ++p) {
      ProgramInTerminal session(programs[p], program_environment(folder));
      if (!session.ok()) {
        state.SkipWithError(session.error().c_str());
        return;
      }
      wall[p].push_back(session.start_seconds());
      cpu[p].push_back(session.start_cpu());
    }
    state.SetIterationTime(wall[0].back());
  }
  if (wall[0].empty()) return;
  const char* names[3] = {"ours", "hexedit", "floor"};
  for (size_t p = 0; p < 3; ++p) {
    state.counters[std::string(names[p]) + "_ms"] = median(wall[p]) * 1e3;
    state.counters[std::string(names[p]) + "_cpu_ms"] = median(cpu[p]) * 1e3;
  }
}

BENCHMARK(BM_PageTurn_BesideHexedit)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_StartUp_BesideHexedit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

// The command-line jobs on the largest file the editor makes, 1310 units
// (or as many as told), every byte set; shift makes another file with every
// number different.
std::string write_largest_file(const BenchFolder& folder, const std::string& name, int shift,
                               int units = 1310) {
  const std::string path = folder.root + "/" + name;
  std::ofstream(path, std::ios::binary) << numbered_units(units, shift);
  return path;
}

// Each iteration's time is the wall time of the whole job, the file's
// flush to disk included.
template <typename Job>
void time_job(benchmark::State& state, Job job) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = job();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != 0) {
      state.SkipWithError("the job failed");
      break;
    }
    state.SetIterationTime(took.count());
  }
}

void BM_Export1310_Job(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = write_largest_file(folder, "largest.eqp", 0);
  std::FILE* out = std::fopen("/dev/null", "w");
  time_job(state, [&] { return export_units(path, "", out, out); });
  std::fclose(out);
}

// Two CSVs of every unit and column in turn, so that every import changes
// every unit and writes the file.
void BM_Import1310_Job(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = write_largest_file(folder, "largest.eqp", 0);
  const std::string other = write_largest_file(folder, "other.eqp", 1);
  const std::string csv[2] = {folder.root + "/other.csv", folder.root + "/largest.csv"};
  std::FILE* out = std::fopen("/dev/null", "w");
  export_units(other, csv[0], out, out);
  export_units(path, csv[1], out, out);
  size_t turn = 0;
  time_job(state, [&] { return import_units(csv[turn++ % 2], path, false, out, out); });
  std::fclose(out);
}

BENCHMARK(BM_Export1310_Job)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Import1310_Job)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The most units a job takes, 32,767, beside a plain read and write of the
// same bytes: the file read whole and the CSV written (export), the CSV read
// whole and the file written whole and flushed to disk (import).
constexpr int kMostUnits = 32767;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void read_whole(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  std::vector<char> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(descriptor, bytes.data() + done, bytes.size() - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(descriptor);
  benchmark::DoNotOptimize(bytes.data());
}

void BM_Export32767_Job(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = write_largest_file(folder, "most.eqp", 0, kMostUnits);
  std::FILE* out = std::fopen("/dev/null", "w");
  time_job(state, [&] { return export_units(path, "", out, out); });
  std::fclose(out);
}

void BM_Export32767_Plain(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = write_largest_file(folder, "most.eqp", 0, kMostUnits);
  std::FILE* out = std::fopen("/dev/null", "w");
  const std::string csv_path = folder.root + "/most.csv";
  export_units(path, csv_path, out, out);
  const std::string csv = file_bytes(csv_path);
  time_job(state, [&] {
    read_whole(path);
    std::fwrite(csv.data(), 1, csv.size(), out);
    std::fflush(out);
    return 0;
  });
  std::fclose(out);
}

void BM_Import32767_Job(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = write_largest_file(folder, "most.eqp", 0, kMostUnits);
  const std::string other = write_largest_file(folder, "other.eqp", 1, kMostUnits);
  const std::string csv[2] = {folder.root + "/other.csv", folder.root + "/most.csv"};
  std::FILE* out = std::fopen("/dev/null", "w");
  export_units(other, csv[0], out, out);
  export_units(path, csv[1], out, out);
  size_t turn = 0;
  time_job(state, [&] { return import_units(csv[turn++ % 2], path, false, out, out); });
  std::fclose(out);
}

void BM_Import32767_Plain(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = write_largest_file(folder, "most.eqp", 0, kMostUnits);
  const std::string csv_path = folder.root + "/most.csv";
  std::FILE* out = std::fopen("/dev/null", "w");
  export_units(path, csv_path, out, out);
  std::fclose(out);
  const std::string bytes = file_bytes(path);
  const std::string temporary = path + ".new";
  time_job(state, [&] {
    read_whole(csv_path);
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written =
        write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    fsync(descriptor);
    close(descriptor);
    return written && std::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : 1;
  });
}

BENCHMARK(BM_Export32767_Job)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Export32767_Plain)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Import32767_Job)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Import32767_Plain)->Unit(benchmark::kMicrosecond)->UseManualTime();

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string cpu_cell(const std::map<std::string, double>& times, const std::string& name) {
  const auto found = times.find(name);
  return found == times.end() ? "not run" : fixed(found->second, 1) + " µs";
}

std::string verdict(bool met) { return met ? "met" : "**missed**"; }

std::string batch_job_table(const std::map<std::string, double>& times) {
  const auto ms = [&](const char* name) {
    const auto found = times.find(name);
    if (found == times.end()) return std::string("not run |");
    return fixed(found->second / 1000, 2) + " ms | " + verdict(found->second < 50000);
  };
  return "\n## Command-line jobs\n\n"
         "Wall time of the whole job on a file of 1310 units, the largest the editor makes: "
         "open and lock, read, write the CSV (to /dev/null) or read it, check every cell and "
         "write the file whole, flushed to disk. The target is well under 50 ms.\n\n"
         "| Job | Time | Under 50 ms |\n|---|---:|---|\n"
         "| `--export` of 1310 units | " +
         ms("BM_Export1310_Job") +
         " |\n"
         "| `--import` of 1310 units × 30 columns | " +
         ms("BM_Import1310_Job") + " |\n";
}

// The jobs on 32,767 units beside a plain read and write of the same bytes.
std::string most_units_table(const std::map<std::string, double>& times) {
  const auto row = [&](const char* what, const char* job, const char* plain) {
    const auto found_job = times.find(job), found_plain = times.find(plain);
    if (found_job == times.end() || found_plain == times.end())
      return std::string("| ") + what + " | not run | not run | |\n";
    return std::string("| ") + what + " | " + fixed(found_job->second / 1000, 2) + " ms | " +
           fixed(found_plain->second / 1000, 2) + " ms | " +
           fixed(found_job->second / found_plain->second, 1) + "× |\n";
  };
  return "\nThe same jobs on 32,767 units, the most a file's count can name, beside a plain "
         "read and write of the same bytes: for the export the file read whole and the CSV "
         "written, for the import the CSV read whole and the file written whole to a new "
         "file, flushed to disk and renamed over the old one. The jobs read the file in one "
         "read.\n\n"
         "| Job | Time | Plain read and write | Ratio |\n|---|---:|---:|---:|\n" +
         row("`--export` of 32,767 units", "BM_Export32767_Job", "BM_Export32767_Plain") +
         row("`--import` of 32,767 units × 30 columns", "BM_Import32767_Job",
             "BM_Import32767_Plain");
}

double ratio(size_t ours, size_t ideal) {
  return ideal > 0 ? static_cast<double>(ours) / static_cast<double>(ideal) : 0;
}

// What each case may send: the first frame no more than hexedit's, the
// item edit 1.2 times the ideal, every other case 1.5 times.
double bound_of(const std::string& what) { return what == kItemEdit ? 1.2 : 1.5; }

// One table of byte cases: a colour mode on a file of one kind of names.
struct ByteTable {
  const char* colours;  // as --colours takes it
  UnitNames names;
  const char* title;
  std::vector<ByteCase> cases;
  size_t hexedit = 0;  // hexedit's first frame of the same file, 0 if not run
};

void byte_table(std::ostringstream& out, const ByteTable& table) {
  out << "### " << table.title << " (`--colours=" << table.colours << "`)\n\n"
      << "| What | Keys | Frames | Ours | Ideal | Ours / ideal | Bound | | Rows in between | "
         "Ideal without a scroll | Ours / that | Changed rows | Full repaint |\n"
      << "|---|---|---:|---:|---:|---:|---|---|---:|---:|---:|---:|---:|\n";
  for (const ByteCase& c : table.cases) {
    const double r = ratio(c.ours, c.ideal);
    std::string bound = "≤ " + fixed(bound_of(c.what), 1) + "×";
    std::string met = verdict(r <= bound_of(c.what));
    if (c.what == kFirstFrame && table.hexedit > 0) {
      bound += "; ≤ hexedit's " + std::to_string(table.hexedit);
      met += "; " + verdict(c.ours <= table.hexedit);
    }
    out << "| " << c.what << " | " << c.keys << " | " << c.frames << " | " << c.ours << " | "
        << c.ideal << " | " << fixed(r, 2) << " | " << bound << " | " << met << " | "
        << c.rows_between << (c.wrong_screen.empty() ? "" : " (**screen wrong**)") << " | "
        << c.ideal_in_place << " | " << fixed(ratio(c.ours, c.ideal_in_place), 2) << " | "
        << c.changed_rows << " | " << c.full_repaint << " |\n";
  }
  out << "\n";
}

void typed_ahead_table(std::ostringstream& out, const TypedAheadFigures& figures) {
  out << "### Keys typed ahead\n\n"
      << "Keys that arrive at once, in one write, on a file of 1310 units with names like the "
         "demo file's (VGA colours). The frame of a pass is not sent while further keys are "
         "waiting; every key still does its work (the 50 item edits are all in the file).\n\n"
      << "| What | Bytes | Against | Bound | |\n|---|---:|---|---|---|\n"
      << "| 50 Page Downs in one write | " << figures.fifty_pages
      << " | one page turn: " << figures.one_page << " | ≤ 2× | "
      << verdict(figures.fifty_pages <= 2 * figures.one_page) << " |\n"
      << "| 50 item edits in one write (each: a unit number, 3, a value, Enter, then q "
         "but after the last) | "
      << figures.fifty_edits << " | the same typed one key at a time: " << figures.edits_one_by_one
      << " | | " << fixed(ratio(figures.fifty_edits, figures.edits_one_by_one), 2) << "× |\n\n";
}

// Ours beside hexedit: a page turn's CPU and the start-up, from the
// counters of the benchmarks that run both.
void beside_hexedit_table(std::ostringstream& out, const BenchRun& run) {
  const auto counter = [&](const char* benchmark, const char* name) {
    const auto found = run.counters.find(benchmark);
    if (found == run.counters.end()) return -1.0;
    const auto value = found->second.find(name);
    return value == found->second.end() ? -1.0 : value->second;
  };
  const auto row = [&](const char* what, double ours, double hexedit, const std::string& unit,
                       int decimals, const std::string& ours_note,
                       const std::string& hexedit_note) {
    if (ours < 0 || hexedit <= 0) {
      out << "| " << what << " | not run | not run | | ≤ 1.0× | |\n";
      return;
    }
    out << "| " << what << " | " << fixed(ours, decimals) << " " << unit << ours_note << " | "
        << fixed(hexedit, decimals) << " " << unit << hexedit_note << " | "
        << fixed(ours / hexedit, 2) << "× | ≤ 1.0× | " << verdict(ours <= hexedit) << " |\n";
  };
  const char* turn = "BM_PageTurn_BesideHexedit";
  const char* start = "BM_StartUp_BesideHexedit";
  const auto bytes = [&](const char* name) {
    const double value = counter(turn, name);
    return value < 0 ? std::string() : ", " + fixed(value, 0) + " bytes";
  };
  const auto cpu = [&](const char* name) {
    const double value = counter(start, name);
    return value < 0 ? std::string() : " (CPU " + fixed(value, 2) + " ms)";
  };
  out << "### Beside hexedit\n\n"
      << "Both programs as a user runs them, in the same run: each one's own binary started in "
         "the same 80×50 xterm-256color pseudo-terminal (C.UTF-8) on the same file, the demo "
         "file's "
      << kPageTurnUnits
      << " units, ours in its default colours (VGA), and the "
         "two taken in turn, so that both see the same machine. A frame is done when the "
         "program has written it and waits for the next key. *A page turn* is the program's "
         "CPU time for Page Down and Page Up in turn, its CPU clock read from outside, the "
         "median of the turns, with the bytes it sends a turn. *Start-up* is the wall time "
         "from the program's start to the last byte of its first full frame, the median of "
         "60 starts, with its CPU time to then. *The floor* is a program that loads the same "
         "shared "
         "libraries as ours (the C++ library with the streams of the command line's parser, "
         "curses and terminfo), writes one byte and waits for a key, started in turn with the "
         "two: what any start-up of ours costs before its own first line runs.\n\n"
      << "| What | Ours | hexedit | Ours / hexedit | Bound | |\n|---|---:|---:|---:|---|---|\n";
  row("A page turn, CPU", counter(turn, "ours_us"), counter(turn, "hexedit_us"), "µs", 1,
      bytes("ours_bytes"), bytes("hexedit_bytes"));
  row("Start-up to the first full frame", counter(start, "ours_ms"), counter(start, "hexedit_ms"),
      "ms", 2, cpu("ours_cpu_ms"), cpu("hexedit_cpu_ms"));
  const double floor = counter(start, "floor_ms"), hexedit = counter(start, "hexedit_ms");
  if (floor > 0 && hexedit > 0)
    out << "| Start-up's floor: our shared libraries loaded, one byte written | " << fixed(floor, 2)
        << " ms" << cpu("floor_cpu_ms") << " | " << fixed(hexedit, 2) << " ms | "
        << fixed(floor / hexedit, 2) << "× | | |\n";
  out << "\n";
}

std::string report(const std::vector<ByteTable>& tables, const TypedAheadFigures& typed,
                   const std::string& hexedit_failure, const BenchRun& run) {
  const std::map<std::string, double>& times = run.microseconds;
  std::ostringstream out;
  out << "# Performance\n\n"
      << "Written by `quorvel_bench --report=docs/performance.md`; do not edit by hand.\n\n"
      << "## Bytes sent to the terminal\n\n"
      << "The program runs on its terminal backend in an 80×50 xterm-256color pseudo-terminal "
         "(C.UTF-8) on an equipment file of 200 units, in each colour mode, on two files: one "
         "whose units are named \"Unit N\", so that a list page shares most cells with the "
         "next, and one made by `tools/make_demo`, whose names differ as real names do. Every "
         "key shows a screen (a frame); each figure is summed over the frames of the change, "
         "from the first key to the wait for the next key after the last. *Ours* counts every "
         "byte written. *Ideal* is the cheapest update we know from each frame to the next: "
         "only the changed cells, the shortest cursor moves, an SGR only when the colour "
         "changes (and only the half that changes), REP for repeated characters, EL for blanks "
         "to the end of a row, a clear first when cheaper, and a scroll of whole rows when "
         "cheaper; its SGRs name the colours as the mode does (`\\e[91m` for the terminal's "
         "own colours, `\\e[38;5;203m` for the VGA ones). *Changed rows* repaints each changed "
         "row from its first to its last change. *Full repaint* sends every cell of every frame "
         "with one cursor move a row. The ideal carries the colour in effect from frame to "
         "frame; at the start it is unknown.\n\n"
      << "*Rows in between* replays the program's bytes through libvterm, a terminal emulator "
         "of its own, byte by byte, as a slow link shows them: the most rows that at any prefix "
         "of a frame's bytes show neither what they showed before the frame nor what they show "
         "after it (the most of the case's frames). The rule is at most 1: rows go in one sweep, "
         "each whole in all its colours before the next, and nothing is scrolled, since a "
         "terminal scrolls only the whole width and what lies beside a window would move. A "
         "frame whose end differs from the screen the program drew is marked.\n\n"
      << "The backend writes a frame itself, from the terminal's terminfo codes: the rows from "
         "the top down or from the bottom up, whichever is cheaper, the row the cursor ends on "
         "last where that saves the move back; in a row only the cells that look different (a "
         "blank shows its background alone), and either from the left or the cells of the "
         "row's less common colours (the light red numbers) apart from the rest, before or "
         "after them, whichever is shortest, the colour in effect from the row before going "
         "first and the last such row leaving the colour that typed text takes: a row is still "
         "whole in all its colours before the next one "
         "starts. A short run of unchanged cells is written over rather than moved past, of a "
         "colour only the half that changes is sent, blanks to the row's end go as one erase "
         "and a run of blanks as one erase of so many cells where the terminal erases in the "
         "background colour. A help scroll step therefore costs the cells that changed, where "
         "the ideal may scroll: the price of leaving the unit screen beside the window as it "
         "is.\n\n"
      << "One bound is missed, and the rows win: the help step against an ideal that scrolls; "
         "it is within 1.00× of the ideal that leaves every cell in place. The first frame "
         "comes from a "
         "terminal in an unknown state, so every row is written whole after a clear in the "
         "default colours rather than after a clear in the screens' blue, which would leave "
         "every row blue and blank, neither before nor after, at once.\n\n";
  if (!hexedit_failure.empty())
    out << "hexedit could not be run for comparison: " << hexedit_failure << "\n\n";
  else
    out << "For comparison, hexedit (a generic hex editor, no colours) sends " << tables[0].hexedit
        << " bytes for its first frame of the file of \"Unit N\" names and "
        << tables.back().hexedit
        << " for the file of demo names, in the same terminal; the first frame is held against "
           "it.\n\n";
  for (const ByteTable& table : tables) byte_table(out, table);
  typed_ahead_table(out, typed);

  out << "## CPU time\n\n"
      << "One pass: the screen drawn once more after a key (the unit screen with the clipboard "
         "column: the append check, the clear, 29 item reads from the file, the clipboard "
         "column, the menu and the copy-out; the list: a page turned, Page Down and Page Up in "
         "turn on the demo file's "
      << kPageTurnUnits
      << " units, 80 names read; the help viewer: one "
         "line scrolled). *Scripted* is the whole pass on the scripted backend; *terminal* is "
         "the program's CPU time for the pass in the pseudo-terminal (VGA colours), curses "
         "included.\n\n"
      << "| What | Scripted | Terminal |\n|---|---:|---:|\n"
      << "| One unit screen pass | " << cpu_cell(times, "BM_UnitScreenPass_Script") << " | "
      << cpu_cell(times, "BM_UnitScreenPass_Terminal") << " |\n"
      << "| One list page turned | " << cpu_cell(times, "BM_ListPage_Script") << " | "
      << cpu_cell(times, "BM_ListPage_Terminal") << " |\n"
      << "| One help scroll step | " << cpu_cell(times, "BM_HelpStep_Script") << " | "
      << cpu_cell(times, "BM_HelpStep_Terminal") << " |\n\n";
  beside_hexedit_table(out, run);

  out << batch_job_table(times) << most_units_table(times);

  out << "\n## Targets\n\n| Target | Figure | |\n|---|---|---|\n";
  for (const ByteTable& mode : tables) {
    if (mode.names != UnitNames::numbered) continue;
    if (const ByteCase* edit = find_case(mode.cases, kItemEdit)) {
      const double saving =
          static_cast<double>(edit->full_repaint) / static_cast<double>(edit->ours);
      out << "| Item edit within 1.2× of ideal (" << mode.colours << ") | "
          << fixed(ratio(edit->ours, edit->ideal), 2) << "× | "
          << verdict(ratio(edit->ours, edit->ideal) <= 1.2) << " |\n"
          << "| Item edit at least 20× under a full repaint (" << mode.colours << ") | "
          << fixed(saving, 1) << "× | " << verdict(saving >= 20) << " |\n";
    }
    if (const ByteCase* help = find_case(mode.cases, kHelpStep))
      out << "| Help scroll step no more than the rows it moves (" << mode.colours << ") | "
          << help->ours << " of " << help->changed_rows << " bytes | "
          << verdict(help->ours <= help->changed_rows) << " |\n";
  }
  const auto pass = times.find("BM_UnitScreenPass_Terminal");
  if (pass != times.end())
    out << "| Unit screen pass well under 1 ms of CPU | " << fixed(pass->second, 1) << " µs | "
        << verdict(pass->second < 500) << " |\n";
  return out.str();
}

// The sections at the end of the report that other benchmarks write (each
// says "Written by `quorvel_..._bench"), kept as they stand.
std::string sections_of_other_benchmarks(const std::string& path) {
  std::ifstream in(path);
  const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = old.find("\n## "); at != std::string::npos; at = old.find("\n## ", at + 1)) {
    const size_t line_end = old.find('\n', at + 1);
    if (line_end == std::string::npos) break;
    const std::string next = old.substr(line_end, 40);
    if (next.rfind("\n\nWritten by `quorvel_", 0) == 0 &&
        next.rfind("\n\nWritten by `quorvel_bench", 0) != 0)
      return old.substr(at);
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  BenchRun run;
  if (!run_benchmarks(argc, argv, run)) return 1;
  const std::string& report_path = run.report_path;

  std::vector<ByteTable> tables = {
      {"vga", UnitNames::numbered, "VGA colours, the default on 256 colours; \"Unit N\" names", {}},
      {"terminal", UnitNames::numbered, "The terminal's own colours; \"Unit N\" names", {}},
      {"vga",
       UnitNames::demo,
       "VGA colours, the default on 256 colours; the demo file's names",
       {}},
      {"terminal", UnitNames::demo, "The terminal's own colours; the demo file's names", {}},
  };
  std::string hexedit_failure;
  for (ByteTable& table : tables) {
    std::string why;
    const SgrColours colours =
        std::string(table.colours) == "vga" ? SgrColours::vga : SgrColours::sixteen;
    if (!measure_byte_cases(table.cases, why, colours, table.names)) {
      std::fprintf(stderr, "quorvel_bench: the byte count failed: %s\n", why.c_str());
      return 1;
    }
    if (!measure_hexedit_first_frame(table.hexedit, hexedit_failure, table.names))
      table.hexedit = 0;
  }
  TypedAheadFigures typed;
  std::string why;
  if (!measure_typed_ahead(typed, why)) {
    std::fprintf(stderr, "quorvel_bench: the typed-ahead count failed: %s\n", why.c_str());
    return 1;
  }
  const std::string text = report(tables, typed, hexedit_failure, run);
  std::fputs(("\n" + text).c_str(), stdout);
  if (!report_path.empty()) {
    const std::string others = sections_of_other_benchmarks(report_path);
    std::ofstream file(report_path, std::ios::trunc);
    file << text << others;
    if (!file) {
      std::fprintf(stderr, "quorvel_bench: cannot write %s\n", report_path.c_str());
      return 1;
    }
  }
  return 0;
}
