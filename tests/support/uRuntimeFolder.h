// SPDX-License-Identifier: GPL-3.0-or-later
// Points the process's temporary folder at a test folder of its own for as
// long as it lives, then restores the runtime folder the tests found.
#pragma once

#include "services/uAppFolders.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace rw::test {

class TRuntimeFolder {
public:
  explicit TRuntimeFolder(const std::string &APath) {
    if (const char *Old = std::getenv("XDG_RUNTIME_DIR"))
      FOld = Old;
    RemoveProcessTempFolder();
    setenv("XDG_RUNTIME_DIR", APath.c_str(), 1);
  }
  ~TRuntimeFolder() {
    RemoveProcessTempFolder();
    if (FOld)
      setenv("XDG_RUNTIME_DIR", FOld->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  TRuntimeFolder(const TRuntimeFolder &) = delete;
  TRuntimeFolder &operator=(const TRuntimeFolder &) = delete;

private:
  std::optional<std::string> FOld;
};

} // namespace rw::test
