// SPDX-License-Identifier: GPL-3.0-or-later
// Progress and results of one engine search: depth, nodes, the search clock,
// the best move and the principal variations the engine reported.
#pragma once

#include "services/uMainTimer.h"
#include "services/uStopwatch.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rw {

// Why a search ended.
enum class TStopCause {
  scNone,
  scUserAbort,
  scNoChoise,
  scNoIncrement,
  scWinScore,
  scLoseScore,
  scLevelOnNode,
  scLevelOnMove,
  scLevelOnAnalysis,
  scLevelOnDepth
};

enum class TScoreBound { sbNone, sbExact, sbLower, sbUpper };

// Why a reported variation ends.
enum class TVariationCut {
  vcNone,
  vcGameFinished,
  vcSpecific,
  vcAlpha,
  vcBeta,
  vcLimit,
  vcCalm,
  vcDepth,
  vcSelectivity,
  vcFutility,
  vcMaxDepth,
  vcHashAlpha,
  vcHashBeta,
  vcMovesRule,
  vcRepetition
};

// The evaluation attached to a reported variation.
struct TSubtreeStatus {
  // In the units of the dialect parser that filled it.
  int16_t Score = 0;
  TScoreBound ScoreBound = TScoreBound::sbNone;
  TVariationCut VariationCut = TVariationCut::vcNone;
  uint8_t MoveCount = 0;
  std::string MoveStr;
};

// One reported variation as stored by AddAnalysis.
struct TAnalysis {
  TTimeSpan ElapsedTime = 0;
  // The low 32 bits of the node count.
  uint32_t Nodes = 0;
  TSubtreeStatus Status;
  uint8_t Depth = 0;
  uint8_t SelDepth = 0;
  uint8_t ActMove = 0;
  std::vector<std::string> Moves;
};
using PAnalysis = const TAnalysis *;

// Nodes per second of a stored variation, rounded; 0 when no time passed.
// AFrequency is the frequency of the timer that measured ElapsedTime.
uint64_t NodesPerSecond(const TAnalysis &AAnalysis, uint64_t AFrequency);
uint64_t NodesPerSecond(const TAnalysis &AAnalysis);

// A parser on the engine's reader thread writes this while the caller's
// thread polls it, so every operation takes the critical section it was given
// (the conversation's). Pointers and the stopwatch reference that the
// operations hand out stay valid only while the caller holds Lock().
class TAnalysisInfo {
public:
  // Without a critical section the info guards itself; without a timer the
  // search clock runs on the main timer.
  explicit TAnalysisInfo(std::recursive_mutex *ACriticalSection = nullptr);
  TAnalysisInfo(std::recursive_mutex *ACriticalSection, const TMainTimer &ATimer);
  TAnalysisInfo(const TAnalysisInfo &) = delete;
  TAnalysisInfo &operator=(const TAnalysisInfo &) = delete;

  std::unique_lock<std::recursive_mutex> Lock() const {
    return std::unique_lock<std::recursive_mutex>(*FCriticalSection);
  }

  // An engine may report variations without end, and each as long as its
  // line: only the newest MaxVariations are kept, each with at most its first
  // MaxVariationMoves moves and MaxVariationText bytes of them, so a flood
  // holds constant memory. The best move is taken before any cut.
  static constexpr int MaxVariations = 64;
  static constexpr size_t MaxVariationMoves = 255; // ActMove counts them in a byte
  static constexpr size_t MaxVariationText = 4096;

  // Prepares for a new search; the clock is stopped and reset.
  void Clear();
  // The newest variation becomes the actual one; its first move is the best.
  void AddAnalysis(const TSubtreeStatus &ABestStatus, const std::vector<std::string> &AMoves);
  void SetCurrentMove(int AMoveIndex, const std::string &AMove);
  void NextNode();
  // The stored variations, oldest first; null for an index outside them.
  PAnalysis GetAnalysis(int AValue) const;
  PAnalysis LastAnalysis() const;
  // The variation the best move comes from: the newest.
  PAnalysis ActualAnalysis() const;
  TTimeSpan EstimateNextDepthElapsedTime() const;
  uint64_t EstimateNextDepthNodes() const;
  // The first MoveCount moves of the actual variation joined by blanks.
  std::string ActualAnalysisToString(const std::string &ANullMoveStr) const;

  // The search clock runs exactly while a search is under way. The reference
  // is for callers that hold Lock(); the helpers below lock themselves.
  TStopwatch &ElapsedTime() { return FElapsedTime; }
  const TStopwatch &ElapsedTime() const { return FElapsedTime; }
  bool IsClockRunning() const;
  TTimeSpan ElapsedTicks() const;
  // Restarts the clock from zero.
  void RestartClock();
  // Raises the stopwatch's error when the clock has never run.
  void StopClock();

  int Depth() const;
  // A changed depth first records the statistics of the depth just ended.
  void SetDepth(int AValue);
  uint64_t Nodes() const;
  void SetNodes(uint64_t AValue);
  int SelDepth() const;
  void SetSelDepth(int AValue);
  int MoveCount() const;
  void SetMoveCount(int AValue);
  uint32_t HashNew() const;
  void SetHashNew(uint32_t AValue);
  uint32_t HashPos() const;
  void SetHashPos(uint32_t AValue);
  TStopCause StopCause() const;
  void SetStopCause(TStopCause AValue);
  bool ChangedMove() const;
  void SetChangedMove(bool AValue);
  bool BadMove() const;
  void SetBadMove(bool AValue);
  // Empty for the standard start position.
  std::string StartPosition() const;
  void SetStartPosition(const std::string &AValue);
  std::string BestMove() const;
  // A different move also notes the search time in BestMoveSince.
  void SetBestMove(const std::string &AValue);
  TTimeSpan BestMoveSince() const;
  int AnalysisCount() const;
  int CurrentMoveIndex() const;
  std::string CurrentMove() const;
  uint64_t DepthNodes() const;
  void SetDepthNodes(uint64_t AValue);
  uint64_t LastDepthNodes() const;
  void SetLastDepthNodes(uint64_t AValue);
  TTimeSpan DepthElapsedTime() const;
  TTimeSpan LastDepthElapsedTime() const;
  // The frequency of the search clock's timer.
  uint64_t Frequency() const { return FTimer->Frequency(); }

private:
  void RecordDepthStatistics();
  // The slot of the next variation: a new one, or the oldest once all are used.
  TAnalysis &NextAnalysisSlot();

  std::recursive_mutex FOwnCriticalSection;
  std::recursive_mutex *FCriticalSection;
  const TMainTimer *FTimer;

  int FDepth = 0;
  TTimeSpan FDepthElapsedTime = 0;
  TTimeSpan FLastDepthElapsedTime = 0;
  TTimeSpan FLastCallTime = 0;
  uint64_t FDepthNodes = 0;
  uint64_t FLastDepthNodes = 0;
  // Never decreases within a search.
  uint64_t FLastCallNodes = 0;
  uint64_t FNodes = 0;
  uint64_t FNodesPerSec = 0;
  TStopCause FStopCause = TStopCause::scNone;
  TStopwatch FElapsedTime;
  bool FChangedMove = false;
  bool FBadMove = false;
  int FAnalysisCount = 0;
  int FCurrentMoveIndex = 0;
  std::string FCurrentMove;
  int FMoveCount = 0;
  TTimeSpan FBestMoveSince = 0;
  int FSelDepth = 0;
  uint32_t FHashNew = 0;
  uint32_t FHashPos = 0;
  // A ring of at most MaxVariations slots; FAnalysisCount entries from
  // FFirstAnalysis on are valid.
  std::vector<TAnalysis> FAnalysis;
  size_t FFirstAnalysis = 0;
  std::string FStartPosition;
  std::string FBestMove;
};

} // namespace rw
