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
// ASandboxed: it was started in the sandbox, which may hide an interpreter
// that is there outside; the text then says so.
std::string StartFailureText(const std::string &AFileName, int AError, bool ASandboxed = false);
// How an engine that ended on its own ended while the probe was at APhase.
// AErrorTail, the end of its standard error, names what a wrapper script or
// a program loader did not find: "Exited with code 127 before answering:
// gnuchess: not found". ASandboxedFile, the engine's file when it ran in the
// sandbox: a path it did not find that is there outside is said to be
// hidden, with how to share it. An end that the sandbox itself gave before
// the engine began is a start that failed.
std::string EndText(const TChildEnd &AEnd, TProbePhase APhase, const std::string &AErrorTail = {},
                    const std::string &ASandboxedFile = {});
// An end that a second run did not repeat, as a note to an OK status:
// "crashed once: SIGSEGV during the depth-2 search".
std::string OnceText(const TChildEnd &AEnd, TProbePhase APhase);
// What the end of a standard error says was missing: "gnuchess: not found",
// "error while loading shared libraries: libfoo.so.1"; for exit codes 126
// and 127, which shells give to commands they cannot run, otherwise its
// last line. "" when it says nothing of the kind.
std::string MissingText(const TChildEnd &AEnd, const std::string &AErrorTail);
// The part of the sandbox in a missing APath of the engine at AFileName, to
// follow its text: " (hidden by the sandbox; share it with --share DIR)";
// "" when it has none.
std::string HiddenText(const std::string &APath, const std::string &AFileName);

} // namespace rw
