// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uFileLogger.h"
#include "services/uText.h"

#include "services/uExceptions.h"
#include "services/uLog.h"
#include "services/uMainTimer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rw {

namespace {

using TWide = unsigned __int128;

constexpr int LoggerFileNameCount = 10;
constexpr const char *WriteFailure = "Can not write log file";
// Beyond this the seconds of a day no longer fit the 64-bit scale below.
constexpr int MaxFractionDigits = 12;

uint64_t PowerOfTen(int AExponent) {
  uint64_t Result = 1;
  while (AExponent-- > 0)
    Result *= 10;
  return Result;
}

// The fraction of a day in units of 1/AScale day, cut exactly: through
// doubles the product could round up across a digit.
uint64_t TruncatedUnits(double AFraction, uint64_t AScale) {
  if (!(AFraction > 0))
    return 0;
  int Exponent = 0;
  const double Mantissa = std::frexp(AFraction, &Exponent);
  const uint64_t Significand = uint64_t(std::ldexp(Mantissa, 53));
  const int Shift = 53 - Exponent;
  if (Shift >= 128)
    return 0;
  return uint64_t((TWide(Significand) * AScale) >> Shift);
}

bool RenameNoReplace(const std::string &AFrom, const std::string &ATo) {
  if (::renameat2(AT_FDCWD, AFrom.c_str(), AT_FDCWD, ATo.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without RENAME_NOREPLACE.
  struct stat Stat;
  if (::lstat(ATo.c_str(), &Stat) == 0)
    return false;
  return ::rename(AFrom.c_str(), ATo.c_str()) == 0;
}

} // namespace

std::string InsertBeforeExtension(const std::string &AFileName, const std::string &AText) {
  const std::filesystem::path Path(AFileName);
  const std::string Extension = Path.extension().string();
  return AFileName.substr(0, AFileName.size() - Extension.size()) + AText + Extension;
}

std::string FormatLogDateTime(TDateTime ADateTime, uint8_t APrecisionDigits) {
  if (!std::isfinite(ADateTime))
    ADateTime = 0;
  const int Digits = std::clamp<int>(APrecisionDigits, 3, MaxFractionDigits);
  const uint64_t UnitsPerSecond = PowerOfTen(Digits);
  const double Days = std::floor(ADateTime);
  // Exact: the difference keeps the low bits of the value.
  const uint64_t Units = TruncatedUnits(ADateTime - Days, 86400 * UnitsPerSecond);
  const uint64_t Seconds = Units / UnitsPerSecond;

  const TCivilDate Date = CivilFromDays(int64_t(Days));
  char Buffer[64];
  std::snprintf(Buffer, sizeof(Buffer), "%04lld-%02u-%02u %02u:%02u:%02u.%0*llu",
                static_cast<long long>(Date.Year), Date.Month, Date.Day, unsigned(Seconds / 3600),
                unsigned(Seconds / 60 % 60), unsigned(Seconds % 60), Digits,
                (unsigned long long)(Units % UnitsPerSecond));
  return Buffer;
}

std::string EscapeLogText(const std::string &AText) {
  return EscapeControlCharacters(AText);
}

std::string TFileLogger::FormatEntry(TDateTime ADateTime, const std::string &ALine,
                                     TMessageLevel ALevel, uint8_t APrecisionDigits) {
  std::string Result = FormatLogDateTime(ADateTime, APrecisionDigits);
  Result += '\t';
  Result += MessageLevelMark(ALevel);
  Result += '\t';
  Result += EscapeLogText(ALine);
  Result += '\n';
  return Result;
}

namespace {

// A log an older Rookwell began, with a byte-order mark and CR LF: it is
// moved aside like a full one, so that no file mixes the two forms.
bool OlderForm(const TFile &AFile) {
  char Start[3];
  return pread(AFile.Handle(), Start, sizeof(Start), 0) == sizeof(Start) &&
         std::memcmp(Start, "\xEF\xBB\xBF", sizeof(Start)) == 0;
}

} // namespace

TFileLogger::TFileLogger(const std::string &AFileName) {
  ChooseFile(AFileName);
  OpenForAppending();
}

TFileLogger::~TFileLogger() {
  Close();
}

void TFileLogger::ChooseFile(const std::string &AFileName) {
  for (int I = 0; I < LoggerFileNameCount; ++I) {
    const std::string Name =
        I == 0 ? AFileName : InsertBeforeExtension(AFileName, std::to_string(I));
    if (!FLock.TryOpen(Name, TFileMode::fmReadWriteExclusive))
      continue;
    if ((FLock.Size() >= LogRotationSize || OlderForm(FLock)) && !Rotate(Name))
      continue;
    FFileName = Name;
    return;
  }
  FLock.Close();
  throw EIOException("Can not create logger file \"" + AFileName + "\"");
}

bool TFileLogger::Rotate(const std::string &AFileName) {
  struct stat Stat;
  if (::fstat(FLock.Handle(), &Stat) != 0)
    return true;
  struct tm LastWrite {};
  localtime_r(&Stat.st_mtime, &LastWrite);
  char Date[32];
  std::snprintf(Date, sizeof(Date), "_%04d-%02d-%02d", LastWrite.tm_year + 1900,
                LastWrite.tm_mon + 1, LastWrite.tm_mday);
  // When the dated name is taken, the large file just goes on growing.
  if (!RenameNoReplace(AFileName, InsertBeforeExtension(AFileName, Date)))
    return true;
  TFile Fresh;
  if (!Fresh.TryOpen(AFileName, TFileMode::fmReadWriteExclusive))
    return false;
  FLock = std::move(Fresh);
  return true;
}

void TFileLogger::OpenForAppending() {
  // Without its file the logger drops every entry.
  if (!FFile.TryOpen(FFileName, TFileMode::fmAppend)) {
    FFailureReported = true;
    SetLoggingLevel(TMessageLevel::mlNone);
    ReportFailure("Can not open log file", FFile.ErrorCode());
    return;
  }
  FFileSize = FFile.Size();
  if (FFileSize == 0) {
    const size_t Size = std::strlen(LogFileHeader);
    if (FFile.TryWrite(LogFileHeader, Size))
      FFileSize = Size;
    else if (FirstFailure())
      ReportFailure(WriteFailure, FFile.ErrorCode());
  }
}

bool TFileLogger::FirstFailure() {
  return !std::exchange(FFailureReported, true);
}

namespace {

// Set once some log file's failure has been shown to the user.
std::atomic<bool> GUserTold{false};

} // namespace

void TFileLogger::Report(const std::string &AText) const {
  // A full folder fails every engine's traffic log alike: the user hears of
  // the first failing file, the program log of every one.
  if (AlwaysTellsUser() || FTellsUser.load() ||
      (!GUserTold.exchange(true) && !FTellsUser.exchange(true)))
    OutputMessage(TMessageLevel::mlWarning, AText);
  else
    LogMessage(AText, TMessageLevel::mlWarning);
}

void TFileLogger::ReportFailure(const std::string &AWhat, int ACode) const {
  Report(AWhat + " \"" + FFileName + "\": " + IOErrorText(ACode) +
         ". Entries that can not be written are lost.");
}

void TFileLogger::Add(TDateTime ADateTime, const std::string &ALine, TMessageLevel ALevel) {
  const std::string Entry = FormatEntry(ADateTime, ALine, ALevel, MainTimer().PrecisionDigits());
  int Failure = 0;
  {
    std::lock_guard<std::mutex> Guard(FCriticalSection);
    Failure = WriteEntry(Entry);
  }
  // The program log may be this very logger: the report must find it unlocked.
  if (Failure != 0)
    ReportFailure(WriteFailure, Failure);
}

int TFileLogger::WriteEntry(const std::string &AEntry) {
  if (!FFile.IsOpen() || FFileSize + AEntry.size() > MaxLogFileSize) {
    SetLoggingLevel(TMessageLevel::mlNone);
    return 0;
  }
  if (FFile.TryWrite(AEntry.data(), AEntry.size())) {
    FFileSize += AEntry.size();
    return 0;
  }
  // Part of the entry may have gone out.
  FFileSize = FFile.Size();
  ++FLostEntries;
  return FirstFailure() ? FFile.ErrorCode() : 0;
}

void TFileLogger::Flush() {
  int Code = 0;
  {
    std::lock_guard<std::mutex> Guard(FCriticalSection);
    if (!FFile.IsOpen() || FFile.TryFlush() || !FirstFailure())
      return;
    Code = FFile.ErrorCode();
  }
  ReportFailure(WriteFailure, Code);
}

void TFileLogger::Close(const std::string &AFinalLine) {
  int Failure = 0;
  uint64_t Lost = 0;
  {
    std::lock_guard<std::mutex> Guard(FCriticalSection);
    if (!AFinalLine.empty())
      Failure = WriteEntry(FormatEntry(Now(), AFinalLine, TMessageLevel::mlInformation,
                                       MainTimer().PrecisionDigits()));
    if (FFile.IsOpen()) {
      FFile.TryFlush();
      FFile.Close(true);
    }
    // The name is free again for the next logger, even while late writers
    // still hold this one.
    FLock.Close();
    Lost = std::exchange(FLostEntries, 0);
  }
  if (Failure != 0)
    ReportFailure(WriteFailure, Failure);
  if (Lost > 0)
    Report(std::to_string(Lost) + " entries of log file \"" + FFileName + "\" were lost.");
}

} // namespace rw
