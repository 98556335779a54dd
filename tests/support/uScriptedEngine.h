// SPDX-License-Identifier: GPL-3.0-or-later
// Scripted test engines on disk, for tests whose program is built with
// RW_SCRIPTED_ENGINE (the path of the scripted engine program).
#pragma once

#include "support/uTempDir.h"

#include <filesystem>
#include <string>

namespace rw::test {

// A scripted engine in a folder of its own below ADir: the program linked
// under AName, its script beside it. Returns the engine's path.
inline std::string MakeScriptedEngine(const TTempDir &ADir, const std::string &AName,
                                      const std::string &AScript) {
  const std::string Path = ADir.MakeDir(AName) + AName;
  std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, Path);
  ADir.Write(AName + "/" + AName + ".script", AScript);
  return Path;
}

} // namespace rw::test
