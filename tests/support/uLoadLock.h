// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that load the processors on purpose (busy loops, engines that spin
// many threads) measure what an engine does beside a known load: two of
// them at once would double it. Each holds this lock while it runs, so that
// they take turns even when the test runner runs tests side by side.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace rw::test {

class TLoadLock {
public:
  TLoadLock() {
    const std::string Path =
        (std::filesystem::temp_directory_path() / "rookwell-tests-load.lock").string();
    FHandle = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (FHandle >= 0)
      ::flock(FHandle, LOCK_EX);
  }
  ~TLoadLock() {
    if (FHandle >= 0)
      ::close(FHandle); // and with it the lock
  }
  TLoadLock(const TLoadLock &) = delete;
  TLoadLock &operator=(const TLoadLock &) = delete;

private:
  int FHandle = -1;
};

} // namespace rw::test
