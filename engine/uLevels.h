// SPDX-License-Identifier: GPL-3.0-or-later
// Search limits: which limit an engine searches under and its value, held by
// the level manager of each engine conversation.
#pragma once

#include "services/uMainTimer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace rw {

class TAnalysisInfo;

class TCustomLevel {
public:
  TCustomLevel() = default;
  virtual ~TCustomLevel() = default;
  TCustomLevel(const TCustomLevel &) = delete;
  TCustomLevel &operator=(const TCustomLevel &) = delete;

  // The analysis whose progress the stop tests read; not owned.
  TAnalysisInfo *AnalysisInfo() const { return FAnalysisInfo; }
  void SetAnalysisInfo(TAnalysisInfo *AValue) { FAnalysisInfo = AValue; }

  // Whether the analysis has reached this limit; ask only with an analysis
  // info attached.
  virtual bool StopNode() const { return false; }
  virtual bool StopMove() const { return false; }
  virtual bool StopAnalysis() const { return false; }
  virtual bool StopDepth() const { return false; }
  // The level as a line of text for people.
  virtual std::string GetAsString() const = 0;

private:
  TAnalysisInfo *FAnalysisInfo = nullptr;
};

class TMaximalDepthLevel : public TCustomLevel {
public:
  int32_t Value() const { return FValue; }
  // May change while the level is installed: the next search uses it.
  void SetValue(int32_t AValue) { FValue = AValue; }

  bool StopDepth() const override;
  // "Maximal Depth: 5"
  std::string GetAsString() const override;

private:
  int32_t FValue = 0;
};

class TLevelManager {
public:
  TLevelManager();
  // Frees the opponent's level, then the own one.
  ~TLevelManager();
  TLevelManager(const TLevelManager &) = delete;
  TLevelManager &operator=(const TLevelManager &) = delete;

  // Zero remaining times and no levels; InfiniteAnalysis keeps its value.
  void ResetLevels();

  bool InfiniteAnalysis() const { return FInfiniteAnalysis; }
  void SetInfiniteAnalysis(bool AValue) { FInfiniteAnalysis = AValue; }
  TTimeSpan MyRemainTime() const { return FMyRemainTime; }
  void SetMyRemainTime(TTimeSpan AValue) { FMyRemainTime = AValue; }
  TTimeSpan OpponentRemainTime() const { return FOpponentRemainTime; }
  void SetOpponentRemainTime(TTimeSpan AValue) { FOpponentRemainTime = AValue; }

  // The manager owns both levels; a replaced level is freed, and handing
  // back the level already held keeps it.
  TCustomLevel *OpponentLevel() const { return FOpponentLevel.get(); }
  void SetOpponentLevel(std::unique_ptr<TCustomLevel> AValue);
  TCustomLevel *MyLevel() const { return FMyLevel.get(); }
  void SetMyLevel(std::unique_ptr<TCustomLevel> AValue);

private:
  static void Replace(std::unique_ptr<TCustomLevel> &ALevel, std::unique_ptr<TCustomLevel> AValue);

  bool FInfiniteAnalysis = false;
  TTimeSpan FMyRemainTime = 0;
  std::unique_ptr<TCustomLevel> FOpponentLevel;
  TTimeSpan FOpponentRemainTime = 0;
  std::unique_ptr<TCustomLevel> FMyLevel;
};

} // namespace rw
