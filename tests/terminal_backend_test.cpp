// The terminal backend's pure parts: colours, key decoding and code page 437.

#include <curses.h>
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "console/console.h"
#include "console/terminal_codes.h"
#include "text/cp437.h"

namespace {

TEST(CursesColour, DosColoursMapToCursesColours) {
  struct Case {
    int dos;
    int curses;
  };
  // Curses has blue and red, cyan and brown (yellow) the other way round.
  const Case cases[] = {
      {0, COLOR_BLACK},     {1, COLOR_BLUE},         {2, COLOR_GREEN},       {3, COLOR_CYAN},
      {4, COLOR_RED},       {5, COLOR_MAGENTA},      {6, COLOR_YELLOW},      {7, COLOR_WHITE},
      {8, COLOR_BLACK + 8}, {9, COLOR_BLUE + 8},     {10, COLOR_GREEN + 8},  {11, COLOR_CYAN + 8},
      {12, COLOR_RED + 8},  {13, COLOR_MAGENTA + 8}, {14, COLOR_YELLOW + 8}, {15, COLOR_WHITE + 8},
  };
  for (const Case& c : cases) EXPECT_EQ(curses_colour(c.dos), c.curses) << "DOS colour " << c.dos;
}

// The key names are the scan codes a DOS keyboard gives.
TEST(KeyNames, AreTheDosScanCodes) {
  struct Case {
    int name;
    int scan;
  };
  const Case cases[] = {
      {kScanF1, 59},     {scan_of_f(2), 60}, {scan_of_f(10), 68}, {kScanHome, 71},
      {kScanUp, 72},     {kScanPageUp, 73},  {kScanLeft, 75},     {kScanRight, 77},
      {kScanEnd, 79},    {kScanDown, 80},    {kScanPageDown, 81}, {kScanInsert, 82},
      {kScanDelete, 83},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.scan);
}

TEST(DecodeCursesKey, FunctionKeysGiveExtendedScanCodes) {
  struct Case {
    int curses;
    int dos;
  };
  const Case cases[] = {
      {KEY_HOME, kExtendedKey + kScanHome},
      {KEY_UP, kExtendedKey + kScanUp},
      {KEY_PPAGE, kExtendedKey + kScanPageUp},
      {KEY_LEFT, kExtendedKey + kScanLeft},
      {KEY_RIGHT, kExtendedKey + kScanRight},
      {KEY_END, kExtendedKey + kScanEnd},
      {KEY_DOWN, kExtendedKey + kScanDown},
      {KEY_NPAGE, kExtendedKey + kScanPageDown},
      {KEY_IC, kExtendedKey + kScanInsert},
      {KEY_DC, kExtendedKey + kScanDelete},
      {KEY_F(1), kExtendedKey + scan_of_f(1)},
      {KEY_F(2), kExtendedKey + scan_of_f(2)},
      {KEY_F(9), kExtendedKey + scan_of_f(9)},
      {KEY_F(10), kExtendedKey + scan_of_f(10)},
      {KEY_ENTER, kKeyEnter},
      {KEY_BACKSPACE, kKeyBackspace},
      {KEY_F(11), kIgnoredKey},
      {KEY_MOUSE, kIgnoredKey},
      {KEY_RESIZE, kIgnoredKey},
      // The Linux console's Ctrl-Z, which its terminfo names the suspend key.
      {KEY_SUSPEND, kSuspendKey},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_curses_key(true, c.curses), c.dos) << c.curses;
}

TEST(DecodeCursesKey, CharactersGiveTheirCodes) {
  struct Case {
    int character;
    int dos;
  };
  const Case cases[] = {
      {13, kKeyEnter},
      {10, kKeyEnter},
      {127, kKeyBackspace},
      {8, kKeyBackspace},
      {9, kKeyTab},
      {27, kKeyEscape},
      {3, kNoMoreKeys},
      {'a', 'a'},
      {'Z', 'Z'},
      {' ', ' '},
      {'~', '~'},
      {0, kIgnoredKey},
      {U'\u00E9', 0x82},
      {U'\u00C7', 0x80},
      {U'\u00A0', 0xFF},
      {U'\u2550', 0xCD},
      {U'\u20AC', kExtendedKey + kNoGlyphScan},  // €, which code page 437 lacks
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_curses_key(false, c.character), c.dos) << c.character;
}

// Control codes come only from the keys themselves: Ctrl-Z suspends, Ctrl-\ (28)
// gives nothing, the other Ctrl keys give their codes as on DOS, and a
// typed character that code page 437 draws at a control code is ignored.
TEST(DecodeCursesKey, ControlCodesComeOnlyFromTheKeys) {
  struct Case {
    int character;
    int dos;
  };
  const Case cases[] = {
      {26, kSuspendKey},  // Ctrl-Z
      {28, kIgnoredKey},  // Ctrl-\ (no character, no quit)
      {1, 1},             // Ctrl-A
      {12, 12},           // Ctrl-L
      {27, kKeyEscape},
      {9, kKeyTab},
      {31, 31},  // Ctrl-_
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_curses_key(false, c.character), c.dos) << c.character;
  // The glyphs of codes 1 to 31: ☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼ ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼.
  const char32_t glyphs[31] = {
      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022', U'\u25D8',
      U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C', U'\u25BA',
      U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8', U'\u2191',
      U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
  };
  for (const char32_t glyph : glyphs)
    EXPECT_EQ(decode_curses_key(false, static_cast<int>(glyph)), kIgnoredKey)
        << std::hex << static_cast<int>(glyph);
  // Their neighbours in the code page are still typed.
  EXPECT_EQ(decode_curses_key(false, U'\u2302'), 0x7F);  // ⌂
  EXPECT_EQ(decode_curses_key(false, U'\u00C7'), 0x80);  // Ç
}

TEST(DecodeTerminalBytes, SequencesAndCharacters) {
  struct Case {
    std::string_view bytes;
    int dos;
  };
  const Case cases[] = {
      {"\x1b[A", kExtendedKey + kScanUp},
      {"\x1bOA", kExtendedKey + kScanUp},
      {"\x1b[B", kExtendedKey + kScanDown},
      {"\x1b[C", kExtendedKey + kScanRight},
      {"\x1b[D", kExtendedKey + kScanLeft},
      {"\x1b[H", kExtendedKey + kScanHome},
      {"\x1b[F", kExtendedKey + kScanEnd},
      {"\x1b[5~", kExtendedKey + kScanPageUp},
      {"\x1b[6~", kExtendedKey + kScanPageDown},
      {"\x1b[2~", kExtendedKey + kScanInsert},
      {"\x1b[3~", kExtendedKey + kScanDelete},
      {"\x1bOP", kExtendedKey + scan_of_f(1)},
      {"\x1b[21~", kExtendedKey + scan_of_f(10)},
      {"\x1b", kKeyEscape},
      {"\r", kKeyEnter},
      {"\n", kKeyEnter},
      {"\x7f", kKeyBackspace},
      {"\x03", kNoMoreKeys},
      {"q", 'q'},
      {"\xc3\xa9", 0x82},
      {"\xe2\x95\x94", 0xC9},
      {"\xe2\x82\xac", kExtendedKey + kNoGlyphScan},
      {"\x1b[99~", kIgnoredKey},
      {"\xc3", kIgnoredKey},
      {"\x1a", kSuspendKey},          // Ctrl-Z
      {"\x1c", kIgnoredKey},          // Ctrl-\ (28)
      {"\xe2\x99\xaa", kIgnoredKey},  // ♪, drawn at 13 (Enter)
      {"\xe2\x97\x8b", kIgnoredKey},  // ○, drawn at 9 (Tab)
      {"\xe2\x97\x98", kIgnoredKey},  // ◘, drawn at 8 (Backspace)
      {"\xe2\x86\x90", kIgnoredKey},  // ←, drawn at 27 (Esc)
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_terminal_bytes(c.bytes), c.dos)
        << testing::PrintToString(std::string(c.bytes));
}

TEST(Cp437, CodesShowAsDistinctCharacters) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) seen.insert(cp437_to_unicode(static_cast<uint8_t>(code)));
  EXPECT_EQ(seen.size(), 255u);
  // Code 0 is a blank on the DOS screen, as code 0x20 is.
  EXPECT_EQ(cp437_to_unicode(0), U' ');
  for (int code = 0x20; code < 0x7F; ++code)
    EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(code)), static_cast<char32_t>(code));
}

TEST(Cp437, KnownCharacters) {
  struct Case {
    uint8_t code;
    char32_t character;
  };
  const Case cases[] = {
      {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB0, U'\u2591'},
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xBB, U'\u2557'}, {0xBA, U'\u2551'}, {0xC8, U'\u255A'},
      {0xBC, U'\u255D'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_unicode(c.code), c.character) << int{c.code};
    EXPECT_EQ(unicode_to_cp437(c.character), c.code) << int{c.code};
  }
}

TEST(Cp437, RoundTrips) {
  for (int code = 1; code < 256; ++code)
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(code))), code) << code;
  // Control codes stay themselves, so that keys like Tab stay codes.
  for (int code = 0; code < 0x20; ++code) EXPECT_EQ(unicode_to_cp437(code), code);
}

TEST(Cp437, CharactersItLacks) {
  for (char32_t c : {U'\u20AC', U'\u0100', U'\u4E2D', char32_t{0x7F}, U'\U0001F600'})
    EXPECT_EQ(unicode_to_cp437(c), -1) << static_cast<int>(c);
}

}  // namespace
