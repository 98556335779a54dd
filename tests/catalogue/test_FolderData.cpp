// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uFolderData.h"
#include "catalogue/uRookwell.h"
#include "catalogue/uScanPipeline.h"
#include "platform/uPath.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>

using namespace rw;
using rw::test::ElfMagic;
using rw::test::TTempDir;

namespace {

// Sets the file's modification to ASeconds after 1970.
void Touch(const std::string &APath, time_t ASeconds) {
  const timespec Times[2] = {{ASeconds, 0}, {ASeconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, APath.c_str(), Times, 0), 0) << APath;
}

void WriteAt(const TTempDir &ADir, const std::string &AName, size_t ASize, time_t ASeconds,
             mode_t AMode = 0644) {
  Touch(ADir.WriteSized(AName, ASize, AMode), ASeconds);
}

constexpr int64_t Ns = 1000000000;

// The data each engine's version reading got in a scan of ARoot, by the
// engine's path relative to ARoot.
std::map<std::string, TEngineData> ScannedData(const std::string &ARoot) {
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(ARoot);
  TScanPipeline Scan(Catalogue);
  Scan.SetLastStage(TScanStage::ssExeInfo);
  std::map<std::string, TEngineData> Result;
  Scan.SetOnEvent([&](const TScanEvent &AEvent) {
    if (AEvent.Kind == TScanEventKind::ekExeInfo)
      Result[AEvent.FileName.substr(ARoot.size())] = {AEvent.ExeInfo.DataSize,
                                                      AEvent.ExeInfo.DataModifiedNs};
  });
  Scan.Run();
  return Result;
}

} // namespace

// The scan sums each folder's files once and adds the sums up; every engine
// still gets the data a walk of its own folder finds: the files below it that
// are not engines, hidden ones left out, nested engine folders included.
TEST(FolderData, NestedEngineFoldersGetWhatTheirOwnWalkFinds) {
  TTempDir Dir;
  Dir.Write("e0/a.exe", "MZ");
  WriteAt(Dir, "e0/book.bin", 100, 1000);
  WriteAt(Dir, "e0/tool", 5, 1100, 0755); // executable, but no engine
  WriteAt(Dir, "e0/.hidden", 1000, 9000);
  Dir.Write("e0/v1/b.exe", "MZ");
  WriteAt(Dir, "e0/v1/net.nnue", 20, 1200);
  WriteAt(Dir, "e0/v1/deep/x.bin", 3, 1300);
  WriteAt(Dir, "e0/v1/deep/.cache/y.bin", 400, 9100);
  Touch(Dir.Write("e0/v1/elf", ElfMagic, 0755), 9200);
  Dir.Write("e1/c.exe", "MZ");
  Dir.Write("e1/d.exe", "MZ");

  const std::map<std::string, TEngineData> Expected = {
      {"e0/a.exe", {128, 1300 * Ns}}, {"e0/v1/b.exe", {23, 1300 * Ns}},
      {"e0/v1/elf", {23, 1300 * Ns}}, {"e1/c.exe", {0, 0}},
      {"e1/d.exe", {0, 0}},
  };
  const auto Scanned = ScannedData(Dir.Path());
  ASSERT_EQ(Scanned.size(), Expected.size());
  for (const auto &[Name, Data] : Expected) {
    ASSERT_EQ(Scanned.count(Name), 1u) << Name;
    EXPECT_EQ(Scanned.at(Name).Size, Data.Size) << Name;
    EXPECT_EQ(Scanned.at(Name).NewestModifiedNs, Data.NewestModifiedNs) << Name;
    const TEngineData Own = EngineDataOf(FolderOf(Dir / Name));
    EXPECT_EQ(Own.Size, Data.Size) << Name;
    EXPECT_EQ(Own.NewestModifiedNs, Data.NewestModifiedNs) << Name;
  }
}

// Where the listing passes over a folder it has already been in, a walk of
// the engine's folder alone would not: a link back up the tree, or two links
// to one folder outside it. Such engines get what their own walk finds.
TEST(FolderData, FoldersTheListingPassedOverCountAsTheirOwnWalkFindsThem) {
  TTempDir Dir, Outside;
  const std::string Root = Dir.MakeDir("root");
  WriteAt(Outside, "nets/big.nnue", 7, 2000);
  WriteAt(Dir, "root/e0/book.bin", 100, 1000);
  Dir.Write("root/e0/a.exe", "MZ");
  Dir.Write("root/loop/b.exe", "MZ");
  WriteAt(Dir, "root/loop/own.bin", 1, 1500);
  std::filesystem::create_directory_symlink(Root, Dir / "root/loop/up");
  for (const char *Engine : {"root/l1/c.exe", "root/l2/d.exe"})
    Dir.Write(Engine, "MZ");
  std::filesystem::create_directory_symlink(Outside / "nets", Dir / "root/l1/nets");
  std::filesystem::create_directory_symlink(Outside / "nets", Dir / "root/l2/nets");

  const auto Scanned = ScannedData(Root);
  // loop/ alone reaches the whole root through "up", the outside nets once.
  const std::map<std::string, uint64_t> Expected = {
      {"e0/a.exe", 100}, {"loop/b.exe", 108}, {"l1/c.exe", 7}, {"l2/d.exe", 7}};
  ASSERT_EQ(Scanned.size(), Expected.size());
  for (const auto &[Name, Size] : Expected) {
    ASSERT_EQ(Scanned.count(Name), 1u) << Name;
    EXPECT_EQ(Scanned.at(Name).Size, Size) << Name;
    const TEngineData Own = EngineDataOf(Root + FolderOf(Name));
    EXPECT_EQ(Scanned.at(Name).Size, Own.Size) << Name;
    EXPECT_EQ(Scanned.at(Name).NewestModifiedNs, Own.NewestModifiedNs) << Name;
  }
  EXPECT_EQ(Scanned.at("loop/b.exe").NewestModifiedNs, 2000 * Ns);
}
