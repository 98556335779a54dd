// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExceptions.h"
#include "services/uFile.h"
#include "services/uFileLogger.h"
#include "services/uMainTimer.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rw {
namespace {

using L = TMessageLevel;
using test::TTempDir;

// Checks TFileLogger by the files it leaves on disk, together with the functions that format its
// entries. Entries strips the header and splits the rest into lines, and Message cuts the text out
// of one line: stamp, tab, type letter, tab, message. The tests follow a log through its life:
// choosing a free name, moving an old log aside under a dated name, appending, stopping at the
// size limit and closing. Loggers sit in inner blocks where a test needs the file released before
// it goes on.
const std::string Header = LogFileHeader;

std::string Content(const std::string &AFileName) {
  std::string Result;
  EXPECT_TRUE(TFile::ReadAll(AFileName, Result)) << AFileName;
  return Result;
}

// The lines after the header, without their LF.
std::vector<std::string> Entries(const std::string &AFileName) {
  const std::string Text = Content(AFileName);
  EXPECT_EQ(Text.substr(0, Header.size()), Header);
  std::vector<std::string> Result;
  size_t Start = Header.size();
  // Start moves to just after each LF. For "a\nb\n" the loop collects "a" and "b" and leaves Start
  // at the end of the text; a last line without LF would leave Start short of it, which the check
  // below reports.
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
    Result.push_back(Text.substr(Start, End - Start));
  EXPECT_EQ(Start, Text.size()) << "unterminated last line";
  return Result;
}

// The message part of an entry line.
std::string Message(const std::string &AEntry) {
  // Skips the tab, the type letter and the second tab. The first tab is the one after the stamp,
  // because tabs inside a message are escaped. The entry must contain a tab.
  return AEntry.substr(AEntry.find('\t') + 3);
}

// True when AText has a digit wherever AShape has a 9 and AShape's other characters.
bool HasShape(const std::string &AText, const std::string &AShape) {
  if (AText.size() != AShape.size())
    return false;
  // The lengths are equal by now, so one index serves both strings. The cast matters because
  // isdigit is undefined for negative char values.
  for (size_t I = 0; I < AText.size(); ++I)
    if (AShape[I] == '9' ? !std::isdigit((unsigned char)AText[I]) : AText[I] != AShape[I])
      return false;
  return true;
}

bool Exists(const std::string &AFileName) {
  return std::filesystem::exists(AFileName);
}

// Noon in local time, so that the local date is the same in every zone.
time_t LocalNoon(int AYear, int AMonth, int ADay) {
  // struct tm counts years from 1900 and months from 0, so 2019, 5, 1 becomes 119, 4, 1. With
  // tm_isdst at -1, mktime works out itself whether summer time applies.
  struct tm Parts {};
  Parts.tm_year = AYear - 1900;
  Parts.tm_mon = AMonth - 1;
  Parts.tm_mday = ADay;
  Parts.tm_hour = 12;
  Parts.tm_isdst = -1;
  return mktime(&Parts);
}

void SetModificationTime(const std::string &AFileName, time_t ATime) {
  const struct timespec Times[2] = {{ATime, 0}, {ATime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, AFileName.c_str(), Times, 0), 0);
}

// The tests expect the default level, whatever the caller's environment says.
class FileLogger : public ::testing::Test {
protected:
  void SetUp() override {
    // The value is copied before unsetenv, which may invalidate the pointer getenv returned. A
    // variable that was absent or empty is not set again in TearDown.
    if (const char *Old = std::getenv("LoggingLevel"))
      FOldLevel = Old;
    unsetenv("LoggingLevel");
  }
  void TearDown() override {
    if (!FOldLevel.empty())
      setenv("LoggingLevel", FOldLevel.c_str(), 1);
  }
  TTempDir FDir;

private:
  std::string FOldLevel;
};

TEST(FileLoggerFormat, DateTimeDigitsFollowTheTimerPrecisionAndAreCut) {
  // Day fractions that a double holds exactly, so the expected digits are exact.
  const TDateTime NoonAndABit = 45000.5 + std::ldexp(1.0, -20);      // 12:00:00.0823974609375
  // Rounding this to three digits would carry into the next day; cutting keeps 23:59:59.999.
  const TDateTime BeforeMidnight = 45000 + 1 - std::ldexp(1.0, -30); // 23:59:59.99991953...
  // 2^-20 of a day is 86400 / 1048576 = 0.0823974609375 seconds. Seven digits give .0823974 where
  // rounding would give .0823975. The whole numbers are midnights: day 2 is 1900-01-01, so day 0
  // is 1899-12-30.
  struct {
    TDateTime Value;
    uint8_t PrecisionDigits;
    const char *Text;
  } const Cases[] = {
      {NoonAndABit, 7, "2023-03-15 12:00:00.0823974"}, // 10-MHz counter
      {NoonAndABit, 3, "2023-03-15 12:00:00.082"},     // 1-kHz timer
      {NoonAndABit, 9, "2023-03-15 12:00:00.082397460"},
      {NoonAndABit, 0, "2023-03-15 12:00:00.082"}, // never fewer than milliseconds
      {BeforeMidnight, 3, "2023-03-15 23:59:59.999"},
      {BeforeMidnight, 7, "2023-03-15 23:59:59.9999195"},
      {43586, 7, "2019-05-01 00:00:00.0000000"},
      {2, 3, "1900-01-01 00:00:00.000"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(FormatLogDateTime(Case.Value, Case.PrecisionDigits), Case.Text)
        << int(Case.PrecisionDigits);
}

TEST(FileLoggerFormat, ControlCharactersAreEscapedSoEntriesStayOnOneLine) {
  // Only the control characters with a short escape, and the backslash itself, are rewritten.
  // Doubling the backslash keeps a typed \n distinct from a real line feed. Other bytes, such as
  // 0x01, NUL and UTF-8 sequences, pass unchanged; the explicit length of 5 is what keeps the NUL
  // in the test string.
  struct {
    std::string Text;
    std::string Escaped;
  } const Cases[] = {
      {"\a\b\t\n\v\f\r\x1B", "\\a\\b\\t\\n\\v\\f\\r\\e"},
      {"C:\\engines\\x.exe", "C:\\\\engines\\\\x.exe"},
      {std::string("a\x01z\0q", 5), std::string("a\x01z\0q", 5)},
      {"Zugzwang \xC3\xA9", "Zugzwang \xC3\xA9"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(EscapeLogText(Case.Text), Case.Escaped);

  // The line feed inside the message is escaped, so the one that FormatEntry appends is the only
  // real line end.
  EXPECT_EQ(TFileLogger::FormatEntry(45000.5, "bestmove\te2e4\n", L::mlWarning, 3),
            "2023-03-15 12:00:00.000\tW\tbestmove\\te2e4\\n\n");
}

TEST(FileLoggerFormat, DigitsAreInsertedBeforeTheExtension) {
  // Only a dot in the last path component starts an extension: the one in the folder "a.b" is
  // ignored, and of "x.tar.log" only ".log" counts.
  EXPECT_EQ(InsertBeforeExtension("engine.log", "1"), "engine1.log");
  EXPECT_EQ(InsertBeforeExtension("/logs/a.b/engine", "9"), "/logs/a.b/engine9");
  EXPECT_EQ(InsertBeforeExtension("/logs/x.tar.log", "_2019-05-01"), "/logs/x.tar_2019-05-01.log");
}

TEST_F(FileLogger, NewFileGetsTheHeaderAndReopeningAppends) {
  const std::string Name = FDir / "engine.log";
  {
    // The block ends this logger before the next one opens the same name; two living at once would
    // make the second take engine1.log.
    TFileLogger Logger(Name);
    EXPECT_EQ(Logger.FileName(), Name);
    Logger.Add("->Engine: uci\tdebug\nC:\\x", L::mlInformation);
  }
  {
    TFileLogger Logger(Name);
    Logger.Add("Engine->: uciok", L::mlFatalError);
  }
  const std::string Text = Content(Name);
  // rfind gives the last occurrence, so 0 means that the header stands at the start and nowhere
  // else.
  EXPECT_EQ(Text.rfind(Header), 0u);
  EXPECT_EQ(Text.find(";Local", Header.size()), std::string::npos);
  const std::vector<std::string> Lines = Entries(Name);
  // Must stop the test on a mismatch, since the loop below indexes the two Expected entries by
  // line number.
  ASSERT_EQ(Lines.size(), 2u);
  // The stamp carries as many decimals as the main timer resolves.
  const std::string Stamp =
      "9999-99-99 99:99:99." + std::string(std::max<int>(3, MainTimer().PrecisionDigits()), '9');
  const std::pair<std::string, std::string> Expected[] = {{"I", "->Engine: uci\\tdebug\\nC:\\\\x"},
                                                          {"F", "Engine->: uciok"}};
  for (size_t I = 0; I < Lines.size(); ++I) {
    const size_t Tab = Lines[I].find('\t');
    EXPECT_TRUE(HasShape(Lines[I].substr(0, Tab), Stamp)) << Lines[I];
    EXPECT_EQ(Lines[I].substr(Tab + 1, 1), Expected[I].first);
    EXPECT_EQ(Message(Lines[I]), Expected[I].second);
  }
}

TEST_F(FileLogger, LoggersOnTheSameFileTakeTheNextNames) {
  const std::string Name = FDir / "engine.log";
  std::vector<std::unique_ptr<TFileLogger>> Loggers;
  for (const char *Expected : {"engine.log", "engine1.log", "engine2.log"}) {
    // The vector keeps each logger alive, and with it the hold on its file, so the next one has to
    // move on to another name.
    Loggers.push_back(std::make_unique<TFileLogger>(Name));
    EXPECT_EQ(Loggers.back()->FileName(), FDir / Expected);
  }
  // A released name is free again.
  Loggers.erase(Loggers.begin());
  // The search starts again from the plain name, although engine1.log and engine2.log are still
  // held.
  EXPECT_EQ(TFileLogger(Name).FileName(), Name);
}

TEST_F(FileLogger, FileHeldByAnotherProcessIsSkipped) {
  const std::string Name = FDir / "engine.log";
  // Ready tells the parent that the child has tried for the lock, and Release tells the child that
  // it may end. Without the first, the logger could open the file before the child holds it.
  int Ready[2], Release[2];
  ASSERT_EQ(pipe(Ready), 0);
  ASSERT_EQ(pipe(Release), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    const int Handle = open(Name.c_str(), O_RDWR | O_CREAT, 0644);
    // Opens and locks with plain system calls, so the logger's hold is tested against flock itself
    // and not just against another TFile. LOCK_NB reports a failure at once instead of hanging the
    // test.
    const char Byte = (Handle >= 0 && flock(Handle, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
    char Ignored;
    // The read blocks until the parent writes to Release, and the lock lasts that long. _exit then
    // ends the child without returning to the test runner or flushing the stdio buffers it
    // inherited.
    if (write(Ready[1], &Byte, 1) != 1 || read(Release[0], &Ignored, 1) < 0)
      _exit(2);
    _exit(0);
  }
  char Byte = 0;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  ASSERT_EQ(Byte, '1');
  {
    TFileLogger Logger(Name);
    EXPECT_EQ(Logger.FileName(), FDir / "engine1.log");
  }
  ASSERT_EQ(write(Release[1], "x", 1), 1);
  int Status = 0;
  // The child's lock goes when the child ends, so waiting here is what makes the last check below
  // reliable.
  waitpid(Child, &Status, 0);
  for (int Handle : {Ready[0], Ready[1], Release[0], Release[1]})
    close(Handle);
  EXPECT_EQ(TFileLogger(Name).FileName(), Name);
}

TEST_F(FileLogger, TenHeldNamesRaise) {
  const std::string Name = FDir / "engine.log";
  // These ten are engine.log and engine1.log to engine9.log, the full set of names a logger tries.
  // The vector must outlive the attempt below.
  std::vector<TFile> Held(10);
  for (int I = 0; I < 10; ++I)
    ASSERT_TRUE(Held[I].TryOpen(I == 0 ? Name : FDir / ("engine" + std::to_string(I) + ".log"),
                                TFileMode::fmReadWriteExclusive));
  try {
    TFileLogger Logger(Name);
    FAIL() << "created " << Logger.FileName();
  } catch (const EIOException &E) {
    // The message carries the name that was asked for, not the last one tried.
    EXPECT_EQ(E.Message(), "Can not create logger file \"" + Name + "\"");
  }
}

TEST_F(FileLogger, LargeOldFileIsMovedAsideUnlessTheDatedNameExists) {
  // The limit is inclusive: 4194304 bytes are moved and 4194303 are not. When the dated name is
  // taken, the log stays and grows, whatever its size, so the older file is not overwritten.
  struct {
    size_t Size;
    bool DatedExists;
    bool Moved;
  } const Cases[] = {
      {5000000, false, true},
      {4194304, false, true},
      {4194303, false, false},
      {5000000, true, false},
  };
  const std::string Name = FDir / "engine.log";
  const std::string Dated = FDir / "engine_2019-05-01.log";
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Size) + (Case.DatedExists ? " dated exists" : ""));
    // Both files go before each case, because a moved log from the previous case would otherwise
    // block the next move.
    std::filesystem::remove(Name);
    std::filesystem::remove(Dated);
    if (Case.DatedExists)
      FDir.Write("engine_2019-05-01.log", "older");
    FDir.WriteSized("engine.log", Case.Size);
    // The dated name comes from this time, so it must be set after the file is written.
    SetModificationTime(Name, LocalNoon(2019, 5, 1));
    {
      TFileLogger Logger(Name);
      EXPECT_EQ(Logger.FileName(), Name);
      Logger.Add("after", L::mlInformation);
    }
    if (Case.Moved) {
      EXPECT_EQ(std::filesystem::file_size(Dated), Case.Size);
      ASSERT_EQ(Entries(Name).size(), 1u);
      EXPECT_EQ(Message(Entries(Name)[0]), "after");
    } else {
      if (Case.DatedExists)
        EXPECT_EQ(Content(Dated), "older");
      else
        EXPECT_FALSE(Exists(Dated));
      const std::string Text = Content(Name);
      // The filler is all 'x' and a stamp starts with a digit, so the first other character marks
      // where the new entry begins. A header would show up here as well.
      EXPECT_EQ(Text.find_first_not_of('x'), Case.Size); // appended, no header
      // Takes what follows the filler, less the closing LF. Entries can't be used, as this file
      // has no header.
      EXPECT_EQ(Message(Text.substr(Case.Size, Text.size() - Case.Size - 1)), "after");
    }
  }
}

// A log an older Rookwell began (byte-order mark, CR LF) is moved aside, so
// that the file the logger writes holds one form only; a log in the current
// form is appended to.
TEST_F(FileLogger, OlderFormLogIsMovedAsideAndANewOneBegun) {
  const std::string Name = FDir / "engine.log";
  const std::string Dated = FDir / "engine_2019-05-01.log";
  const std::string Older = "\xEF\xBB\xBF;Local Date Time\tType\tMessage\r\n"
                            "2019-05-01 12:00:00.000\tI\tbefore\r\n";
  const std::string Current = Header + "2019-05-01 12:00:00.000\tI\tbefore\n";
  struct {
    const std::string &Old;
    bool Moved;
  } const Cases[] = {{Older, true}, {Current, false}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Moved ? "older form" : "current form");
    std::filesystem::remove(Dated);
    // Replaces what the previous case left in engine.log, so only the dated file needs removing.
    FDir.Write("engine.log", Case.Old);
    SetModificationTime(Name, LocalNoon(2019, 5, 1));
    {
      TFileLogger Logger(Name);
      Logger.Add("after", L::mlInformation);
    }
    EXPECT_EQ(Exists(Dated), Case.Moved);
    if (Case.Moved) {
      EXPECT_EQ(Content(Dated), Older);
    }
    const std::vector<std::string> Lines = Entries(Name);
    // A moved log leaves just "after" in the new file; a kept one has "before" and "after".
    ASSERT_EQ(Lines.size(), Case.Moved ? 1u : 2u);
    EXPECT_EQ(Message(Lines.back()), "after");
    EXPECT_EQ(Content(Name).find('\r'), std::string::npos);
  }
}

TEST_F(FileLogger, StopsAtTheSizeLimitAndSilencesItself) {
  const std::string Name = FDir / "engine.log";
  TFileLogger Logger(Name);
  // The stamp's length depends on the timer, so the overhead is measured with the same digits the
  // logger uses. With 7 digits it is 27 for the stamp, 3 for tab, letter and tab, and 1 for the
  // LF: 31 bytes.
  const uint8_t Digits = MainTimer().PrecisionDigits();
  const size_t EntryOverhead = TFileLogger::FormatEntry(45000, "", L::mlInformation, Digits).size();
  // One large entry leaves room for exactly one ten-character entry.
  const size_t Room = EntryOverhead + 10;
  // EntryOverhead is taken off twice: once inside Room for the small entry, and once for the large
  // entry's own stamp and line end. Header, large entry and small entry then add up to exactly
  // MaxLogFileSize.
  const size_t Big = MaxLogFileSize - Header.size() - Room - EntryOverhead;
  Logger.Add(std::string(Big, 'x'), L::mlInformation);
  Logger.Add("0123456789", L::mlInformation); // ends exactly at the limit
  EXPECT_EQ(Logger.LoggingLevel(), L::mlInformation);
  // Read without a Flush, so Add must have handed its bytes to the file by the time it returns.
  EXPECT_EQ(std::filesystem::file_size(Name), MaxLogFileSize);

  // Even an empty message needs its stamp and line end. The entry is dropped whole and the level
  // falls to mlNone.
  Logger.Add("", L::mlFatalError);
  EXPECT_EQ(Logger.LoggingLevel(), L::mlNone);
  EXPECT_FALSE(Logger.FatalError());
  // None of these calls may add to the file once the limit has silenced the logger.
  Logger.LogEnter("Unconditional");
  Logger.LogException(EAbort("late"));
  Logger.Flush();
  EXPECT_EQ(std::filesystem::file_size(Name), MaxLogFileSize);
  const std::string Text = Content(Name);
  EXPECT_EQ(Text.substr(Text.size() - 11), "0123456789\n");
}

TEST_F(FileLogger, ThreadsWriteWholeLines) {
  const std::string Name = FDir / "engine.log";
  constexpr int PerThread = 10000;
  const std::string Padding(150, '.');
  {
    TFileLogger Logger(Name);
    auto Writer = [&](char AThread) {
      for (int I = 0; I < PerThread; ++I)
        Logger.Add(std::string(1, AThread) + " " + std::to_string(I) + " " + Padding,
                   L::mlInformation);
    };
    std::thread First(Writer, 'A');
    std::thread Second(Writer, 'B');
    // Both threads must end before the block does, as they use the Logger that is destroyed there.
    First.join();
    Second.join();
  }
  const std::vector<std::string> Lines = Entries(Name);
  ASSERT_EQ(Lines.size(), size_t(2 * PerThread));
  int Next[2] = {0, 0};
  for (const std::string &Line : Lines) {
    const std::string Text = Message(Line);
    // Also guards the index below, which is in range only for 'A' and 'B'.
    ASSERT_TRUE(Text[0] == 'A' || Text[0] == 'B') << Line;
    // Each thread has its own counter: entries of one thread must keep their order, while the two
    // threads may interleave freely. A torn, lost or doubled line breaks the comparison.
    int &Expected = Next[Text[0] - 'A'];
    ASSERT_EQ(Text, std::string(1, Text[0]) + " " + std::to_string(Expected) + " " + Padding);
    ++Expected;
  }
}

TEST_F(FileLogger, ClosingSetsTheLastWriteTime) {
  const std::string Name = FDir / "engine.log";
  {
    TFileLogger Logger(Name);
    Logger.Add("entry", L::mlInformation);
    // Set after the entry is written, so only the closing of the logger can make the time recent
    // again.
    SetModificationTime(Name, LocalNoon(2019, 5, 1));
  }
  EXPECT_GT(std::filesystem::last_write_time(Name),
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

} // namespace
} // namespace rw
