// The parts of a path that the writers, the jobs and the printed commands
// take apart, and the real path that names a file whatever links lead there.

#include "data/path_parts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/fixtures.h"

namespace {

TEST(PathParts, AFolderAndANameMakeUpThePath) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {"panzequp.eqp", ".", "panzequp.eqp"},
      {"games/panzequp.eqp", "games", "panzequp.eqp"},
      {"/home/ann/games/panzequp.eqp", "/home/ann/games", "panzequp.eqp"},
      {"/panzequp.eqp", "/", "panzequp.eqp"},
      {"games/", "games", ""},
      {"/", "/", ""},
      {"", ".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folder_part(c.path), c.folder);
    EXPECT_EQ(name_part(c.path), c.name);
  }
}

// A folder whose own path holds a link, so that its real path differs.
class RealPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* real = realpath(dir_.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    real_ = real;
    std::free(real);
    write_bytes(dir_.file("panzequp.eqp"), {0, 0});
    ASSERT_EQ(symlink(dir_.path().c_str(), dir_.file("here").c_str()), 0);
    ASSERT_EQ(symlink("panzequp.eqp", dir_.file("link.eqp").c_str()), 0);
    ASSERT_EQ(symlink("gone.eqp", dir_.file("dangling.eqp").c_str()), 0);
  }
  TempDir dir_;
  std::string real_;
};

TEST_F(RealPathTest, LinksDotsAndDoubleDotsAreResolved) {
  const std::string file = real_ + "/panzequp.eqp";
  EXPECT_EQ(real_path(dir_.file("panzequp.eqp")), file);
  EXPECT_EQ(real_path(dir_.file("link.eqp")), file);
  EXPECT_EQ(real_path(dir_.file("here/here/./link.eqp")), file);
  EXPECT_EQ(real_path(dir_.file("here/../") + name_part(dir_.path()) + "/panzequp.eqp"), file);
  EXPECT_EQ(real_path(dir_.path()), real_);
}

TEST_F(RealPathTest, APathToNoFileHasNoneAndSaysWhy) {
  errno = 0;
  EXPECT_EQ(real_path(dir_.file("gone.eqp")), "");
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(real_path(dir_.file("dangling.eqp")), "");
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(real_path(dir_.file("panzequp.eqp/inside")), "");
  EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
