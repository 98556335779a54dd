// Cuts the text a child prints into lines as it arrives, piece by piece.
#pragma once

#include <functional>
#include <string>

namespace rw {

// CR, LF and CR LF each end one line; a line end followed by LF counts once,
// also when the LF arrives with the next piece. Text after the last line end
// waits for the next piece.
class TOutputLineSplitter {
public:
  void Add(const std::string &AText, const std::function<void(const std::string &)> &AOnLine);
  const std::string &IncompleteLine() const { return FIncompleteLine; }

private:
  std::string FIncompleteLine;
  // The last piece ended right after a line end, so a leading LF belongs to it.
  bool FSkipLeadingLF = false;
};

} // namespace rw
