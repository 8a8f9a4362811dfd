#pragma once
// What an import changes, in the lines that --diff prints for it. The
// lines are built in one buffer, reused, and written out a buffer at a
// time: a change of every item of every unit is a million lines.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/item_table.h"

// Lines gathered for out; written when the buffer fills, at flush and at
// the end of its life. Write errors stay on out, for ferror.
class LineBuffer {
 public:
  explicit LineBuffer(std::FILE* out);
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer() { flush(); }

  // Room for size bytes at the end of the buffer; end() says how many
  // were put there. Asked once a line, so the common case is inline.
  char* room(size_t size) {
    return bytes_.size() - used_ >= size ? bytes_.data() + used_ : room_after_flush(size);
  }
  void end(const char* at) { used_ = static_cast<size_t>(at - bytes_.data()); }
  void append(std::string_view text);
  void flush();

 private:
  char* room_after_flush(size_t size);
  std::FILE* out_;
  std::vector<char> bytes_;
  size_t used_ = 0;
};

// The lines of the items that differ between two records of one unit
// ("17 Brenn AA Battery: Hard Attack 4 -> 6"), in item order, the first
// `most` of them; gives the count of them all.
size_t unit_change_lines(size_t unit, const UnitRecord& before, const UnitRecord& after,
                         size_t most, LineBuffer& lines);
// "4 Tiger: only in FILE", for a unit that only the file at path holds.
void only_in_line(size_t unit, const UnitRecord& record, const std::string& path,
                  LineBuffer& lines);

// One line per item that differs between the units both tables hold, then
// one per unit that only after holds ("4 Tiger: only in FILE", with path
// for FILE), in unit order. Only the first `most` lines are made and
// written to out, so that a count of a million changes costs no text;
// gives the count of them all.
size_t change_lines(const std::vector<UnitRecord>& before, const std::vector<UnitRecord>& after,
                    const std::string& path, size_t most, std::FILE* out);
