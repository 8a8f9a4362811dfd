/*
 * Turns the words of the command line into a CommandLine and, for a job, carries it out.
 * parse_command_line takes the plain form itself and hands the rest to CLI11, whose failures come
 * back reworded through option_failure; then it checks which options may stand together and how
 * many files a diff names. Trouble is returned as Command::usage with a message, not thrown or
 * printed. run_job expects a CommandLine that came through these checks, since it indexes files
 * without looking at their number. It first takes back interrupted changes, then calls the
 * function that does the job.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "batch/diff_job.h"
#include "batch/export_job.h"
#include "batch/import_job.h"
#include "batch/list_job.h"
#include "batch/merge_job.h"
#include "history/backups_job.h"
#include "history/history_job.h"
#include "history/interrupted_change.h"
#include "history/restore.h"

static const char kDashHint[] = "; to edit a file whose name starts with a dash: quorvel -- FILE";

// What each option takes, in the program's words, and its usage line,
// for a value that is missing, one too many, or not one it knows.
struct OptionUse {
  // The long name, even where a short one was typed: a failure of -o is reported under --output,
  // so that is the key here.
  const char* option;  // as the option parser names it
  const char* takes;
  const char* usage;
};
static const OptionUse OptionUses[] = {
    {"--list", "the equipment file", "quorvel --list FILE"},
    {"--export", "the equipment file", "quorvel --export FILE [-o OUT]"},
    {"--output", "the file to write the CSV to", "quorvel --export FILE -o OUT"},
    {"--import", "the CSV, then the equipment file", "quorvel --import CSV FILE"},
    {"--diff", "the old file and the new one (or the seven words git gives an external diff)",
     "quorvel --diff OLD NEW"},
    {"--merge", "the files git names %O %A %B: the common ancestor, ours and theirs",
     "quorvel --merge BASE OURS THEIRS"},
    {"--restore", "the equipment file and, if you choose one, the backup",
     "quorvel --restore FILE [BACKUP]"},
    {"--backups", "the equipment file", "quorvel --backups FILE"},
    {"--history", "the equipment file", "quorvel --history FILE"},
    {"--undo", "the equipment file", "quorvel --undo FILE"},
    {"--separator", "a comma, a semicolon or tab", "quorvel --export FILE --separator=,|;|tab"},
    {"--colours", "vga or terminal", "quorvel --colours=vga|terminal [FILE]"},
};

// The value given to option, for a message that quotes it.
static std::string value_given(const std::vector<std::string>& arguments,
                               const std::string& option) {
  // Takes both spellings from the words as typed, so "--separator x" and "--separator=x" each give
  // "x"; the first match wins, and an option that ends the line has no value.
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == option && i + 1 < arguments.size()) return arguments[i + 1];
    if (arguments[i].rfind(option + "=", 0) == 0) return arguments[i].substr(option.size() + 1);
  }
  return "";
}

// The option parser's refusal in the program's words: the parser names
// the option before a colon.
static std::string option_failure(const CLI::Error& error,
                                  const std::vector<std::string>& arguments) {
  const std::string what = error.what();
  // Without a colon find gives npos and substr keeps the whole text; a text that matches no entry
  // below is returned as the parser wrote it.
  const std::string option = what.substr(0, what.find(':'));
  for (const OptionUse& use : OptionUses) {
    if (option != use.option) continue;
    std::string message = option + " takes " + use.takes;
    const std::string value = value_given(arguments, option);
    // Only a value that was read but turned down is quoted. With --colours=red the text is:
    // --colours takes vga or terminal, not "red", and then the usage line.
    if (error.get_name() == "ValidationError" && !value.empty())
      message += ", not \"" + value + "\"";
    return message + "\nUsage: " + use.usage;
  }
  return what;
}

static bool is_option(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

static CommandLine usage_error(const std::string& what) {
  CommandLine line;
  line.command = Command::usage;
  line.error = what;
  return line;
}

// The file to edit from the words that follow the options: the first,
// the one after "--" when that comes first; the rest are ignored.
static bool take_edit_file(const std::vector<std::string>& words, CommandLine& line) {
  size_t first = 0;
  if (!words.empty() && words[0] == "--") first = 1;
  if (first < words.size()) {
    // A word starting with a dash is turned down only when no "--" stood before it: {"-x"} gives
    // false, {"--", "-x"} edits -x.
    if (first == 0 && is_option(words[0])) return false;
    line.files = {words[first]};
  }
  return true;
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  // The plain form stays exactly as it always was.
  if (arguments.empty() || !is_option(arguments[0]) || arguments[0] == "--") {
    // The result can be ignored: the first word here is no option or is "--", and neither makes
    // take_edit_file fail.
    take_edit_file(arguments, line);
    return line;
  }

  CLI::App app{"quorvel"};
  // Drops the parser's built-in help, which would end the parse by an exception, so that --help
  // can be a plain flag below.
  app.set_help_flag();
  // Words the parser does not know are kept for remaining() instead of being refused, which is how
  // the file to edit arrives after options such as --no-backup.
  app.prefix_command();
  bool help = false;
  bool version = false;
  bool no_backup = false;
  bool no_title = false;
  std::string list, export_from, backups;
  std::string history, undo;
  std::vector<std::string> import, diff, merge, restore;
  app.add_flag("--help,-h", help);
  app.add_flag("--version", version);
  app.add_option("--list", list);
  app.add_option("--export", export_from);
  app.add_option("-o,--output", line.output);
  app.add_option("--import", import)->expected(2);
  // Two files, or the seven (nine for a rename) words git gives an external diff.
  app.add_option("--diff", diff)->expected(2, 9);
  app.add_option("--merge", merge)->expected(3);
  app.add_option("--restore", restore)->expected(1, 2);
  app.add_option("--backups", backups);
  app.add_option("--history", history);
  app.add_option("--undo", undo);
  app.add_flag("--no-backup", no_backup);
  app.add_flag("--no-title", no_title);
  app.add_flag("--dry-run,-n", line.dry_run);
  std::string separator;
  app.add_option("--separator", separator)->check(CLI::IsMember({",", ";", "tab"}));
  app.add_option("--colours", line.colours)->check(CLI::IsMember({"vga", "terminal"}));
  // CLI11 takes a vector of words from the back, so they go in last first; arguments keeps the
  // typed order for option_failure.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  app.failure_message(
      [&](const CLI::App*, const CLI::Error& e) { return option_failure(e, arguments); });
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::ostringstream ignored, message;
    // exit() writes the text made by failure_message to its second stream; the status it returns
    // is not needed, as the caller has its own.
    app.exit(e, ignored, message);
    return usage_error(message.str());
  }
  line.backups = !no_backup;
  line.title = !no_title;

  // Help and version win over whatever else was given, before the rules on combinations are
  // applied; with both flags help wins.
  if (help || version) {
    line.command = help ? Command::help : Command::version;
    return line;
  }

  struct Job {
    const char* option;
    Command command;
    std::vector<std::string> files;
  };
  // The order here is the order in a refusal: --diff with --list is reported as "--list and
  // --diff", however they were typed.
  const Job jobs[] = {
      {"--list", Command::list, {list}},
      {"--export", Command::export_units, {export_from}},
      {"--import", Command::import_units, import},
      {"--diff", Command::diff, diff},
      {"--merge", Command::merge, merge},
      {"--restore", Command::restore, restore},
      {"--backups", Command::list_backups, {backups}},
      {"--history", Command::history, {history}},
      {"--undo", Command::undo, {undo}},
  };
  std::vector<const Job*> given;
  for (const Job& job : jobs)
    if (app.count(job.option) > 0) given.push_back(&job);
  const std::vector<std::string> rest = app.remaining();

  if (given.size() > 1)
    return usage_error(std::string(given[0]->option) + " and " + given[1]->option +
                       " cannot be given together");
  // The hint is for a file name read as an option: -old.eqp parses as -o with the value ld.eqp.
  if (app.count("-o") > 0 && (given.empty() || given[0]->command != Command::export_units))
    return usage_error("-o goes with --export" + std::string(kDashHint));
  if (app.count("--separator") > 0 && (given.empty() || given[0]->command != Command::export_units))
    return usage_error("--separator goes with --export");
  // IsMember has let only ",", ";" and "tab" through, so the first character is the whole
  // separator in the other cases.
  if (!separator.empty()) line.separator = separator == "tab" ? '\t' : separator[0];
  if (line.dry_run && (given.empty() || given[0]->command != Command::import_units))
    return usage_error("--dry-run goes with --import");
  if (given.empty()) {
    if (!take_edit_file(rest, line)) return usage_error("unknown option " + rest[0] + kDashHint);
    return line;
  }
  if (!rest.empty())
    return usage_error("unexpected argument " + rest[0] + " after " + given[0]->option);
  line.command = given[0]->command;
  line.files = given[0]->files;
  if (line.command == Command::diff && line.files.size() != 2 && line.files.size() != 7 &&
      line.files.size() != 9)
    return usage_error(
        std::string("--diff takes two files, or the seven words git gives an "
                    "external diff\nUsage: quorvel --diff OLD NEW"));
  return line;
}

// The equipment files a job reads or writes, among the files it names: all
// but the CSV of an import and the backup named to --restore.
static std::vector<std::string> equipment_files(const CommandLine& line) {
  switch (line.command) {
    case Command::import_units:
      return {line.files[1]};
    case Command::diff:
      return line.files;
    case Command::restore:
      return {line.files[0]};
    default:
      return line.files;
  }
}

int run_job(const CommandLine& line, std::FILE* out, std::FILE* err) {
  // A change that a stopped program left part-way is taken back before the
  // job reads anything.
  for (const std::string& path : equipment_files(line)) {
    const InterruptedOutcome interrupted = take_back_interrupted(path);
    // One file that is refused stops the job with status 2 before it starts; a change taken back
    // is only told, on err, so that out is left to the job's own output.
    if (interrupted.refused) {
      std::fprintf(err, "quorvel: %s\n", interrupted.line.c_str());
      return 2;
    }
    if (!interrupted.line.empty()) std::fprintf(err, "%s\n", interrupted.line.c_str());
  }
  const std::vector<std::string>& files = line.files;
  switch (line.command) {
    case Command::list:
      return list_units(files[0], out, err);
    case Command::export_units:
      return export_units(files[0], line.output, out, err, line.separator);
    case Command::import_units:
      if (line.dry_run) return import_dry_run(files[0], files[1], out, err);
      return import_units(files[0], files[1], line.backups, out, err);
    case Command::diff:
      if (files.size() > 2) return git_diff_units(files, out, err);
      return diff_units(files[0], files[1], out, err);
    case Command::merge:
      return merge_units(files[0], files[1], files[2], out, err);
    case Command::restore:
      return restore_backup(files[0], files.size() > 1 ? files[1] : "", out, err);
    case Command::list_backups:
      return list_backups(files[0], out, err);
    case Command::history:
      return print_history(files[0], out, err);
    case Command::undo:
      return undo_newest_change(files[0], out, err);
    default:
      // The other commands are no jobs; quorvel_main deals with them before it calls here.
      return 2;
  }
}
