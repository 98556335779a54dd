// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own file class: every log, settings and statistics file goes
// through it, so failing system calls are reported the same way everywhere
// (the user may retry) and the run statistics can count the file traffic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rw {

enum class TFileMode {
  // Read only.
  fmRead,
  // Write; the file is created or truncated.
  fmCreate,
  // Write at the end; created when missing; others may read.
  fmAppend,
  // Read and write; created when missing. Fails while another holder has the
  // file: an advisory flock (LOCK_EX | LOCK_NB) on the open file description
  // stands in for opening without sharing, so a second open in this process
  // counts as another holder too.
  fmReadWriteExclusive
};

class TFile {
public:
  TFile();
  // Closes the file.
  ~TFile();
  TFile(const TFile &) = delete;
  TFile &operator=(const TFile &) = delete;
  TFile(TFile &&AOther) noexcept;
  TFile &operator=(TFile &&AOther) noexcept;

  // On a failing system call asks AskRetryIOError (name, errno) and repeats
  // while the answer is yes; false when given up. An open file is closed first.
  bool Open(const std::string &AFileName, TFileMode AMode);
  // As Open, but never asks: false on error, errno in ErrorCode().
  bool TryOpen(const std::string &AFileName, TFileMode AMode);
  // Creates a new file for writing, named APrefix and six random letters or
  // digits, never one that exists (O_EXCL); FileName() tells which. The mode
  // is 0666 less the umask. Asks as Open does.
  bool CreateUnique(const std::string &APrefix);

  bool IsOpen() const { return FHandle >= 0; }
  const std::string &FileName() const { return FFileName; }
  // The errno of the last failing call, 0 after a successful open.
  int ErrorCode() const { return FErrorCode; }
  // The descriptor, -1 when closed.
  int Handle() const { return FHandle; }

  // Reads up to ASize bytes; ARead is 0 at the end of the file.
  bool Read(void *ABuffer, size_t ASize, size_t &ARead);
  // Writes the whole block, in one write() call unless the system cuts it short.
  bool Write(const void *AData, size_t ASize);
  // As Write, but never asks: false on error, errno in ErrorCode().
  bool TryWrite(const void *AData, size_t ASize);
  // Asks the system to put the file on the disk (fsync).
  bool Flush();
  // As Flush, but never asks.
  bool TryFlush();
  // The current size; 0 when closed.
  uint64_t Size() const;
  // ATouch sets the last-write time to now before closing.
  void Close(bool ATouch = false);

  // The whole file; false when it is missing or unreadable (no question asked).
  static bool ReadAll(const std::string &AFileName, std::string &AContent);

private:
  bool OpenFile(const std::string &AFileName, TFileMode AMode, bool AAsk);
  bool ReadBlock(void *ABuffer, size_t ASize, size_t &ARead, bool AAsk);
  bool WriteBlock(const void *AData, size_t ASize, bool AAsk);
  bool FlushFile(bool AAsk);
  // A closed file is a programming slip, not something the user could retry.
  bool NotOpen();
  // Records errno; asks whether to retry when AAsk.
  bool Failed(bool AAsk);

  int FHandle = -1;
  int FErrorCode = 0;
  std::string FFileName;
};

// The program-wide file traffic: successful block reads and writes and their
// bytes. The run statistics read them and continue them from run to run.
struct TFileCounters {
  uint64_t Reads = 0;
  uint64_t Writes = 0;
  uint64_t BytesRead = 0;
  uint64_t BytesWritten = 0;
};

TFileCounters FileCounters();
// Sets the starting values, so that counts continue those of earlier runs.
void SetFileCounters(const TFileCounters &AValue);

} // namespace rw
