// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uRookwell.h"
#include "services/uExceptions.h"
#include "support/uSerialScan.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace rw;
using rw::test::ElfMagic;
using rw::test::TTempDir;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Cuts the root off by length alone, so ARoot must be the prefix of each name and end in the
// separator, as Dir.Path() does: "/x/a/engine.exe" with root "/x/" gives "a/engine.exe". The
// catalogue's order is kept, which the rescan test relies on.
std::vector<std::string> FileNames(const TRookwell &ACatalogue, const std::string &ARoot) {
  std::vector<std::string> Result;
  for (const auto &Engine : ACatalogue.Engines())
    Result.push_back(Engine->FileName().substr(ARoot.size()));
  return Result;
}

} // namespace

// Checks the exclusions twice, through a scan and by asking the name test directly.
// "d/mysetup.exe" is dropped because it ends in "setup.exe", while "e/Setup.exe" stays because of
// its capital letter.
TEST(Rookwell, ExclusionTableIsACaseSensitiveSuffixTest) {
  TTempDir Dir;
  for (const char *Name :
       {"a/engine.exe", "b/WB2UCI.EXE", "c/polyglot.exe", "d/mysetup.exe", "e/Setup.exe",
        "f/N3D.exe", "g/n3d.exe", "h/uci2wb.exe", "i/install.exe", "j/wb2uci.exe"})
    Dir.Write(Name, "");
  // On Linux the adapters come without ".exe".
  Dir.Write("k/polyglot", ElfMagic, 0755);
  // It is executable and starts with "#!", so only the end of its name can keep it out of the
  // list.
  Dir.Write("l/engine-setup", "#!/bin/sh\n", 0755);
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(Dir.Path());
  test::ScanDirectory(Catalogue);
  EXPECT_THAT(FileNames(Catalogue, Dir.Path()),
              UnorderedElementsAre("a/engine.exe", "b/WB2UCI.EXE", "e/Setup.exe", "g/n3d.exe"));

  // These paths are judged as text and need no file on disk. "/e/xpolyglot" fails by its ending,
  // "setup.exe.bak" passes because the excluded text is not at its end, and an empty path is
  // accepted.
  struct TCase {
    const char *Path;
    bool Accepted;
  } Cases[] = {{"/e/polyglot.exe", false}, {"/e/xpolyglot", false},
               {"/e/Polyglot", true},      {"N3D", false},
               {"setup.exe.bak", true},    {"", true}};
  for (const TCase &Case : Cases)
    EXPECT_EQ(IsAcceptedFileName(Case.Path), Case.Accepted) << Case.Path;
}

// Without an .exe ending, a file needs both the execute bit and a known start; each rejected file
// here lacks one of the two. The ending counts in capitals too.
TEST(Rookwell, LinuxExecutablesAreRecognisedByTheirStart) {
  TTempDir Dir;
  Dir.Write("elf/engine", ElfMagic, 0755);
  Dir.Write("script/engine", "#!/usr/bin/env python3\n", 0700);
  Dir.Write("EXE/engine.EXE", "MZ");             // no execute bit needed
  Dir.Write("data/book.bin", ElfMagic, 0644);    // not executable
  Dir.Write("data/run-me", "just text\n", 0755); // executable but no magic
  Dir.Write("data/tiny", "#", 0755);             // too short for "#!"
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(Dir.Path());
  test::ScanDirectory(Catalogue);
  EXPECT_THAT(FileNames(Catalogue, Dir.Path()),
              UnorderedElementsAre("elf/engine", "script/engine", "EXE/engine.EXE"));
}

TEST(Rookwell, SecondScanAddsOnlyNewFilesAtTheEnd) {
  TTempDir Dir;
  Dir.Write("a/one.exe", "");
  Dir.Write("b/two.exe", "");
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(Dir.Path());
  test::ScanDirectory(Catalogue);
  ASSERT_EQ(Catalogue.Engines().size(), 2u);
  // The order comes from the first scan instead of being spelled out, so the test does not depend
  // on how one scan orders its files.
  std::vector<std::string> First = FileNames(Catalogue, Dir.Path());
  test::ScanDirectory(Catalogue);
  EXPECT_EQ(FileNames(Catalogue, Dir.Path()), First);

  // "0" sorts before "a" and "b", so a rescan that sorted the whole list again would move this
  // file to the front and fail the comparison.
  Dir.Write("0/new.exe", "");
  test::ScanDirectory(Catalogue);
  std::vector<std::string> Expected = First;
  Expected.push_back("0/new.exe");
  EXPECT_EQ(FileNames(Catalogue, Dir.Path()), Expected);
  EXPECT_TRUE(Catalogue.FindEngine(Dir / "0/new.exe"));
  EXPECT_FALSE(Catalogue.FindEngine(Dir / "0/NEW.exe"));
}

TEST(Rookwell, RecordsCarryTheListedFileFacts) {
  TTempDir Dir;
  Dir.WriteSized("Alpha/alpha.exe", 1234);
  TRookwell Catalogue;
  // Without the trailing separator, as an edited settings file may hold it.
  std::string Root = Dir.Path().substr(0, Dir.Path().size() - 1);
  // The expected file name below has exactly one "/" after this root, so the scan has to supply
  // the missing separator, while RootDirectory() still returns the text as it was set.
  Catalogue.SetRootDirectory(Root);
  test::ScanDirectory(Catalogue);
  ASSERT_EQ(Catalogue.Engines().size(), 1u);
  const TEngine &Engine = *Catalogue.Engines()[0];
  EXPECT_EQ(Engine.FileName(), Root + "/Alpha/alpha.exe");
  EXPECT_EQ(Engine.Name(), "alpha");
  EXPECT_EQ(Engine.FileSize(), 1234u);
  EXPECT_GT(Engine.FileDateTime(), 40000.0);
  EXPECT_EQ(Catalogue.RootDirectory(), Root);
}

TEST(Rookwell, ScanErrorsLeaveTheListAsItWas) {
  TTempDir Dir;
  Dir.Write("a.exe", "");
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(Dir.Path());
  test::ScanDirectory(Catalogue);

  Catalogue.SetRootDirectory("");
  // The message is checked as well as the type, hence try and catch; FAIL() is reached only if the
  // scan throws nothing.
  try {
    test::ScanDirectory(Catalogue);
    FAIL();
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "Please set engine root directory first.");
  }
  Catalogue.SetRootDirectory(Dir / "missing/");
  try {
    test::ScanDirectory(Catalogue);
    FAIL();
  } catch (const EDirectoryNotFoundException &E) {
    EXPECT_EQ(E.Message(), "Path \"" + (Dir / "missing/") + "\" not found.");
  }
  // The one record is a.exe from the first scan: neither changing the root nor the two failed
  // scans removed it.
  EXPECT_EQ(Catalogue.Engines().size(), 1u);
}

TEST(Rookwell, RootFolderSurvivesARestartThroughTheSettings) {
  TTempDir Dir;
  std::string IniName = Dir / "Rookwell.ini";
  {
    TDIniFile Settings(IniName);
    TRookwell Catalogue;
    // False reads the root from the settings and true, further down, writes it to them.
    Catalogue.RWRootDirectory(Settings, false);
    EXPECT_EQ(Catalogue.RootDirectory(), ""); // no key yet
    EXPECT_THROW(test::ScanDirectory(Catalogue), Exception);
    Catalogue.SetRootDirectory("/srv/engines/");
    Catalogue.RWRootDirectory(Settings, true);
  } // the store saves the file
  std::string Content;
  ASSERT_TRUE(TTempDir::ReadFile(IniName, Content));
  // The whole file is compared, so an extra key or section would fail here too.
  EXPECT_EQ(Content, "\n[Engines]\nRootDirectory=/srv/engines/\n");
  // A new store and a new catalogue, so the root can only have come from the file.
  TDIniFile Settings(IniName);
  TRookwell Catalogue;
  Catalogue.RWRootDirectory(Settings, false);
  EXPECT_EQ(Catalogue.RootDirectory(), "/srv/engines/");
}

// A root given for one run is the fronts' to keep or not: the catalogue
// alone writes nothing.
TEST(Rookwell, ACatalogueSavesNothingOfItself) {
  TTempDir Dir;
  std::string IniName = Dir / "Rookwell.ini";
  {
    // The inner block ends the store's life before the check, so anything it would save is on disk
    // by then.
    TDIniFile Settings(IniName);
    TRookwell Catalogue;
    Catalogue.SetRootDirectory("/srv/once/");
  }
  std::string Content;
  // Passes when there is no file at all as well as when the file lacks the path.
  EXPECT_FALSE(TTempDir::ReadFile(IniName, Content) &&
               Content.find("/srv/once/") != std::string::npos);
}
