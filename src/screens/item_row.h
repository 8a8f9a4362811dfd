#pragma once
// One item's row, as the unit screen and the clipboard column draw it.

#include "data/item_table.h"

// At (column, item + 1): the item number in light red, then ") ", the
// label and "..." and the value in the value buffer, in white.
void show_item_row(const ValueBuffer& value, int item, int column);
