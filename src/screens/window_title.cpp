#include "screens/window_title.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "data/item_table.h"

constexpr int kUnitsPerPage = 80;

// The file's own name, without its folders; the console escapes what a
// title cannot hold.
static std::string file_name(const ProgramState& state) {
  const std::string& path = state.file_path;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

static void set_title(const ProgramState& state, const std::string& where) {
  console_set_title(file_name(state) + ": " + where + " - quorvel");
}

void title_unit_list(const ProgramState& state, int16_t page) {
  const int count = state.unit_count;
  const int first = page * kUnitsPerPage;
  const int last = std::min(first + kUnitsPerPage, count) - 1;
  const std::string of = " of " + std::to_string(count);
  if (last < first)
    set_title(state, "no units");
  else if (last == first)
    set_title(state, "unit " + std::to_string(first) + of);
  else
    set_title(state, "units " + std::to_string(first) + "\u2013" + std::to_string(last) + of);
}

void title_unit_screen(const ProgramState& state, int16_t unit) {
  set_title(state, "unit " + std::to_string(unit) + " of " + std::to_string(state.unit_count));
}

// The item's label without the dots that lead to its value.
static std::string label_of(int item) {
  std::string label = ItemTable[item].label;
  while (!label.empty() && (label.back() == '.' || label.back() == ' ')) label.pop_back();
  return label;
}

void title_help(const ProgramState& state, const char* word) {
  // The characters after "h" name the help file, as the help command reads them.
  const std::string typed(word + 1, std::min<size_t>(std::strlen(word + 1), 2));
  bool digits = !typed.empty();
  for (const char c : typed) digits = digits && c >= '0' && c <= '9';
  const int item = digits ? std::stoi(typed) : -1;
  if (item >= 0 && item < item_count() && std::to_string(item) == typed)
    set_title(state, "help on " + label_of(item));
  else
    set_title(state, "help h" + typed);
}
