// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uSystemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/utsname.h>
#include <unistd.h>

namespace rw {

namespace {

// Gathers a description of the machine from uname, /proc, /sys, /etc/os-release and sysconf, and
// formats byte counts for display. ReadSystemInfo fills one TSystemInfo; the "Key<sep>Value" files
// go through FileValue, which gives empty text both for a file that cannot be opened and for a key
// that is not there. A source that fails therefore raises no error but leaves zero, empty text or
// a fallback's result. Nothing is cached: each call reads the sources again.
std::string Trim(const std::string &AText) {
  const size_t First = AText.find_first_not_of(" \t");
  if (First == std::string::npos)
    return {};
  const size_t Last = AText.find_last_not_of(" \t\r\n");
  return AText.substr(First, Last - First + 1);
}

// The value after the first "Key" line's separator in a "Key<sep>Value" file.
std::string FileValue(const char *AFileName, const std::string &AKey, char ASeparator) {
  std::ifstream File(AFileName);
  for (std::string Line; std::getline(File, Line);) {
    // Only the first separator splits the line, so a value may contain the separator itself. The
    // key must match in full once its padding is trimmed.
    const size_t Separator = Line.find(ASeparator);
    if (Separator != std::string::npos && Trim(Line.substr(0, Separator)) == AKey)
      return Trim(Line.substr(Separator + 1));
  }
  return {};
}

std::string Unquote(std::string AText) {
  if (AText.size() >= 2 && (AText.front() == '"' || AText.front() == '\'') &&
      AText.back() == AText.front())
    AText = AText.substr(1, AText.size() - 2);
  return AText;
}

// strtoull stops at the blank before "kB", so the sample line gives 16318008 * 1024 = 16709640192
// bytes. A missing key gives 0, which ReadSystemInfo takes as "not known".
uint64_t MeminfoBytes(const std::string &AKey) {
  // "MemTotal:       16318008 kB"
  return std::strtoull(FileValue("/proc/meminfo", AKey, ':').c_str(), nullptr, 10) * 1024;
}

uint32_t ProcessorFrequency() {
  // The highest clock the processor is rated for, where the kernel tells;
  // else the current clock of the first processor.
  std::ifstream MaxFrequency("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  uint64_t KHz = 0;
  if (MaxFrequency >> KHz && KHz > 0)
    return static_cast<uint32_t>(KHz / 1000);
  // The 0.5 rounds to the nearest MHz: 2899.998 becomes 2900. Without a "cpu MHz" line, 0 + 0.5 is
  // cut to 0.
  return static_cast<uint32_t>(
      std::strtod(FileValue("/proc/cpuinfo", "cpu MHz", ':').c_str(), nullptr) + 0.5);
}

} // namespace

TSystemInfo ReadSystemInfo() {
  TSystemInfo Result;
  struct utsname Name {};
  if (uname(&Name) == 0) {
    Result.OSName = Name.sysname;
    Result.CPU = Name.machine;
    unsigned Major = 0, Minor = 0;
    int Consumed = 0;
    // %n is not counted in sscanf's result, hence 2. "6.1.0-18-amd64" gives 6, 1 and Consumed 3;
    // the rest, ".0-18-amd64", loses its leading dot and becomes the build "0-18-amd64".
    if (std::sscanf(Name.release, "%u.%u%n", &Major, &Minor, &Consumed) >= 2) {
      Result.OSMajor = Major;
      Result.OSMinor = Minor;
      std::string Rest = Name.release + Consumed;
      if (!Rest.empty() && (Rest.front() == '.' || Rest.front() == '-'))
        Rest.erase(0, 1);
      Result.OSBuild = Rest;
    } else {
      Result.OSBuild = Name.release;
    }
  }
  const std::string Pretty = Unquote(FileValue("/etc/os-release", "PRETTY_NAME", '='));
  if (!Pretty.empty())
    Result.OSName = Pretty;
  Result.CPUName = FileValue("/proc/cpuinfo", "model name", ':');
  Result.CPUFrequency = ProcessorFrequency();
  const long Processors = sysconf(_SC_NPROCESSORS_ONLN);
  Result.LogicalProcessorCount = Processors > 0 ? static_cast<uint32_t>(Processors) : 1;
  Result.MemoryTotalPhys = MeminfoBytes("MemTotal");
  if (Result.MemoryTotalPhys == 0) {
    const long Pages = sysconf(_SC_PHYS_PAGES);
    const long PageSize = sysconf(_SC_PAGESIZE);
    if (Pages > 0 && PageSize > 0)
      Result.MemoryTotalPhys = static_cast<uint64_t>(Pages) * static_cast<uint64_t>(PageSize);
  }
  Result.MemoryAndSwapTotal = Result.MemoryTotalPhys + MeminfoBytes("SwapTotal");
  return Result;
}

std::string FormatMemorySize(uint64_t ABytes) {
  static const char *const Units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double Value = static_cast<double>(ABytes);
  size_t Unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB. 1536 becomes "1.5 KiB", while 1023 is
  // never divided and prints as a whole number.
  while (Value >= 1024 && Unit + 1 < std::size(Units)) {
    Value /= 1024;
    ++Unit;
  }
  char Text[32];
  if (Unit == 0)
    std::snprintf(Text, sizeof(Text), "%llu bytes", static_cast<unsigned long long>(ABytes));
  else
    std::snprintf(Text, sizeof(Text), "%.1f %s", Value, Units[Unit]);
  return Text;
}

} // namespace rw
