// SPDX-License-Identifier: GPL-3.0-or-later
// Sets an environment variable for as long as the object lives, then
// restores what the test found.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace rw::test {

class TEnvironmentVariable {
public:
  TEnvironmentVariable(std::string AName, const std::string &AValue) : FName(std::move(AName)) {
    if (const char *Old = std::getenv(FName.c_str()))
      FOld = Old;
    setenv(FName.c_str(), AValue.c_str(), 1);
  }
  ~TEnvironmentVariable() {
    if (FOld)
      setenv(FName.c_str(), FOld->c_str(), 1);
    else
      unsetenv(FName.c_str());
  }
  TEnvironmentVariable(const TEnvironmentVariable &) = delete;
  TEnvironmentVariable &operator=(const TEnvironmentVariable &) = delete;

private:
  std::string FName;
  std::optional<std::string> FOld;
};

} // namespace rw::test
