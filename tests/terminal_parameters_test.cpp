// Terminfo strings filled with their parameters without tiparm, byte for
// byte as tiparm fills them; the other forms still through tiparm.

#include "console/terminal_parameters.h"

#include <gtest/gtest.h>
#include <term.h>

#include <string>

namespace {

struct Case {
  const char* value;
  int parameters;
  int first, second;
  const char* filled;
  bool plain;
};

const Case kCases[] = {
    // xterm's cursor address, row and column counted from 1
    {"\x1b[%i%p1%d;%p2%dH", 2, 4, 9, "\x1b[5;10H", true},
    {"\x1b[%i%p1%d;%p2%dH", 2, 49, 79, "\x1b[50;80H", true},
    {"\x1b[%p1%dC", 1, 12, 0, "\x1b[12C", true},
    {"\x1b[%i%p1%dd", 1, 0, 0, "\x1b[1d", true},
    {"\x1b[%p1%dX", 1, 100, 0, "\x1b[100X", true},
    // the parameters in either order, a percent sign, %i twice or late: it
    // raises what comes after it, and once
    {"%p2%d,%p1%d", 2, 3, 7, "7,3", true},
    {"100%%%p1%d", 1, 5, 0, "100%5", true},
    {"%i%i%p1%d", 1, 1, 0, "2", true},
    {"%i%p1%d%i%p1%d", 1, 1, 0, "22", true},
    {"%p1%d%i%p1%d", 1, 1, 0, "12", true},
    {"no parameters", 1, 3, 0, "no parameters", true},
    // what the plain form does not take: tiparm fills it
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", 1, 3, 0, "\x1b[33m", false},
    {"\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", 1, 200, 0, "\x1b[38;5;200m", false},
    {"%p1%c", 1, 65, 0, "A", false},
    {"%p1%2d", 1, 7, 0, " 7", false},
};

TEST(ParameterCode, FillsAsTiparmDoes) {
  for (const Case& c : kCases) {
    ParameterCode code(c.value, c.parameters);
    EXPECT_EQ(code.plain(), c.plain) << c.value;
    const char* filled = code.fill(c.first, c.second);
    ASSERT_NE(filled, nullptr) << c.value;
    EXPECT_EQ(std::string(filled), c.filled) << c.value;
  }
}

TEST(ParameterCode, PlainFormsGiveTiparmsBytesEverywhereOnTheScreen) {
  for (const Case& c : kCases) {
    if (!c.plain) continue;
    ParameterCode code(c.value, c.parameters);
    for (int row = 0; row < 50; ++row)
      for (int column = 0; column < 80; ++column) {
        const std::string ours = code.fill(row, column);
        const char* theirs =
            c.parameters >= 2 ? tiparm(c.value, row, column) : tiparm(c.value, row);
        ASSERT_NE(theirs, nullptr) << c.value;
        ASSERT_EQ(ours, theirs) << c.value << " at " << row << ", " << column;
      }
  }
}

TEST(ParameterCode, NoCapabilityGivesNothing) {
  ParameterCode code(nullptr, 2);
  EXPECT_EQ(code.fill(1, 2), nullptr);
}

}  // namespace
