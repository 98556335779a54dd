// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uCommonEngine.h"

#include "engine/uEngineExceptions.h"

namespace rw {

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

} // namespace

TCommonEngine::TCommonEngine()
    : FOptions(std::make_shared<TArguments>()),
      FAnalysisInfo(std::make_unique<TAnalysisInfo>(&FCriticalSection)),
      FRootMoves(std::make_unique<TRootMoves>()), FLevelManager(std::make_unique<TLevelManager>()),
      FPowerRequest(std::make_unique<TLogindPowerRequest>()),
      FInitializationTimeStopwatch(std::make_unique<TStopwatch>()) {
  FPowerRequest->SetTitle("Analysis in progress");
  FPowerRequest->SetRequestType(TPowerRequestType::PowerRequestExecutionRequired);
}

TCommonEngine::~TCommonEngine() {
  FLevelManager.reset();
  FRootMoves.reset();
  FAnalysisInfo.reset();
  FOptions.reset();
  FPowerRequest.reset();
  FInitializationTimeStopwatch.reset();
}

void TCommonEngine::DoMove(const std::string & /*AMove*/) {
  FSideToMove = FSideToMove == 0 ? 1 : 0;
}

void TCommonEngine::SetPositionFromStringSpecific(const std::string & /*AString*/,
                                                  int & /*ASideToMove*/) {
  FRootMoves->Clear();
}

void TCommonEngine::Initialize() {
  TGuard Guard(FCriticalSection);
  FInitializationTimeStopwatch->Restart();
}

void TCommonEngine::NewGame() {
  FSideToMove = 0;
  FRootMoves->Clear();
}

void TCommonEngine::GetPerft(int ADepth) {
  if (ADepth <= 0)
    throw EArgumentOutOfRangeException("Perft requires positive number argument.");
  Stop();
  TGuard Power(FPowerRequestLock);
  FPowerRequest->Increment();
}

void TCommonEngine::Start() {
  // The request and the running clock appear together to the reader thread:
  // it must not give back a request whose search has not started yet.
  TGuard Power(FPowerRequestLock);
  if (FAnalysisInfo->IsClockRunning())
    throw EInvalidOpException("Engine is running.");
  FPowerRequest->Increment();
  // One step for the reader thread: it never sees the cleared info with
  // the clock of the previous search.
  TGuard Guard(FCriticalSection);
  FAnalysisInfo->Clear();
  FAnalysisInfo->RestartClock();
}

void TCommonEngine::Stop() {
  // Start takes the keep-awake request for the search; without giving it
  // back here, a conversation would keep the computer awake until it is
  // destroyed.
  TGuard Power(FPowerRequestLock);
  if (FPowerRequest->Count() > 0)
    OnStop(this);
}

void TCommonEngine::OnStop(const void * /*ASender*/) {
  TGuard Power(FPowerRequestLock);
  FPowerRequest->Decrement();
}

uint32_t TCommonEngine::PowerRequestCount() const {
  TGuard Power(FPowerRequestLock);
  return FPowerRequest->Count();
}

void TCommonEngine::ReleasePowerRequestAfterSearch() {
  TGuard Power(FPowerRequestLock);
  if (FPowerRequest->Count() > 0 && !FAnalysisInfo->IsClockRunning())
    OnStop(this);
}

void TCommonEngine::DoMoves(const std::string &AMoves) {
  FRootMoves->Clear();
  const size_t Length = AMoves.size();
  int MoveIndex = 1;
  size_t StringIndex = 1;
  while (StringIndex <= Length) {
    const size_t Blank = AMoves.find(' ', StringIndex - 1);
    std::string Move;
    if (Blank == std::string::npos) {
      Move = AMoves.substr(StringIndex - 1);
      StringIndex = Length + 2;
    } else {
      Move = AMoves.substr(StringIndex - 1, Blank - (StringIndex - 1));
      StringIndex = Blank + 2;
    }
    try {
      DoMove(Move);
    } catch (const std::exception &E) {
      // Our errors carry no message setter: the prefixed error wraps the
      // original one as its inner error.
      throw Exception("(MoveIndex: " + std::to_string(MoveIndex) +
                          ", StringIndex: " + std::to_string(StringIndex) + "): " + E.what(),
                      std::current_exception());
    }
    while (StringIndex <= Length &&
           (AMoves[StringIndex - 1] == ' ' || AMoves[StringIndex - 1] == '\t'))
      ++StringIndex;
    ++MoveIndex;
  }
}

void TCommonEngine::SetPositionFromString(const std::string &AString) {
  SetPositionFromStringSpecific(AString, FSideToMove);
}

std::string TCommonEngine::Title() const {
  TGuard Guard(FCriticalSection);
  return FTitle;
}

void TCommonEngine::SetTitle(const std::string &AValue) {
  TGuard Guard(FCriticalSection);
  FTitle = AValue;
}

std::vector<std::string> TCommonEngine::Variants() const {
  TGuard Guard(FCriticalSection);
  return FVariants;
}

void TCommonEngine::SetVariants(std::vector<std::string> AValue) {
  TGuard Guard(FCriticalSection);
  FVariants = std::move(AValue);
}

std::vector<std::string> TCommonEngine::Features() const {
  TGuard Guard(FCriticalSection);
  return FFeatures;
}

void TCommonEngine::AddFeature(const std::string &AName) {
  TGuard Guard(FCriticalSection);
  if (std::find(FFeatures.begin(), FFeatures.end(), AName) == FFeatures.end())
    FFeatures.push_back(AName);
}

std::string TCommonEngine::Author() const {
  TGuard Guard(FCriticalSection);
  return FAuthor;
}

void TCommonEngine::SetAuthor(const std::string &AValue) {
  TGuard Guard(FCriticalSection);
  FAuthor = AValue;
}

bool TCommonEngine::IsReady() const {
  TGuard Guard(FCriticalSection);
  return FIsReady;
}

void TCommonEngine::SetIsReady(bool AValue) {
  TGuard Guard(FCriticalSection);
  FIsReady = AValue;
  if (!AValue)
    return;
  // Only a running stopwatch is stopped, and stopped before it is read, so
  // that a second readiness keeps the time of the first. Readiness without
  // Initialize measures nothing.
  if (FInitializationTimeStopwatch->IsRunning())
    FInitializationTimeStopwatch->Stop();
  FInitializationTime = FInitializationTimeStopwatch->Elapsed();
}

bool TCommonEngine::Terminated() const {
  TGuard Guard(FCriticalSection);
  return FTerminated;
}

void TCommonEngine::SetTerminated(bool AValue) {
  TGuard Guard(FCriticalSection);
  FTerminated = AValue;
}

TTimeSpan TCommonEngine::InitializationTime() const {
  TGuard Guard(FCriticalSection);
  return FInitializationTime;
}

} // namespace rw
