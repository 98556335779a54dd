// SPDX-License-Identifier: GPL-3.0-or-later
// Why an engine could not be catalogued, in one line a person understands.
#pragma once

#include "services/uExternalApplication.h"

#include <string>

namespace rw {

// What the probe was doing with the engine.
enum class TProbePhase { ppStart, ppDepth1, ppDepth2 };

// The status of an engine that answered and did all that was asked.
inline constexpr const char *StatusOK = "OK";
inline constexpr const char *StatusNoAnswer = "No answer in XBoard or UCI";
inline constexpr const char *StatusInterrupted = "Interrupted";
// How every Status of an engine that could not be started begins.
inline constexpr const char *StatusCannotStart = "Cannot start";

// Why the file AFileName did not start; AError is the error number of the
// start. Reads the file's first bytes to tell a missing interpreter or
// program loader, a binary of another processor and a Windows program apart.
std::string StartFailureText(const std::string &AFileName, int AError);
// How an engine that ended on its own ended while the probe was at APhase.
// AErrorTail, the end of its standard error, names what a wrapper script or
// a program loader did not find: "Exited with code 127 before answering:
// gnuchess: not found".
std::string EndText(const TChildEnd &AEnd, TProbePhase APhase, const std::string &AErrorTail = {});
// An end that a second run did not repeat, as a note to an OK status:
// "crashed once: SIGSEGV during the depth-2 search".
std::string OnceText(const TChildEnd &AEnd, TProbePhase APhase);
// What the end of a standard error says was missing: "gnuchess: not found",
// "error while loading shared libraries: libfoo.so.1"; for exit codes 126
// and 127, which shells give to commands they cannot run, otherwise its
// last line. "" when it says nothing of the kind.
std::string MissingText(const TChildEnd &AEnd, const std::string &AErrorTail);

} // namespace rw
