// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uNaturalCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rw {
namespace {

int Sign(int AValue) {
  return (AValue > 0) - (AValue < 0);
}

TEST(NaturalCompare, OrdersPairs) {
  struct {
    std::string A;
    std::string B;
    int Order;
  } const Cases[] = {
      {"engine9.exe", "engine10.exe", -1},
      {"9", "10", -1},
      {"100", "10", 1},
      {"Stockfish", "stockfish", 0},
      {"ABC", "abd", -1},
      {"a2b10", "a2b9", 1},
      {"a01", "a1", 0},
      {"a001b", "a1c", -1},
      {"x0", "x", 1},
      {"", "", 0},
      {"", "a", -1},
      {"file", "file1", -1},
      {"1", "a", -1},
      {"_a", "b", -1},
      // Digit runs longer than any integer type still compare by value.
      {"v123456789012345678901234567890", "v123456789012345678901234567891", -1},
      {"v0000000000000000000000000000002", "v10", -1},
      // Letters beyond ASCII ignore case as well.
      {"\xC3\x84RGER", "\xC3\xA4rger", 0},                                         // ÄRGER, ärger
      {"\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x8C", "\xD0\xBA\xD0\xBE\xD0\xBD\xD1\x8C", 0}, // Конь, конь
      {"\xC5\x81", "\xC5\x82", 0},                                                 // Ł, ł
      {"z", "\xC3\xA9", -1},                                                       // z before é
      // A shared start that ends inside a digit run, or inside a character.
      {"/e/a1x", "/e/a12", -1},
      {"/e/a19", "/e/a123", -1},
      {"/e/x01", "/e/x001", 0},
      {"/e/x10", "/e/x1", 1},
      {"/e/\xC3\xA9", "/e/\xC3\xAA", -1}, // é before ê
      {"/e/\xC3\x89", "/e/\xC3\xA9", 0},  // É, é
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Sign(NaturalCompare(Case.A, Case.B)), Case.Order) << Case.A << " vs " << Case.B;
    EXPECT_EQ(Sign(NaturalCompare(Case.B, Case.A)), -Case.Order) << Case.B << " vs " << Case.A;
  }
}

TEST(NaturalCompare, SortsAFolderListing) {
  std::vector<std::string> Names = {"engine10.exe", "Engine2.exe", "engine1.exe", "engine100.exe",
                                    "alpha.exe",    "engine9.exe", "Zeta.exe"};
  std::sort(Names.begin(), Names.end(),
            [](const std::string &A, const std::string &B) { return NaturalCompare(A, B) < 0; });
  EXPECT_EQ(Names,
            (std::vector<std::string>{"alpha.exe", "engine1.exe", "Engine2.exe", "engine9.exe",
                                      "engine10.exe", "engine100.exe", "Zeta.exe"}));
}

// Broken UTF-8 must neither crash nor read past the end, and must still give
// a consistent order.
TEST(NaturalCompare, ToleratesMalformedUtf8) {
  const std::string Truncated = "a\xC3";
  const std::string Stray = "a\x80z";
  EXPECT_EQ(NaturalCompare(Truncated, Truncated), 0);
  EXPECT_GT(NaturalCompare(Truncated, "a\xC3\xA9"), 0);
  EXPECT_EQ(Sign(NaturalCompare(Stray, Truncated)), -Sign(NaturalCompare(Truncated, Stray)));
  EXPECT_GT(NaturalCompare(Stray, "az"), 0);
}

} // namespace
} // namespace rw
