// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a folder holds the system's own programs. A probe starts every
// executable below its root folder, so pointed at such a folder it would
// start programs that shut the machine down or change it.
#pragma once

#include <string>

namespace rw {

// True when AFolder, after its links and ".." are resolved, is the root,
// one of the system's program or library folders (or below one), or a
// system tree such as /etc, /proc or /var. A folder that does not exist is
// none; /usr/games, /opt and the users' folders are none either.
bool IsSystemProgramFolder(const std::string &AFolder);

} // namespace rw
