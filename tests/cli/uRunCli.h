// SPDX-License-Identifier: GPL-3.0-or-later
// Runs rookwell-cli's command line in the test's own process, with streams
// of its own.
#pragma once

#include "cli/uCommandLine.h"

#include <sstream>
#include <string>
#include <vector>

namespace rw::test {

struct TResult {
  int Code;
  std::string Out, Err;
};

inline TResult RunCli(std::vector<std::string> AArgs) {
  AArgs.insert(AArgs.begin(), "rookwell-cli");
  std::vector<const char *> Argv;
  for (const std::string &Arg : AArgs)
    Argv.push_back(Arg.c_str());
  std::ostringstream Out, Err;
  const int Code = RunCommandLine(int(Argv.size()), Argv.data(), Out, Err);
  return {Code, Out.str(), Err.str()};
}

} // namespace rw::test
