// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uDesktopEntry.h"

#include "platform/uAscii.h"
#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace rw {

namespace {

// Builds the text of a desktop entry file and writes, finds or removes that file in the
// applications or autostart folder. DesktopEntryId gives the lower-case program name that serves
// as both the file's base name and its Icon value. The program path goes through
// DesktopEntryProgram, then through two layers of escaping in DesktopEntryExec, and
// DesktopEntryText puts the result into the file's text. Writing and removing throw EIOException
// on failure, while the existence check just returns false.
std::string EntryName() {
  return DesktopEntryId() + ".desktop";
}

// One argument of the Exec key: quoted when it holds a reserved character,
// with the characters that stay special inside quotes escaped.
std::string ExecArgument(const std::string &AText) {
  std::string Result;
  // An empty argument must be quoted, or it would vanish from the command line.
  bool Quote = AText.empty();
  for (char C : AText) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(C) != std::string_view::npos)
      Quote = true;
    // These four characters also set Quote above, so the added backslash always ends up inside
    // quotes.
    if (C == '"' || C == '`' || C == '$' || C == '\\')
      Result += '\\';
    // A field code would otherwise be expanded by the launcher.
    if (C == '%')
      Result += '%';
    Result += C;
  }
  return Quote ? "\"" + Result + "\"" : Result;
}

// A string value escapes its backslashes once more.
std::string EscapeValue(const std::string &AText) {
  std::string Result;
  for (char C : AText) {
    if (C == '\\')
      Result += '\\';
    Result += C;
  }
  return Result;
}

} // namespace

std::string DesktopEntryId() {
  return LowerCaseAscii(ProgramInternalName);
}

std::string DesktopEntryFileName() {
  return XdgFolder("XDG_DATA_HOME", ".local/share/") + "applications/" + EntryName();
}

std::string AutostartEntryFileName() {
  return XdgFolder("XDG_CONFIG_HOME", ".config/") + "autostart/" + EntryName();
}

std::string InstalledProgram() {
#ifdef RW_INSTALLED_PROGRAM
  return RW_INSTALLED_PROGRAM;
#else
  return {};
#endif
}

std::string DesktopEntryProgram(const std::string &ARunningProgram,
                                const std::string &AInstalledProgram) {
  // An installed path that is missing or not executable falls through to the running program.
  if (!AInstalledProgram.empty() && access(AInstalledProgram.c_str(), X_OK) == 0)
    return AInstalledProgram;
  std::error_code Error;
  // Resolves links even if the last parts of the path do not exist; on an error the path is just
  // made absolute.
  const std::filesystem::path Real = std::filesystem::weakly_canonical(ARunningProgram, Error);
  return Error ? std::filesystem::absolute(ARunningProgram).string() : Real.string();
}

std::string DesktopEntryExec(const std::string &AProgramPath, const std::string &AArguments) {
  std::string Exec = ExecArgument(AProgramPath);
  if (!AArguments.empty())
    Exec += " " + AArguments;
  // Quoting comes first and value escaping second, over the whole line: a$b becomes "a\$b" and
  // then "a\\$b" in the file.
  return EscapeValue(Exec);
}

std::string DesktopEntryText(const std::string &AProgramPath, const std::string &AArguments) {
  return std::string("[Desktop Entry]\n"
                     "Type=Application\n"
                     "Version=1.0\n"
                     "Name=") +
         ProgramProductName +
         "\n"
         "Comment=Catalogue of chess engines\n"
         "Exec=" +
         DesktopEntryExec(AProgramPath, AArguments) +
         "\n"
         "Icon=" +
         DesktopEntryId() +
         "\n"
         "Terminal=false\n"
         "Categories=Game;BoardGame;\n";
}

bool DesktopEntryExists(const std::string &AFileName) {
  struct stat St {};
  // stat follows links, so a link to a regular file counts, while a folder or a dangling link does
  // not.
  return stat(AFileName.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

void WriteDesktopEntry(const std::string &AFileName, const std::string &AProgramPath,
                       const std::string &AArguments) {
  ForceFolders(AFileName);
  std::ofstream File(AFileName, std::ios::binary | std::ios::trunc);
  File << DesktopEntryText(AProgramPath, AArguments);
  // Closing flushes the buffer, so a write that fails this late, as on a full disk, is still seen
  // by the check below.
  File.close();
  if (!File)
    throw EIOException(IOErrorText(errno != 0 ? errno : EIO) + ": " + AFileName);
}

void RemoveDesktopEntry(const std::string &AFileName) {
  // An entry that is already gone counts as removed.
  if (unlink(AFileName.c_str()) != 0 && errno != ENOENT)
    throw EIOException(IOErrorText(errno) + ": " + AFileName);
}

} // namespace rw
