// SPDX-License-Identifier: GPL-3.0-or-later
// rookwell-cli's commands, callable from tests with their own streams.
#pragma once

#include <ostream>

namespace rw {

// Runs the command line; returns the process exit code: 0 on success, 1 when
// the command failed, 2 on a usage error.
// AProgress: standard error is a terminal that may show a progress line.
// AOutputFd: the descriptor behind AOut; when its reader goes, a scan stops
// at once. -1: none to watch.
int RunCommandLine(int AArgc, const char *const *AArgv, std::ostream &AOut, std::ostream &AErr,
                   bool AProgress = false, int AOutputFd = -1);

} // namespace rw
