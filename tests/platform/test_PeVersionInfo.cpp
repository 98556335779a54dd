// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uPeVersionInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {
namespace {

using TTranslations = std::vector<std::pair<uint16_t, uint16_t>>;

std::string FixturePath(const std::string &AName) {
  return std::string(RW_FIXTURES_DIR) + "/pe/" + AName;
}

// A file that cannot be opened is recorded as a failure and gives an empty vector; ASSERT_TRUE
// would need a void function.
std::vector<uint8_t> ReadFixture(const std::string &AName) {
  std::ifstream Stream(FixturePath(AName), std::ios::binary);
  EXPECT_TRUE(Stream) << AName;
  return {std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
}

// Exercises every query, as a caller would after loading anything.
void QueryEverything(const TPeVersionInfo &AInfo) {
  (void)AInfo.HasVersionInfo();
  (void)AInfo.HasFixedFileInfo();
  (void)AInfo.FileVersion();
  // Block names come from the file's own translations, so damaged pairs reach the string lookup
  // too. For {0x409, 1252} the name is "040904E4", as 1252 is 0x4E4.
  for (const auto &[Language, CodePage] : AInfo.Translations())
    (void)AInfo.QueryString(TPeVersionInfo::BlockName(Language, CodePage), "ProductVersion");
  (void)AInfo.QueryValue("ProductVersion");
  (void)AInfo.QueryValue("ProductName");
}

struct TFixtureCase {
  const char *File;
  bool HasVersionInfo;
  std::array<uint16_t, 4> FileVersion;
  TTranslations Translations;
  const char *ProductVersion; // what QueryValue finds
};

class PeFixture : public ::testing::TestWithParam<TFixtureCase> {};

TEST_P(PeFixture, FileAndMemoryGiveTheSameVersionInformation) {
  const TFixtureCase &Case = GetParam();
  const std::vector<uint8_t> Bytes = ReadFixture(Case.File);
  TPeVersionInfo FromFile;
  TPeVersionInfo FromMemory;
  // A reused reader must forget what the previous file said.
  ASSERT_TRUE(FromMemory.LoadFromFile(FixturePath("en-us-x64.exe")));
  const bool LoadedFile = FromFile.LoadFromFile(FixturePath(Case.File));
  const bool LoadedMemory = FromMemory.LoadFromMemory(Bytes.data(), Bytes.size());

  for (const TPeVersionInfo *Info : {&FromFile, &FromMemory}) {
    SCOPED_TRACE(Info == &FromFile ? "file" : "memory");
    EXPECT_EQ(Info == &FromFile ? LoadedFile : LoadedMemory, Case.HasVersionInfo);
    EXPECT_EQ(Info->HasVersionInfo(), Case.HasVersionInfo);
    EXPECT_EQ(Info->HasFixedFileInfo(), Case.HasVersionInfo);
    EXPECT_EQ(Info->FileVersion(), Case.FileVersion);
    EXPECT_EQ(Info->Translations(), Case.Translations);
    EXPECT_EQ(Info->QueryValue("ProductVersion"), Case.ProductVersion);
  }
}

// The pairs are language and code page: 0x409, 0x407 and 0x40C are US English, German and French,
// and code page 1200 is UTF-16. Their order counts in the comparison.
INSTANTIATE_TEST_SUITE_P(
    Toolchain, PeFixture,
    ::testing::Values(
        TFixtureCase{"en-us-x64.exe", true, {2, 1, 0, 7}, {{0x409, 1252}}, "2, 1, 0, 7"},
        TFixtureCase{"en-us-x86.exe", true, {2, 1, 0, 7}, {{0x409, 1252}}, "2, 1, 0, 7"},
        TFixtureCase{"de-only-x86.exe", true, {3, 5, 0, 0}, {{0x407, 1200}}, "3.5"},
        TFixtureCase{"fr-override-x64.exe", true, {1, 0, 0, 0}, {{0x40C, 1252}}, "1.0-fr"},
        TFixtureCase{
            "two-translations-x64.exe", true, {4, 2, 0, 0}, {{0x409, 1252}, {0x407, 1200}}, "4.2"},
        TFixtureCase{"zero-version-x64.exe", true, {0, 0, 0, 0}, {{0x409, 1252}}, ""},
        TFixtureCase{"no-version-x64.exe", false, {0, 0, 0, 0}, {}, ""},
        TFixtureCase{"no-resources-x64.exe", false, {0, 0, 0, 0}, {}, ""}),
    [](const auto &AInfo) {
      // GoogleTest allows only letters, digits and underscores in a parameter's name, and the
      // names must differ. en-us-x64.exe becomes en_us_x64.
      std::string Name = AInfo.param.File;
      Name = Name.substr(0, Name.find('.'));
      for (char &C : Name)
        if (C == '-')
          C = '_';
      return Name;
    });

TEST(PeVersionInfo, StringLookupFollowsBlocksAndTranslations) {
  TPeVersionInfo Info;
  ASSERT_TRUE(Info.LoadFromFile(FixturePath("en-us-x64.exe")));
  // Stored UTF-16 comes back as UTF-8: the surrogate pair of the emoji becomes one four-byte
  // character, and the lone surrogate in Comments becomes U+FFFD, EF BF BD.
  EXPECT_EQ(Info.QueryString("040904E4", "ProductName"), "M\xC3\xBCller Schach \xF0\x9F\x98\x80");
  EXPECT_EQ(Info.QueryString("040904E4", "Comments"), "broken \xEF\xBF\xBD surrogate");
  // A value that is present but empty gives an empty string, while a missing key or a missing
  // block gives nullopt.
  EXPECT_EQ(Info.QueryString("040904E4", "LegalCopyright"), "");
  EXPECT_EQ(Info.QueryString("040904e4", "productversion"), "2, 1, 0, 7");
  EXPECT_EQ(Info.QueryString("040904E4", "Missing"), std::nullopt);
  EXPECT_EQ(Info.QueryString("040704B0", "ProductVersion"), std::nullopt);

  // The block is written "040704b0"; the translation names it in upper case.
  ASSERT_TRUE(Info.LoadFromFile(FixturePath("de-only-x86.exe")));
  EXPECT_EQ(Info.QueryString("040904E4", "ProductVersion"), std::nullopt);
  EXPECT_EQ(Info.QueryString("040704B0", "ProductVersion"), "3.5");
  EXPECT_EQ(Info.QueryValue("ProductName"), "Schachmaschine");

  ASSERT_TRUE(Info.LoadFromFile(FixturePath("fr-override-x64.exe")));
  // The one translation is French, yet the English text is found: QueryValue makes a second lookup
  // elsewhere when the block of the sole translation lacks the key.
  EXPECT_EQ(Info.QueryValue("FileDescription"), "English only");

  // With two translations the second lookup does not happen.
  ASSERT_TRUE(Info.LoadFromFile(FixturePath("two-translations-x64.exe")));
  EXPECT_EQ(Info.QueryString("040704B0", "Comments"), "nur deutsch");
  EXPECT_EQ(Info.QueryValue("Comments"), "");
}

// Offset of the header of the version block whose key is AKey (UTF-16LE) in a fixture.
size_t BlockOffset(const std::vector<uint8_t> &ABytes, const std::string &AKey) {
  // Each character becomes its byte and a zero, which is right for ASCII keys: 'P' gives 50 00.
  std::vector<uint8_t> Key;
  for (char C : AKey) {
    Key.push_back(static_cast<uint8_t>(C));
    Key.push_back(0);
  }
  auto Found = std::search(ABytes.begin(), ABytes.end(), Key.begin(), Key.end());
  EXPECT_NE(Found, ABytes.end()) << AKey;
  // Three 16-bit fields, wLength, wValueLength and wType, stand before the key, so the header
  // starts 6 bytes earlier.
  return static_cast<size_t>(Found - ABytes.begin()) - 6;
}

TEST(PeVersionInfo, WrongValueLengthsAreBoundedByTheBlock) {
  // Resource compilers disagree on whether wValueLength counts bytes or characters, and some
  // write garbage; the block length is what holds.
  const std::vector<uint8_t> Original = ReadFixture("en-us-x64.exe");
  const size_t ProductVersion = BlockOffset(Original, "ProductVersion");
  const size_t Translation = BlockOffset(Original, "Translation");
  // 22 is the true size in bytes of "2, 1, 0, 7": ten characters and the terminator, two bytes
  // each. 0 and 1 are too small, 5 is odd, and the last two reach far beyond the block.
  for (uint16_t ValueLength : {0, 1, 5, 22, 0x7FFF, 0xFFFF}) {
    SCOPED_TRACE(ValueLength);
    std::vector<uint8_t> Bytes = Original;
    for (size_t Offset : {ProductVersion, Translation}) {
      Bytes[Offset + 2] = static_cast<uint8_t>(ValueLength);
      Bytes[Offset + 3] = static_cast<uint8_t>(ValueLength >> 8);
    }
    TPeVersionInfo Info;
    ASSERT_TRUE(Info.LoadFromMemory(Bytes.data(), Bytes.size()));
    EXPECT_EQ(Info.QueryString("040904E4", "ProductVersion"), "2, 1, 0, 7");
    // ProductName was not patched; finding it shows that the wrong length did not upset the walk
    // over neighbouring blocks.
    EXPECT_EQ(Info.QueryString("040904E4", "ProductName"), "M\xC3\xBCller Schach \xF0\x9F\x98\x80");
    // A translation takes 4 bytes. Lengths 0 and 1 hold none, 5 holds one with a byte left over,
    // and the larger ones are cut to the single pair in the block.
    const TTranslations Expected = ValueLength < 4 ? TTranslations{} : TTranslations{{0x409, 1252}};
    EXPECT_EQ(Info.Translations(), Expected);
  }
}

TEST(PeVersionInfo, EveryTruncationIsSafe) {
  for (const char *File : {"en-us-x64.exe", "de-only-x86.exe"}) {
    SCOPED_TRACE(File);
    const std::vector<uint8_t> Bytes = ReadFixture(File);
    const std::string Expected = File[0] == 'e' ? "2, 1, 0, 7" : "3.5";
    bool Found = false;
    // The range includes 0, where data() may be null, and the full size, where the value must be
    // found.
    for (size_t Length = 0; Length <= Bytes.size(); ++Length) {
      // A copy of exactly Length bytes, so that AddressSanitizer sees any read past the end.
      const std::vector<uint8_t> Prefix(Bytes.begin(), Bytes.begin() + Length);
      TPeVersionInfo Info;
      const bool Loaded = Info.LoadFromMemory(Prefix.data(), Prefix.size());
      EXPECT_EQ(Loaded, Info.HasVersionInfo());
      QueryEverything(Info);
      // A longer prefix never loses a value a shorter one held in full.
      const bool Complete = Info.QueryValue("ProductVersion") == Expected;
      EXPECT_TRUE(Complete || !Found) << "length " << Length;
      Found = Found || Complete;
    }
    EXPECT_TRUE(Found);
  }
}

TEST(PeVersionInfo, RandomByteFlipsAreSafe) {
  // A fixed seed repeats the same damage on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 Random(20240611);
  for (const char *File : {"en-us-x64.exe", "de-only-x86.exe", "two-translations-x64.exe"}) {
    const std::vector<uint8_t> Original = ReadFixture(File);
    std::uniform_int_distribution<size_t> Position(0, Original.size() - 1);
    std::uniform_int_distribution<int> Flips(1, 8);
    std::uniform_int_distribution<int> Byte(0, 255);
    size_t Loaded = 0;
    for (int Round = 0; Round < 5000; ++Round) {
      std::vector<uint8_t> Bytes = Original;
      for (int Flip = Flips(Random); Flip > 0; --Flip)
        Bytes[Position(Random)] = static_cast<uint8_t>(Byte(Random));
      TPeVersionInfo Info;
      Loaded += Info.LoadFromMemory(Bytes.data(), Bytes.size()) ? 1 : 0;
      QueryEverything(Info);
    }
    // Most flips land in padding; a reader that gave up on any change would fail here.
    EXPECT_GT(Loaded, 2500u) << File;
  }
}

TEST(PeVersionInfo, FilesWithoutVersionInformation) {
  char Folder[] = "/tmp/rw-pe-XXXXXX";
  ASSERT_NE(mkdtemp(Folder), nullptr);
  const std::string Fifo = std::string(Folder) + "/fifo.exe";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const std::string Empty = std::string(Folder) + "/empty.exe";
  std::ofstream(Empty).close();

  // A FIFO without a writer would block a plain open for ever.
  for (const std::string &Path : {std::string("/bin/true"), Empty, Fifo, std::string(Folder),
                                  std::string(Folder) + "/missing"}) {
    TPeVersionInfo Info;
    // These are EXPECT checks so that a failure still reaches the clean-up below, where rmdir
    // needs the folder empty.
    EXPECT_FALSE(Info.LoadFromFile(Path)) << Path;
    EXPECT_FALSE(Info.HasVersionInfo()) << Path;
    EXPECT_EQ(Info.QueryValue("ProductVersion"), "") << Path;
  }
  unlink(Fifo.c_str());
  unlink(Empty.c_str());
  rmdir(Folder);
}

} // namespace
} // namespace rw
