// SPDX-License-Identifier: GPL-3.0-or-later
// Cuts the text a child prints into lines as it arrives, piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

// CR, LF and CR LF each end one line; a line end followed by LF counts once,
// also when the LF arrives with the next piece. Text after the last line end
// waits for the next piece.
//
// A child may print without ever ending its line, so what waits is bounded:
// a line that grows past MaxLineLength bytes is delivered cut there (never
// inside a character), and the rest of it, up to its line end, is dropped.
// The line after it arrives as usual. The pieces hold whole characters, as
// the decoder hands them out.
class TOutputLineSplitter {
public:
  static constexpr size_t MaxLineLength = 1048576;

  void Add(const std::string &AText, const std::function<void(const std::string &)> &AOnLine);
  const std::string &IncompleteLine() const { return FIncompleteLine; }
  // How many lines were cut at MaxLineLength so far.
  uint64_t CutLines() const { return FCutLines; }

private:
  // The lines that AText completes, in order.
  std::vector<std::string> Split(std::string_view AText);
  // Adds a piece of the current line, cutting the line when it grows too long.
  void Keep(std::string_view APart, std::vector<std::string> &ALines);
  void EndLine(std::vector<std::string> &ALines);

  std::string FIncompleteLine;
  // The last piece ended right after a line end, so a leading LF belongs to it.
  bool FSkipLeadingLF = false;
  // The current line has been cut: what follows up to its end is dropped.
  bool FDropping = false;
  uint64_t FCutLines = 0;
};

} // namespace rw
