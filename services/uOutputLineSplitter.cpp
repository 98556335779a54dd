#include "services/uOutputLineSplitter.h"

#include <exception>
#include <vector>

namespace rw {

void TOutputLineSplitter::Add(const std::string &AText,
                              const std::function<void(const std::string &)> &AOnLine) {
  if (AText.empty())
    return;
  const size_t Skip = FSkipLeadingLF && AText.front() == '\n' ? 1 : 0;
  FSkipLeadingLF = false;
  // The kept tail holds no line end, so the search starts at the new text:
  // an endless line costs its length once, not once per chunk.
  size_t Scan = FIncompleteLine.size();
  FIncompleteLine.append(AText, Skip);
  // The state is settled before anyone hears of a line, so a consumer that
  // raises cannot make a line arrive twice.
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (;;) {
    const size_t End = FIncompleteLine.find_first_of("\r\n", Scan);
    if (End == std::string::npos)
      break;
    Lines.push_back(FIncompleteLine.substr(Start, End - Start));
    Start = End + 1;
    if (Start < FIncompleteLine.size() && FIncompleteLine[Start] == '\n')
      ++Start;
    else if (Start == FIncompleteLine.size())
      FSkipLeadingLF = true;
    Scan = Start;
  }
  FIncompleteLine.erase(0, Start);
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

} // namespace rw
