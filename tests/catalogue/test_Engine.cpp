// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uEngine.h"
#include "options/uArguments.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "support/uRuntimeFolder.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace rw;
using rw::test::ElfMagic;
using rw::test::TTempDir;

// Follows a TEngine record as it is filled from its path, from the executable's headers, from its
// traffic log and from probe results. SetFileName comes first where a test reads what derives from
// the path: the name, the identifier, the log name and the folder whose data is summed.
// ReadExeInfo and TakeOver then overwrite parts of the record, and the tests check which fields
// change and which stay. The log tests work in a runtime folder of their own and remove the
// process's temporary folder at the end.
TEST(Engine, FileNameDerivesNameAndIdentifier) {
  struct TCase {
    const char *Path, *Name, *Id;
  } Cases[] = {
      {"/home/e/Alpha/alpha.exe", "alpha", "-home-e-Alpha-alpha.exe"},
      {"/usr/games/stockfish", "stockfish", "-usr-games-stockfish"},
      {"C:\\E\\a.exe", "C:\\E\\a", "C\u02D0-E-a.exe"},
      {"/e/w*?\"<>|.v2.exe", "w*?\"<>|.v2", "-e-w\u2731\uFE16\uFF02\uFF1C\uFF1E\uFF5C.v2.exe"},
  };
  // The name is what follows the last slash, without ".exe": backslashes do not split it, so
  // C:\E\a.exe is named C:\E\a, and ".v2" survives. The identifier keeps the extension, turns
  // slashes and backslashes into hyphens and swaps characters such as the colon for lookalikes.
  for (const TCase &Case : Cases) {
    TEngine Engine;
    Engine.SetFileName(Case.Path);
    EXPECT_EQ(Engine.FileName(), Case.Path);
    EXPECT_EQ(Engine.Name(), Case.Name);
    EXPECT_EQ(Engine.Id(), Case.Id);
  }
}

TEST(Engine, DataSizeCountsEveryFileThatIsNotAnEngine) {
  TTempDir Dir;
  Dir.WriteSized("engine.exe", 1000);
  Dir.WriteSized("book.bin", 5000);
  Dir.WriteSized("sub/net.nnue", 20000);
  // 5000 of book.bin plus 20000 of the net in the subfolder; the 1000 bytes of engine.exe are not
  // counted.
  EXPECT_EQ(TEngine::GetDataSize(Dir.Path()), 25000u);

  // Linux engines in the folder are left out too, data marked executable is not.
  Dir.Write("sub/other-engine", ElfMagic, 0755);
  Dir.WriteSized("sub/weights.bin", 7, 0755);
  EXPECT_EQ(TEngine::GetDataSize(Dir.Path()), 25007u);
}

TEST(Engine, DataSizeErrors) {
  try {
    TEngine::GetDataSize("");
    // FAIL returns from the test, so a call that throws nothing cannot slip through to the next
    // check.
    FAIL();
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "Invalid engine folder");
  }
  EXPECT_THROW(TEngine::GetDataSize("/nonexistent-rookwell-folder/"), EDirectoryNotFoundException);
}

TEST(Engine, ElfEngineHasNoVersionInformation) {
  TTempDir Dir;
  std::string Path = Dir / "stockfish";
  std::filesystem::copy_file("/bin/true", Path);
  Dir.WriteSized("nn.nnue", 300);
  TEngine Engine;
  Engine.SetFileName(Path);
  EXPECT_EQ(Engine.Name(), "stockfish");
  // Reading the executable replaces the name taken from the path as well: an ELF file brings no
  // product name, so "stockfish" becomes empty.
  Engine.ReadExeInfo();
  EXPECT_EQ(Engine.Version(), "");
  EXPECT_EQ(Engine.Name(), "");
  EXPECT_EQ(Engine.Kind(), "");
  EXPECT_EQ(Engine.DataSize(), 300u);
}

TEST(Engine, VersionAndKindComeFromTheWindowsHeaders) {
  struct TCase {
    const char *Fixture, *FileName, *Version, *Name, *Kind;
  } Cases[] = {
      // "2, 1, 0, 7" under 040904E4
      {"en-us-x64.exe", "en-us-x64.exe", "2.1.0.7", "Müller Schach 😀", "Windows x64"},
      {"en-us-x86.exe", "en-us-x86.exe", "2.1.0.7", "Müller Schach 😀", "Windows x86"},
      // found through its one translation
      {"de-only-x86.exe", "de-only-x86.exe", "3.5", "Schachmaschine", "Windows x86"},
      {"zero-version-x64.exe", "zero-version-x64.exe", "N/A", "", "Windows x64"}, // 0.0.0.0
      {"no-version-x64.exe", "no-version-x64.exe", "", "", "Windows x64"},
      // A Windows program is one by its headers, whatever its name.
      {"en-us-x86.exe", "schach", "2.1.0.7", "Müller Schach 😀", "Windows x86"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.FileName);
    TTempDir Dir;
    std::string Path = Dir / Case.FileName;
    std::filesystem::copy_file(std::string(RW_FIXTURES_DIR) + "/pe/" + Case.Fixture, Path);
    // The add option keeps the bits the copy already has; the default would replace them and leave
    // the owner a file that can be executed but not read.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    Dir.WriteSized("book.bin", 5000);
    TEngine Engine;
    Engine.SetFileName(Path);
    Engine.ReadExeInfo();
    EXPECT_EQ(Engine.Version(), Case.Version);
    EXPECT_EQ(Engine.Name(), Case.Name);
    EXPECT_EQ(Engine.Kind(), Case.Kind);
    // 5000 is book.bin alone, so the engine's own file is left out even in the last case, where
    // its name has no ".exe".
    EXPECT_EQ(Engine.DataSize(), 5000u);
  }
}

TEST(Engine, TrafficLogLivesInTheTemporaryFolderUnderTheIdentifier) {
  TTempDir Runtime;
  // Declared after the folder it is given, the guard is destroyed before it, while the folder
  // still exists.
  rw::test::TRuntimeFolder Guard(Runtime.Path());
  {
    // The engine lives in this inner block so that it is gone before the process's folder is
    // removed below.
    TEngine Engine;
    Engine.SetFileName("/e/Alpha/alpha.exe");
    // The log has no file name until the first message is added.
    EXPECT_EQ(Engine.LogFileName(), "");
    Engine.Logger().Add("Engine->: id name Alpha", TMessageLevel::mlInformation);
    // The identifier is "-e-Alpha-alpha.exe"; its leading hyphen is dropped in the log's name.
    EXPECT_EQ(Engine.LogFileName(), ProcessTempFolder() + "e-Alpha-alpha.exe.log");
    std::string Content;
    ASSERT_TRUE(TTempDir::ReadFile(Engine.LogFileName(), Content));
    EXPECT_NE(Content.find("\tI\tEngine->: id name Alpha\n"), std::string::npos);
  }
  // The path is kept before the removal, so that the check looks at the very folder the log was
  // in.
  std::string Folder = ProcessTempFolder();
  RemoveProcessTempFolder();
  EXPECT_FALSE(std::filesystem::exists(Folder));
}

// An engine deep below its root has an identifier longer than a file name
// may be; its log still opens, under a name that no other path shares.
TEST(Engine, TrafficLogNamesStayWithinTheNameLimitAndApart) {
  TTempDir Runtime;
  rw::test::TRuntimeFolder Guard(Runtime.Path());
  std::string Deep = "/e";
  // Each round adds 14 bytes, as the accented letter takes two in UTF-8, so 60 rounds give 840
  // bytes, far beyond the 255 checked below.
  for (int I = 0; I < 60; ++I)
    Deep += "/Jos\u00E9 engines";
  // The first two paths differ near their end and the first and third only at their start, so a
  // name cut at either end alone would make two of them collide.
  const std::string Paths[] = {Deep + "/a/engine", Deep + "/b/engine", "/x" + Deep + "/a/engine"};
  std::set<std::string> Names;
  for (const std::string &Path : Paths) {
    TEngine Engine;
    Engine.SetFileName(Path);
    ASSERT_GT(Engine.Id().size(), 255u);
    Engine.Logger().Add("Engine->: id name Deep", TMessageLevel::mlInformation);
    const std::string Name = std::filesystem::path(Engine.LogFileName()).filename().string();
    EXPECT_LE(Name.size(), 255u);
    EXPECT_TRUE(Name.ends_with("-a-engine.log") || Name.ends_with("-b-engine.log")) << Name;
    EXPECT_TRUE(Names.insert(Name).second) << Name;
    // The same identifier must give the same name again, so the shortening may not depend on a
    // counter or on chance.
    EXPECT_EQ(TrafficLogName(Engine.Id()), TrafficLogName(Engine.Id()));
  }
  RemoveProcessTempFolder();
}

// A log name never begins with a hyphen, so that grep, ls and rm take it for
// a file and not an option; paths that differ keep names that differ.
TEST(Engine, TrafficLogNamesAreNoOptions) {
  // Dropping the first hyphen of "--e-x" would leave another in front, so that one becomes U+2010;
  // in "/e/-x" the doubled hyphen is inside the name and stays.
  struct TCase {
    const char *Path;
    const char *Name;
  } const Cases[] = {
      {"/usr/games/stockfish", "usr-games-stockfish"},
      {"/-e/x", "\u2010e-x"},
      {"/e/-x", "e--x"},
      {"/e:x/a?b", "e\u02D0x-a\uFE16b"},
  };
  for (const TCase &Case : Cases)
    EXPECT_EQ(TrafficLogName(MakeId(Case.Path)), Case.Name) << Case.Path;
  std::string Deep = "/-x";
  for (int I = 0; I < 60; ++I)
    Deep += "/engines";
  // This path is long enough to be shortened, and its first folder begins with a hyphen, so the
  // rule is checked on a shortened name too.
  EXPECT_FALSE(TrafficLogName(MakeId(Deep)).starts_with('-'));
}

// A probe result is taken over in one step: the protocols, the start-up time
// and the protocol errors are the last probe's; what it did not reach keeps
// its value; variants, once known, stay.
TEST(Engine, TakingOverAProbeResult) {
  TEngine Engine;
  Engine.SetFileName("/e/alpha/alpha");
  // The executable's facts go in first: the probe's name then replaces "Alpha Product", while
  // version and kind must outlast both probes.
  Engine.TakeOver(TExeInfo{"1.0", "Alpha Product", 5, 0, "Windows x64", ""});
  TProbeResult Full;
  Full.SupportedProtocols.Include(TEngineProtocol::epUCI);
  Full.Name = "Alpha 1";
  Full.Author = "Ann";
  Full.Options = TOptionValues{{"Hash", TArgumentKind::akNumericalInterval, "64", "64", 1, 64, {}}};
  Full.Hash = 64;
  Full.Threads = 8;
  Full.Variants = "chess;";
  Full.InitializationTime = 5;
  Full.AllocatedMemory = 1000;
  Full.Depth1Moves = "e2e4";
  Full.Depth1Nodes = 20;
  Full.Depth2Moves = "d2d4";
  Full.Depth2Nodes = 400;
  Full.ProtocolError = "bad";
  auto Facts = [](const TEngine &AEngine) {
    return ProtocolsText(AEngine.SupportedProtocols()) + "|" + AEngine.Name() + "|" +
           AEngine.Author() + "|" + std::to_string(AEngine.Hash()) + "|" +
           std::to_string(AEngine.Threads()) + "|" + AEngine.Variants() + "|" +
           std::to_string(AEngine.InitializationTime()) + "|" +
           std::to_string(AEngine.AllocatedMemory()) + "|" + AEngine.Depth1Moves() + "|" +
           std::to_string(AEngine.Depth1Nodes()) + "|" + AEngine.Depth2Moves() + "|" +
           std::to_string(AEngine.Depth2Nodes()) + "|" + AEngine.ProtocolError();
  };
  Engine.TakeOver(Full);
  EXPECT_EQ(Facts(Engine), "UCI|Alpha 1|Ann|64|8|chess;|5|1000|e2e4|20|d2d4|400|bad");
  EXPECT_EQ(Engine.Options(), Full.Options);

  TProbeResult Other; // reached nothing but the memory query, found other variants
  Other.AllocatedMemory = 7;
  Other.Variants = "atomic;";
  // Protocols, start-up time and error fall back to empty, 0 and empty, and memory goes from 1000
  // to 7. The name, hash, threads and moves stay, and "chess;" is not replaced by "atomic;".
  Engine.TakeOver(Other);
  EXPECT_EQ(Facts(Engine), "|Alpha 1|Ann|64|8|chess;|0|7|e2e4|20|d2d4|400|");
  EXPECT_EQ(Engine.Options(), Full.Options);
  EXPECT_EQ(Engine.Version(), "1.0");
  EXPECT_EQ(Engine.Kind(), "Windows x64");

  TEngine Fresh;
  // With no variants known yet, the same result does set them.
  Fresh.TakeOver(Other);
  EXPECT_EQ(Fresh.Variants(), "atomic;");
}
