// SPDX-License-Identifier: GPL-3.0-or-later
// A logger that appends one tab-separated line per entry to a UTF-8 text
// file; safe for several threads (an engine's reader thread and the
// user-interface thread share one engine log). It never asks the user
// anything: a question on a reader thread would hold up the engine. The first
// failure is reported once, and how many entries it cost when it closes.
#pragma once

#include "services/uFile.h"
#include "services/uLogger.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace rw {

// Past this size a log file is moved aside when a logger opens it.
inline constexpr uint64_t LogRotationSize = 4194304;
// A log file never grows past this size; the logger falls silent instead.
inline constexpr uint64_t MaxLogFileSize = 16777216;
// What a new log file begins with: the header line. Logs are UTF-8 without a
// byte-order mark, with LF line ends.
inline constexpr const char *LogFileHeader = ";Local Date Time\tType\tMessage\n";

class TFileLogger : public TDateTimeLogger {
public:
  // Takes the first of AFileName, then AFileName with 1 to 9 inserted before
  // its extension, that no other logger holds; raises EIOException
  // "Can not create logger file "<AFileName>"" when all ten are held.
  explicit TFileLogger(const std::string &AFileName);
  // Closes the file.
  ~TFileLogger() override;

  using TDateTimeLogger::Add;
  void Add(TDateTime ADateTime, const std::string &ALine, TMessageLevel ALevel) override;
  void Flush();
  // Flushes and closes the file, setting its last-write time, and lets go of
  // its name; later entries are dropped. AFinalLine, when given, is the last
  // entry: no other thread's entry can come after it. Warns how many entries
  // failed to reach the file, if any.
  void Close(const std::string &AFinalLine = "");

  // The file actually written, which may carry a digit the caller did not ask for.
  const std::string &FileName() const { return FFileName; }

  // One entry as written: date-time, TAB, mark, TAB, escaped message, LF.
  static std::string FormatEntry(TDateTime ADateTime, const std::string &ALine,
                                 TMessageLevel ALevel, uint8_t APrecisionDigits);

protected:
  // Whether every failure of this log reaches the user, not only the first
  // failing log's of the process.
  virtual bool AlwaysTellsUser() const { return false; }

private:
  void ChooseFile(const std::string &AFileName);
  // Moves an oversized file aside; the lock then moves to the fresh file.
  // False when the fresh file is held by someone else.
  bool Rotate(const std::string &AFileName);
  void OpenForAppending();
  // Under the lock. A failure is counted; the first one's error number is
  // returned for the caller to report once it has let go of the lock, 0
  // otherwise.
  int WriteEntry(const std::string &AEntry);
  bool FirstFailure();
  // To the program log and the output: which file, and why.
  void ReportFailure(const std::string &AWhat, int ACode) const;
  void Report(const std::string &AText) const;

  std::mutex FCriticalSection;
  std::string FFileName;
  // Held for the logger's lifetime: other loggers, here or in other
  // processes, see the file as taken and pick the next name.
  TFile FLock;
  TFile FFile;
  // Kept here so that the size test does not cost a system call per entry.
  uint64_t FFileSize = 0;
  uint64_t FLostEntries = 0;
  bool FFailureReported = false;
  // This logger's failures are the ones the user hears of.
  mutable std::atomic<bool> FTellsUser{false};
};

// "YYYY-MM-DD HH:MM:SS.mmm" and as many further digits of the second as
// APrecisionDigits exceeds three; digits are cut, not rounded.
std::string FormatLogDateTime(TDateTime ADateTime, uint8_t APrecisionDigits);
// BEL, BS, TAB, LF, VT, FF, CR and ESC as \a \b \t \n \v \f \r \e and the
// backslash doubled, so that every entry stays on one line.
std::string EscapeLogText(const std::string &AText);
// AFileName with AText inserted before its extension.
std::string InsertBeforeExtension(const std::string &AFileName, const std::string &AText);

} // namespace rw
