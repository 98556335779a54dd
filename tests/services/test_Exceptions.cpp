// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rw {
namespace {

// Every row is checked twice, through the static FormatMessage and through a constructed
// EParseError, so the two must agree. A space is always put after the leading text, which is why
// the first row, whose text already ends in one, shows two. Tokens are joined by commas with "or"
// before the last, and an empty list reads "nothing".
TEST(EParseError, MessageListsExpectedTokens) {
  struct {
    std::string Leading;
    std::vector<std::string> Expected;
    std::string Found;
    std::string Message;
  } const Cases[] = {
      {"Argument 'h' is switch, ",
       {"{no value}", "false", "true", "0", "1"},
       "maybe",
       "Argument 'h' is switch,  '{no value}', 'false', 'true', '0' or '1' expected but token "
       "'maybe' found."},
      {"Parse:",
       {"default", "var"},
       "variant",
       "Parse: 'default' or 'var' expected but token 'variant' found."},
      {"Parse:", {"spin"}, "slider", "Parse: 'spin' expected but token 'slider' found."},
      {"Parse:", {}, "x", "Parse: nothing expected but token 'x' found."},
      {"Parse:", {"a", "b"}, "", "Parse: 'a' or 'b' expected but token '' found."},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(EParseError::FormatMessage(Case.Leading, Case.Expected, Case.Found), Case.Message);
    const EParseError Error(Case.Leading, Case.Expected, Case.Found);
    EXPECT_EQ(Error.Message(), Case.Message);
    EXPECT_STREQ(Error.ClassName(), "EParseError");
  }
}

TEST(EParseError, IsCaughtAsTheCommonBase) {
  try {
    // Catching by const reference to Exception keeps the EParseError object whole, so Message()
    // still returns the complete text.
    throw EParseError("Parse:", {"button", "check"}, "Spin");
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "Parse: 'button' or 'check' expected but token 'Spin' found.");
  }
}

} // namespace
} // namespace rw
