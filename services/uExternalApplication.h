// SPDX-License-Identifier: GPL-3.0-or-later
// A child program with its standard streams on pipes: text is written to its
// input, its output arrives on a reader thread as chunks and as lines, and the
// caller waits for its end with a time-out or terminates it.
#pragma once

#include "platform/uCodec.h"
#include "platform/uProcess.h"
#include "services/uExceptions.h"
#include "services/uLogAllowance.h"
#include "services/uMainTimer.h"
#include "services/uOutputLineSplitter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace rw {

class TWineSession;

RW_DECLARE_EXCEPTION(EExternalApplication, Exception);

// The exit code ExitCode reports for a child that we ended without a code of
// our own (the destructor, TerminateAndWaitFor).
constexpr uint32_t TerminatedExitCode = 0x40010004;
// The exit code ExitCode reports while the child still runs.
constexpr uint32_t RunningExitCode = 259;

// How the child's window should appear. Kept so that the callers' settings
// stay as they are; a Linux child has no window of ours to show.
struct TStartupWindowState {
  static constexpr uint8_t Hidden = 0;
  static constexpr uint8_t Minimized = 1;
  static constexpr uint8_t Normal = 2;
  static constexpr uint8_t Maximized = 3;

  uint8_t WindowState = Normal;
  bool Active = true;
};

// Scheduling priority of the child, as nice values: low 19, below normal 10,
// normal 0, above normal -5, high -10, real time -20.
enum class TProcessPriority {
  ppDefault,
  ppLow,
  ppBelowNormal,
  ppNormal,
  ppAboveNormal,
  ppHigh,
  ppRealTime
};

// The nice value of a priority; none for ppDefault (the child keeps ours).
std::optional<int> NiceValueOf(TProcessPriority APriority);

// How a child ended on its own: its exit code, or the signal that ended it.
struct TChildEnd {
  uint32_t ExitCode = 0;
  int Signal = 0; // 0: it exited
};

// Base of a started child: what to run, where, and its end.
class TCustomExternalApplication {
public:
  TCustomExternalApplication();
  // Terminates the child with TerminatedExitCode unless KeepRunning.
  virtual ~TCustomExternalApplication();
  TCustomExternalApplication(const TCustomExternalApplication &) = delete;
  TCustomExternalApplication &operator=(const TCustomExternalApplication &) = delete;

  const std::string &FileName() const { return FFileName; }
  void SetFileName(const std::string &AValue) { FFileName = AValue; }
  const std::string &Parameters() const { return FParameters; }
  void SetParameters(const std::string &AValue) { FParameters = AValue; }
  const std::string &CurrentDirectory() const { return FCurrentDirectory; }
  void SetCurrentDirectory(const std::string &AValue) { FCurrentDirectory = AValue; }
  TStartupWindowState StartupWindowState() const { return FStartupWindowState; }
  void SetStartupWindowState(TStartupWindowState AValue) { FStartupWindowState = AValue; }
  bool AllowOnlyOneInstance() const { return FAllowOnlyOneInstance; }
  void SetAllowOnlyOneInstance(bool AValue) { FAllowOnlyOneInstance = AValue; }
  bool KeepRunning() const { return FKeepRunning; }
  void SetKeepRunning(bool AValue) { FKeepRunning = AValue; }

  // The child's process id, which is also its process group; 0 before a start.
  pid_t Pid() const;
  // The process id of the program itself: in a sandbox, the one the sandbox
  // started it as; else Pid().
  pid_t ProgramPid() const;
  // The last start put the program into the sandbox.
  bool Sandboxed() const { return FSandboxed; }
  bool HandleValid() const { return Pid() > 0; }
  // The error number of the last failed start; 0 after a successful one.
  uint32_t ErrorCode() const { return FErrorCode.load(); }
  // RunningExitCode while the child runs; then its exit status, 128 + signal
  // when a signal ended it, or the code given to Terminate.
  uint32_t ExitCode() const;
  bool Running() const;
  // How the child ended, once it has ended without our doing; nullopt while
  // it runs, without a child, and after Terminate.
  std::optional<TChildEnd> OwnEnd() const;

  // Kills the child and everything in its process group, unless KeepRunning
  // or the child has already ended; ExitCode then reports AExitCode.
  void Terminate(uint32_t AExitCode);
  // Terminate with TerminatedExitCode.
  void TerminateAndWaitFor();
  // Stops and continues the whole process group of a running child.
  void Suspend();
  void Resume();
  // The peak resident memory in bytes: of the running child, or of the ended
  // child and its waited-for descendants; 0 when nothing is known.
  uint64_t PeakMemory() const;

protected:
  // Takes over a newly started child; clears what an earlier one left.
  void Attach(pid_t APid);
  void SetErrorCode(uint32_t AValue) { FErrorCode.store(AValue); }
  // A refused raise is no error.
  void SetNiceValue(int AValue);
  // Forgets an earlier child: a running one is reaped later, in the background
  // of other starts and ends.
  void Detach();
  void SetSandboxed(bool AValue) { FSandboxed = AValue; }
  // Signals the child's group, and the program's own group in the sandbox.
  void SignalProgram(int ASignal);
  void SetProgramPid(pid_t AValue);

private:
  std::string FFileName;
  std::string FParameters;
  std::string FCurrentDirectory;
  TStartupWindowState FStartupWindowState;
  bool FAllowOnlyOneInstance = true;
  bool FKeepRunning = false;
  std::atomic<uint32_t> FErrorCode{0};

  // Running(), ExitCode() and Terminate may come from different threads.
  mutable std::mutex FProcessLock;
  mutable TChildProcess FProcess;
  pid_t FProgramPid = 0;
  std::optional<uint32_t> FTerminateCode;
  bool FSandboxed = false;

protected:
  // The Wine session a Windows program runs in, held until the child is
  // ended; null for other programs.
  std::shared_ptr<TWineSession> FWine;
};

class TExternalApplication;

// Reads the child's output while it runs: standard output goes to the owner's
// consumers; standard error is read so the child never blocks on it, and only
// its last bytes are kept.
class TExternalApplicationReadThread {
public:
  TExternalApplicationReadThread(TExternalApplication &AExternalApplication, int AStdOut,
                                 int AStdError);
  ~TExternalApplicationReadThread();
  TExternalApplicationReadThread(const TExternalApplicationReadThread &) = delete;
  TExternalApplicationReadThread &operator=(const TExternalApplicationReadThread &) = delete;

  void Start();
  // Asks the thread to end at its next slice. With ADrain, output that has
  // already arrived is still delivered before it ends.
  void Terminate(bool ADrain = false);
  void TerminateAndWaitFor(bool ADrain = false);

private:
  void Execute();
  bool ReadStdOut();
  // True when bytes were taken and more may follow at once.
  bool DrainStdError();
  void ProcessChunk(const std::string &AChunk);
  // Once per job: a child that floods one line is likely to do it again.
  void NoteCutLine();

  TExternalApplication &FExternalApplication;
  const std::string FFileName;
  const TLogAllowancePtr FAllowance;
  int FStdOut;
  int FStdError;
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FDrain{false};
  std::vector<char> FBuffer;
  TTextDecoder FDecoder;
  TOutputLineSplitter FLineSplitter;
};

class TExternalApplication : public TCustomExternalApplication {
public:
  using TOnReadText = std::function<void(const std::string &)>;

  TExternalApplication();
  // Stops the reader thread and closes the pipes before the child is ended.
  ~TExternalApplication() override;

  int BufferSize() const { return FBufferSize; }
  void SetBufferSize(int AValue) { FBufferSize = AValue; }
  TTimeSpan TimeOut() const { return FTimeOut.load(); }
  void SetTimeOut(TTimeSpan AValue) { FTimeOut.store(AValue); }
  bool Unicode() const { return FUnicode; }
  void SetUnicode(bool AValue) { FUnicode = AValue; }
  // The consumers are set before Execute; they run on the reader thread.
  void SetOnRead(TOnReadText AValue) { FOnRead = std::move(AValue); }
  void SetOnReadLine(TOnReadText AValue) { FOnReadLine = std::move(AValue); }
  // Called on the reader thread once the child's output has ended and every
  // complete line of it has been delivered; set before Execute.
  void SetOnOutputEnd(std::function<void()> AValue) { FOnOutputEnd = std::move(AValue); }
  // The child's output has ended and all of it has been delivered.
  bool OutputEnded() const { return FOutputEnded.load(); }
  // Bytes written to the child's input that it has not read yet; 0 without
  // a child.
  size_t UnreadInput() const;
  // The end of what the child wrote to its standard error: at most
  // ErrorTailSize bytes, cut at a line start when it was longer.
  std::string ErrorTail() const;
  // ErrorTail once the reader has taken the end of standard error, waiting
  // at most a second for it: for a child that has ended, when what it said
  // last matters.
  std::string FinalErrorTail() const;
  // Bytes of standard error that did not fit into ErrorTail.
  uint64_t ErrorBytesLeftOut() const;
  static constexpr size_t ErrorTailSize = 4096;
  // Run the program in the sandbox (services/uSandbox) when the settings
  // and the machine allow; set before Execute.
  void SetSandboxRequested(bool AValue) { FSandboxRequested = AValue; }
  // Whether the program itself has begun: in the sandbox, once the sandbox
  // has made its mounts and run it, which takes a while on a busy machine.
  // Without the sandbox, as soon as it started.
  bool ProgramBegun() const;
  // Run the program and all it starts on one processor (the one this start
  // runs on); set before Execute.
  void SetOneProcessor(bool AValue) { FOneProcessor = AValue; }
  // Shares what the program log has heard of this program with its other
  // runs for the same job; set before Start.
  void SetLogAllowance(TLogAllowancePtr AValue) {
    if (AValue)
      FLogAllowance = std::move(AValue);
  }
  const TLogAllowancePtr &LogAllowance() const { return FLogAllowance; }
  // The error number that kept the program from starting: of the start
  // itself, or, in the sandbox, of the sandbox's start of the program
  // (known once it has ended); 0 when it started.
  int StartError() const;
  bool RequireOutputText() const { return FRequireOutputText; }
  void SetRequireOutputText(bool AValue) { FRequireOutputText = AValue; }
  // Read only after WaitFor has returned.
  const std::string &OutputText() const { return FOutputText; }
  TProcessPriority ProcessPriority() const { return FProcessPriority; }
  void SetProcessPriority(TProcessPriority AValue) { FProcessPriority = AValue; }

  // Starts the child. EArgumentException for an empty file name or folder,
  // EOSError when the pipes cannot be made; a failed start sets ErrorCode and
  // raises nothing.
  void Execute();
  // Sends text to the child's input; nothing when the child has gone.
  void WriteString(const std::string &AText);
  // The text and a line end.
  void WriteLine(const std::string &AText);
  // Waits for the child's end, at most TimeOut (ETimeOutException), then
  // stops the reader thread once the output that arrived is delivered.
  void WaitFor();
  // Makes a WaitFor on another thread give up (EAbort) at its next slice.
  void AbortWaitFor() { FAbortWaitFor.store(true); }

  // EIOException when the last start failed.
  void CheckErrorCode() const;
  // Reports a failed start to the user without raising.
  void ShowErrorCode() const;
  // EExternalApplication when the child ended with an exit code other than 0.
  void CheckExitCode() const;

private:
  friend class TExternalApplicationReadThread;

  void StopReadThread(bool ADrain);
  void ClosePipes();
  // True when the child ended within AMilliseconds.
  bool WaitSlice(uint64_t AMilliseconds);
  void ProcessChunk(const std::string &AChunk, TOutputLineSplitter &ALineSplitter);
  void EndOutput();
  void AddErrorText(const char *AText, size_t ASize);
  // Needs FErrorLock: where the tail shown starts within FErrorTail.
  size_t ErrorTailStart() const;

  int FBufferSize = 262144;
  std::atomic<TTimeSpan> FTimeOut;
  bool FUnicode = false;
  TOnReadText FOnRead;
  TOnReadText FOnReadLine;
  std::function<void()> FOnOutputEnd;
  std::atomic<bool> FOutputEnded{false};
  // The reader has seen the end of the child's standard error.
  std::atomic<bool> FErrorEnded{false};
  bool FRequireOutputText = false;
  std::string FOutputText;
  TProcessPriority FProcessPriority = TProcessPriority::ppDefault;
  std::atomic<bool> FAbortWaitFor{false};
  bool FSandboxRequested = false;
  // The sandbox's program, while the program it runs has not been seen.
  std::string FSandboxProgram;
  mutable std::atomic<bool> FProgramBegun{false};
  bool FOneProcessor = false;
  TLogAllowancePtr FLogAllowance = std::make_shared<TLogAllowance>();
  std::string FCharset;
  mutable std::mutex FErrorLock;
  std::string FErrorTail;
  uint64_t FErrorBytes = 0;

  // The parent's ends of the pipes.
  TDescriptor FStdIn;
  TDescriptor FStdOut;
  TDescriptor FStdError;
  std::unique_ptr<TExternalApplicationReadThread> FReadThread;
};

} // namespace rw
