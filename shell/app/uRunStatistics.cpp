#include "shell/app/uRunStatistics.h"

#include "platform/uVersion.h"
#include "services/uDIniFile.h"
#include "services/uFile.h"
#include "services/uLog.h"
#include "services/uLogger.h"

namespace rw {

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
    RW(*FIniFile, false);
  if (FLocalIniFile != nullptr)
    RW(*FLocalIniFile, false);
  FTotalElapsedTime = TimeSpanFromMilliseconds(
      static_cast<int64_t>(FSection.Run.TotalElapsedTimeInMs), FTimer.Frequency());
  SetFileCounters(
      {FSection.ReadCount, FSection.WriteCount, FSection.ReadBytes, FSection.WriteBytes});
  ++FSection.Run.Count;
  FRunFirstTime = FSection.Run.Count == 1;
}

TApplicationStatistics::~TApplicationStatistics() {
  try {
    FSection = Section();
    FSection.Run.TotalElapsedTimeInMs +=
        TimeSpanToMilliseconds(FTimer.IntervalFrom(FStartTime), FTimer.Frequency());
    if (FLocalIniFile != nullptr) {
      std::string Version = ProgramVersion;
      FLocalIniFile->RWString(SectionName, "Version", Version, true);
      RW(*FLocalIniFile, true);
    }
    if (FIniFile != nullptr)
      FIniFile->DeleteSection(SectionName);
  } catch (const std::exception &E) {
    if (TLog *Current = Log())
      Current->LogException(E);
  }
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

void TApplicationStatistics::RW(TDIniFile &AIniFile, bool ASave) {
  AIniFile.ReadAndIncrementOrWrite(SectionName, "RunCount", FSection.Run.Count, ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "RunTime", FSection.Run.TotalElapsedTimeInMs,
                                   ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "ReadCount", FSection.ReadCount, ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "ReadBytes", FSection.ReadBytes, ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "WriteCount", FSection.WriteCount, ASave);
  AIniFile.ReadAndIncrementOrWrite(SectionName, "WriteBytes", FSection.WriteBytes, ASave);
}

} // namespace rw
