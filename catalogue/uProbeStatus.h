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

// Why the file AFileName did not start; AError is the error number of the
// start. Reads the file's first bytes to tell a missing interpreter or
// program loader, a binary of another processor and a Windows program apart.
std::string StartFailureText(const std::string &AFileName, int AError);
// How an engine that ended on its own ended while the probe was at APhase.
std::string EndText(const TChildEnd &AEnd, TProbePhase APhase);

} // namespace rw
