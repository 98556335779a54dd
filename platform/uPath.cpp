// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uPath.h"

#include "platform/uAscii.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// Handles slash-separated paths almost entirely as text: cutting them into folder and name,
// filling in %NAME% from the environment, and making them absolute. AbsolutePath and ResolvePath
// join a relative path to a folder and pass the result to NormalizePath, which folds "." and ".."
// without asking the disk, so symbolic links are not followed. The start folder and the program's
// folder are found once and kept; the current folder is asked for each time.
extern char **environ;

namespace rw {

namespace {

std::string CurrentFolder() {
  char Buffer[PATH_MAX];
  return getcwd(Buffer, sizeof(Buffer)) != nullptr ? std::string(Buffer) : StartFolder();
}

std::string_view::size_type LastSeparator(std::string_view APath) {
  return APath.rfind('/');
}

} // namespace

std::string AbsolutePath(const std::string &APath) {
  if (!APath.empty() && APath[0] == '/')
    return NormalizePath(APath);
  return NormalizePath(CurrentFolder() + "/" + APath);
}

std::string WithoutTrailingSeparator(std::string APath) {
  // Stopping at one character keeps the root: "///" becomes "/", not "".
  while (APath.size() > 1 && APath.back() == '/')
    APath.pop_back();
  return APath;
}

std::string WithTrailingSeparator(std::string APath) {
  // An empty path stays empty, as a slash added to it would name the root.
  if (!APath.empty() && APath.back() != '/')
    APath += '/';
  return APath;
}

std::string FolderOf(std::string_view APath) {
  const auto Slash = LastSeparator(APath);
  // The slash stays with the folder, so FolderOf and FileNameOf joined give back the path:
  // "/a/b.txt" splits into "/a/" and "b.txt".
  return Slash == std::string_view::npos ? std::string() : std::string(APath.substr(0, Slash + 1));
}

std::string FileNameOf(std::string_view APath) {
  const auto Slash = LastSeparator(APath);
  return std::string(Slash == std::string_view::npos ? APath : APath.substr(Slash + 1));
}

std::string NameWithoutExtension(std::string_view APath) {
  std::string Name = FileNameOf(APath);
  // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives "".
  const size_t Dot = Name.rfind('.');
  if (Dot != std::string::npos)
    Name.erase(Dot);
  return Name;
}

namespace {

// The value of the environment variable whose name equals AName ignoring
// letter case; an exact match wins over one that differs in case.
const char *FindEnvironment(const std::string &AName) {
  if (const char *Exact = getenv(AName.c_str()))
    return Exact;
  for (char **Entry = environ; Entry != nullptr && *Entry != nullptr; ++Entry) {
    const std::string Item = *Entry;
    const size_t Equals = Item.find('=');
    // The result points into the environment itself, not into Item, which ends with this pass of
    // the loop.
    if (Equals != std::string::npos && SameTextAscii(Item.substr(0, Equals), AName))
      return *Entry + Equals + 1;
  }
  return nullptr;
}

} // namespace

std::string ExpandEnvironmentNames(const std::string &AText) {
  std::string Result;
  size_t Position = 0;
  while (Position < AText.size()) {
    const size_t Open = AText.find('%', Position);
    const size_t Close = Open == std::string::npos ? Open : AText.find('%', Open + 1);
    // A percent sign without a partner is ordinary text, so the rest is copied as it stands.
    if (Close == std::string::npos) {
      Result.append(AText, Position);
      break;
    }
    Result.append(AText, Position, Open - Position);
    const std::string Name = AText.substr(Open + 1, Close - Open - 1);
    const char *Value = Name.empty() ? nullptr : FindEnvironment(Name);
    // An unknown name, or "%%", keeps its percent signs; a variable set to nothing vanishes.
    if (Value != nullptr)
      Result += Value;
    else
      Result.append(AText, Open, Close - Open + 1);
    Position = Close + 1;
  }
  return Result;
}

std::string NormalizePath(const std::string &APath) {
  const bool Absolute = !APath.empty() && APath[0] == '/';
  std::vector<std::string> Parts;
  size_t Position = 0;
  while (Position <= APath.size()) {
    size_t Slash = APath.find('/', Position);
    if (Slash == std::string::npos)
      Slash = APath.size();
    const std::string Part = APath.substr(Position, Slash - Position);
    if (Part == "..") {
      // "a/../../b" drops "a", keeps the second ".." and gives "../b", while "/../b" gives "/b".
      if (!Parts.empty() && Parts.back() != "..")
        Parts.pop_back();
      else if (!Absolute)
        Parts.push_back(Part); // a relative path may climb; the root cannot
    } else if (!Part.empty() && Part != ".") {
      Parts.push_back(Part);
    }
    Position = Slash + 1;
  }
  std::string Result = Absolute ? "/" : "";
  for (size_t I = 0; I < Parts.size(); ++I)
    Result += (I > 0 ? "/" : "") + Parts[I];
  return Result.empty() ? "." : Result;
}

std::string ResolvePath(const std::string &AText, const std::string &ABaseFolder) {
  if (AText.empty())
    return NormalizePath(ABaseFolder);
  const std::string Expanded = ExpandEnvironmentNames(AText);
  // Tested after the expansion, because a variable's value may make the path absolute.
  if (!Expanded.empty() && Expanded[0] == '/')
    return NormalizePath(Expanded);
  return NormalizePath(ABaseFolder + "/" + Expanded);
}

const std::string &StartFolder() {
  static const std::string Folder = [] {
    char Buffer[PATH_MAX];
    return getcwd(Buffer, sizeof(Buffer)) != nullptr ? std::string(Buffer) : std::string("/");
  }();
  return Folder;
}

namespace {
// Relative paths must mean what they meant at start, even after the program
// changes its working folder, so the folder is taken before main runs.
[[maybe_unused]] const bool StartFolderTaken = !StartFolder().empty();
} // namespace

const std::string &ExecutableFolder() {
  static const std::string Folder = [] {
    char Buffer[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
    if (Length <= 0)
      return StartFolder();
    const std::string Path(Buffer, static_cast<size_t>(Length));
    const size_t Slash = Path.rfind('/');
    // "/opt/app/run" gives "/opt/app", without the trailing slash FolderOf leaves; a program
    // directly in the root gives "/" rather than "".
    return Slash == 0 || Slash == std::string::npos ? std::string("/") : Path.substr(0, Slash);
  }();
  return Folder;
}

} // namespace rw
