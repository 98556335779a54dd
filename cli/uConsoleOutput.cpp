// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/uConsoleOutput.h"

#include <algorithm>

namespace rw {

// The lock is held for the whole line, so that messages from two threads never mix within one.
void TConsoleOutput::OutputCaption(const std::string &ACaption) {
  std::lock_guard<std::mutex> Lock(FLock);
  FErr << FPrefix << ACaption << '\n';
}

void TConsoleOutput::OutputMessage(TMessageLevel ALevel, const std::string &AText) {
  std::lock_guard<std::mutex> Lock(FLock);
  FErr << FPrefix;
  // Relies on the order of TMessageLevel: levels below mlWarning print their text bare.
  if (ALevel >= TMessageLevel::mlWarning)
    FErr << MessageLevelName(ALevel) << ": ";
  FErr << AText << '\n';
}

bool TConsoleOutput::AskYesNo(const std::string &AQuestion) {
  std::lock_guard<std::mutex> Lock(FLock);
  FErr << FPrefix << AQuestion << " no\n";
  return false;
}

void TConsoleOutput::OutputTable(const std::vector<std::vector<std::string>> &ARows) {
  std::vector<size_t> Widths;
  for (const auto &Row : ARows)
    for (size_t Col = 0; Col < Row.size(); ++Col) {
      // Rows may differ in length; the vector only grows, and new columns start at width 0.
      Widths.resize(std::max(Widths.size(), Row.size()));
      Widths[Col] = std::max(Widths[Col], Row[Col].size());
    }
  std::lock_guard<std::mutex> Lock(FLock);
  for (const auto &Row : ARows) {
    for (size_t Col = 0; Col < Row.size(); ++Col) {
      FErr << Row[Col];
      // A row's last cell gets no padding. Elsewhere a 3-byte cell in a column 5 wide is followed
      // by 4 spaces.
      if (Col + 1 < Row.size())
        FErr << std::string(Widths[Col] - Row[Col].size() + 2, ' ');
    }
    FErr << '\n';
  }
}

} // namespace rw
