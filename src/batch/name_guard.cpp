#include "batch/name_guard.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without the blanks around it: spaces, and no-break spaces, which
// spreadsheets also drop around a number.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  for (;;) {
    if (!text.empty() && text.front() == ' ')
      text.remove_prefix(1);
    else if (text.substr(0, 2) == kNoBreakSpace)
      text.remove_prefix(2);
    else if (!text.empty() && text.back() == ' ')
      text.remove_suffix(1);
    else if (text.size() >= 2 && text.substr(text.size() - 2) == kNoBreakSpace)
      text.remove_suffix(2);
    else
      return text;
  }
}

// A number as its significant digits: value = 0.digits × 10^exponent,
// digits without leading or trailing zeros (empty for zero).
struct Decimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
  bool operator==(const Decimal&) const = default;
};

// The number that text writes with mark as the decimal mark and group
// (or none, empty) between groups of three digits, with an exponent or not.
std::optional<Decimal> read_number(std::string_view text, char mark, std::string_view group) {
  size_t at = 0;
  Decimal number;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) number.negative = text[at++] == '-';
  std::string whole, fraction;
  size_t run = 0;  // digits since the last group mark
  bool grouped = false;
  for (; at < text.size(); ++at) {
    if (is_digit(text[at])) {
      whole += text[at];
      ++run;
    } else if (!group.empty() && text.substr(at, group.size()) == group && !whole.empty() &&
               (grouped ? run == 3 : run <= 3)) {
      grouped = true;
      run = 0;
      at += group.size() - 1;
    } else {
      break;
    }
  }
  if (grouped && run != 3) return std::nullopt;
  if (at < text.size() && text[at] == mark)
    for (++at; at < text.size() && is_digit(text[at]); ++at) fraction += text[at];
  if (whole.empty() && fraction.empty()) return std::nullopt;
  long exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    for (; at < text.size() && is_digit(text[at]); ++at)
      if (exponent < 100000) exponent = exponent * 10 + (text[at] - '0');
    if (negative) exponent = -exponent;
  }
  if (at != text.size()) return std::nullopt;
  std::string digits = whole + fraction;
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{};  // zero, whatever its sign
  number.exponent = static_cast<long>(whole.size()) - static_cast<long>(first) + exponent;
  digits = digits.substr(first);
  digits.erase(digits.find_last_not_of('0') + 1);
  number.digits = digits;
  return number;
}

bool strip_prefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text = trimmed(text.substr(prefix.size()));
  return true;
}

bool strip_suffix(std::string_view& text, std::string_view suffix) {
  if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix)
    return false;
  text = trimmed(text.substr(0, text.size() - suffix.size()));
  return true;
}

// What a spreadsheet writes around an amount: parentheses or a minus after
// it for a negative one, a currency sign before or after it, a percent sign
// after it ($5.00, (5), 5-, 50.00%). The amount's text is left in text.
struct Decoration {
  bool negative = false;
  bool percent = false;
};

Decoration strip_decoration(std::string_view& text) {
  Decoration decoration;
  if (text.size() > 2 && text.front() == '(' && text.back() == ')') {
    text = trimmed(text.substr(1, text.size() - 2));
    decoration.negative = true;
  }
  static constexpr std::array<std::string_view, 4> kCurrencies{"$", "\u00A3", "\u20AC", "\u00A5"};
  for (const std::string_view currency : kCurrencies)
    if (strip_prefix(text, currency) || strip_suffix(text, currency)) break;
  decoration.percent = strip_suffix(text, "%");
  if (!decoration.negative && text.size() > 1 && is_digit(text[text.size() - 2]) &&
      strip_suffix(text, "-"))
    decoration.negative = true;
  return decoration;
}

// Every number that text may write, in the ways that locales write them:
// 1,234.5, 1.234,5, and 1 234,5 with a space, a no-break space or a narrow
// one between the groups.
std::vector<Decimal> numbers_in(std::string_view text) {
  constexpr std::array<std::pair<char, std::string_view>, 7> kWays{{{'.', ""},
                                                                    {',', ""},
                                                                    {'.', ","},
                                                                    {',', "."},
                                                                    {',', " "},
                                                                    {',', "\xC2\xA0"},
                                                                    {',', "\xE2\x80\xAF"}}};
  const Decoration decoration = strip_decoration(text);
  std::vector<Decimal> numbers;
  for (const auto& [mark, group] : kWays)
    if (auto number = read_number(text, mark, group)) {
      // Zero has no sign and no place.
      if (!number->digits.empty()) {
        number->negative = number->negative != decoration.negative;
        if (decoration.percent) number->exponent -= 2;
      }
      numbers.push_back(*number);
    }
  return numbers;
}

// number rounded to the given count of significant digits.
Decimal rounded(Decimal number, size_t digits) {
  if (number.digits.size() <= digits) return number;
  const bool up = number.digits[digits] >= '5';
  number.digits.resize(digits);
  if (up) {
    size_t at = digits;
    while (at > 0 && number.digits[at - 1] == '9') number.digits[--at] = '0';
    if (at == 0) {
      number.digits.insert(number.digits.begin(), '1');
      ++number.exponent;
    } else {
      ++number.digits[at - 1];
    }
  }
  number.digits.erase(number.digits.find_last_not_of('0') + 1);
  return number;
}

// Spreadsheets keep 15 significant digits of a number.
constexpr size_t kSpreadsheetDigits = 15;

bool same_number(std::string_view old_name, std::string_view new_name) {
  const std::vector<Decimal> olds = numbers_in(old_name);
  if (olds.empty()) return false;
  const std::vector<Decimal> news = numbers_in(new_name);
  for (const Decimal& before : olds)
    for (const Decimal& after : news) {
      if (before == after) return true;
      if (before.digits.size() > kSpreadsheetDigits && after.digits.size() <= kSpreadsheetDigits &&
          rounded(before, after.digits.size()) == after)
        return true;
    }
  return false;
}

// The text split into runs of digits, runs of letters and single other
// characters, so that date patterns can be matched on them.
std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> tokens;
  for (size_t at = 0; at < text.size();) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t end = at + 1;
    if (is_digit(text[at]))
      while (end < text.size() && is_digit(text[end])) ++end;
    else if (letter(text[at]))
      while (end < text.size() && letter(text[end])) ++end;
    tokens.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

bool is_number_token(const std::string& token, size_t most_digits) {
  return !token.empty() && token.size() <= most_digits && is_digit(token[0]);
}

bool is_month(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths{
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (lower(a[i]) != b[i]) return false;
    return true;
  };
  if (same(token, "sept")) return true;
  for (const std::string_view month : kMonths)
    if (same(token, month) || (token.size() == 3 && same(token, month.substr(0, 3)))) return true;
  return false;
}

bool is_separator(const std::string& token) {
  return token == "/" || token == "-" || token == "." || token == " " || token == ",";
}

// 10:30, 10:30:15, 10:30 PM.
bool is_time(const std::vector<std::string>& t, size_t from) {
  if (from + 3 > t.size() || !is_number_token(t[from], 2) || t[from + 1] != ":" ||
      !is_number_token(t[from + 2], 2))
    return false;
  size_t at = from + 3;
  if (at + 2 <= t.size() && t[at] == ":" && is_number_token(t[at + 1], 2)) at += 2;
  if (at + 1 < t.size() && t[at] == " ") ++at;
  if (at < t.size()) {
    std::string half = t[at];
    for (char& c : half) c = lower(c);
    if (half == "am" || half == "pm") ++at;
  }
  return at == t.size();
}

// Two or three parts (numbers, or one month name among them) with
// separators between, such as 3/4, 1943-04-01, 01.04.43, Apr-43 or
// 1 April 1943, perhaps with a time of day after a blank; or a time alone.
bool is_date(std::string_view text) {
  text = trimmed(text);
  // Most names start with a word that is no month: no need to look further.
  const size_t word = std::min(
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), text.size());
  if (word > 0 && !is_month(text.substr(0, word))) return false;
  const std::vector<std::string> t = tokens_of(text);
  if (is_time(t, 0)) return true;
  std::vector<std::string> separators;
  int parts = 0, months = 0;
  size_t at = 0;
  while (at < t.size()) {
    if (is_month(t[at]))
      ++months;
    else if (!is_number_token(t[at], 4))
      return false;
    ++parts;
    if (++at == t.size()) break;
    if (t[at] == " " && is_time(t, at + 1)) break;
    if (!is_separator(t[at])) return false;
    separators.push_back(t[at]);
    // "1 Apr, 1943" and "1. April": a blank after a comma or a dot.
    if ((t[at] == "," || t[at] == ".") && at + 1 < t.size() && t[at + 1] == " ") ++at;
    // "1.5.": a dot may end a date.
    if (++at == t.size() && separators.back() != ".") return false;
  }
  if (parts < 2 || parts > 3 || months > 1) return false;
  if (months == 1) return true;
  // Numbers alone: the same separator throughout, one of / - and . ("1.5"
  // and "1,5" are decimal numbers first).
  for (const std::string& separator : separators)
    if (separator != separators[0] || separator == " " || separator == ",") return false;
  return parts == 3 || separators[0] != "." || separators.size() == 2;
}

// TRUE and FALSE, which spreadsheets write in capitals whatever case the
// cell had.
bool same_truth_value(std::string_view old_name, std::string_view new_name) {
  const auto same = [](std::string_view text, std::string_view word) {
    text = trimmed(text);
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (lower(text[i]) != word[i]) return false;
    return true;
  };
  return (same(old_name, "true") && same(new_name, "true")) ||
         (same(old_name, "false") && same(new_name, "false"));
}

}  // namespace

SpreadsheetChange spreadsheet_change(std::string_view old_name, std::string_view new_name) {
  if (old_name == new_name) return SpreadsheetChange::none;
  const char first = old_name.empty() ? '\0' : old_name[0];
  if (first == '=' || first == '+' || first == '-' || first == '@')
    return SpreadsheetChange::formula;
  if (same_number(trimmed(old_name), trimmed(new_name))) return SpreadsheetChange::number;
  if (same_truth_value(old_name, new_name)) return SpreadsheetChange::truth_value;
  if (is_date(old_name) && (is_date(new_name) || !numbers_in(trimmed(new_name)).empty()))
    return SpreadsheetChange::date;
  return SpreadsheetChange::none;
}
