// SPDX-License-Identifier: GPL-3.0-or-later
// The window's own command line, read the way Linux programs read theirs:
//   rookwell [--minimized] [--multiinst] [FOLDER]
//   rookwell --help | --version
// It is read before the toolkit starts, so that --help and --version work
// without a display. Qt's own options (-platform, -style, -session, ...) are
// let through to Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rw {

struct TWindowCommandLine {
  // What the application framework and Qt get: the program, Qt's options
  // as given and the framework's switches in its own form ("-minimized").
  std::vector<std::string> Forwarded;
  // The engine root folder for this session, absolute; "" when none.
  std::string Folder;
  // Set when the program ends at once: 0 after --help or --version, 2
  // after a usage error; Output then holds what to print (to standard
  // output for 0, to standard error for 2).
  std::optional<int> ExitCode;
  std::string Output;
};

// AArguments: the program as started, then its arguments.
TWindowCommandLine ParseWindowCommandLine(const std::vector<std::string> &AArguments);

} // namespace rw
