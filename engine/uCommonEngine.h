// SPDX-License-Identifier: GPL-3.0-or-later
// The protocol-independent part of an engine conversation: what every engine
// has (title, author, options, readiness, side to move, root-move filter,
// levels, search progress) and the bookkeeping that does not depend on the
// protocol.
#pragma once

#include "engine/uAnalysisInfo.h"
#include "engine/uLevels.h"
#include "engine/uRootMoves.h"
#include "options/uArguments.h"
#include "services/uMainTimer.h"
#include "services/uPowerRequest.h"
#include "services/uStopwatch.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace rw {

class TCommonEngine {
public:
  TCommonEngine();
  virtual ~TCommonEngine();
  TCommonEngine(const TCommonEngine &) = delete;
  TCommonEngine &operator=(const TCommonEngine &) = delete;

  // Toggles the side to move.
  virtual void DoMove(const std::string &AMove);
  // Clears the root-move filter; the specific kinds set ASideToMove.
  virtual void SetPositionFromStringSpecific(const std::string &AString, int &ASideToMove);
  // Starts measuring the initialisation time.
  virtual void Initialize();
  virtual void WaitForReady() {}
  virtual void Finalize() {}
  // White to move, root-move filter cleared.
  virtual void NewGame();
  virtual void SetStartPos() = 0;
  // Raises EArgumentOutOfRangeException for a depth below 1.
  virtual void GetPerft(int ADepth);
  virtual void WaitForBestMove(uint64_t /*ATimeOutInMilliseconds*/) {}
  virtual uint64_t WaitForPerft(uint64_t ATimeOutInMilliseconds) = 0;
  // Refuses a second search with "Engine is running."; takes the power
  // request; clears the analysis info and starts the search clock.
  virtual void Start();
  // Gives back the power request that Start took, if it still holds it.
  virtual void Stop();
  virtual void Pause() {}
  // Gives back one increment of the power request; ASender reports the stop.
  virtual void OnStop(const void *ASender);
  // The keep-awake requests outstanding: 1 while a search holds one.
  uint32_t PowerRequestCount() const;

  // Applies blank-separated moves one by one; a rejected move's error names
  // its index and the position in the text after it.
  void DoMoves(const std::string &AMoves);
  // The specific kind decides the side to move.
  void SetPositionFromString(const std::string &AString);

  // The conversation's critical section: the reader thread of an external
  // engine writes the state below while the caller's thread polls it.
  std::unique_lock<std::recursive_mutex> Lock() const {
    return std::unique_lock<std::recursive_mutex>(FCriticalSection);
  }

  std::string Title() const;
  void SetTitle(const std::string &AValue);
  std::string Author() const;
  void SetAuthor(const std::string &AValue);
  // The variants an XBoard engine announced, and the features that give a
  // match program a setting to send ("memory", "smp"); empty for UCI,
  // whose variants are an option.
  std::vector<std::string> Variants() const;
  void SetVariants(std::vector<std::string> AValue);
  std::vector<std::string> Features() const;
  void AddFeature(const std::string &AName);
  // Shared: an engine record keeps the list after the conversation is gone.
  // Parsers fill it before the conversation becomes ready.
  const std::shared_ptr<TArguments> &Options() const { return FOptions; }
  TAnalysisInfo &AnalysisInfo() { return *FAnalysisInfo; }
  const TAnalysisInfo &AnalysisInfo() const { return *FAnalysisInfo; }
  // 0 White to move, 1 Black.
  int SideToMove() const { return FSideToMove; }
  void SetSideToMove(int AValue) { FSideToMove = AValue; }
  TRootMoves &RootMoves() { return *FRootMoves; }
  bool IsReady() const;
  // True also captures the initialisation time, the first time.
  void SetIsReady(bool AValue);
  bool Terminated() const;
  void SetTerminated(bool AValue);
  TLevelManager &LevelManager() { return *FLevelManager; }
  // From Initialize until the engine became ready.
  TTimeSpan InitializationTime() const;

protected:
  // Unguarded: for code that runs on the caller's thread alone.
  TLogindPowerRequest &PowerRequest() { return *FPowerRequest; }
  // Gives back the keep-awake request of a search whose clock has stopped,
  // that is, whose best move has arrived; called on the reader thread.
  void ReleasePowerRequestAfterSearch();

private:
  std::string FTitle;
  std::string FAuthor;
  std::vector<std::string> FVariants;
  std::vector<std::string> FFeatures;
  std::shared_ptr<TArguments> FOptions;
  mutable std::recursive_mutex FCriticalSection;
  std::unique_ptr<TAnalysisInfo> FAnalysisInfo;
  int FSideToMove = 0;
  std::unique_ptr<TRootMoves> FRootMoves;
  bool FIsReady = false;
  bool FTerminated = false;
  std::unique_ptr<TLevelManager> FLevelManager;
  // The reader thread gives the request back when a best move arrives, so
  // its count is shared. Taken before the critical section, never after.
  mutable std::recursive_mutex FPowerRequestLock;
  std::unique_ptr<TLogindPowerRequest> FPowerRequest;
  TTimeSpan FInitializationTime = 0;
  std::unique_ptr<TStopwatch> FInitializationTimeStopwatch;
};

} // namespace rw
