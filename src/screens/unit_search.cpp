#include "screens/unit_search.h"

#include <cstring>
#include <string>

#include "console/console.h"
#include "screens/unit_list.h"
#include "screens/unit_screen.h"

// The code page 437 letters, beside A to Z, that have both an upper- and a
// lower-case form there.
struct LetterPair {
  uint8_t upper;
  uint8_t lower;
};

static const LetterPair LetterPairs[] = {
    {0x80, 0x87},  // Ç ç
    {0x8E, 0x84},  // Ä ä
    {0x8F, 0x86},  // Å å
    {0x90, 0x82},  // É é
    {0x92, 0x91},  // Æ æ
    {0x99, 0x94},  // Ö ö
    {0x9A, 0x81},  // Ü ü
    {0xA5, 0xA4},  // Ñ ñ
    {0xE4, 0xE5},  // Σ σ
    {0xE8, 0xED},  // Φ φ
};

static uint8_t lower_form(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 'a');
  for (const LetterPair& pair : LetterPairs)
    if (c == pair.upper) return pair.lower;
  return c;
}

// A word longer than the name never matches: names hold at most 20 bytes.
static bool holds(const uint8_t* name, size_t length, const std::string& word) {
  if (word.size() > length) return false;
  for (size_t start = 0; start + word.size() <= length; ++start) {
    size_t i = 0;
    while (i < word.size() &&
           lower_form(name[start + i]) == lower_form(static_cast<uint8_t>(word[i])))
      ++i;
    if (i == word.size()) return true;
  }
  return false;
}

// The name as the file holds it now: its bytes up to the first zero, at most 20.
static bool name_holds(ProgramState& state, int unit, const std::string& word) {
  name_read(state.file, unit, state.value_buffer);
  const auto* name = state.value_buffer.data();
  const size_t length = strnlen(reinterpret_cast<const char*>(name), kNameSize);
  return holds(name, length, word);
}

// The first unit after the one found last whose name holds the word, going
// round past the last unit once; -1 when there is none.
static int next_match(ProgramState& state, const std::string& word) {
  const int count = state.unit_count;
  int start = state.search.last_unit + 1;
  // Past the end also when the unit found last has since been deleted or
  // truncated away: the search goes on from unit 0.
  if (start >= count) start = 0;
  for (int step = 0; step < count; ++step) {
    const int unit = (start + step) % count;
    if (name_holds(state, unit, word)) return unit;
  }
  return -1;
}

void search_command(ProgramState& state, int16_t& page) {
  // Copied: the unit screen empties the input buffer.
  const char* typed = state.input_buffer.data() + 1;
  if (*typed != '\0') state.search.word = typed;
  // The bell says that nothing was found, or nothing was looked for yet.
  const int unit = state.search.word.empty() ? -1 : next_match(state, state.search.word);
  if (unit < 0) {
    console_print("\a");
    return;
  }
  state.search.last_unit = static_cast<int16_t>(unit);
  edit_unit(state, static_cast<int16_t>(unit));
  page = page_of(static_cast<int16_t>(unit));
}
