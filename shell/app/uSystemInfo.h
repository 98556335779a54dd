// SPDX-License-Identifier: GPL-3.0-or-later
// What the about box and the usage statistics tell about the machine: the
// operating system, the processor and the memory.
#pragma once

#include <cstdint>
#include <string>

namespace rw {

struct TSystemInfo {
  // "Debian GNU/Linux 12 (bookworm)", or the kernel's name without os-release.
  std::string OSName;
  // The kernel release split as major.minor, the rest as the build.
  uint32_t OSMajor = 0;
  uint32_t OSMinor = 0;
  std::string OSBuild;
  // The architecture ("x86_64") and the model name of the processor.
  std::string CPU;
  std::string CPUName;
  // MHz; 0 when the system does not say.
  uint32_t CPUFrequency = 0;
  uint32_t LogicalProcessorCount = 0;
  // Bytes.
  uint64_t MemoryTotalPhys = 0;
  // Memory and swap together: what the system can hand out in all.
  uint64_t MemoryAndSwapTotal = 0;
};

TSystemInfo ReadSystemInfo();

// "15.5 GiB": bytes in binary units with one decimal.
std::string FormatMemorySize(uint64_t ABytes);

} // namespace rw
