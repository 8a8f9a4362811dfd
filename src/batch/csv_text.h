#pragma once
// The text of a CSV as spreadsheets save it: UTF-8, with or without a
// byte-order mark, or UTF-16 ("Unicode text") with one, turned into UTF-8.

#include <string>
#include <string_view>

#include "batch/csv_reader.h"

enum class CsvEncoding { utf8, utf8_with_mark, utf16_le, utf16_be };

// The CSV's bytes as UTF-8 text without a byte-order mark, in text: UTF-8
// is the bytes themselves, UTF-16 is turned into UTF-8 held in converted.
// False, with the place and what is wrong in error, for UTF-16 that is cut
// or holds a lone surrogate. UTF-8 is checked field by field later, where
// the place of a wrong byte can be told.
bool csv_text(std::string_view bytes, std::string& converted, std::string_view& text,
              CsvEncoding& encoding, CsvError& error);
// "UTF-8", "UTF-16 LE" and so on, for messages.
const char* encoding_name(CsvEncoding encoding);
// How to save a CSV that this reader can read, in the words of Calc's and
// of Excel's save dialogs, for messages.
constexpr const char* kSaveAsUtf8 =
    "save the CSV in Calc as Text CSV with the character set Unicode (UTF-8), or in Excel as "
    "\"CSV UTF-8\"";
