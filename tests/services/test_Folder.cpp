// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExceptions.h"
#include "services/uFolder.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rw;
using rw::test::TTempDir;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Checks TFolder by building small trees in a temporary folder, reading them and comparing the
// names found. Each test sets the path, filters and sort order first and then calls Read, which
// fills the list or hands the names to a callback. Names reduces the list to its names in list
// order; they are relative to the path and carry the subfolder as a prefix. Where neither sorting
// nor the tree fixes the order, the tests compare without regard to it.
std::vector<std::string> Names(const TFolder &AFolder) {
  std::vector<std::string> Result;
  for (const TFileItem &Item : AFolder.Files())
    Result.push_back(Item.Name);
  return Result;
}

} // namespace

TEST(Folder, ExtensionFilterIgnoresCaseAndNeedsTheLastExtension) {
  TTempDir Dir;
  // Only the part after the last dot counts, so "engine.exe.bak" is refused, as is "engine", which
  // has no extension.
  for (const char *Name : {"Engine.EXE", "engine.exe", "engine", "engine.exe.bak", "x.Exe"})
    Dir.Write(Name, "");
  TFolder Folder;
  Folder.SetPath(Dir.Path());
  Folder.SetExtensions({"exe"});
  Folder.Read();
  EXPECT_THAT(Names(Folder), UnorderedElementsAre("Engine.EXE", "engine.exe", "x.Exe"));
}

TEST(Folder, EachFolderListsItsEntriesBeforeItsSubFolders) {
  TTempDir Dir;
  Dir.Write("a/b/x.exe", "");
  Dir.Write("a/y.exe", "");
  Dir.Write("top.exe", "");
  Dir.MakeDir("empty");
  TFolder Folder;
  Folder.SetPath(Dir.Path());
  // Sorting works within one folder at a time. Sorted as a whole, the list would have "a/b/x.exe"
  // before "top.exe"; instead the top level comes first, then the contents of "a/", then those of
  // "a/b/".
  Folder.SetSortBy(TSortBy::fsFileName);
  Folder.Read();
  // Directories are entries of their own, with the prefix and a trailing separator.
  EXPECT_THAT(Names(Folder),
              ElementsAre("a/", "empty/", "top.exe", "a/b/", "a/y.exe", "a/b/x.exe"));

  TFolder FilesOnly;
  FilesOnly.SetPath(Dir.Path());
  // Leaves folders out of the list but still descends into them; only SetSubDirs(false) stops the
  // descent.
  FilesOnly.SetAcceptDirs(false);
  FilesOnly.SetSortBy(TSortBy::fsFileName);
  FilesOnly.Read();
  EXPECT_THAT(Names(FilesOnly), ElementsAre("top.exe", "a/y.exe", "a/b/x.exe"));
  EXPECT_EQ(FilesOnly.FirstFileName(), Dir.Path() + "top.exe");

  TFolder Flat;
  Flat.SetPath(Dir.Path());
  Flat.SetSubDirs(false);
  Flat.SetAcceptDirs(false);
  Flat.Read();
  EXPECT_THAT(Names(Flat), ElementsAre("top.exe"));
}

TEST(Folder, HiddenAndSystemEntriesNeedTheirAttributeInTheMask) {
  TTempDir Dir;
  Dir.Write(".hidden.exe", "");
  Dir.Write(".secret/inner.exe", "");
  Dir.Write("visible.exe", "");
  // A named pipe stands in for a system file, since it is neither a regular file nor a folder.
  ASSERT_EQ(mkfifo((Dir / "pipe.exe").c_str(), 0644), 0);
  TFolder Folder;
  Folder.SetPath(Dir.Path());
  Folder.Read();
  // ".secret" is hidden and so is not entered either, which is why inner.exe is missing although
  // its own name is not hidden.
  EXPECT_THAT(Names(Folder), ElementsAre("visible.exe"));

  TFolder All;
  All.SetPath(Dir.Path());
  All.SetAcceptDirs(false);
  All.SetAttributeMask(49 | faHidden | faSysFile);
  All.Read();
  EXPECT_THAT(Names(All),
              UnorderedElementsAre(".hidden.exe", "visible.exe", "pipe.exe", ".secret/inner.exe"));
}

TEST(Folder, ItemsCarrySizeTimeAndAttributes) {
  TTempDir Dir;
  // Mode 0444 takes away the write permission, which is what should appear as faReadOnly.
  Dir.WriteSized("data.bin", 5000, 0444);
  TFolder Folder;
  Folder.SetPath(Dir.Path());
  Folder.Read();
  ASSERT_EQ(Folder.Count(), 1);
  const TFileItem &Item = Folder.Files()[0];
  EXPECT_EQ(Item.Size, 5000u);
  // Compared for equality, so a further attribute bit would fail as well.
  EXPECT_EQ(Item.Attr, faArchive | faReadOnly);
  struct stat St;
  ASSERT_EQ(stat((Dir / "data.bin").c_str(), &St), 0);
  EXPECT_DOUBLE_EQ(Item.DateTime, DateTimeFromUnixLocal(St.st_mtime));
}

TEST(Folder, ReadTwiceAppendsTheEntriesAgain) {
  TTempDir Dir;
  Dir.Write("a.exe", "");
  TFolder Folder;
  Folder.SetPath(Dir.Path());
  Folder.Read();
  // Read does not clear the list, so a caller that reads the same object again gets each entry
  // twice.
  Folder.Read();
  EXPECT_THAT(Names(Folder), ElementsAre("a.exe", "a.exe"));
}

TEST(Folder, MissingFolderRaisesNotFoundAndLeavesTheListAlone) {
  TTempDir Dir;
  Dir.Write("plain-file", "");
  // A path that names a plain file raises the same error as a missing folder. The message repeats
  // the path as it was set, so "plain-file" gets no separator added.
  for (const std::string &Path : {Dir / "missing/", Dir / "plain-file"}) {
    TFolder Folder;
    Folder.SetPath(Path);
    try {
      Folder.Read();
      FAIL() << "no error for " << Path;
    } catch (const EDirectoryNotFoundException &E) {
      EXPECT_EQ(E.Message(), "Path \"" + Path + "\" not found.");
    }
    EXPECT_EQ(Folder.Count(), 0);
  }
}

TEST(Folder, SortsNaturallyBySizeAndByTimeInBothOrders) {
  TTempDir Dir;
  // Numbers inside names compare by value: 9 comes before 10, where plain text order would put
  // "engine10" first. The sizes run in a different order from the names, so a sort by the wrong
  // key can't pass.
  Dir.WriteSized("engine10.exe", 30);
  Dir.WriteSized("engine9.exe", 10);
  Dir.WriteSized("Engine2.exe", 20);
  struct TCase {
    TSortBy By;
    TSortOrder Order;
    std::vector<std::string> Expected;
  } Cases[] = {
      {TSortBy::fsFileName,
       TSortOrder::soAscending,
       {"Engine2.exe", "engine9.exe", "engine10.exe"}},
      {TSortBy::fsFileName,
       TSortOrder::soDescending,
       {"engine10.exe", "engine9.exe", "Engine2.exe"}},
      {TSortBy::fsFileSize,
       TSortOrder::soAscending,
       {"engine9.exe", "Engine2.exe", "engine10.exe"}},
  };
  for (const TCase &Case : Cases) {
    TFolder Folder;
    Folder.SetPath(Dir.Path());
    Folder.SetSortBy(Case.By);
    Folder.SetSortOrder(Case.Order);
    Folder.Read();
    EXPECT_EQ(Names(Folder), Case.Expected);
  }
  // Time order: give the files distinct modification times.
  struct timespec Times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
  // Gives the files the times 1000000, 1000060 and 1000120 in this order, which matches neither
  // the name order nor the size order. UTIME_OMIT leaves the access time as it is.
  for (const char *Name : {"engine9.exe", "engine10.exe", "Engine2.exe"}) {
    utimensat(AT_FDCWD, (Dir / Name).c_str(), Times, 0);
    Times[1].tv_sec += 60;
  }
  TFolder ByTime;
  ByTime.SetPath(Dir.Path());
  ByTime.SetSortBy(TSortBy::fsDateTime);
  ByTime.Read();
  EXPECT_THAT(Names(ByTime), ElementsAre("engine9.exe", "engine10.exe", "Engine2.exe"));
}

TEST(Folder, SymbolicLinkCycleIsEnteredOnce) {
  TTempDir Dir;
  Dir.Write("a/x.exe", "");
  // Link targets are relative to the folder of the link: "up" leads back to the top and "self" to
  // "a". Following either would list x.exe again under a longer name, such as "a/up/a/x.exe". The
  // dangling link has no target and is not listed, in spite of its extension.
  ASSERT_EQ(symlink("..", (Dir / "a/up").c_str()), 0);
  ASSERT_EQ(symlink(".", (Dir / "a/self").c_str()), 0);
  ASSERT_EQ(symlink("missing", (Dir / "a/dangling.exe").c_str()), 0);
  TFolder Folder;
  Folder.SetPath(Dir.Path());
  Folder.SetAcceptDirs(false);
  Folder.Read();
  EXPECT_THAT(Names(Folder), ElementsAre("a/x.exe"));
}

TEST(Folder, CallbacksReceiveTheNamesInsteadOfTheList) {
  TTempDir Dir;
  Dir.Write("a/x.exe", "");
  std::vector<std::string> Received;
  TFolder Folder;
  Folder.SetPath(Dir.Path());
  // With a callback set, the names go to it alone and Count stays 0. Folders are reported too,
  // each ahead of its contents.
  Folder.SetOnAddFile([&](const std::string &AName) { Received.push_back(AName); });
  Folder.Read();
  EXPECT_EQ(Folder.Count(), 0);
  EXPECT_THAT(Received, ElementsAre("a/", "a/x.exe"));
}

TEST(Folder, NameMasks) {
  // Case counts, and "?" is an ordinary character. "*.*" also accepts a name without a dot. A
  // leading star is wild in "*.exe" and "*fish*.exe", but in "*ngine.exe" it stands for itself, so
  // that mask accepts only the literal name.
  struct TCase {
    const char *Name;
    const char *Mask;
    bool Matches;
  } Cases[] = {
      {"engine.exe", "*.*", true},        {"engine", "*.*", true},
      {"engine.exe", "*.exe", true},      {"engine.EXE", "*.exe", false},
      {"engine", "*.exe", false},         {"stockfish.exe", "stock*.exe", true},
      {"fish.exe", "stock*.exe", false},  {"mystockfish.exe", "*fish*.exe", true},
      {"a.b.exe", "a.b.*", true},         {"engine.exe", "*ngine.exe", false},
      {"*ngine.exe", "*ngine.exe", true}, {"e?.exe", "e?.*", true},
      {"ex.exe", "e?.*", false},          {"engine.exe", ".exe", false},
      {"engine", "engine", true},         {"engine", "eng*", true},
  };
  for (const TCase &Case : Cases)
    EXPECT_EQ(TFolder::MatchesMask(Case.Name, Case.Mask), Case.Matches)
        << Case.Name << " against " << Case.Mask;
}

TEST(Folder, FileMaskAndDirMaskFilterSeparately) {
  TTempDir Dir;
  Dir.Write("keep/a.exe", "");
  Dir.Write("keep/b.txt", "");
  Dir.Write("skip/c.exe", "");
  TFolder Folder;
  Folder.SetPath(Dir.Path());
  Folder.SetAcceptDirs(false);
  // The file mask is not applied to folders: "keep" does not match "*.exe" and is entered all the
  // same. The folder mask shuts out "skip", and c.exe with it, although that file would pass the
  // file mask.
  Folder.SetFileMask("*.exe");
  Folder.SetDirMask("ke*");
  Folder.Read();
  EXPECT_THAT(Names(Folder), ElementsAre("keep/a.exe"));
}
