// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/uCommandLine.h"
#include "platform/uProcess.h"

#include <clocale>
#include <iostream>
#include <unistd.h>

// Raises the descriptor limit before the command line runs, because the default number of parallel
// probes depends on it; progress needs a terminal on standard error.
int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  rw::RaiseDescriptorLimit();
  return rw::RunCommandLine(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
                            STDOUT_FILENO);
}
