// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uFile.h"

#include "services/uLog.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rw {

namespace {

// Owns one POSIX descriptor per object and runs file calls through shared loops. Each asking
// method and its quiet twin enter the same private loop, which differs only in AAsk. A failed call
// goes to Failed, whose answer either repeats the loop or ends it with false, while EINTR repeats
// without a question. Reads and writes that succeed add to four process-wide atomic counters
// shared by all objects.
std::atomic<uint64_t> GReads{0};
std::atomic<uint64_t> GWrites{0};
std::atomic<uint64_t> GBytesRead{0};
std::atomic<uint64_t> GBytesWritten{0};

constexpr mode_t NewFileMode = 0666; // narrowed by the umask

// The exclusive mode leaves out O_TRUNC because the lock is taken only after the open: truncating
// here would empty a file that another holder is using.
int OpenFlags(TFileMode AMode) {
  // Child processes (engines) must not inherit our files.
  constexpr int Common = O_CLOEXEC;
  switch (AMode) {
  case TFileMode::fmRead:
    return Common | O_RDONLY;
  case TFileMode::fmCreate:
    return Common | O_WRONLY | O_CREAT | O_TRUNC;
  case TFileMode::fmAppend:
    return Common | O_WRONLY | O_CREAT | O_APPEND;
  case TFileMode::fmReadWriteExclusive:
    return Common | O_RDWR | O_CREAT;
  }
  return Common | O_RDONLY;
}

// Relaxed order is enough, since the totals guard no other data.
void CountRead(size_t ASize) {
  GReads.fetch_add(1, std::memory_order_relaxed);
  GBytesRead.fetch_add(ASize, std::memory_order_relaxed);
}

void CountWrite(size_t ASize) {
  GWrites.fetch_add(1, std::memory_order_relaxed);
  GBytesWritten.fetch_add(ASize, std::memory_order_relaxed);
}

} // namespace

TFile::TFile() = default;

TFile::~TFile() {
  Close();
}

TFile::TFile(TFile &&AOther) noexcept
    : FHandle(std::exchange(AOther.FHandle, -1)), FErrorCode(AOther.FErrorCode),
      FFileName(std::move(AOther.FFileName)) {}

// Closing first keeps the old descriptor from leaking and gives up a lock held through it. Without
// the self check, that Close would destroy the very file being moved.
TFile &TFile::operator=(TFile &&AOther) noexcept {
  if (this != &AOther) {
    Close();
    FHandle = std::exchange(AOther.FHandle, -1);
    FErrorCode = AOther.FErrorCode;
    FFileName = std::move(AOther.FFileName);
  }
  return *this;
}

// Copies errno before anything else can overwrite it. True means the caller should repeat its
// call.
bool TFile::Failed(bool AAsk) {
  FErrorCode = errno;
  return AAsk && AskRetryIOError(FFileName, FErrorCode);
}

bool TFile::Open(const std::string &AFileName, TFileMode AMode) {
  return OpenFile(AFileName, AMode, true);
}

bool TFile::TryOpen(const std::string &AFileName, TFileMode AMode) {
  return OpenFile(AFileName, AMode, false);
}

bool TFile::OpenFile(const std::string &AFileName, TFileMode AMode, bool AAsk) {
  Close();
  FFileName = AFileName;
  FErrorCode = 0;
  for (;;) {
    const int Handle = ::open(AFileName.c_str(), OpenFlags(AMode), NewFileMode);
    if (Handle >= 0) {
      if (AMode != TFileMode::fmReadWriteExclusive || ::flock(Handle, LOCK_EX | LOCK_NB) == 0) {
        FHandle = Handle;
        break;
      }
      // close may change errno, and the code below must see why flock failed.
      const int Error = errno;
      ::close(Handle);
      errno = Error;
    }
    if (errno == EINTR)
      continue;
    if (!Failed(AAsk))
      return false;
  }
  if (AMode == TFileMode::fmRead || AMode == TFileMode::fmAppend)
    ::posix_fadvise(FHandle, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

bool TFile::CreateUnique(const std::string &APrefix) {
  static constexpr std::string_view Letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded per thread; the pid keeps forked copies of a seeded state apart.
  thread_local std::mt19937_64 Random(std::random_device{}());
  Close();
  FErrorCode = 0;
  for (int Attempt = 0;; ++Attempt) {
    uint64_t Bits = Random() ^ (uint64_t(getpid()) * 0x9E3779B97F4A7C15u);
    FFileName = APrefix;
    // Takes base-62 digits, lowest first: Bits of 63 gives B, B and then four times A.
    for (int I = 0; I < 6; ++I, Bits /= Letters.size())
      FFileName += Letters[Bits % Letters.size()];
    const int Handle =
        ::open(FFileName.c_str(), O_CLOEXEC | O_WRONLY | O_CREAT | O_EXCL, NewFileMode);
    if (Handle >= 0) {
      FHandle = Handle;
      return true;
    }
    // The first 100 attempts pass over a taken name silently; after that a collision is put to the
    // user like any other error.
    if (errno == EINTR || (errno == EEXIST && Attempt < 100))
      continue;
    if (!Failed(true))
      return false;
  }
}

bool TFile::Read(void *ABuffer, size_t ASize, size_t &ARead) {
  return ReadBlock(ABuffer, ASize, ARead, true);
}

bool TFile::NotOpen() {
  if (IsOpen())
    return false;
  FErrorCode = EBADF;
  return true;
}

// A short read is returned as it is, and the read that finds the end of the file counts as a read
// too.
bool TFile::ReadBlock(void *ABuffer, size_t ASize, size_t &ARead, bool AAsk) {
  ARead = 0;
  if (NotOpen())
    return false;
  for (;;) {
    const ssize_t Count = ::read(FHandle, ABuffer, ASize);
    if (Count >= 0) {
      ARead = size_t(Count);
      CountRead(ARead);
      return true;
    }
    if (errno == EINTR)
      continue;
    if (!Failed(AAsk))
      return false;
  }
}

bool TFile::Write(const void *AData, size_t ASize) {
  return WriteBlock(AData, ASize, true);
}

bool TFile::TryWrite(const void *AData, size_t ASize) {
  return WriteBlock(AData, ASize, false);
}

bool TFile::WriteBlock(const void *AData, size_t ASize, bool AAsk) {
  if (NotOpen())
    return false;
  const char *Data = static_cast<const char *>(AData);
  size_t Left = ASize;
  // After a short write or a retry only the rest is sent: if 4 of 10 bytes went out, the next call
  // sends 6. On giving up, the part already written stays in the file and is not counted.
  while (Left > 0) {
    const ssize_t Count = ::write(FHandle, Data, Left);
    if (Count >= 0) {
      Data += Count;
      Left -= size_t(Count);
      continue;
    }
    if (errno == EINTR)
      continue;
    if (!Failed(AAsk))
      return false;
  }
  CountWrite(ASize);
  return true;
}

bool TFile::Flush() {
  return FlushFile(true);
}

bool TFile::TryFlush() {
  return FlushFile(false);
}

bool TFile::FlushFile(bool AAsk) {
  if (NotOpen())
    return false;
  // EINTR skips the question, and a yes from Failed runs fsync again.
  while (::fsync(FHandle) != 0)
    if (errno != EINTR && !Failed(AAsk))
      return false;
  return true;
}

uint64_t TFile::Size() const {
  struct stat Stat;
  if (FHandle < 0 || ::fstat(FHandle, &Stat) != 0)
    return 0;
  return uint64_t(Stat.st_size);
}

void TFile::Close(bool ATouch) {
  if (FHandle < 0)
    return;
  if (ATouch)
    ::futimens(FHandle, nullptr);
  // Linux releases the descriptor even when close reports an error, so
  // there is nothing to retry.
  ::close(FHandle);
  FHandle = -1;
}

bool TFile::ReadAll(const std::string &AFileName, std::string &AContent) {
  AContent.clear();
  TFile File;
  if (!File.TryOpen(AFileName, TFileMode::fmRead))
    return false;
  constexpr size_t BlockSize = 65536;
  // Only a read of 0 bytes ends the loop, so the size need not be known beforehand. With full
  // reads, 70000 bytes arrive as 65536, 4464 and 0, each resize trimming the unused space.
  for (;;) {
    const size_t Start = AContent.size();
    AContent.resize(Start + BlockSize);
    size_t Count = 0;
    if (!File.ReadBlock(AContent.data() + Start, BlockSize, Count, false)) {
      // A failure midway must not leave the caller half a file.
      AContent.clear();
      return false;
    }
    AContent.resize(Start + Count);
    if (Count == 0)
      return true;
  }
}

TFileCounters FileCounters() {
  return {GReads.load(), GWrites.load(), GBytesRead.load(), GBytesWritten.load()};
}

// Replaces the totals, so traffic counted before this call is lost from them.
void SetFileCounters(const TFileCounters &AValue) {
  GReads.store(AValue.Reads);
  GWrites.store(AValue.Writes);
  GBytesRead.store(AValue.BytesRead);
  GBytesWritten.store(AValue.BytesWritten);
}

} // namespace rw
