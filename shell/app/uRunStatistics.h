// SPDX-License-Identifier: GPL-3.0-or-later
// Counts of starts, run time and file traffic across runs. Loaded when the
// application starts, saved when it ends; the usage-statistics upload reads
// them.
#pragma once

#include "services/uMainTimer.h"

#include <cstdint>
#include <string>

namespace rw {

class TDIniFile;

struct TRunStatistics {
  uint64_t Count = 0;
  uint64_t TotalElapsedTimeInMs = 0;
};

// What one section of the stores holds: the runs, then the program-wide file
// traffic.
struct TApplicationStatisticsSection {
  TRunStatistics Run;
  uint64_t ReadCount = 0;
  uint64_t WriteCount = 0;
  uint64_t ReadBytes = 0;
  uint64_t WriteBytes = 0;
};

class TApplicationStatistics {
public:
  // Adds the values stored in AIniFile (left by older versions) and then in
  // ALocalIniFile, and counts this run. Either store may be null. ATimer must
  // outlive the object.
  TApplicationStatistics(TDIniFile *AIniFile, TDIniFile *ALocalIniFile,
                         const TMainTimer &ATimer = MainTimer());
  // Saves.
  ~TApplicationStatistics();
  TApplicationStatistics(const TApplicationStatistics &) = delete;
  TApplicationStatistics &operator=(const TApplicationStatistics &) = delete;

  static constexpr const char *SectionName = "Statistics";

  // Includes this run.
  uint64_t RunCount() const { return FSection.Run.Count; }
  bool RunFirstTime() const { return FRunFirstTime; }
  // This run so far.
  TTimeSpan ElapsedTime() const;
  // All earlier runs.
  TTimeSpan TotalElapsedTime() const { return FTotalElapsedTime; }
  uint64_t TotalElapsedTimeInMs() const { return FSection.Run.TotalElapsedTimeInMs; }
  // The values as loaded, with the file traffic of this run brought up to date.
  TApplicationStatisticsSection Section() const;
  // Writes the totals including this run so far to the local store and
  // removes the section from the roaming one. Every call writes the totals
  // of its moment, so saving again never adds a run or its time twice.
  void Save();

private:
  static void RW(TDIniFile &AIniFile, TApplicationStatisticsSection &ASection, bool ASave);

  TDIniFile *FIniFile;
  TDIniFile *FLocalIniFile;
  const TMainTimer &FTimer;
  TTimeSpan FStartTime;
  TApplicationStatisticsSection FSection;
  TTimeSpan FTotalElapsedTime = 0;
  bool FRunFirstTime = false;
};

} // namespace rw
