// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry in the desktop's applications menu and its autostart
// entry: freedesktop desktop entry files.
#pragma once

#include <string>

namespace rw {

// The entry's name without ".desktop": "rookwell".
std::string DesktopEntryId();
// $XDG_DATA_HOME (default ~/.local/share) + "/applications/rookwell.desktop".
std::string DesktopEntryFileName();
// $XDG_CONFIG_HOME (default ~/.config) + "/autostart/rookwell.desktop".
std::string AutostartEntryFileName();

// Where `cmake --install` put the program; "" when the build does not know.
std::string InstalledProgram();
// The program a menu entry starts: the installed one when it is there, else
// ARunningProgram, absolute and with its links resolved, so that the entry
// still works from another folder.
std::string DesktopEntryProgram(const std::string &ARunningProgram,
                                const std::string &AInstalledProgram = InstalledProgram());

// The Exec value for a program and its arguments: each item quoted where the
// desktop entry rules ask for it, and escaped for a string value.
std::string DesktopEntryExec(const std::string &AProgramPath, const std::string &AArguments = {});
// The entry's text; its icon is the installed one of the icon theme.
std::string DesktopEntryText(const std::string &AProgramPath, const std::string &AArguments = {});

bool DesktopEntryExists(const std::string &AFileName);
// Writes the entry, with its folders; EIOException on failure.
void WriteDesktopEntry(const std::string &AFileName, const std::string &AProgramPath,
                       const std::string &AArguments = {});
// Removes the entry when it is there; EIOException on failure.
void RemoveDesktopEntry(const std::string &AFileName);

} // namespace rw
