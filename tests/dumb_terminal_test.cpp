// TERM=dumb cannot place the cursor: the program says so on a terminal of
// that kind, the message at the start of its own line, with nothing sent
// to the terminal before it but the banner.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/fixtures.h"

namespace {

TEST(DumbTerminal, TheMessageStartsItsLineWithNoStrayCarriageReturn) {
  TempDir temp;
  const std::string file = temp.file("panzequp.eqp");
  write_bytes(file, equipment_bytes(3));
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TERM", "dumb", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(QUORVEL_BINARY, QUORVEL_BINARY, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) break;
    char buffer[1024];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) output.append(buffer, static_cast<size_t>(got));
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  const std::string banner = "quorvel " QUORVEL_VERSION " - equipment file editor\r\n\r\n";
  EXPECT_EQ(output, banner +
                        "quorvel: the screen needs a terminal that can place the cursor, and "
                        "TERM=dumb cannot.\r\n");
}

}  // namespace
