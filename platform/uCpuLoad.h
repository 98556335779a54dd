// Processor time used by a process, for pacing work by who is busy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rw {

// Processor time the process has used so far, all its threads together, in
// nanoseconds (clock-tick resolution); nullopt when there is no such process.
std::optional<uint64_t> ProcessCpuTime(int APid);
// The same, read out of the text of /proc/<pid>/stat (exposed for tests).
std::optional<uint64_t> ParseProcessCpuTime(const std::string &AStatText, long ATicksPerSecond);

} // namespace rw
