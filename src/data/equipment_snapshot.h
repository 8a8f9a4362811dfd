#pragma once
// An equipment file read whole at one moment, beside an editor or a job
// that may be changing it, without any lock: a reader never holds up (or
// is held up by) a writer, even when it is stopped. The file is read twice
// and taken when both reads agree and its length matches its count.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class SnapshotStatus { read, missing, refused, changing, being_written };

struct SnapshotResult {
  SnapshotStatus status;
  std::string reason;  // why it was refused, for the user
};

// Reads the file's bytes as they stood at one moment, and its length (the
// bytes stop at the longest file a count can describe). A file whose
// length does not match its count is taken only when it is still so after
// every wait (a writer between two steps leaves it so for an instant), or
// at once when nothing has written to it for some seconds;
// changing when the two reads keep differing, being_written when a job
// that writes it in several steps (see write_mark.h) is still at work.
SnapshotResult equipment_snapshot(const std::string& path, std::vector<uint8_t>& bytes,
                                  int64_t& length);

// The calls through which a snapshot reads and waits; tests put their own
// in place to play a writer at work between two reads.
struct SnapshotCalls {
  // As pread.
  ssize_t (*read_at)(int descriptor, void* bytes, size_t size, off_t position);
  // Waits the given milliseconds before the next try.
  void (*wait)(int milliseconds);
};
SnapshotCalls& snapshot_calls();
