// SPDX-License-Identifier: GPL-3.0-or-later
// The program's two settings stores: the roaming one (root folder, grid
// columns) and the local one (window placements, statistics).
#pragma once

#include "services/uDIniFile.h"

namespace rw {

// The roaming store, RoamingFolder() + "Rookwell.ini"; created on first use
// together with its folder.
TDIniFile &IniFile();
// The local store, LocalFolder() + "Rookwell.ini"; created on first use.
TDIniFile &LocalIniFile();
// Saves and frees both stores, the local one first. Safe to call when they
// were never created.
void FreeIniFiles();

} // namespace rw
