// How a frame's bytes reach a terminal that takes them slowly: every byte
// once, in order, whatever the terminal's file does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "data/file_io.h"

namespace {

// A terminal whose file another program left non-blocking (they share it)
// and which is full for a while: the writer waits for room instead of
// dropping the rest of the frame.
TEST(TerminalWrite, AFullNonBlockingTerminalGetsEveryByteOnce) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  const int room = fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(room, 0);
  std::string frame;
  for (int i = 0; frame.size() < static_cast<size_t>(room) * 8; ++i)
    frame += "\x1b[" + std::to_string(i % 50 + 1) + ";1H" + std::to_string(i) + ' ';

  std::thread writer([&] {
    write_all(ends[1], frame.data(), frame.size());
    close(ends[1]);
  });
  // Nothing is read until the terminal is full or the writer gave up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    int waiting = 0;
    ASSERT_EQ(ioctl(ends[0], FIONREAD, &waiting), 0);
    if (waiting >= room) break;
    pollfd hang_up{ends[0], 0, 0};
    if (poll(&hang_up, 1, 10) > 0 && (hang_up.revents & POLLHUP)) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the terminal never filled";
  }
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<size_t>(got));
  writer.join();
  close(ends[0]);
  EXPECT_EQ(received.size(), frame.size());
  EXPECT_TRUE(received == frame) << "bytes lost, doubled or out of order";
}

}  // namespace
