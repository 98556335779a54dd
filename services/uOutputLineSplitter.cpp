// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uOutputLineSplitter.h"

#include "platform/uCodec.h"

#include <exception>

namespace rw {

void TOutputLineSplitter::Add(const std::string &AText,
                              const std::function<void(const std::string &)> &AOnLine) {
  // The state is settled before anyone hears of a line, so a consumer that
  // raises cannot make a line arrive twice.
  const std::vector<std::string> Lines = Split(AText);
  // Every line is delivered even when the consumer fails on one; the first
  // failure is passed on afterwards.
  std::exception_ptr FirstError;
  for (const std::string &Line : Lines) {
    try {
      AOnLine(Line);
    } catch (...) {
      if (!FirstError)
        FirstError = std::current_exception();
    }
  }
  if (FirstError)
    std::rethrow_exception(FirstError);
}

std::vector<std::string> TOutputLineSplitter::Split(std::string_view AText) {
  std::vector<std::string> Lines;
  if (AText.empty())
    return Lines;
  size_t Start = FSkipLeadingLF && AText.front() == '\n' ? 1 : 0;
  FSkipLeadingLF = false;
  while (Start < AText.size()) {
    const size_t End = AText.find_first_of("\r\n", Start);
    if (End == std::string_view::npos) {
      Keep(AText.substr(Start), Lines);
      break;
    }
    Keep(AText.substr(Start, End - Start), Lines);
    EndLine(Lines);
    Start = End + 1;
    if (Start < AText.size() && AText[Start] == '\n')
      ++Start;
    else if (Start == AText.size())
      FSkipLeadingLF = true;
  }
  return Lines;
}

void TOutputLineSplitter::Keep(std::string_view APart, std::vector<std::string> &ALines) {
  if (FDropping)
    return;
  const size_t Room = MaxLineLength - FIncompleteLine.size();
  if (APart.size() <= Room) {
    FIncompleteLine.append(APart);
    return;
  }
  // The pieces come from the decoder in whole characters, so the kept text
  // ends at a character's end and only the new part needs a careful cut.
  FIncompleteLine.append(APart.substr(0, Utf8PrefixLength(APart, Room)));
  EndLine(ALines);
  FDropping = true;
  ++FCutLines;
}

void TOutputLineSplitter::EndLine(std::vector<std::string> &ALines) {
  if (FDropping) {
    FDropping = false;
    return;
  }
  ALines.push_back(std::move(FIncompleteLine));
  FIncompleteLine.clear();
}

} // namespace rw
