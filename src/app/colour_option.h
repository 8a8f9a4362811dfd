#pragma once
// The choice of colours from --colours=VALUE and QUORVEL_COLOURS.

#include <string>

#include "console/console.h"

// The choice from the option's value (empty: not given) and the
// environment variable's (nullptr or empty: unset); the option wins. Each
// takes "vga" or "terminal"; with neither the choice is automatic. False,
// with a message in error, for any other value of the one that counts.
bool colour_choice_from(const std::string& option_value, const char* environment_value,
                        ColourChoice& choice, std::string& error);
