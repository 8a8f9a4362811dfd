/*
 * Settles the screen's colours from two sources, the option's value and the environment's, by one
 * lookup in a small table of names, and words the refusal when the value that counts is not in it.
 */
#include "app/colour_option.h"

static bool choice_named(const std::string& name, ColourChoice& choice) {
  struct Name {
    const char* text;
    ColourChoice choice;
  };
  static constexpr Name kNames[] = {{"vga", ColourChoice::vga},
                                    {"terminal", ColourChoice::terminal}};
  for (const Name& entry : kNames)
    if (name == entry.text) {
      choice = entry.choice;
      return true;
    }
  return false;
}

bool colour_choice_from(const std::string& option_value, const char* environment_value,
                        ColourChoice& choice, std::string& error) {
  choice = ColourChoice::automatic;
  const bool from_option = !option_value.empty();
  // An option of "vga" hides even a wrong environment value; a null pointer becomes "" before
  // std::string sees it.
  const std::string value = from_option                    ? option_value
                            : environment_value != nullptr ? environment_value
                                                           : "";
  if (value.empty() || choice_named(value, choice)) return true;
  error = std::string("unknown colour mode \"") + value + "\" in " +
          (from_option ? "--colours" : "QUORVEL_COLOURS") + "; use vga or terminal";
  return false;
}
