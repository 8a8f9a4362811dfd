#pragma once
// How the list and the unit screen read a command word.

// Parses a decimal number (optional sign, digits) from the start of the
// word, as "%d" would; characters after the digits are ignored. Numbers
// past the range of long saturate. False when the word does not begin
// with a number.
bool word_number(const char* word, long& number);
// Lower-cases the letters A to Z of the word in place.
void lower_case(char* word);
// The "i" command of both screens: about three seconds, in 301 steps of 10 ms.
void pause_command();
