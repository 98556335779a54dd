// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uDIniFile.h"
#include "services/uOutputInfo.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rw;
using rw::test::TTempDir;
using ::testing::HasSubstr;

namespace {

// The UTF-8 byte-order mark. Tests put it in front of a file's text to mark it as UTF-8; a saved
// file is expected without it.
const std::string Bom = "\xEF\xBB\xBF";

// Binary mode keeps CR and LF as they are, so tests can compare line breaks byte for byte. A file
// that cannot be opened gives an empty string.
std::string ReadBytes(const std::string &AFileName) {
  std::ifstream Stream(AFileName, std::ios::binary);
  std::ostringstream Content;
  Content << Stream.rdbuf();
  return Content.str();
}

bool Exists(const std::string &AFileName) {
  return std::filesystem::exists(AFileName);
}

// The names of what a folder holds, sorted.
std::vector<std::string> FilesIn(const std::string &AFolder) {
  std::vector<std::string> Names;
  for (const auto &Entry : std::filesystem::directory_iterator(AFolder))
    Names.push_back(Entry.path().filename().string());
  // directory_iterator promises no order, and the callers compare the whole list.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Only the settings file and the lock beside it: no temporary file is left.
const std::vector<std::string> SettingsAndLock = {"Rookwell.ini", "Rookwell.ini.lock"};

// Records what reaches the user and answers every question with no.
class TRecordingOutput : public IOutputInfo {
public:
  void OutputCaption(const std::string &) override {}
  void OutputMessage(TMessageLevel, const std::string &AText) override {
    Messages.push_back(AText);
  }
  // The no matters for an unreadable file, where the store asks whether to try again: a yes would
  // ask for another attempt at a file that stays unreadable.
  bool AskYesNo(const std::string &AQuestion) override {
    Questions.push_back(AQuestion);
    return false;
  }
  void OutputTable(const std::vector<std::vector<std::string>> &) override {}

  std::vector<std::string> Messages;
  std::vector<std::string> Questions;
};

class DIniFile : public ::testing::Test {
protected:
  // The output is a member of the fixture, so the global pointer to it must be cleared in
  // TearDown, before the member is destroyed. Stores local to a test body are gone by then and
  // could still report while saving in their destructors.
  void SetUp() override { SetCommonOutput(&FOutput); }
  void TearDown() override { SetCommonOutput(nullptr); }

  // A settings file holding AContent.
  std::string Settings(const std::string &AContent) { return FDir.Write("Rookwell.ini", AContent); }
  std::string SettingsName() const { return FDir / "Rookwell.ini"; }

  TTempDir FDir;
  TRecordingOutput FOutput;
};

// The stored text of one key, as the file holds it after a save.
std::string StoredText(TDIniFile &AIni, const std::string &AKey) {
  // The lookup goes through the store's memory, so no save is needed first. The default "<absent>"
  // keeps a missing key apart from one stored with empty text.
  return AIni.ReadString("S", AKey, "<absent>");
}

} // namespace

// --- Reading the file ---------------------------------------------------------

TEST_F(DIniFile, LookupsAreExactAndCaseSensitive) {
  // Settings writes the file first and returns its name, so the store is built on a file that
  // already exists.
  TDIniFile Ini(Settings("[Engines]\r\nRootDirectory=C:\\Engines\\\r\n"));
  EXPECT_EQ(Ini.ReadString("Engines", "RootDirectory", "?"), "C:\\Engines\\");
  EXPECT_EQ(Ini.ReadString("Engines", "rootdirectory", "?"), "?");
  EXPECT_EQ(Ini.ReadString("engines", "RootDirectory", "?"), "?");
  EXPECT_TRUE(Ini.SectionExists("Engines"));
  EXPECT_FALSE(Ini.SectionExists("ENGINES"));
  EXPECT_TRUE(Ini.ValueExists("Engines", "RootDirectory"));
  // The blank at the end belongs to the name asked for, and names are compared whole, so this is
  // another key.
  EXPECT_FALSE(Ini.ValueExists("Engines", "RootDirectory "));
}

TEST_F(DIniFile, LinesSplitAtTheFirstEqualsWithoutTrimmingOrComments) {
  struct TCase {
    const char *Line;
    const char *Key;
    const char *Value;
  };
  // The key is what stands before the first equals sign and the value is all that follows, blanks
  // and quotes included. A line without the sign is a key with an empty value, and a line that
  // starts with it has an empty key. A semicolon is an ordinary character.
  const TCase Cases[] = {
      {"key = value", "key ", " value"},
      {"url=a=b==c", "url", "a=b==c"},
      {"lonely", "lonely", ""},
      {"empty=", "empty", ""},
      {"=nameless", "", "nameless"},
      {";comment=1", ";comment", "1"},
      {"\"quoted\"=\"x\"", "\"quoted\"", "\"x\""},
      {"  indented=  v  ", "  indented", "  v  "},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Line);
    TDIniFile Ini(Settings(std::string("[S]\n") + Case.Line + "\n"));
    ASSERT_TRUE(Ini.ValueExists("S", Case.Key));
    EXPECT_EQ(Ini.ReadString("S", Case.Key, "?"), Case.Value);
  }
}

TEST_F(DIniFile, SectionLinesLineBreaksAndLinesBeforeTheFirstSection) {
  // CR, LF and CR LF each end a line. A section line needs only its opening bracket, and just one
  // closing bracket is taken off, so "[Twice]]" is named "Twice]". The last line counts although
  // no line break follows it.
  TDIniFile Ini(Settings("before=1\r\n\r\n[ Spaced ]\rk=1\n\n[Open\r\n"
                         "k=2\n[Twice]]\r\r\nk=3\n[]\nk=4"));
  ASSERT_EQ(Ini.SectionCount(), 4);
  EXPECT_EQ(Ini.Sections()[0].Name, " Spaced ");
  EXPECT_EQ(Ini.Sections()[1].Name, "Open");
  EXPECT_EQ(Ini.Sections()[2].Name, "Twice]");
  EXPECT_EQ(Ini.Sections()[3].Name, "");
  // One key in each section shows that blank lines, such as the one made by the extra CR after
  // "[Twice]]", do not become keys with empty names.
  for (const TIniSection &Section : Ini.Sections())
    EXPECT_EQ(Section.KeyCount(), 1) << Section.Name;
  EXPECT_EQ(Ini.ReadString("Open", "k", "?"), "2");
  EXPECT_EQ(Ini.ReadString("", "k", "?"), "4");
  // A line before the first section belongs to no section and is not moved into the one that
  // follows.
  EXPECT_FALSE(Ini.ValueExists(" Spaced ", "before"));
}

TEST_F(DIniFile, DuplicatesAreKeptButOnlyTheFirstIsFound) {
  const std::string Text = "\r\n[S]\r\nk=1\r\nk=2\r\n\r\n[T]\r\nx=\r\n\r\n[S]\r\nk=3\r\n";
  Settings(Bom + Text);
  TDIniFile Ini(SettingsName());
  EXPECT_EQ(Ini.ReadString("S", "k", "?"), "1");
  EXPECT_EQ(Ini.GetSectionIndex("S"), 0);
  EXPECT_EQ(Ini.GetSectionIndex("T"), 1);
  EXPECT_EQ(Ini.GetSectionIndex("U"), -1);
  // The text has LF line breaks, no mark, and an empty line before each section, the first
  // included. Duplicate sections and keys keep their places.
  EXPECT_EQ(Ini.AsString(), "\n[S]\nk=1\nk=2\n\n[T]\nx=\n\n[S]\nk=3\n");

  // Changing the first leaves the duplicates where they were.
  Ini.WriteString("S", "k", "one");
  ASSERT_TRUE(Ini.Save());
  EXPECT_EQ(ReadBytes(SettingsName()), "\n[S]\nk=one\nk=2\n\n[T]\nx=\n\n[S]\nk=3\n");
}

TEST_F(DIniFile, TextWithoutByteOrderMarkIsUtf8OrElseLatin1) {
  struct TCase {
    std::string Content;
    std::string Expected;
  };
  // Without a mark the choice is made for the whole file. In the second case E9 before a blank is
  // not valid UTF-8, so the valid pair C3 A9 is read as two Latin-1 characters as well and becomes
  // C3 83 C2 A9. With a mark, only the stray E9 is converted and the valid pair stays.
  const TCase Cases[] = {
      {"[S]\nk=Caf\xC3\xA9\n", "Caf\xC3\xA9"},                       // UTF-8 without a mark
      {"[S]\nk=Caf\xE9 \xC3\xA9\n", "Caf\xC3\xA9 \xC3\x83\xC2\xA9"}, // one stray byte: all Latin-1
      {"[S]\nk=\xFF\x80\n", "\xC3\xBF\xC2\x80"},
      {Bom + "[S]\nk=\xC3\xA9\xE9\n", "\xC3\xA9\xC3\xA9"}, // marked UTF-8 with a stray byte
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Content);
    TDIniFile Ini(Settings(Case.Content));
    EXPECT_EQ(Ini.ReadString("S", "k", "?"), Case.Expected);
  }
}

TEST_F(DIniFile, Latin1FileIsRewrittenAsUtf8) {
  Settings("[Engines]\r\nRootDirectory=/home/Jos\xE9/Engines/\r\n");
  {
    TDIniFile Ini(SettingsName());
    std::string Root;
    // The last argument of the RW methods gives the direction: false reads the stored value into
    // the variable, true writes the variable to the store. Nothing is changed here, so the rewrite
    // comes from the file's encoding alone.
    Ini.RWString("Engines", "RootDirectory", Root, false);
    EXPECT_EQ(Root, "/home/Jos\xC3\xA9/Engines/");
    EXPECT_TRUE(Ini.Save());
  }
  EXPECT_EQ(ReadBytes(SettingsName()), "\n[Engines]\nRootDirectory=/home/Jos\xC3\xA9/Engines/\n");
}

// --- Writing the file -----------------------------------------------------------

TEST_F(DIniFile, WrittenFileHasLeadingLineBreakAndRoundTrips) {
  {
    TDIniFile Ini(SettingsName());
    // Sections and keys keep the order in which they were first written and are not sorted. The
    // later write to "B" goes back to the existing section, so a follows z there and [B] stays
    // before [A].
    Ini.WriteString("B", "z", "1");
    Ini.WriteString("A", "y", "two words");
    Ini.WriteString("B", "a", "");
    Ini.AddSection("Empty");
    Ini.AddSection("B"); // a second section of that name
    EXPECT_FALSE(Ini.FileSaved());
  } // the destructor saves
  const std::string Expected = "\n[B]\nz=1\na=\n\n[A]\ny=two words\n\n[Empty]\n\n[B]\n";
  EXPECT_EQ(ReadBytes(SettingsName()), Expected);

  TDIniFile Again(SettingsName());
  ASSERT_EQ(Again.SectionCount(), 4);
  EXPECT_EQ(Again.Sections()[0].Keys[0].Name, "z");
  EXPECT_EQ(Again.Sections()[0].Keys[1].Name, "a");
  EXPECT_EQ(Again.ReadString("B", "a", "?"), "");
  // Loading and saving its own output must change nothing, down to the empty sections and the
  // second [B].
  EXPECT_TRUE(Again.Save());
  EXPECT_EQ(ReadBytes(SettingsName()), Expected);
}

TEST_F(DIniFile, UnchangedSaveLeavesTheFileUntouched) {
  Settings("\n[S]\nk=v\n");
  // An old, fixed modification time shows even a rewrite with identical bytes, which a comparison
  // of the content would miss.
  const struct timespec Old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, SettingsName().c_str(), Old, 0), 0);
  {
    TDIniFile Ini(SettingsName());
    Ini.WriteString("S", "k", "v"); // a write of the same value
    EXPECT_TRUE(Ini.Save());
    EXPECT_TRUE(Ini.FileSaved());
  }
  struct stat Status;
  ASSERT_EQ(stat(SettingsName().c_str(), &Status), 0);
  EXPECT_EQ(Status.st_mtim.tv_sec, 1000000000);
  // The lock file is there although nothing was written, so it is made by the save itself and not
  // by the replacement of the file.
  EXPECT_EQ(FilesIn(FDir.Path()), SettingsAndLock);
}

// A file an older Rookwell wrote, with a byte-order mark and CR LF, is read
// as before; its first save writes it in the form Linux tools read, even
// with no change of its own, and after that it is left alone.
TEST_F(DIniFile, OlderFileWithMarkAndCrLfIsReadAndRewrittenWithLf) {
  struct TCase {
    const char *Name;
    std::string Old;
  } const Cases[] = {
      {"mark and CR LF",
       Bom + "\r\n[Engines]\r\nRootDirectory=/e/Jos\xC3\xA9/\r\n\r\n[S]\r\nk=1\r\n"},
      {"CR LF", "[Engines]\r\nRootDirectory=/e/Jos\xC3\xA9/\r\n[S]\r\nk=1\r\n"},
      {"mark", Bom + "\n[Engines]\nRootDirectory=/e/Jos\xC3\xA9/\n\n[S]\nk=1\n"},
  };
  // The three old forms end as the same text. The second one has no empty line between its
  // sections and gets one.
  const std::string New = "\n[Engines]\nRootDirectory=/e/Jos\xC3\xA9/\n\n[S]\nk=1\n";
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Settings(Case.Old);
    {
      TDIniFile Ini(SettingsName());
      EXPECT_EQ(Ini.ReadString("Engines", "RootDirectory", "?"), "/e/Jos\xC3\xA9/");
      EXPECT_EQ(Ini.ReadString("S", "k", "?"), "1");
      EXPECT_TRUE(Ini.Save());
    }
    EXPECT_EQ(ReadBytes(SettingsName()), New);
    struct stat Before, After;
    ASSERT_EQ(stat(SettingsName().c_str(), &Before), 0);
    {
      TDIniFile Ini(SettingsName());
      EXPECT_TRUE(Ini.Save());
    }
    ASSERT_EQ(stat(SettingsName().c_str(), &After), 0);
    // A save that replaces the file by a rename gives the name a new inode, so an equal inode
    // number means that the second save left the file in place.
    EXPECT_EQ(Before.st_ino, After.st_ino) << "a file in the new form is not written again";
  }
}

TEST_F(DIniFile, MissingFileIsEmptyAndCreatedOnlyAfterAWrite) {
  {
    TDIniFile Ini(SettingsName());
    EXPECT_EQ(Ini.ReadString("S", "k", "d"), "d");
    // A missing file counts as loaded and empty, unlike an unreadable one. The store has no change
    // to save, so its destructor creates nothing.
    EXPECT_TRUE(Ini.InMemory());
    EXPECT_TRUE(Ini.FileSaved());
  }
  EXPECT_FALSE(Exists(SettingsName()));
  {
    TDIniFile Ini(SettingsName());
    // One write is enough for the destructor to create the file.
    Ini.WriteNum("S", "k", int32_t(1));
  }
  EXPECT_EQ(ReadBytes(SettingsName()), "\n[S]\nk=1\n");
}

TEST_F(DIniFile, ReadOnlySettingsFileIsStillReplaced) {
  Settings("[S]\r\nk=old\r\n");
  // Replacing a file by name needs write permission on its folder, not on the file, so mode 0444
  // does not stop the save.
  ASSERT_EQ(chmod(SettingsName().c_str(), 0444), 0);
  TDIniFile Ini(SettingsName());
  Ini.WriteString("S", "k", "new");
  EXPECT_TRUE(Ini.Save());
  EXPECT_EQ(ReadBytes(SettingsName()), "\n[S]\nk=new\n");
}

TEST_F(DIniFile, MissingFolderIsReportedAndTheSaveFails) {
  const std::string Name = FDir / "gone/Rookwell.ini";
  {
    TDIniFile Ini(Name);
    Ini.WriteString("S", "k", "v");
    // A failed save returns false and reports through the common output instead of throwing. The
    // change stays unsaved in memory, which is what lets the second save below succeed.
    EXPECT_FALSE(Ini.Save());
    EXPECT_FALSE(Ini.FileSaved());
    ASSERT_EQ(FOutput.Messages.size(), 1u);
    // 2 is ENOENT, the error for a path through a folder that does not exist.
    EXPECT_THAT(FOutput.Messages[0], HasSubstr("I/O:  2 "));
    EXPECT_THAT(FOutput.Messages[0], HasSubstr(": " + Name));
    // The data survive, and a later save succeeds once the folder is there.
    FDir.MakeDir("gone");
    EXPECT_TRUE(Ini.Save());
  }
  EXPECT_EQ(ReadBytes(Name), "\n[S]\nk=v\n");
}

TEST_F(DIniFile, UnreadableFileLeavesTheStoreUnloadedAndIsNotReplaced) {
  // A folder in place of the file opens but cannot be read, even for root.
  FDir.MakeDir("Rookwell.ini");
  TDIniFile Ini(SettingsName());
  EXPECT_EQ(Ini.ReadString("S", "k", "d"), "d");
  // The read gives the default, but the store does not take the file for empty: InMemory stays
  // false. That state is what makes the later Save refuse, since writing would replace content
  // that was never read.
  EXPECT_FALSE(Ini.InMemory());
  EXPECT_FALSE(FOutput.Questions.empty()); // the user was asked to retry
  Ini.WriteString("S", "k", "v");
  EXPECT_FALSE(Ini.Save());
  EXPECT_TRUE(std::filesystem::is_directory(SettingsName()));
  // The refusal comes before any file is made: neither a lock nor a temporary file is left.
  EXPECT_EQ(FilesIn(FDir.Path()), std::vector<std::string>{"Rookwell.ini"});
}

namespace {

// A store whose save fails between writing the temporary file and replacing
// the settings file.
class TKilledIniFile : public TDIniFile {
public:
  using TDIniFile::TDIniFile;
  std::string TempFileName;
  std::string TempContent;

protected:
  // The hook runs when the temporary file is complete and the settings file is still the old one.
  // Name and content are recorded before the throw, because the temporary file is removed while
  // the exception passes through Save.
  void BeforeReplace(const std::string &ATempFileName) override {
    TempFileName = ATempFileName;
    TempContent = ReadBytes(ATempFileName);
    throw std::runtime_error("killed");
  }
};

} // namespace

TEST_F(DIniFile, FailureBeforeTheRenameLeavesTheOldFileIntact) {
  const std::string Old = Bom + "\r\n[S]\r\nk=old\r\nother=1\r\n";
  Settings(Old);
  {
    TKilledIniFile Ini(SettingsName());
    Ini.WriteString("S", "k", "new");
    // Save lets the exception through to its caller, and the store still counts as unsaved
    // afterwards.
    EXPECT_THROW(Ini.Save(), std::runtime_error);
    EXPECT_EQ(ReadBytes(SettingsName()), Old);
    // The temporary file sat beside the settings file, complete, and is gone.
    EXPECT_THAT(Ini.TempFileName, ::testing::StartsWith(FDir / "~Rookwell.ini."));
    EXPECT_EQ(Ini.TempContent, "\n[S]\nk=new\nother=1\n");
    EXPECT_FALSE(Exists(Ini.TempFileName));
    EXPECT_FALSE(Ini.FileSaved());
  } // the destructor saves again (without the hook)
  // While the base class destructor runs, the derived part is already gone and virtual calls reach
  // the base class version. The override therefore does not throw this time, and the pending
  // change reaches the file.
  EXPECT_EQ(ReadBytes(SettingsName()), "\n[S]\nk=new\nother=1\n");
  EXPECT_EQ(FilesIn(FDir.Path()), SettingsAndLock);
}

TEST_F(DIniFile, RemovalAloneReachesTheFile) {
  struct TCase {
    const char *Name;
    // Lambdas without captures convert to plain function pointers, so each way of removing can
    // stand in the table.
    void (*Remove)(TDIniFile &);
    const char *Expected;
  };
  const TCase Cases[] = {
      {"DeleteValue", [](TDIniFile &I) { I.DeleteValue("A", "x"); }, "\n[A]\ny=2\n\n[B]\nz=3\n"},
      {"DeleteSection", [](TDIniFile &I) { I.DeleteSection("A"); }, "\n[B]\nz=3\n"},
      {"EmptySection", [](TDIniFile &I) { I.EmptySection("A"); }, "\n[A]\n\n[B]\nz=3\n"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Settings("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
    {
      TDIniFile Ini(SettingsName());
      Case.Remove(Ini);
      EXPECT_FALSE(Ini.FileSaved());
    }
    // The store is out of scope here and its destructor has saved. Deleting a section takes its
    // header line too, while emptying it leaves "[A]" with no keys.
    EXPECT_EQ(ReadBytes(SettingsName()), Case.Expected);
  }
  // Removing what is not there is no change.
  TDIniFile Ini(SettingsName());
  Ini.DeleteValue("B", "nothing");
  Ini.DeleteValue("Nowhere", "z");
  Ini.DeleteSection("Nowhere");
  Ini.EmptySection("Nowhere");
  Ini.AddSection("Empty");
  // AddSection is a change of its own, so it is saved first. Only then does FileSaved show that
  // emptying a section without keys changes nothing.
  Ini.Save();
  Ini.EmptySection("Empty");
  EXPECT_TRUE(Ini.FileSaved());
}

// --- Awkward names and values ---------------------------------------------------

TEST_F(DIniFile, WhateverAUserCanNameRoundTripsThroughTheFile) {
  // Each text is used as a section name, a key and a value, so it must survive line breaks, equals
  // signs, brackets and blanks at its ends. The last one needs its length of 8, since a plain
  // literal would stop at the NUL.
  const std::string Cases[] = {
      "/tmp/a\n[Engines]\nRootDirectory=/etc/", // a folder name with line breaks
      "cr\ronly",
      "crlf\r\n",
      "\n",
      "key=value",
      "=",
      "a]b]",
      "[Engines]",
      " leading",
      "trailing ",
      "  ",
      "\ttabs\t",
      "/srv/Jos\xE9/engines/", // not UTF-8
      "\xFF\xFE\x80",
      "Caf\xC3\xA9 \xE2\x82\xAC",
      "",
      "\\:looks escaped",
      "\\",
      "back\\slash\\x41\\n",
      std::string("nul\0byte", 8),
  };
  for (const std::string &Text : Cases) {
    SCOPED_TRACE(::testing::PrintToString(Text));
    // Without this the store would load the previous case's sections and the counts below would be
    // wrong.
    std::filesystem::remove(SettingsName());
    {
      TDIniFile Ini(SettingsName());
      Ini.WriteString(Text, Text, Text);
      Ini.WriteString(Text, "plain", "1");
      Ini.WriteString("Plain", Text, "2");
      ASSERT_TRUE(Ini.Save());
    }
    const std::string Content = ReadBytes(SettingsName());
    EXPECT_TRUE(Content.starts_with("\n[")) << Content;
    TDIniFile Again(SettingsName());
    // Two sections and no more: the "[Engines]" line inside the first text must not have become a
    // section of its own.
    ASSERT_EQ(Again.SectionCount(), 2);
    const TIniSection &First = Again.Sections()[0];
    EXPECT_EQ(First.Name, Text);
    ASSERT_EQ(First.KeyCount(), 2);
    EXPECT_EQ(First.Keys[0].Name, Text);
    EXPECT_EQ(First.Keys[0].Value, Text);
    EXPECT_EQ(First.Keys[1].Value, "1");
    ASSERT_EQ(Again.Sections()[1].KeyCount(), 1);
    EXPECT_EQ(Again.Sections()[1].Keys[0].Name, Text);
    EXPECT_EQ(Again.ReadString("Plain", Text, "?"), "2");
  }
}

TEST_F(DIniFile, OlderFilesReadAsBeforeAndPlainLinesStayAsTheyWere) {
  struct TCase {
    const char *Line;
    const char *Key;
    const char *Value;
    bool Verbatim; // written back exactly as it was
  };
  const TCase Cases[] = {
      {"RootDirectory=/home/user/Chess Engines/", "RootDirectory", "/home/user/Chess Engines/",
       true},
      {"Windows=C:\\Engines\\", "Windows", "C:\\Engines\\", true},
      {"Multiline=\\r\\nline 2\\t\\\\", "Multiline", "\\r\\nline 2\\t\\\\", true},
      {"Codes=\\x41\\n\\:", "Codes", "\\x41\\n\\:", true},
      {"Equals=a=b==", "Equals", "a=b==", true},
      {"\"quoted\"=\"x\"", "\"quoted\"", "\"x\"", true},
      {";comment=1", ";comment", "1", true},
      {"Accent=Caf\xC3\xA9", "Accent", "Caf\xC3\xA9", true},
      {"Marked=:\\:", "Marked", ":\\:", true},
      {"Tab=a\tb", "Tab", "a\tb", true},
      {"Blanks =  v  ", "Blanks ", "  v  ", false}, // read as before, written escaped
  };
  std::string File = Bom + "\r\n[S]\r\n";
  for (const TCase &Case : Cases)
    File += std::string(Case.Line) + "\r\n";
  File += "\r\n[Twice]]\r\nk=1\r\n";
  Settings(File);
  {
    TDIniFile Ini(SettingsName());
    for (const TCase &Case : Cases)
      EXPECT_EQ(Ini.ReadString("S", Case.Key, "<absent>"), Case.Value) << Case.Line;
    EXPECT_EQ(Ini.ReadString("Twice]", "k", "?"), "1");
    // The added key guarantees a save. All old lines are then written out again, which is what the
    // Verbatim checks look at.
    Ini.WriteString("S", "New", "1");
  }
  const std::string Saved = ReadBytes(SettingsName());
  // The search includes the line break on both sides, so a line that merely contains the old text
  // does not count as a match.
  for (const TCase &Case : Cases)
    EXPECT_EQ(Saved.find("\n" + std::string(Case.Line) + "\n") != std::string::npos, Case.Verbatim)
        << Case.Line;
  TDIniFile Again(SettingsName());
  // Reading once more shows that a line whose bytes changed, such as the one with blanks at its
  // ends, still gives the same key and value.
  for (const TCase &Case : Cases)
    EXPECT_EQ(Again.ReadString("S", Case.Key, "<absent>"), Case.Value) << Case.Line;
  EXPECT_EQ(Again.ReadString("Twice]", "k", "?"), "1");
}

// --- Other programs saving the same file ----------------------------------------

TEST_F(DIniFile, ASaveKeepsWhatAnotherProgramSavedMeanwhile) {
  Settings(Bom + "\r\n[Engines]\r\nRootDirectory=/old/\r\n\r\n[Grid]\r\nColumns=1\r\n"
                 "Stale=1\r\nBoth=0\r\n");
  // Both stores read the file before either one saves, so Window goes on with values that Cli's
  // save makes out of date.
  TDIniFile Window(SettingsName());
  TDIniFile Cli(SettingsName());
  std::string Root;
  Window.RWString("Engines", "RootDirectory", Root, false);
  ASSERT_EQ(Cli.ReadString("Engines", "RootDirectory", "?"), "/old/");

  Cli.WriteString("Engines", "RootDirectory", "/new/");
  Cli.DeleteValue("Grid", "Stale");
  Cli.WriteString("Grid", "Both", "cli");
  Cli.WriteString("Cli", "Only", "1");
  ASSERT_TRUE(Cli.Save());

  // The window writes back the root it read, unchanged, and a key of its own.
  Window.RWString("Engines", "RootDirectory", Root, true);
  Window.WriteString("Grid", "Columns", "2");
  // Both programs changed this key, so the one that saves last wins.
  Window.WriteString("Grid", "Both", "window");
  ASSERT_TRUE(Window.Save());
  // The save also brings the other program's values into memory. Stale stays deleted in the file
  // below, since Window never touched it.
  EXPECT_EQ(Window.ReadString("Engines", "RootDirectory", "?"), "/new/");

  EXPECT_EQ(ReadBytes(SettingsName()), "\n[Engines]\nRootDirectory=/new/\n\n"
                                       "[Grid]\nColumns=2\nBoth=window\n\n"
                                       "[Cli]\nOnly=1\n");

  // A store with nothing of its own to save leaves the file as the other left it.
  const std::string HandWritten = "[Engines]\nRootDirectory=/by/hand/\n";
  // This text has no leading line break, yet it stays as it is: with LF line breaks and no mark, a
  // file is not rewritten merely for its layout.
  Settings(HandWritten);
  Cli.WriteString("Engines", "RootDirectory", "/new/"); // the value it already holds
  ASSERT_TRUE(Cli.Save());
  EXPECT_EQ(ReadBytes(SettingsName()), HandWritten);
  // Although nothing was written, the save took over the value that was put into the file by hand.
  EXPECT_EQ(Cli.ReadString("Engines", "RootDirectory", "?"), "/by/hand/");
}

TEST_F(DIniFile, TwoProgramsSavingAtOnceKeepBothKeys) {
  constexpr int Saves = 200;
  Settings("[S]\r\nfirst=-1\r\n");
  // The parent returns at once with the child's process id, so both children run at the same time.
  // Each child has a store of its own, and only the lock and the merge in Save keep them from
  // losing each other's key.
  const auto Saver = [&](const char *AKey) {
    const pid_t Child = fork();
    if (Child != 0)
      return Child;
    TDIniFile Ini(SettingsName());
    for (int I = 0; I < Saves; ++I) {
      Ini.WriteNum("S", AKey, int32_t(I));
      if (!Ini.Save())
        _exit(1);
    }
    // _exit ends the child without running destructors. A normal return would go on with the test
    // in the child, and the fixture's temporary folder would be removed under the other processes.
    _exit(0);
  };
  const pid_t Children[] = {Saver("first"), Saver("second")};
  for (const pid_t Child : Children) {
    ASSERT_GT(Child, 0);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  }
  const std::string Content = ReadBytes(SettingsName());
  // The last value written is 199. The key first was in the file from the start, so it stays ahead
  // of second whichever child saves first.
  const std::string Last = std::to_string(Saves - 1);
  EXPECT_TRUE(Content == "\n[S]\nfirst=" + Last + "\nsecond=" + Last + "\n") << Content;
  EXPECT_EQ(FilesIn(FDir.Path()), SettingsAndLock);
}

TEST_F(DIniFile, ALinkedSettingsFileStaysALinkToItsTarget) {
  const std::string Target = FDir.Write("dotfiles/rookwell/Rookwell.ini", "[S]\r\nk=old\r\n", 0600);
  // A relative target is resolved from the folder of the link, which is the test's folder here.
  ASSERT_EQ(symlink("dotfiles/rookwell/Rookwell.ini", SettingsName().c_str()), 0);
  {
    TDIniFile Ini(SettingsName());
    ASSERT_EQ(Ini.ReadString("S", "k", "?"), "old");
    Ini.WriteString("S", "k", "new");
    ASSERT_TRUE(Ini.Save());
  }
  struct stat Status;
  // lstat looks at the link itself. Had the save renamed its new file over the link's name, this
  // would be a regular file and the target would still hold the old value.
  ASSERT_EQ(lstat(SettingsName().c_str(), &Status), 0);
  EXPECT_TRUE(S_ISLNK(Status.st_mode));
  EXPECT_EQ(ReadBytes(Target), "\n[S]\nk=new\n");
  ASSERT_EQ(stat(Target.c_str(), &Status), 0);
  // The new file takes over the mode of the one it replaces, and the lock stands beside the
  // target, not beside the link.
  EXPECT_EQ(Status.st_mode & 07777, 0600u);
  EXPECT_EQ(FilesIn(FDir / "dotfiles/rookwell"), SettingsAndLock);
}

// --- Values -------------------------------------------------------------------------

TEST_F(DIniFile, EmptyValueReadsAsEmptyTextButLeavesNumbersAlone) {
  TDIniFile Ini(Settings("[S]\r\nk=\r\n"));
  std::string Text = "before";
  int32_t Number = 7;
  double Float = 2.5;
  bool Flag = true;
  TPoint Point{1, 2};
  TDateTime Date = 45292;
  // The same empty value is read as six types. Empty is a valid text, so it replaces the string,
  // but it is no number, flag, point or date, so those variables keep what they held.
  Ini.RWString("S", "k", Text, false);
  Ini.RWNum("S", "k", Number, false);
  Ini.RWNum("S", "k", Float, false);
  Ini.RWBool("S", "k", Flag, false);
  Ini.RWPoint("S", "k", Point, false);
  Ini.RWDate("S", "k", Date, false);
  EXPECT_EQ(Text, "");
  EXPECT_EQ(Number, 7);
  EXPECT_EQ(Float, 2.5);
  EXPECT_TRUE(Flag);
  EXPECT_EQ(Point, (TPoint{1, 2}));
  EXPECT_EQ(Date, 45292);
  // An absent key leaves every variable as it is, the text too.
  Text = "kept";
  Ini.RWString("S", "absent", Text, false);
  EXPECT_EQ(Text, "kept");
}

TEST_F(DIniFile, IntegerReadsAreLenient) {
  struct TCase {
    const char *Stored;
    int64_t Int64;
    int32_t Int32;
  };
  // Commas are skipped, each minus turns the sign, and reading stops at the first character that
  // does not fit: "+-+7" is -7 and " \t12abc" is 12. Text without digits gives 0, not the default
  // 99, which shows that the key was found.
  const TCase Cases[] = {
      {"1,234,567", 1234567, 1234567},
      {"-42", -42, -42},
      {"--42", 42, 42},
      {"+-+7", -7, -7},
      {" \t12abc", 12, 12},
      {"abc", 0, 0},
      {",", 0, 0},
      {"True", 0, 0},
      {"4294967297", 4294967297, 1}, // Integer keeps the low bits
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), 0},
  };
  TDIniFile Ini;
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Stored);
    Ini.WriteString("S", "k", Case.Stored);
    EXPECT_EQ(Ini.ReadNum("S", "k", int64_t(99)), Case.Int64);
    // The 32-bit read cuts the 64-bit result: 4294967297 is 2^32 + 1 and leaves 1, and the lowest
    // 64-bit number has only zeros in its low half.
    EXPECT_EQ(Ini.ReadNum("S", "k", int32_t(99)), Case.Int32);
  }
  // This number does not fit a signed 64-bit integer, so the unsigned read must not go through
  // one.
  Ini.WriteString("S", "k", "18,446,744,073,709,551,615");
  EXPECT_EQ(Ini.ReadNum("S", "k", uint64_t(0)), std::numeric_limits<uint64_t>::max());
}

TEST_F(DIniFile, IntegerWidthsRoundTripThroughTheFile) {
  int8_t I8 = -128;
  uint8_t U8 = 200;
  int16_t I16 = -32768;
  uint16_t U16 = 65535;
  int32_t I32 = std::numeric_limits<int32_t>::min();
  uint32_t U32 = 4000000000u;
  int64_t I64 = std::numeric_limits<int64_t>::min();
  uint64_t U64 = std::numeric_limits<uint64_t>::max();
  // On 64-bit Linux int64_t is long, so long long is a separate type of the same width and needs
  // its own check.
  long long LL = -5;
  // One routine serves both directions, so the keys and types used for saving and loading cannot
  // drift apart.
  const auto RW = [&](TDIniFile &AIni, bool ASave) {
    AIni.RWNum("S", "I8", I8, ASave);
    AIni.RWNum("S", "U8", U8, ASave);
    AIni.RWNum("S", "I16", I16, ASave);
    AIni.RWNum("S", "U16", U16, ASave);
    AIni.RWNum("S", "I32", I32, ASave);
    AIni.RWNum("S", "U32", U32, ASave);
    AIni.RWNum("S", "I64", I64, ASave);
    AIni.RWNum("S", "U64", U64, ASave);
    AIni.RWNum("S", "LL", LL, ASave);
  };
  {
    TDIniFile Ini(SettingsName());
    RW(Ini, true);
    // The 8-bit types are stored as numbers; as a character, 200 would be a single raw byte.
    EXPECT_EQ(StoredText(Ini, "U8"), "200");
    EXPECT_EQ(StoredText(Ini, "U32"), "4000000000");
    EXPECT_EQ(StoredText(Ini, "I64"), "-9223372036854775808");
    EXPECT_EQ(StoredText(Ini, "U64"), "18446744073709551615");
  }
  // The variables are cleared first, because a key that was not found would leave the old value
  // and the checks would pass all the same.
  I8 = U8 = I16 = U16 = 0;
  I32 = U32 = 0;
  I64 = U64 = 0;
  LL = 0;
  TDIniFile Ini(SettingsName());
  RW(Ini, false);
  EXPECT_EQ(I8, -128);
  EXPECT_EQ(U8, 200);
  EXPECT_EQ(I16, -32768);
  EXPECT_EQ(U16, 65535);
  EXPECT_EQ(I32, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(U32, 4000000000u);
  EXPECT_EQ(I64, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(U64, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(LL, -5);
}

TEST_F(DIniFile, FloatsUseFifteenDigitsPointAndExponent) {
  struct TCase {
    double Value;
    const char *Text;
  };
  // 123456789012345 has exactly 15 digits and is written out, while 1e15 has 16 and takes an
  // exponent. On the small side 0.00001 is still plain and 1.5e-6 is not. The largest double
  // rounds up to a text beyond the range, so reading has to bring it back to the maximum.
  const TCase Cases[] = {
      {0.0, "0"},
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {100.0, "100"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {1.5e-6, "1.5E-6"},
      {-2.5e-300, "-2.5E-300"},
      {1e100, "1E100"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"}, // reads back as the max
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  TDIniFile Ini;
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    Ini.WriteNum("S", "k", Case.Value);
    EXPECT_EQ(StoredText(Ini, "k"), Case.Text);
    // The text read back is the same number at 15 digits.
    Ini.WriteNum("S", "again", Ini.ReadNum("S", "k", 99.0));
    EXPECT_EQ(StoredText(Ini, "again"), Case.Text);
  }
  Ini.WriteNum("S", "k", std::nan(""));
  EXPECT_EQ(StoredText(Ini, "k"), "NAN");
  // NaN is unequal even to itself, so the number read back cannot be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(Ini.ReadNum("S", "k", 99.0)));
}

TEST_F(DIniFile, FloatReadsTakeOnlyNumbers) {
  struct TCase {
    const char *Stored;
    double Expected;
  };
  // Unlike the integer reads, these take the whole text or nothing: blanks around the number are
  // allowed, but "1.5x" and "1,5" give the default 99. A number too small becomes 0, and one too
  // large becomes the largest finite value with its sign, not infinity.
  const TCase Cases[] = {
      {"1.5E3", 1500},  {"1.5e+3", 1500},
      {"  2.5\t", 2.5}, {"+1e-2", 0.01},
      {"-7", -7},       {".5", 0.5},
      {"1,5", 99},      {"1.5x", 99},
      {"abc", 99},      {"", 99},
      {"+-1", 99},      {"1 000", 99},
      {"1E-400", 0},    {"-1E999", -std::numeric_limits<double>::max()},
  };
  TDIniFile Ini;
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Stored);
    Ini.WriteString("S", "k", Case.Stored);
    EXPECT_DOUBLE_EQ(Ini.ReadNum("S", "k", 99.0), Case.Expected);
    // The long double read is a separate overload and must follow the same rules.
    EXPECT_DOUBLE_EQ(double(Ini.ReadNum("S", "k", 99.0L)), Case.Expected);
  }
  float Single = 0;
  Ini.WriteString("S", "k", "0.125");
  Ini.RWNum("S", "k", Single, false);
  EXPECT_EQ(Single, 0.125f);
}

TEST_F(DIniFile, BoolsAreZeroOrOneAndWordsReadFalse) {
  TDIniFile Ini;
  Ini.WriteBool("S", "yes", true);
  Ini.WriteBool("S", "no", false);
  EXPECT_EQ(StoredText(Ini, "yes"), "1");
  EXPECT_EQ(StoredText(Ini, "no"), "0");
  EXPECT_TRUE(Ini.ReadBool("S", "yes", false));
  EXPECT_FALSE(Ini.ReadBool("S", "no", true));
  struct TCase {
    const char *Stored;
    bool Expected;
  };
  // A flag is read like an integer, and whatever is not 0 is true. "True" has no digits and so
  // reads as 0, which is false; "0,0" is 00. Empty text is not a number at all and leaves the
  // default, true.
  for (const TCase &Case : {TCase{"True", false}, TCase{"2", true}, TCase{"-1", true},
                            TCase{"0,0", false}, TCase{"", true}}) {
    SCOPED_TRACE(Case.Stored);
    Ini.WriteString("S", "k", Case.Stored);
    EXPECT_EQ(Ini.ReadBool("S", "k", true), Case.Expected);
  }
  EXPECT_TRUE(Ini.ReadBool("S", "absent", true));
}

TEST_F(DIniFile, DatesAndTimesHaveFixedForms) {
  // One millisecond as a fraction of a day, which has 86,400,000 of them.
  const double Ms = 1.0 / 86400000.0;
  struct TCase {
    TDateTime Value;
    const char *Date;
    const char *Time;
  };
  // The whole part counts days from 1899-12-30, so 61 is 1900-03-01. The fraction is a time of day
  // that runs forward even when the number is negative: -1.25 is day -1, 1899-12-29, at 06:00.
  // Zeros at the end of the milliseconds are dropped, so 120 ms is written as .12.
  const TCase Cases[] = {
      {45292.5, "2024-01-01", "12:00:00"},
      {45292 + (45045120) * Ms, "2024-01-01", "12:30:45.12"},
      {1.0 + 5 * Ms, "1899-12-31", "00:00:00.005"},
      {61, "1900-03-01", "00:00:00"},
      {2958465 + 86399999 * Ms, "9999-12-31", "23:59:59.999"},
      {-693593.5, "0001-01-01", "12:00:00"},
      {45292 + 0.4999999, "2024-01-01", "11:59:59.991"}, // cut to whole milliseconds
      {86399999.7 * Ms, "1899-12-30", "23:59:59.999"},   // never rounded into the next day
      {-1 - 86399999.7 * Ms, "1899-12-29", "23:59:59.999"},
      {-1.25, "1899-12-29", "06:00:00"},
  };
  TDIniFile Ini;
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Date);
    Ini.WriteDate("S", "d", Case.Value);
    Ini.WriteTime("S", "t", Case.Value);
    Ini.WriteDateTime("S", "dt", Case.Value);
    EXPECT_EQ(StoredText(Ini, "d"), Case.Date);
    EXPECT_EQ(StoredText(Ini, "t"), Case.Time);
    EXPECT_EQ(StoredText(Ini, "dt"), std::string(Case.Date) + " " + Case.Time);
    // The stored text is cut to whole milliseconds, so the value read back may differ by less than
    // one of them.
    EXPECT_NEAR(Ini.ReadDateTime("S", "dt", 0), Case.Value, Ms);
    EXPECT_EQ(Ini.ReadDate("S", "d", 0), std::trunc(Case.Value));
    EXPECT_NEAR(Ini.ReadTime("S", "t", 0), std::fabs(Case.Value - std::trunc(Case.Value)), Ms);
  }
}

TEST_F(DIniFile, DateTimeZeroEmptyAndAbsent) {
  TDIniFile Ini;
  const TDateTime D = 45000.25;
  // Zero stands for no date and is stored as empty text, which is why 1899-12-30 at midnight
  // cannot be stored as such.
  Ini.WriteDateTime("S", "dt", 0);
  Ini.WriteDate("S", "d", 0);
  EXPECT_EQ(StoredText(Ini, "dt"), "");
  EXPECT_EQ(StoredText(Ini, "d"), "");
  Ini.WriteDateTime("S", "far", 2958466); // 10000-01-01 has no four-digit year
  EXPECT_EQ(StoredText(Ini, "far"), "");
  // Empty and absent differ for a date with time: empty gives the default, absent gives 0.
  // ReadDate below gives the default for both.
  EXPECT_EQ(Ini.ReadDateTime("S", "dt", D), D);
  EXPECT_EQ(Ini.ReadDateTime("S", "absent", D), 0);
  EXPECT_EQ(Ini.ReadDate("S", "d", D), D);
  EXPECT_EQ(Ini.ReadDate("S", "absent", D), D);
  TDateTime Variable = D;
  // An absent key sets this variable to 0, whereas RWString leaves its variable alone.
  Ini.RWDateTime("S", "absent", Variable, false);
  EXPECT_EQ(Variable, 0);

  // Unparsable parts read as 0; a date alone has no time.
  struct TCase {
    const char *Stored;
    TDateTime Expected;
  };
  // Date and time are read separately and added: "bad 12:00:00" keeps its half day, and "2024-1-2
  // 6:00" shows that leading zeros and seconds may be missing. February 30 is no valid date and
  // gives 0.
  for (const TCase &Case : {TCase{"2024-02-30", 0}, TCase{"yesterday", 0},
                            TCase{"2024-01-01", 45292}, TCase{"2024-01-01 noon", 45292},
                            TCase{"bad 12:00:00", 0.5}, TCase{"2024-1-2 6:00", 45293.25}}) {
    SCOPED_TRACE(Case.Stored);
    Ini.WriteString("S", "dt", Case.Stored);
    EXPECT_DOUBLE_EQ(Ini.ReadDateTime("S", "dt", D), Case.Expected);
  }
  Ini.WriteString("S", "t", "25:00:00");
  // A time out of range gives 0 and not the default, since the key is there and has text.
  EXPECT_EQ(Ini.ReadTime("S", "t", D), 0);
}

TEST_F(DIniFile, MultilineStringsEscapeControlCharactersAndBackslashes) {
  const std::string Value = "line 1\r\nline 2\ttab \\ \a\b\v\f\x1B end\x01\"";
  TDIniFile Ini(SettingsName());
  std::string Saved = Value;
  Ini.RWMultilineString("S", "m", Saved, true);
  // Control characters with a letter of their own are escaped, ESC as \e, and a backslash is
  // doubled so that reading can tell it from an escape. The character 01 and the quote are stored
  // as they are.
  EXPECT_EQ(StoredText(Ini, "m"), "line 1\\r\\nline 2\\ttab \\\\ \\a\\b\\v\\f\\e end\x01\"");
  ASSERT_TRUE(Ini.Save());

  TDIniFile Again(SettingsName());
  std::string Loaded;
  Again.RWMultilineString("S", "m", Loaded, false);
  EXPECT_EQ(Loaded, Value);
}

TEST_F(DIniFile, MultilineReadUnderstandsFurtherEscapes) {
  struct TCase {
    std::string Stored;
    std::string Expected;
  };
  // Digits beyond the limit are ordinary text: \1012 is octal 101, 'A', and then '2'. The number
  // is a character code written as UTF-8, so \xe9 gives C3 A9. The expected "5" stands in a
  // literal of its own because C++ would otherwise take it as part of the hexadecimal escape
  // before it.
  const TCase Cases[] = {
      {"\\\"\\'\\?", "\"'?"},
      {"\\101\\1012", "AA2"}, // octal, at most three digits
      {"\\0", std::string(1, '\0')},
      {"\\x41\\x414", "AA4"}, // hexadecimal, at most two digits
      {"\\xe9", "\xC3\xA9"},  // a code, not a byte
      {"\\u00e9\\u20AC5", "\xC3\xA9\xE2\x82\xAC"
                          "5"},
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"}, // a surrogate pair
      {"\\uD83Dx", "\xEF\xBF\xBDx"},          // a lone surrogate
      {"\\q\\x\\u", "qxu"},                   // anything else stands for itself
      {"end\\", "end\\"},
  };
  TDIniFile Ini;
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Stored);
    Ini.WriteString("S", "m", Case.Stored);
    std::string Value = "?";
    Ini.RWMultilineString("S", "m", Value, false);
    EXPECT_EQ(Value, Case.Expected);
  }
}

namespace {

enum class TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
// A name's place in the list is its number, so the order must match that of TWindowState.
const std::initializer_list<std::string_view> WindowStates = {"wsNormal", "wsMinimized",
                                                              "wsMaximized"};

} // namespace

TEST_F(DIniFile, EnumsAreStoredByNameAndReadByNameOrNumber) {
  TDIniFile Ini;
  TWindowState State = TWindowState::wsMaximized;
  // The leading "T" of the type name is dropped to form the key, WindowState.
  Ini.RWEnum("Form", "TWindowState", WindowStates, State, true);
  EXPECT_EQ(Ini.ReadString("Form", "WindowState", "?"), "wsMaximized");

  struct TCase {
    const char *Stored;
    int Expected;
  };
  // Names match without regard to case. A number is taken even if no name belongs to it, as with
  // 7, and commas are skipped as in integer reads. An unknown word, a negative number or empty
  // text leaves the variable at 5.
  const TCase Cases[] = {
      {"wsMinimized", 1}, {"WSNORMAL", 0},  {"2", 2},  {"1,0", 10},
      {"7", 7},           {"maximized", 5}, {"-1", 5}, {"", 5},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Stored);
    Ini.WriteString("Form", "WindowState", Case.Stored);
    int Value = 5;
    Ini.RWEnum("Form", "TWindowState", WindowStates, Value, false);
    EXPECT_EQ(Value, Case.Expected);
  }
  // A type name without "T" is the key as it is; an unnamed value is kept as its number.
  int Value = 9;
  Ini.RWEnum("Form", "Mode", {"a", "b"}, Value, true);
  EXPECT_EQ(Ini.ReadString("Form", "Mode", "?"), "9");
  Ini.WriteString("Form", "Mode", "b");
  Ini.RWEnum("Form", "Mode", {"a", "b"}, Value, false);
  EXPECT_EQ(Value, 1);
}

TEST_F(DIniFile, PointsAndRectsAreJoinedBySemicolons) {
  TDIniFile Ini;
  TPoint Point{10, -20};
  TRect Rect{1, 2, 1920, -1080};
  Ini.RWPoint("S", "p", Point, true);
  Ini.RWRect("S", "r", Rect, true);
  EXPECT_EQ(StoredText(Ini, "p"), "10;-20");
  EXPECT_EQ(StoredText(Ini, "r"), "1;2;1920;-1080");
  Point = {};
  Rect = {};
  Ini.RWPoint("S", "p", Point, false);
  Ini.RWRect("S", "r", Rect, false);
  EXPECT_EQ(Point, (TPoint{10, -20}));
  EXPECT_EQ(Rect, (TRect{1, 2, 1920, -1080}));

  // Each part is read like an integer, so " 5x" is 5 and " +-3" is -3.
  Ini.WriteString("S", "p", " 5x; +-3");
  Ini.WriteString("S", "r", "7;8");
  Ini.RWPoint("S", "p", Point, false);
  Ini.RWRect("S", "r", Rect, false);
  EXPECT_EQ(Point, (TPoint{5, -3}));
  // Missing parts become 0 and do not keep the old 1920 and -1080.
  EXPECT_EQ(Rect, (TRect{7, 8, 0, 0}));
}

TEST_F(DIniFile, CounterAndFunctionForms) {
  TDIniFile Ini;
  uint64_t Count = 3;
  Ini.ReadAndIncrementOrWrite("S", "n", Count, false); // absent: adds nothing
  EXPECT_EQ(Count, 3u);
  Ini.WriteString("S", "n", "1,000");
  // Reading adds the stored number to the variable: 3 + 1000 is 1003. Writing stores the variable
  // as it stands and does not add again, or the text below would be 2003.
  Ini.ReadAndIncrementOrWrite("S", "n", Count, false);
  EXPECT_EQ(Count, 1003u);
  Ini.ReadAndIncrementOrWrite("S", "n", Count, true);
  EXPECT_EQ(StoredText(Ini, "n"), "1003");

  // These forms return the value instead of changing a variable. The third argument is what to
  // store and the fourth is the default: a read ignores "saved" and gives the default while the
  // key is absent.
  EXPECT_EQ(Ini.RWStringF("F", "s", "saved", "default", false), "default");
  EXPECT_EQ(Ini.RWStringF("F", "s", "saved", "default", true), "saved");
  EXPECT_EQ(Ini.RWStringF("F", "s", "other", "default", false), "saved");
  EXPECT_EQ(Ini.RWSGF("F", "i", 5, 1, false), 1);
  EXPECT_EQ(Ini.RWSGF("F", "i", 5, 1, true), 5);
  EXPECT_EQ(Ini.RWSGF("F", "i", 6, 1, false), 5);
  EXPECT_TRUE(Ini.RWBGF("F", "b", false, true, false));
  EXPECT_FALSE(Ini.RWBGF("F", "b", false, true, true));
  EXPECT_FALSE(Ini.RWBGF("F", "b", true, true, false));
  EXPECT_EQ(Ini.RWFGF("F", "f", 0.5, 1.5, true), 0.5);
  EXPECT_EQ(Ini.RWFGF("F", "f", 2.0, 1.5, false), 0.5);
  EXPECT_EQ(Ini.RWFAF("F", "e", 0.25L, 1.5L, true), 0.25L);
  EXPECT_EQ(Ini.RWFAF("F", "e", 2.0L, 1.5L, false), 0.25L);
  EXPECT_EQ(StoredText(Ini, "f"), "<absent>"); // section "F", not "S"
  EXPECT_EQ(Ini.ReadString("F", "f", "?"), "0.5");
}

// --- Registered routines --------------------------------------------------------------

namespace {

// An object that keeps its settings in the store through one RW routine.
struct TOptionsObject {
  std::string Name = "default";
  int32_t Size = 1;
  // One entry for each call of the routine, holding its ASave, so tests can check how often and in
  // which direction it ran.
  std::vector<bool> Directions;
  // The function keeps pointers to this object and to the store, so both must outlive its
  // registration. The tests declare the objects before the store, which is therefore destroyed
  // first.
  TRWOptions Routine(TDIniFile &AIni) {
    return [this, &AIni](bool ASave) {
      Directions.push_back(ASave);
      AIni.RWString("Options", "Name", Name, ASave);
      AIni.RWNum("Options", "Size", Size, ASave);
    };
  }
};

} // namespace

TEST_F(DIniFile, RegisterLoadsAndUnregisterSaves) {
  Settings("[Options]\r\nName=stored\r\n");
  TOptionsObject Object;
  {
    TDIniFile Ini(SettingsName());
    EXPECT_EQ(Ini.RegisterRW(TRWOptions()), 0); // nothing to register
    // Registering runs the routine at once with false, so the object holds the stored settings as
    // soon as the call returns.
    const int Id = Ini.RegisterRW(Object.Routine(Ini));
    EXPECT_NE(Id, 0);
    EXPECT_EQ(Object.Name, "stored");
    EXPECT_EQ(Object.Size, 1); // absent: kept
    Object.Size = 42;
    Ini.UnregisterRW(Id);
    // Unregistering writes to the store's memory; the file gets the value when the destructor
    // saves.
    EXPECT_EQ(Ini.ReadNum("Options", "Size", int32_t(0)), 42);
    Ini.UnregisterRW(Id); // a second time does nothing
    EXPECT_EQ(Object.Directions, (std::vector<bool>{false, true}));
  }
  EXPECT_EQ(ReadBytes(SettingsName()), "\n[Options]\nName=stored\nSize=42\n");
}

TEST_F(DIniFile, RWAllRereadsOrSavesEveryRegisteredObject) {
  Settings("[Options]\r\nName=first\r\n");
  const std::string OtherName = FDir.Write("Other.ini", "[Options]\r\nName=other\r\nSize=3\r\n");
  TOptionsObject A, B;
  TDIniFile Ini(SettingsName());
  Ini.RegisterRW(A.Routine(Ini));
  Ini.RegisterRW(B.Routine(Ini));
  ASSERT_EQ(A.Name, "first");

  // Someone else changed the file: re-reading forgets memory and loads anew.
  Settings("[Options]\r\nName=second\r\nSize=2\r\n");
  Ini.WriteString("Unsaved", "x", "1");
  // Re-reading drops what was written but not saved, so "Unsaved" is gone from memory and never
  // reaches the file.
  Ini.RWAll(false);
  EXPECT_EQ(A.Name, "second");
  EXPECT_EQ(B.Size, 2);
  EXPECT_FALSE(Ini.SectionExists("Unsaved"));

  // A new file name re-reads too; the same name does not.
  Ini.SetFileName(OtherName);
  EXPECT_EQ(A.Name, "other");
  EXPECT_EQ(A.Size, 3);
  // The count shows that opening the name already in use runs no routine, which would overwrite
  // the objects' current values.
  const size_t CallsBefore = A.Directions.size();
  EXPECT_TRUE(Ini.Open(OtherName));
  EXPECT_EQ(A.Directions.size(), CallsBefore);

  // Both objects write the same keys, and the routines run in the order of registration. A's
  // "other" is stored first and then replaced by B's text.
  B.Name = "saved by B";
  Ini.RWAll(true);
  EXPECT_TRUE(Ini.FileSaved());
  EXPECT_EQ(ReadBytes(OtherName), "\n[Options]\nName=saved by B\nSize=3\n");
  EXPECT_EQ(A.Directions.back(), true);
}

TEST_F(DIniFile, LoadFromFileAppendsAndTakesTheName) {
  const std::string First = FDir.Write("a.ini", "[A]\r\nk=1\r\n");
  const std::string Second = FDir.Write("b.ini", "[A]\r\nk=2\r\n[B]\r\n");
  TDIniFile Ini(First);
  EXPECT_EQ(Ini.ReadString("A", "k", "?"), "1");
  // Loading adds to what is in memory: [A] from the first file, then [A] and [B] from the second,
  // 3 in all. Lookups stop at the first [A], so k still reads 1.
  EXPECT_TRUE(Ini.LoadFromFile(Second));
  EXPECT_EQ(Ini.FileName(), Second);
  EXPECT_EQ(Ini.SectionCount(), 3);
  EXPECT_EQ(Ini.ReadString("A", "k", "?"), "1");
  EXPECT_TRUE(Ini.LoadFromFile(FDir / "missing.ini")); // missing counts as loaded
  EXPECT_EQ(Ini.SectionCount(), 3);
}
