// A help file's name that holds no regular file (a named pipe, a device, a
// folder) shows nothing, at once, as a whole-program run on the scripted
// console.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "support/fixtures.h"

namespace {

constexpr int kFrameLeft = 11, kFrameTop = 6;

class HelpFileKindsTest : public ProgramTest {};

TEST_F(HelpFileKindsTest, ANamedPipeADeviceOrAFolderIsNoHelpFile) {
  const std::string help = temp.file("bin/quorvel.h5");
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(help.c_str(), 0600), 0); }},
      {"a link to a named pipe",
       [&] {
         ASSERT_EQ(mkfifo(temp.file("pipe").c_str(), 0600), 0);
         std::filesystem::create_symlink(temp.file("pipe"), help);
       }},
      {"a device", [&] { std::filesystem::create_symlink("/dev/zero", help); }},
      {"a folder", [&] { std::filesystem::create_directory(help); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(help);
    std::filesystem::remove_all(temp.file("pipe"));
    c.make();
    write_bytes(path, equipment_bytes(3));
    auto running = std::async(std::launch::async, [&] {
      return run_program({path}, keys_from_text("0\rh5\rq\rq\r"), options);
    });
    if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the program waits in the open of the help file";
      // A writer lets the open go on, so that the run can end.
      const int writer = open(help.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    const RunResult result = running.get();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.backend->keys_read(), 9u) << "every key was read";
    EXPECT_EQ(result.backend->modes(), (std::vector<int>{64, 3})) << "q, q: out";
    for (const ScreenBuffer& frame : result.backend->frames())
      EXPECT_NE(frame.at(kFrameLeft, kFrameTop).character, 0xC9) << "no help window drawn";
    EXPECT_EQ(read_bytes(path), equipment_bytes(3));
  }
}

}  // namespace
