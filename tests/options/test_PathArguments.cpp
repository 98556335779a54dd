// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArgumentKinds.h"
#include "services/uExceptions.h"

#include "platform/uPath.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace rw {
namespace {

// Checks how a path text becomes a full path and how directory and file arguments store one. Names
// between percent signs are replaced from the environment, and a relative result is joined to a
// base folder and normalised. The arguments get their folders first, then take the text, store the
// path and only then throw if the target has to exist and does not. Temporary folders give those
// checks real entries to find.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char *AName, const char *AValue) : FName(AName) {
    setenv(AName, AValue, 1);
  }
  ~ScopedEnvironment() { unsetenv(FName); }

private:
  // Only the pointer is kept for the destructor, so the name must outlive the object, as the
  // literals used here do.
  const char *FName;
};

TEST(ResolvePath, MakesFullNormalisedPaths) {
  // The lookup ignores case, so the lower-case spelling below finds this variable too. Replacement
  // also works inside a word: "a%RW_TEST_ENGINES%b" becomes "a/srv/chessb", which has no leading
  // slash and so goes below the base folder.
  ScopedEnvironment Home("RW_TEST_ENGINES", "/srv/chess");
  struct {
    std::string Text;
    std::string Path;
  } const Cases[] = {
      {"", "/base/dir"},
      {"x", "/base/dir/x"},
      {"x/", "/base/dir/x"},
      {"../x", "/base/x"},
      {"./a/./b/../c", "/base/dir/a/c"},
      {"../../../..", "/"},
      {"/abs/../y", "/y"},
      {"//double//slash/", "/double/slash"},
      {"/..", "/"},
      {"%RW_TEST_ENGINES%/sf", "/srv/chess/sf"},
      {"%rw_test_engines%/sf", "/srv/chess/sf"},
      {"a%RW_TEST_ENGINES%b", "/base/dir/a/srv/chessb"},
      {"%RW_TEST_UNSET%/sf", "/base/dir/%RW_TEST_UNSET%/sf"},
      {"100%", "/base/dir/100%"},
      {"%%/x", "/base/dir/%%/x"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(ResolvePath(Case.Text, "/base/dir"), Case.Path) << Case.Text;
}

TEST(ExpandEnvironmentNames, ReplacesOnlyKnownNames) {
  ScopedEnvironment A("RW_TEST_A", "1");
  EXPECT_EQ(ExpandEnvironmentNames("%RW_TEST_A%%RW_TEST_A%"), "11");
  // The unknown name is kept together with its closing percent sign, which therefore cannot open
  // RW_TEST_A.
  EXPECT_EQ(ExpandEnvironmentNames("%nope%RW_TEST_A%"), "%nope%RW_TEST_A%");
  // A value is not scanned again for names.
  ScopedEnvironment B("RW_TEST_B", "%RW_TEST_A%");
  EXPECT_EQ(ExpandEnvironmentNames("%RW_TEST_B%"), "%RW_TEST_A%");
}

TEST(DirectoryArgument, StoresFullPathWithTrailingSeparator) {
  test::TTempDir Temp;
  Temp.MakeDir("engines");
  TDirectoryArgument Dir("dir");
  Dir.SetBaseFolder(Temp.Path());
  Dir.SetValueFromString("engines");
  EXPECT_EQ(Dir.Value(), Temp / "engines/");
  Dir.SetValueFromString("");
  // An empty text means the base folder itself.
  EXPECT_EQ(Dir.Value(), Temp.Path());
  Dir.SetValueFromString("/");
  // The root already ends in a separator and gets no second one.
  EXPECT_EQ(Dir.Value(), "/");
}

TEST(DirectoryArgument, MissingFolderFailsAfterStoring) {
  test::TTempDir Temp;
  TDirectoryArgument Dir("dir");
  Dir.SetBaseFolder(Temp.Path());
  try {
    Dir.SetValueFromString("missing");
    // Reached only when nothing was thrown. A try block is used because the message is checked as
    // well as the type.
    FAIL() << "no error";
  } catch (const EDirectoryNotFoundException &E) {
    EXPECT_EQ(E.Message(), "Directory " + Temp.Path() + "missing/ not found.");
  }
  EXPECT_EQ(Dir.Value(), Temp / "missing/");
  Temp.Write("file", "x");
  // The name exists now, but as a plain file, which does not count as a directory.
  EXPECT_THROW(Dir.SetValueFromString("file"), EDirectoryNotFoundException);
  Dir.SetMustExists(false);
  EXPECT_NO_THROW(Dir.SetValueFromString("missing"));
}

TEST(FileNameArgument, LooksForTheFileBesideTheProgram) {
  test::TTempDir Work;
  test::TTempDir Program;
  // Each folder holds a file the other lacks, which shows where the check looks.
  Program.Write("rookwell.ini", "x");
  Work.Write("only-here.ini", "x");
  TFileNameArgument File("ini");
  File.SetBaseFolder(Work.Path());
  File.SetProgramFolder(Program.Path());

  File.SetValueFromString("rookwell.ini");
  // The stored path lies in the base folder, though the file that satisfied the check lies in the
  // program folder.
  EXPECT_EQ(File.Value(), Work / "rookwell.ini");

  try {
    File.SetValueFromString("only-here.ini");
    FAIL() << "no error";
  } catch (const EIOException &E) {
    // The message quotes the text as it was given, not the resolved path.
    EXPECT_EQ(E.Message(), "File \"only-here.ini\" not found.");
  }
  EXPECT_EQ(File.Value(), Work / "only-here.ini");

  EXPECT_THROW(File.SetValueFromString("."), EIOException) << "a folder is no file";
  File.SetMustExists(false);
  File.SetValueFromString("../none");
  EXPECT_EQ(File.Value(), ResolvePath("../none", Work.Path()));
}

TEST(PathFolders, AreAbsolute) {
  EXPECT_EQ(StartFolder().front(), '/');
  EXPECT_EQ(ExecutableFolder().front(), '/');
  // This holds only while the test program is built into the tests folder below RW_BINARY_DIR.
  EXPECT_EQ(ExecutableFolder(), std::string(RW_BINARY_DIR) + "/tests");
}

} // namespace
} // namespace rw
