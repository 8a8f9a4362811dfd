#pragma once
// The import's lines of advice, written out as the user reads them, for
// the tests of what an import says of a CSV it refuses.

#include <string>

inline const std::string kNamesAsText =
    "set the Unit Label column to Text when you open the CSV, or leave the Unit Label column out "
    "of the import";
inline const std::string kWholeNumbers =
    "a number cell holds a whole number and nothing else: give the number columns a format "
    "without thousands separators or decimals";
inline const std::string kNameText =
    "a name holds at most 20 characters, printable ones that code page 437 (the game's own "
    "character set) has";
inline const std::string kSaveAsUtf8 =
    "save the CSV in Calc as Text CSV with the character set Unicode (UTF-8), or in Excel as "
    "\"CSV UTF-8\"";
inline const std::string kKnownColumns =
    "the columns known: unit, Unit Label, Unit Class, Soft Attack, Hard Attack, Air Attack, "
    "Naval Attack, Ground Defense, Air Defense, Close/ASW Defense, Target Type, Bomber Spec1, "
    "Bomber Spec2, Initiative, Range, Spotting, Surface/Air Unit, Movement Method, Movement "
    "Allowance, Max Fuel, Max Ammo, Unknown (10), Unknown (6), Purchase Cost /12, Image Number, "
    "Animation Number, Release Month, Release Year, Last Year Available, Transportability, Unit "
    "Label Bytes; leave it out, or rename it to one of these";
