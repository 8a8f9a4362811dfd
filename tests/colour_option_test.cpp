// The choice of colours from --colours and QUORVEL_COLOURS.

#include "app/colour_option.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/fixtures.h"

namespace {

// Checks how the colour mode is settled, first by calling colour_choice_from directly and then by
// running the whole program through the ProgramTest fixture. The direct cases pass both sources as
// plain arguments, so they need nothing from the process environment. The program runs do read it,
// so QUORVEL_COLOURS is set or removed before each bad-value run and removed again afterwards.
TEST(ColourOption, TheOptionWinsOverTheEnvironment) {
  struct Case {
    const char* option;       // "" when not given
    const char* environment;  // nullptr when unset
    ColourChoice choice;
  };
  const Case cases[] = {
      {"", nullptr, ColourChoice::automatic},
      {"", "", ColourChoice::automatic},
      {"vga", nullptr, ColourChoice::vga},
      {"terminal", nullptr, ColourChoice::terminal},
      {"", "vga", ColourChoice::vga},
      {"", "terminal", ColourChoice::terminal},
      {"terminal", "vga", ColourChoice::terminal},
      {"vga", "terminal", ColourChoice::vga},
      {"vga", "rainbow", ColourChoice::vga},  // the environment is not looked at
  };
  for (const Case& c : cases) {
    ColourChoice choice = ColourChoice::automatic;
    std::string error;
    EXPECT_TRUE(colour_choice_from(c.option, c.environment, choice, error))
        << c.option << " / " << (c.environment ? c.environment : "(unset)") << ": " << error;
    EXPECT_EQ(choice, c.choice) << c.option << " / " << (c.environment ? c.environment : "(unset)");
  }
}

TEST(ColourOption, AnUnknownValueIsAnErrorThatNamesItsSource) {
  struct Case {
    const char* option;
    const char* environment;
    const char* error;
  };
  // The second row shows two rules at once: the match is case-sensitive, and a bad option does not
  // fall back to a good environment value. "auto" is refused as well, so it is no way to spell the
  // automatic choice.
  const Case cases[] = {
      {"rainbow", nullptr, "unknown colour mode \"rainbow\" in --colours; use vga or terminal"},
      {"VGA", "vga", "unknown colour mode \"VGA\" in --colours; use vga or terminal"},
      {"", "mono", "unknown colour mode \"mono\" in QUORVEL_COLOURS; use vga or terminal"},
      {"", "auto", "unknown colour mode \"auto\" in QUORVEL_COLOURS; use vga or terminal"},
  };
  for (const Case& c : cases) {
    ColourChoice choice = ColourChoice::vga;
    std::string error;
    EXPECT_FALSE(colour_choice_from(c.option, c.environment, choice, error)) << c.option;
    EXPECT_EQ(error, c.error);
  }
}

// A bad value is a usage error: exit code 2 before the screen is touched,
// the file as it was.
class ColourOptionRun : public ProgramTest {};

TEST_F(ColourOptionRun, AnUnknownValueEndsTheProgramBeforeTheScreenSwitch) {
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;
  };
  const Case cases[] = {
      {{"--colours=rainbow", path}, nullptr},
      {{path}, "rainbow"},
  };
  for (const Case& c : cases) {
    const Bytes file = equipment_bytes(3);
    // The unset branch matters too: a value inherited from the shell would otherwise reach the row
    // that tests the option alone.
    if (c.environment != nullptr)
      setenv("QUORVEL_COLOURS", c.environment, 1);
    else
      unsetenv("QUORVEL_COLOURS");
    write_bytes(path, file);
    const RunResult result = run(c.arguments, "q ");
    // Removed straight after the run, because the environment belongs to the whole process and
    // later tests would see the value.
    unsetenv("QUORVEL_COLOURS");
    EXPECT_EQ(result.exit_code, 2) << c.arguments[0];
    EXPECT_TRUE(result.backend->modes().empty()) << c.arguments[0];
    EXPECT_EQ(read_bytes(path), file);
  }
}

TEST_F(ColourOptionRun, AKnownValueRunsTheProgram) {
  for (const char* value : {"--colours=vga", "--colours=terminal"}) {
    write_bytes(path, equipment_bytes(3));
    const RunResult result = run({value, path}, "q ");
    EXPECT_EQ(result.exit_code, 0) << value;
    // The counterpart of the empty list above: a good value does get as far as setting a screen
    // mode.
    EXPECT_FALSE(result.backend->modes().empty()) << value;
  }
}

}  // namespace
