#pragma once
// A terminfo string with its parameters filled in, as tiparm fills it, for
// the plain form that cursor moves and erases take ("\E[%i%p1%d;%p2%dH"):
// read once, then filled without the terminfo interpreter, which costs
// about a thousand instructions a code and a first frame asks for hundreds.

#include <string>
#include <vector>

class ParameterCode {
 public:
  // A string of text and "%p1%d", "%p2%d", "%i", "%%" alone (parameters
  // up to `parameters`) is filled here; any other is handed to tiparm.
  ParameterCode(const char* value, int parameters);
  // The string with its parameters, as tiparm gives it; nullptr where
  // tiparm gives none.
  const char* fill(int first, int second = 0);
  // Whether fill works it out itself rather than through tiparm.
  bool plain() const { return plain_; }

 private:
  // Text, or a parameter (1 or 2) printed in decimal, raised by one where
  // a %i comes before it.
  struct Piece {
    std::string text;
    int parameter = 0;
    int raised = 0;
  };
  const char* value_;
  int parameters_;
  bool plain_ = false;
  std::vector<Piece> pieces_;
  std::string filled_;
};
