/*
 * Matches CSV header cells to the names in the item table and derives an item's largest number
 * from its size in bytes.
 */
#include "batch/unit_columns.h"

#include "data/item_changes.h"
#include "data/item_table.h"

static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_column(std::string_view cell, std::string_view column) {
  const size_t first = cell.find_first_not_of(" \t");
  if (first == std::string_view::npos) return column.empty();
  // A non-blank character exists here, so the second search cannot fail and the length is at least
  // 1.
  cell = cell.substr(first, cell.find_last_not_of(" \t") - first + 1);
  if (cell.size() != column.size()) return false;
  for (size_t i = 0; i < cell.size(); ++i)
    if (lower(cell[i]) != lower(column[i])) return false;
  return true;
}

int item_of_column(std::string_view cell) {
  for (int item = 0; item < item_count(); ++item)
    if (names_column(cell, item_column_name(item))) return item;
  return -1;
}

unsigned item_maximum(int item) { return ItemTable[item].size == 2 ? 65535u : 255u; }
