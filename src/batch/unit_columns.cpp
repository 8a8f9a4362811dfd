#include "batch/unit_columns.h"

#include "data/item_table.h"

std::string item_column_name(int item) {
  std::string name = ItemTable[item].label;
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

int item_of_column(std::string_view name) {
  for (int item = 0; item < item_count(); ++item)
    if (item_column_name(item) == name) return item;
  return -1;
}

unsigned item_maximum(int item) { return ItemTable[item].size == 2 ? 65535u : 255u; }
