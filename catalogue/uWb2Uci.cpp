// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uWb2Uci.h"

#include "services/uDIniFile.h"

#include <sys/stat.h>

namespace rw {

// Takes the engine's name and author from the INI file, provided the path leads to a regular file;
// otherwise both fields keep their values.
void TWb2Uci::Read() {
  struct stat St;
  if (FFileName.empty() || stat(FFileName.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
    return;
  TDIniFile File(FFileName);
  FName = File.ReadString("ENGINE", "Name", "");
  FAuthor = File.ReadString("ENGINE", "Author", "");
}

} // namespace rw
