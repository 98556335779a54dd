// SPDX-License-Identifier: GPL-3.0-or-later
// Files below an engine root folder that a scan passes over, besides the
// adapters and installers it never takes for engines: the globs of
// --exclude and those of the root's ignore file.
//
// A glob without "/" matches a file's name or the name of any folder on its
// way ("old" passes over everything in a folder "old"); one with "/" matches
// the path below the root from its start ("engines/*/test"); one that ends
// with "/" matches folders only. "*", "?" and "[...]" as in the shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rw {

class TScanExclusions {
public:
  // The ignore file in a root folder: one glob a line; blank lines and
  // lines that begin with "#" are skipped.
  static constexpr const char *IgnoreFileName = ".rookwellignore";

  void Add(std::string_view AGlob);
  // Adds the globs of ARoot's ignore file (ARoot with its trailing
  // separator), when it has one.
  void AddIgnoreFile(const std::string &ARoot);
  bool Empty() const { return FGlobs.empty(); }
  // True when the file at ARelative ("folder/engine", below the root)
  // is passed over.
  bool Excludes(std::string_view ARelative) const;

private:
  struct TGlob {
    std::string Pattern;
    bool Anchored;    // matches the path from the root's start
    bool FoldersOnly; // written with a trailing "/"
  };
  std::vector<TGlob> FGlobs;
};

} // namespace rw
