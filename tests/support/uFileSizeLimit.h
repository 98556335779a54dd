// SPDX-License-Identifier: GPL-3.0-or-later
// A folder that has run full, without needing one: work in a child process
// whose files can not grow past a limit. Writes beyond it fail with EFBIG
// (SIGXFSZ is ignored, so the child is not killed), much as they fail with
// ENOSPC on a full disk.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rw::test {

// What AWork (returning a std::string) reports from a child process whose
// files stop at ALimit bytes. A child that has not finished within a minute
// is killed: a hang shows up as a failed comparison, not a stuck test.
template <class TWork> std::string WithFileSizeLimit(uint64_t ALimit, TWork AWork) {
  int Pipe[2];
  if (pipe(Pipe) != 0)
    return "pipe failed";
  const pid_t Child = fork();
  if (Child == 0) {
    close(Pipe[0]);
    std::string Report;
    try {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit Limit{ALimit, ALimit};
      Report = setrlimit(RLIMIT_FSIZE, &Limit) == 0 ? AWork() : "setrlimit failed";
    } catch (const std::exception &E) {
      Report = std::string("exception: ") + E.what();
    }
    for (size_t Done = 0; Done < Report.size();) {
      const ssize_t Count = write(Pipe[1], Report.data() + Done, Report.size() - Done);
      if (Count <= 0)
        break;
      Done += size_t(Count);
    }
    _exit(0);
  }
  close(Pipe[1]);
  std::string Result;
  for (;;) {
    pollfd Poll{Pipe[0], POLLIN, 0};
    const int Ready = poll(&Poll, 1, 60000);
    if (Ready < 0 && errno == EINTR)
      continue;
    char Buffer[4096];
    const ssize_t Count = Ready > 0 ? read(Pipe[0], Buffer, sizeof(Buffer)) : -1;
    if (Count <= 0) {
      if (Ready == 0) {
        kill(Child, SIGKILL);
        Result += "\n(the child hung)";
      }
      break;
    }
    Result.append(Buffer, size_t(Count));
  }
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    Result += "\n(the child ended abnormally)";
  return Result;
}

} // namespace rw::test
