// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uScanExclusions.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

using namespace rw;

TEST(ScanExclusions, GlobsMatchNamesPathsAndFolders) {
  struct TCase {
    const char *Glob;
    const char *Path;
    bool Excluded;
  } const Cases[] = {
      {"old", "old/engine", true},       // a folder on the way
      {"old", "a/b/old/engine", true},   // at any depth
      {"old", "older/engine", false},    // a whole name only
      {"old", "a/old", true},            // the file itself
      {"old/", "a/old", false},          // folders only
      {"old/", "a/old/engine", true},    //
      {"*.sh", "tools/run.sh", true},    //
      {"*.sh", "tools/run.sh/x", true},  // a folder so named
      {"tools/*", "tools/run", true},    // a path from the root
      {"tools/*", "a/tools/run", false}, //
      {"/tools", "tools/x/y", true},     // anchored
      {"/tools", "a/tools/y", false},    //
      {"a/*/c", "a/b/c/engine", true},   // a folder below the root
      {"a/*/c", "a/b/x/c", false},       // "*" stays within one folder
      {"eng?ne", "x/engine", true},      //
      {"[st]*", "x/stockfish", true},    //
      {"[st]*", "x/fairymax", false},    //
      {"x", "x.exe", false},             //
  };
  for (const TCase &Case : Cases) {
    // A fresh set for each row, so no earlier glob can cause the match.
    TScanExclusions Exclusions;
    Exclusions.Add(Case.Glob);
    EXPECT_EQ(Exclusions.Excludes(Case.Path), Case.Excluded) << Case.Glob << " " << Case.Path;
  }
  TScanExclusions None;
  EXPECT_TRUE(None.Empty());
  EXPECT_FALSE(None.Excludes("any/engine"));
}

TEST(ScanExclusions, TheIgnoreFileAddsItsGlobs) {
  test::TTempDir Root;
  // The carriage return and the outer blanks must be stripped: "build*\r" would miss "build-1",
  // and "  *.sh  " would miss "run.sh".
  Root.Write(".rookwellignore", "# old builds\n\n   \nbuild*\r\n  *.sh  \n#*.exe\n");
  TScanExclusions Exclusions;
  Exclusions.Add("tmp");
  // The file's globs join those added before, so "tmp" still excludes.
  Exclusions.AddIgnoreFile(Root.Path() + "/");
  // The last two rows show that a "#" line is dropped whole, neither read as "*.exe" nor matched
  // literally. The first row spells out std::pair because the list's type is deduced from it.
  for (auto [Path, Excluded] : {std::pair{"build-1/engine", true},
                                {"tools/run.sh", true},
                                {"tmp/engine", true},
                                {"engine.exe", false},
                                {"# old builds", false}})
    EXPECT_EQ(Exclusions.Excludes(Path), Excluded) << Path;
  TScanExclusions Without;
  // A folder that does not exist adds no globs and raises no error.
  Without.AddIgnoreFile(Root.Path() + "/nothing/");
  EXPECT_TRUE(Without.Empty());
}
