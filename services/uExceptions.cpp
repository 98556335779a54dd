#include "services/uExceptions.h"

#include <cstring>
#include <string_view>

namespace rw {

EParseError::EParseError(const std::string &ALeadingText,
                         const std::vector<std::string> &AExpected,
                         const std::string &AFound)
    : Exception(FormatMessage(ALeadingText, AExpected, AFound)) {}

std::string EParseError::FormatMessage(const std::string &ALeadingText,
                                       const std::vector<std::string> &AExpected,
                                       const std::string &AFound) {
  std::string Result = ALeadingText + " ";
  if (AExpected.empty())
    Result += "nothing";
  for (size_t I = 0; I < AExpected.size(); ++I) {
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

namespace {

// Blanks, tabs, line breaks, NUL and no-break spaces at either end.
std::string TrimmedSystemText(std::string_view AText) {
  static constexpr std::string_view NoBreakSpace = "\u00A0";
  auto IsBlank = [](char AChar) {
    return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n' || AChar == '\0';
  };
  for (;;) {
    if (!AText.empty() && IsBlank(AText.front()))
      AText.remove_prefix(1);
    else if (AText.starts_with(NoBreakSpace))
      AText.remove_prefix(NoBreakSpace.size());
    else
      break;
  }
  for (;;) {
    if (!AText.empty() && IsBlank(AText.back()))
      AText.remove_suffix(1);
    else if (AText.ends_with(NoBreakSpace))
      AText.remove_suffix(NoBreakSpace.size());
    else
      break;
  }
  return std::string(AText);
}

} // namespace

std::string IOErrorText(int AErrorNumber) {
  char Buffer[256] = {0};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char *Text = strerror_r(AErrorNumber, Buffer, sizeof(Buffer));
  return "I/O:  " + std::to_string(AErrorNumber) + " \u2013 " + TrimmedSystemText(Text);
}

} // namespace rw
