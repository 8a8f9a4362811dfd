/*
 * Draws one item's row, padding number and label to fixed widths so that values line up across
 * rows.
 */
#include "screens/item_row.h"

#include "console/console.h"
#include "screens/palette.h"

void show_item_row(const ValueBuffer& value, int item, int column) {
  console_goto(column, item + 1);
  console_set_colour(kNumberColour);
  console_print("%2d", item);
  console_set_colour(kTextColour);
  console_print(") %-12s...", ItemTable[item].label);
  console_print("%s", item_show(item, value).c_str());
}
