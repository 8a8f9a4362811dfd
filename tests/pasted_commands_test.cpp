// The paths in the commands that quorvel prints for the user to paste into
// a shell: each reads back as that path, and none is taken for an option.
// The printed lines themselves are checked with the backups.

#include <gtest/gtest.h>

#include <string>

#include "history/backup.h"

namespace {

TEST(ShellWord, APathComesOutAsOneShellWordThatIsNoOption) {
  struct Case {
    std::string path, word;
  };
  const Case cases[] = {
      {"panzequp.eqp", "panzequp.eqp"},
      {"/home/a/%x+y,z:w=v@u_t-s.eqp", "/home/a/%x+y,z:w=v@u_t-s.eqp"},
      {"my units.eqp", "'my units.eqp'"},
      {"it's.eqp", "'it'\\''s.eqp'"},
      {"$HOME*.eqp", "'$HOME*.eqp'"},
      {"-odd.eqp", "./-odd.eqp"},
      {"--restore", "./--restore"},
      {"-odd file.eqp", "'./-odd file.eqp'"},
      {"a/-odd.eqp", "a/-odd.eqp"},
      {"", "''"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_word(c.path), c.word) << c.path;
}

}  // namespace
