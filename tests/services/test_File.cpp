// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExceptions.h"
#include "services/uFile.h"
#include "services/uOutputInfo.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {
namespace {

using test::TTempDir;

// Checks TFile against real files in temporary folders: what each open mode does, locking,
// close-on-exec, time stamps, counters and the retry dialogue. Most tests write through one TFile
// and then read the result back with Content, which itself goes through TFile::ReadAll. The
// FileRetry fixture installs a TRetryOutput as the common output, so Open sends its error messages
// and questions there, and a test steers the retry loop by replacing Answer.
std::string Content(const std::string &AFileName) {
  std::string Result;
  EXPECT_TRUE(TFile::ReadAll(AFileName, Result)) << AFileName;
  return Result;
}

bool WriteText(TFile &AFile, const std::string &AText) {
  return AFile.Write(AText.data(), AText.size());
}

// gtest's ASSERT macros need a void function, so a failed stat is only recorded here. The zeroed
// Stat then makes the result 0 instead of garbage.
time_t ModificationTime(const std::string &AFileName) {
  struct stat Stat {};
  EXPECT_EQ(stat(AFileName.c_str(), &Stat), 0);
  return Stat.st_mtime;
}

// Sets access and modification time alike, with zero nanoseconds, so a later comparison in whole
// seconds is exact. A failed ASSERT leaves only this helper; the calling test runs on.
void SetModificationTime(const std::string &AFileName, time_t ATime) {
  const struct timespec Times[2] = {{ATime, 0}, {ATime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, AFileName.c_str(), Times, 0), 0);
}

// Records what the file class reports and answers its retry questions.
class TRetryOutput : public IOutputInfo {
public:
  void OutputCaption(const std::string &) override {}
  void OutputMessage(TMessageLevel ALevel, const std::string &AText) override {
    EXPECT_EQ(ALevel, TMessageLevel::mlError);
    Messages.push_back(AText);
  }
  bool AskYesNo(const std::string &AQuestion) override {
    EXPECT_EQ(AQuestion, "Retry?");
    // Counts before answering, so Answer receives 1 for the first question.
    return Answer(++Questions);
  }
  void OutputTable(const std::vector<std::vector<std::string>> &) override {}

  std::vector<std::string> Messages;
  int Questions = 0;
  // The default is no, so a failing Open ends after one question. An answer that is yes every time
  // must also remove the cause of the failure, or Open keeps asking.
  std::function<bool(int)> Answer = [](int) { return false; };
};

class FileRetry : public ::testing::Test {
protected:
  void SetUp() override { SetCommonOutput(&FOutput); }
  // FOutput dies with the fixture, so the common output must let go of it first.
  void TearDown() override { SetCommonOutput(nullptr); }
  TTempDir FDir;
  TRetryOutput FOutput;
};

TEST(File, ModesCreateTruncateAppendAndRead) {
  TTempDir Dir;
  const std::string Name = Dir / "data.bin";
  TFile File;
  ASSERT_TRUE(File.Open(Name, TFileMode::fmAppend)); // created when missing
  ASSERT_TRUE(WriteText(File, "first"));
  ASSERT_TRUE(File.Open(Name, TFileMode::fmCreate)); // closes the append handle first
  ASSERT_TRUE(WriteText(File, "abc"));
  // Three bytes, not eight: fmCreate dropped the earlier "first".
  EXPECT_EQ(File.Size(), 3u);
  File.Close();
  EXPECT_FALSE(File.IsOpen());
  EXPECT_EQ(File.Size(), 0u);
  ASSERT_TRUE(File.Open(Name, TFileMode::fmAppend));
  ASSERT_TRUE(WriteText(File, "de"));
  File.Close();
  EXPECT_EQ(Content(Name), "abcde");

  ASSERT_TRUE(File.Open(Name, TFileMode::fmRead));
  EXPECT_EQ(File.FileName(), Name);
  char Buffer[16];
  size_t Count = 99;
  ASSERT_TRUE(File.Read(Buffer, sizeof(Buffer), Count));
  EXPECT_EQ(std::string(Buffer, Count), "abcde");
  // End of file is a successful read with a Count of 0, so a read loop has to test Count and not
  // just the result.
  ASSERT_TRUE(File.Read(Buffer, sizeof(Buffer), Count));
  EXPECT_EQ(Count, 0u);
  EXPECT_FALSE(File.Write("x", 1)); // read only
  EXPECT_EQ(File.ErrorCode(), EBADF);
}

TEST(File, ReadAllReadsLargeFilesAndRefusesMissingOnes) {
  TTempDir Dir;
  std::string Large(200000, '\0');
  // The pattern repeats every 251 bytes, a length that no power-of-two block is a multiple of, so
  // a lost, doubled or swapped block shows up as a difference.
  for (size_t I = 0; I < Large.size(); ++I)
    Large[I] = char(I * 7 % 251);
  const std::string Name = Dir.Write("large.bin", Large);
  EXPECT_EQ(Content(Name), Large);

  // The old text proves that a failed ReadAll empties the result.
  std::string Result = "stale";
  EXPECT_FALSE(TFile::ReadAll(Dir / "missing.bin", Result));
  EXPECT_EQ(Result, "");
}

TEST(File, ExclusiveOpenFailsWhileAnotherDescriptionHoldsTheFile) {
  TTempDir Dir;
  const std::string Name = Dir / "held.ini";
  TFile Holder;
  ASSERT_TRUE(Holder.TryOpen(Name, TFileMode::fmReadWriteExclusive)); // created
  // Holder and Second live in the same process and still conflict: the lock belongs to the open
  // file, not to the process.
  TFile Second;
  EXPECT_FALSE(Second.TryOpen(Name, TFileMode::fmReadWriteExclusive));
  EXPECT_EQ(Second.ErrorCode(), EWOULDBLOCK);
  EXPECT_FALSE(Second.IsOpen());
  // The lock is advisory: readers are not kept out.
  TFile Reader;
  EXPECT_TRUE(Reader.TryOpen(Name, TFileMode::fmRead));

  Holder.Close();
  EXPECT_TRUE(Second.TryOpen(Name, TFileMode::fmReadWriteExclusive));
  ASSERT_TRUE(WriteText(Second, "rw"));
  // Second is still open here, so Write must have made its bytes visible to other handles without
  // waiting for Close.
  EXPECT_EQ(Content(Name), "rw");
}

TEST(File, DescriptorsAreNotInheritedByChildProcesses) {
  TTempDir Dir;
  for (TFileMode Mode : {TFileMode::fmRead, TFileMode::fmCreate, TFileMode::fmAppend,
                         TFileMode::fmReadWriteExclusive}) {
    const std::string Name = Dir.Write("file.txt", "text");
    TFile File;
    ASSERT_TRUE(File.TryOpen(Name, Mode));
    // Without this flag a program started by exec would keep the file open after the parent has
    // closed it.
    EXPECT_TRUE(fcntl(File.Handle(), F_GETFD) & FD_CLOEXEC) << int(Mode);
  }
}

TEST(File, CloseSetsTheLastWriteTimeOnlyWhenAsked) {
  TTempDir Dir;
  const std::string Name = Dir.Write("touched.log", "text");
  const time_t Old = 1556712000; // 2019-05-01
  for (bool Touch : {false, true}) {
    SetModificationTime(Name, Old);
    TFile File;
    ASSERT_TRUE(File.Open(Name, TFileMode::fmRead));
    File.Close(Touch);
    if (Touch)
      EXPECT_GT(ModificationTime(Name), time(nullptr) - 3600);
    else
      EXPECT_EQ(ModificationTime(Name), Old);
  }
}

TEST(File, CountersContinueFromTheirStartingValues) {
  TTempDir Dir;
  const std::string Name = Dir / "counted.bin";
  // One read of 5 bytes and two writes of 2 and 3 bytes follow: 10+1, 20+2, 30+5 and 40+5.
  SetFileCounters({10, 20, 30, 40});
  TFile File;
  ASSERT_TRUE(File.Open(Name, TFileMode::fmCreate));
  ASSERT_TRUE(WriteText(File, "ab"));
  ASSERT_TRUE(WriteText(File, "cde"));
  ASSERT_TRUE(File.Open(Name, TFileMode::fmRead));
  char Buffer[16];
  size_t Count = 0;
  ASSERT_TRUE(File.Read(Buffer, sizeof(Buffer), Count));
  ASSERT_EQ(Count, 5u);
  EXPECT_FALSE(File.Write("x", 1)); // failures do not count

  const TFileCounters Counters = FileCounters();
  EXPECT_EQ(Counters.Reads, 11u);
  EXPECT_EQ(Counters.Writes, 22u);
  EXPECT_EQ(Counters.BytesRead, 35u);
  EXPECT_EQ(Counters.BytesWritten, 45u);
}

TEST_F(FileRetry, OpenRepeatsWhileTheAnswerIsYes) {
  const std::string Name = FDir / "missing.ini";
  // Yes to the first question and no to the second gives two attempts, each with its own message
  // and question.
  FOutput.Answer = [](int AQuestion) { return AQuestion == 1; };
  TFile File;
  EXPECT_FALSE(File.Open(Name, TFileMode::fmRead));
  EXPECT_EQ(FOutput.Questions, 2);
  EXPECT_EQ(File.ErrorCode(), ENOENT);
  ASSERT_EQ(FOutput.Messages.size(), 2u);
  EXPECT_EQ(FOutput.Messages[0], IOErrorText(ENOENT) + ": " + Name);

  // A retry after the user fixed the cause succeeds.
  FOutput.Questions = 0;
  // Creates the file before answering yes, so the second attempt finds it.
  FOutput.Answer = [&](int) {
    FDir.Write("missing.ini", "[Section]");
    return true;
  };
  ASSERT_TRUE(File.Open(Name, TFileMode::fmRead));
  EXPECT_EQ(FOutput.Questions, 1);
}

TEST_F(FileRetry, TryOpenNeverAsks) {
  TFile File;
  EXPECT_FALSE(File.TryOpen(FDir / "missing.ini", TFileMode::fmRead));
  // fmCreate makes the file but not the folder it belongs in, hence ENOENT.
  EXPECT_FALSE(File.TryOpen(FDir / "no/folder.ini", TFileMode::fmCreate));
  EXPECT_EQ(File.ErrorCode(), ENOENT);
  EXPECT_EQ(FOutput.Questions, 0);
}

} // namespace
} // namespace rw
