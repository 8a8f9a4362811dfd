/*
 * Prints a menu entry in two colours, leaving the text colour set.
 */
#include "screens/palette.h"

#include "console/console.h"

void print_menu_entry(const char* key, const char* text) {
  console_set_colour(kNumberColour);
  console_print("%s", key);
  console_set_colour(kTextColour);
  console_print("%s", text);
}
