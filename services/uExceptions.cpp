// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExceptions.h"

#include "services/uText.h"

#include <cstring>
#include <string_view>

namespace rw {

// Builds the texts that errors are reported with: the sentence for malformed input, the list of
// messages along a chain of nested errors, and the system's wording of an error number. The parse
// error composes its sentence while its base class is being constructed, so the message is fixed
// from then on.
EParseError::EParseError(const std::string &ALeadingText, const std::vector<std::string> &AExpected,
                         const std::string &AFound)
    : Exception(FormatMessage(ALeadingText, AExpected, AFound)) {}

std::string EParseError::FormatMessage(const std::string &ALeadingText,
                                       const std::vector<std::string> &AExpected,
                                       const std::string &AFound) {
  std::string Result = ALeadingText + " ";
  if (AExpected.empty())
    Result += "nothing";
  for (size_t I = 0; I < AExpected.size(); ++I) {
    // Only the last item is joined by "or": two items give 'a' or 'b', three give 'a', 'b' or 'c'.
    if (I > 0)
      Result += (I + 1 == AExpected.size()) ? " or " : ", ";
    Result += "'" + AExpected[I] + "'";
  }
  return Result + " expected but token '" + AFound + "' found.";
}

std::vector<std::string> ExceptionMessages(const std::exception_ptr &AError) {
  std::vector<std::string> Result;
  std::exception_ptr Current = AError;
  while (Current) {
    try {
      std::rethrow_exception(Current);
    } catch (const Exception &E) {
      Result.push_back(E.Message());
      // Only our own class carries an inner error, so the walk goes on from here alone; a null
      // inner error ends it.
      Current = E.Inner();
    } catch (const std::exception &E) {
      Result.push_back(E.what());
      Current = nullptr;
    } catch (...) {
      Result.push_back("Unknown exception");
      Current = nullptr;
    }
  }
  return Result;
}

std::string SystemErrorText(int AErrorNumber) {
  char Buffer[256] = {0};
  // GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(AErrorNumber, Buffer, sizeof(Buffer));
}

std::string IOErrorText(int AErrorNumber) {
  return "I/O:  " + std::to_string(AErrorNumber) + " \u2013 " +
         TrimBlanks(SystemErrorText(AErrorNumber));
}

} // namespace rw
