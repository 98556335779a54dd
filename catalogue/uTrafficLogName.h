// SPDX-License-Identifier: GPL-3.0-or-later
// Where an engine's traffic log goes: a name made from the engine's path,
// safe as a file name, unique and within the file system's name limit.
#pragma once

#include "services/uDateTime.h"

#include <string>

namespace rw {

// The identifier of a path: safe as a file name, each separator and each
// character that file names cannot hold replaced by a look-alike.
std::string MakeId(const std::string &APath);
// The traffic log's file name (without ".log") for an identifier: the
// identifier without the leading hyphen of the root ("usr-games-stockfish"),
// or, past the file system's name limit, its head and tail around a hash of
// the whole, so that deep paths stay apart.
std::string TrafficLogName(const std::string &AId);
// Where the traffic log of an engine at AFileName goes: the process's
// temporary folder.
std::string DefaultLogFileName(const TFileName &AFileName);

} // namespace rw
