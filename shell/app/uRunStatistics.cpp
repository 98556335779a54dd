// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uRunStatistics.h"

#include "platform/uVersion.h"
#include "services/uDIniFile.h"
#include "services/uFile.h"
#include "services/uLog.h"
#include "services/uLogger.h"

namespace rw {

// Keeps totals of starts, run time and file traffic over all runs. The constructor starts from the
// traffic counted so far, adds what the stores hold and puts the sums back into the file counters,
// which from then on carry the running totals. Section reads the traffic from there, and Save adds
// this run's time to a copy. RW serves loading and saving alike, chosen by ASave.
TApplicationStatistics::TApplicationStatistics(TDIniFile *AIniFile, TDIniFile *ALocalIniFile,
                                               const TMainTimer &ATimer)
    : FIniFile(AIniFile), FLocalIniFile(ALocalIniFile), FTimer(ATimer), FStartTime(ATimer.Value()) {
  const TFileCounters Counters = FileCounters();
  FSection.ReadCount = Counters.Reads;
  FSection.WriteCount = Counters.Writes;
  FSection.ReadBytes = Counters.BytesRead;
  FSection.WriteBytes = Counters.BytesWritten;
  // Older versions kept the statistics in the roaming store; both add up.
  if (FIniFile != nullptr)
    RW(*FIniFile, FSection, false);
  if (FLocalIniFile != nullptr)
    RW(*FLocalIniFile, FSection, false);
  FTotalElapsedTime = TimeSpanFromMilliseconds(
      static_cast<int64_t>(FSection.Run.TotalElapsedTimeInMs), FTimer.Frequency());
  // With 5 reads so far, 100 in the roaming store and 200 in the local one, the counter is set to
  // 305 and the next read makes it 306.
  SetFileCounters(
      {FSection.ReadCount, FSection.WriteCount, FSection.ReadBytes, FSection.WriteBytes});
  ++FSection.Run.Count;
  // The stored counts were added before the increment, so 1 means that neither store knew of an
  // earlier run.
  FRunFirstTime = FSection.Run.Count == 1;
}

TApplicationStatistics::~TApplicationStatistics() {
  // An exception that left a destructor would end the program, so a failed save is only logged.
  try {
    Save();
  } catch (const std::exception &E) {
    if (const auto Current = Log())
      Current->LogException(E);
  }
}

void TApplicationStatistics::Save() {
  // What was loaded stays as it is: it is the base of the next save.
  TApplicationStatisticsSection Totals = Section();
  // With 60000 ms loaded, a save after 5 s writes 65000 and another after 8 s writes 68000,
  // because FSection keeps its 60000.
  Totals.Run.TotalElapsedTimeInMs +=
      TimeSpanToMilliseconds(FTimer.IntervalFrom(FStartTime), FTimer.Frequency());
  if (FLocalIniFile != nullptr) {
    std::string Version = ProgramVersion;
    FLocalIniFile->RWString(SectionName, "Version", Version, true);
    RW(*FLocalIniFile, Totals, true);
  }
  // Once the totals are in the local store they include these values; left here, the next start
  // would add them again.
  if (FIniFile != nullptr)
    FIniFile->DeleteSection(SectionName);
}

TTimeSpan TApplicationStatistics::ElapsedTime() const {
  return FTimer.IntervalFrom(FStartTime);
}

TApplicationStatisticsSection TApplicationStatistics::Section() const {
  TApplicationStatisticsSection Result = FSection;
  const TFileCounters Counters = FileCounters();
  Result.ReadCount = Counters.Reads;
  Result.WriteCount = Counters.Writes;
  Result.ReadBytes = Counters.BytesRead;
  Result.WriteBytes = Counters.BytesWritten;
  return Result;
}

void TApplicationStatistics::RW(TDIniFile &AIniFile, TApplicationStatisticsSection &ASection,
                                bool ASave) {
  AIniFile.ReadAndIncrementOrWrite(SectionName, "RunCount", ASection.Run.Count, ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "RunTime", ASection.Run.TotalElapsedTimeInMs,
                                   ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "ReadCount", ASection.ReadCount, ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "ReadBytes", ASection.ReadBytes, ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "WriteCount", ASection.WriteCount, ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "WriteBytes", ASection.WriteBytes, ASave);
}

} // namespace rw
