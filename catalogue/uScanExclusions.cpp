// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uScanExclusions.h"

#include <fnmatch.h>
#include <fstream>

namespace rw {

void TScanExclusions::Add(std::string_view AGlob) {
  // Trailing blanks go first, so that "old/ " or a line ending in "\r" still shows its closing "/"
  // below.
  while (!AGlob.empty() && (AGlob.back() == ' ' || AGlob.back() == '\t' || AGlob.back() == '\r'))
    AGlob.remove_suffix(1);
  TGlob Glob{std::string(AGlob), false, false};
  if (Glob.Pattern.ends_with('/')) {
    Glob.FoldersOnly = true;
    Glob.Pattern.pop_back();
  }
  if (Glob.Pattern.starts_with('/')) {
    Glob.Anchored = true;
    Glob.Pattern.erase(0, 1);
  }
  // Tested after the outer slashes are gone: "old/" stays a name glob, while "/old" and "a/old"
  // are anchored.
  Glob.Anchored = Glob.Anchored || Glob.Pattern.find('/') != std::string::npos;
  // A blank glob or a lone "/" ends up empty here and is dropped, so Empty() stays true.
  if (!Glob.Pattern.empty())
    FGlobs.push_back(std::move(Glob));
}

void TScanExclusions::AddIgnoreFile(const std::string &ARoot) {
  // A missing file fails the first getline and adds nothing.
  std::ifstream File(ARoot + IgnoreFileName);
  for (std::string Line; std::getline(File, Line);) {
    const size_t Start = Line.find_first_not_of(" \t");
    if (Start != std::string::npos && Line[Start] != '#')
      Add(std::string_view(Line).substr(Start));
  }
}

bool TScanExclusions::Excludes(std::string_view ARelative) const {
  const std::string Path(ARelative);
  // Each step of the path: the folders on its way, then the file itself.
  for (size_t End = 0, Start = 0; Start < Path.size(); Start = End + 1) {
    End = Path.find('/', Start);
    const bool Folder = End != std::string::npos;
    if (!Folder)
      End = Path.size();
    const std::string Name = Path.substr(Start, End - Start);
    const std::string Leading = Path.substr(0, End);
    for (const TGlob &Glob : FGlobs) {
      if (Glob.FoldersOnly && !Folder)
        continue;
      if (Glob.Anchored ? fnmatch(Glob.Pattern.c_str(), Leading.c_str(), FNM_PATHNAME) == 0
                        : fnmatch(Glob.Pattern.c_str(), Name.c_str(), 0) == 0)
        return true;
    }
  }
  return false;
}

} // namespace rw
