// SPDX-License-Identifier: GPL-3.0-or-later
// The conversation with a chess engine over a line transport (a child
// process unless it is given another): starts it, sends one command per
// line, hands each output line to the current parser on the transport's
// reader thread and applies what the parser says the line meant, waits with
// time-outs for readiness, best move and perft, logs all traffic, and closes
// the engine politely and then by force. What a protocol means (its greeting,
// its pauses, when its engine is ready) is its dialect's to say.
#pragma once

#include "engine/uCommonEngine.h"
#include "engine/uCustomDialect.h"
#include "engine/uCustomParser.h"
#include "engine/uCustomWriter.h"
#include "engine/uEngineClock.h"
#include "engine/uEngineDialect.h"
#include "engine/uEngineTransport.h"
#include "platform/uCpuLoad.h"
#include "services/uExternalApplication.h"
#include "services/uLogger.h"
#include "services/uStopwatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rw {

class TExternalEngine : public TCommonEngine, public TDialectHost {
public:
  TExternalEngine();
  ~TExternalEngine() override;

  void DoMove(const std::string &AMove) override;
  void SetPositionFromStringSpecific(const std::string &AString, int &ASideToMove) override;
  // Starts the engine process. EFileNotFoundException "File "<path>" not
  // found." when there is no file.
  void Initialize() override;
  // The line the next Initialize starts the engine on, in place of a child
  // process of FileName; set before Initialize.
  void SetTransport(std::unique_ptr<TEngineTransport> AValue) {
    FNextTransport = std::move(AValue);
  }
  // Shares the limit on what this engine may put in the program log with its
  // other runs for the same job (see TLogAllowance); set before Initialize.
  void SetLogAllowance(TLogAllowancePtr AValue) {
    if (AValue)
      FLogAllowance = std::move(AValue);
  }
  // The engine's process (in the sandbox, the engine's own, not the
  // sandbox's), or 0 while none runs.
  int ProcessId() const;
  // Raises ETimeOutException after NoOutputTimeOut without output or
  // TotalTimeOut in all, both counted in the engine's idle time (see
  // TEngineClock) and bounded in wall time by TimeOutCeiling times the
  // limit; EEngineEndedException at once when the engine could not start or
  // has ended.
  void WaitForReady() override;
  // "quit"; 250 ms later the process is terminated.
  void Finalize() override;
  void NewGame() override;
  void SetStartPos() override;
  // Sends the perft command and polls until the count arrives, the engine
  // ends, or PerftTimeOut passes; the count is then in PerftNodes.
  void GetPerft(int ADepth) override;
  // Never raises for the waiting itself; a time-out of 0 waits without limit.
  // The time-out counts the engine's own time: what it waited for a
  // processor is not its fault (at most TimeOutCeiling times the limit).
  void WaitForBestMove(uint64_t ATimeOutInMilliseconds) override;
  uint64_t WaitForPerft(uint64_t ATimeOutInMilliseconds) override;
  void Start() override;
  void Stop() override;
  // Suspends the process, or resumes it when suspended.
  void Pause() override;

  // The dialect's writer and initialisation parser, then its greeting (see
  // TWinBoardDialect, TUCIDialect, TAutodetectDialect).
  void InitializeDialect(TEngineDialect ADialect);
  void InitializeXBoard() { InitializeDialect(TEngineDialect::edXBoard); }
  void InitializeUCI() { InitializeDialect(TEngineDialect::edUCI); }
  void AutodetectProtocol() { InitializeDialect(TEngineDialect::edAutodetect); }

  // One line to the engine, logged; nothing without a process.
  void SendCommand(const std::string &ACommand) override;
  // The handler of each complete output line, called on the reader thread:
  // the parser reads it, then what it meant is applied in one step.
  void ReadLine(const std::string &ALine);

  // When the flag becomes true the waits give up within a few milliseconds
  // (WaitForReady raises EAbort, the others return) and Finalize ends the
  // engine at once instead of asking it to quit. Not owned; may be null.
  void SetCancel(const std::atomic<bool> *AValue) { FCancel = AValue; }
  bool Cancelled() const { return FCancel != nullptr && FCancel->load(); }

  // The engine's traffic log; not owned, may be null. Set before Initialize.
  TLogger *Logger() const { return FLogger.load(); }
  void SetLogger(TLogger *AValue) { FLogger.store(AValue); }
  const std::string &FileName() const { return FFileName; }
  // Also sets Title to the file name without folder and last extension.
  void SetFileName(const std::string &AValue);
  // The current parser; only for a look, it may be replaced at any line.
  TCustomParser *Parser() const;
  // A replaced parser is freed once its running Parse call has returned.
  void SetParser(std::shared_ptr<TCustomParser> AValue);
  TCustomWriter *Writer() const { return FWriter.get(); }
  void SetWriter(std::unique_ptr<TCustomWriter> AValue);
  // The lines the engine has written so far.
  uint64_t LineCount() const;
  // The message of the last error a parser raised; empty if none.
  std::string ProtocolError() const;
  void SetProtocolError(const std::string &AValue);
  // Peak resident memory of the engine and the processes it started, in
  // bytes, as far as the conversation has looked; 0 without one.
  uint64_t AllocatedMemory() const;
  // What the engine's process tree has done with the processors, from its
  // start; null without a process. Others may sample it as well.
  std::shared_ptr<TProcessTreeTimes> TreeTimes() const { return FTreeTimes; }
  // The error number that kept the engine from starting; 0 when it started
  // or has not been started.
  int StartError() const;
  // The end of what the engine wrote to its standard error, once it has
  // ended (see TExternalApplication::FinalErrorTail); "" without one.
  std::string FinalErrorTail() const;
  // How the engine ended, when it ended on its own; read before Finalize.
  std::optional<TChildEnd> EngineEnd() const;

  // The readiness wait's allowances in milliseconds: without output (500)
  // and in all (3000), for an engine alone on an idle machine. Time the
  // engine spends running or waiting for a processor is not silence, so a
  // busy starter is not taken for a dead one, and other work on the machine
  // changes no verdict; the wall time is bounded by TimeOutCeiling times
  // each limit, so an endlessly busy engine still ends.
  uint64_t NoOutputTimeOut() const override { return FNoOutputTimeOut; }
  void SetNoOutputTimeOut(uint64_t AValue) { FNoOutputTimeOut = AValue; }
  uint64_t TotalTimeOut() const { return FTotalTimeOut; }
  void SetTotalTimeOut(uint64_t AValue) { FTotalTimeOut = AValue; }
  // Nanoseconds the engine spent waiting for a processor from its start
  // until it became ready: what other work on the machine added to its
  // InitializationTime.
  uint64_t ReadyDelay() const { return FReadyDelay; }
  // Nanoseconds the engine spent idle in the pauses of the XBoard greeting,
  // waiting for commands we held back: not part of its InitializationTime
  // either.
  uint64_t PauseIdle() const { return FPauseIdle; }
  // Bound on GetPerft's polling in milliseconds (60000); 0 waits as long as
  // the engine runs.
  uint64_t PerftTimeOut() const { return FPerftTimeOut; }
  void SetPerftTimeOut(uint64_t AValue) { FPerftTimeOut = AValue; }
  // The node count of the last GetPerft, and whether it arrived.
  uint64_t PerftNodes() const;
  bool PerftDone() const;

private:
  // What a line's messages changed, for after the lock.
  struct TLineEffect {
    bool Wake = false;
    bool SearchEnded = false;
    std::string Error;
    std::vector<std::string> Warnings;
  };

  // The last lines the engine wrote to its standard error, into the
  // traffic log, marked as such.
  void LogErrorTail();
  // The writer, or EInvalidOpException before Initialize and after Finalize.
  TCustomWriter &CurrentWriter() const;
  // A dialect with its writer and parser, in place of the current ones.
  void InstallDialect(TEngineDialect ADialect);
  size_t UnreadInput() const override;
  // Needs the lock. Raises what applying the message raises.
  void Apply(TEngineMessage &AMessage, TLineEffect &AEffect);
  void ApplySearchInfo(const TSearchInfo &AInfo);
  // Needs the lock. Passes on the first few parser warnings.
  void AddWarning(const std::string &AText, TLineEffect &AEffect);
  bool ProcessRunning() const;
  // The engine's clock: its process tree's times, sampled on this thread.
  TEngineClock EngineClock();
  // The time since the start that the sandbox took before the engine's
  // program ran, as far as seen so far.
  uint64_t SetupTime();
  // EEngineEndedException when the engine could not start, or has ended and
  // its output is all delivered.
  void CheckEngineAlive();
  // Looks at the engine's time every few milliseconds until ADone says so,
  // the engine ends, or AWallLimit milliseconds have passed.
  void WatchEngine(uint64_t AWallLimit,
                   const std::function<bool(const TEngineTimeStep &)> &ADone) override;
  // The loop shared by the best-move and perft waits.
  void WaitForSearchEnd(uint64_t ATimeOutInMilliseconds, const char *AName, const char *AFoundText,
                        const char *AEngineEndText, const char *AApplicationEndText,
                        const char *ATimeOutText);
  // The waits sleep their slice or until a line changed what they look at;
  // ASeen is the change count taken before their last look.
  uint64_t ChangeCount() const;
  void SignalChange();
  void WaitForChange(uint64_t ASeen, std::chrono::milliseconds ASlice);

  const std::atomic<bool> *FCancel = nullptr;
  // Guarded by the conversation's critical section.
  TStopwatch FNoOutputStopwatch;
  std::atomic<TLogger *> FLogger{nullptr};
  std::string FFileName;
  std::unique_ptr<TEngineTransport> FNextTransport;
  // The line to the running engine, from Initialize until Finalize.
  std::unique_ptr<TEngineTransport> FTransport;
  bool FPaused = false;
  // Guarded; only the caller's thread replaces it, so it reads it unguarded.
  std::unique_ptr<TCustomDialect> FDialect;
  // Guarded; the line handler holds its own reference while Parse runs.
  std::shared_ptr<TCustomParser> FParser;
  std::unique_ptr<TCustomWriter> FWriter;
  // Guarded.
  std::string FProtocolError;
  uint64_t FLineCount = 0;
  TLogAllowancePtr FLogAllowance = std::make_shared<TLogAllowance>();
  uint64_t FPerftNodes = 0;
  bool FPerftDone = false;
  bool FPerftPending = false;
  // Set on the caller's thread; the tree itself may be read from others.
  std::shared_ptr<TProcessTreeTimes> FTreeTimes;
  std::optional<std::chrono::steady_clock::time_point> FEndSeen;
  // The sandbox's share of the time since the start (see SetupTime).
  bool FSetupDone = false;
  uint64_t FSetupTime = 0;
  std::chrono::steady_clock::time_point FSetupMark{};
  uint64_t FReadyDelay = 0;
  uint64_t FPauseIdle = 0;
  uint64_t FNoOutputTimeOut = 500;
  uint64_t FTotalTimeOut = 3000;
  uint64_t FPerftTimeOut = 60000;
  mutable std::mutex FChangeLock;
  std::condition_variable FChange;
  uint64_t FChangeCount = 0;
};

} // namespace rw
