#pragma once
// A mark that a job is part-way through rewriting a file in several
// writes, so that a reader (which takes no lock) does not take a state
// between two of them for the file. The mark is a record lock that only
// writers set and readers only look at, so that a stopped reader holds
// nothing; it goes with the descriptor, and so with a writer that ends.

// Set while it lives, on a descriptor open for writing; a file system
// without record locks gets no mark.
class WriteMark {
 public:
  explicit WriteMark(int descriptor);
  ~WriteMark();
  WriteMark(const WriteMark&) = delete;
  WriteMark& operator=(const WriteMark&) = delete;

 private:
  int descriptor_;
};

// Whether some writer has marked the file open on descriptor.
bool write_marked(int descriptor);
