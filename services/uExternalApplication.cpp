// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExternalApplication.h"

#include "platform/uFileSystem.h"
#include "platform/uTreeUse.h"

#include "services/uLog.h"
#include "services/uLogger.h"
#include "services/uSandbox.h"
#include "services/uText.h"
#include "services/uWine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace rw {

namespace {

// Runs a program as a child process, directly, through Wine or in a sandbox, writes to its input
// and collects what it prints. Execute clears the former run, spawns the child, takes over its
// pipes and starts a reader thread, which hands decoded standard output to the consumer's
// callbacks and keeps the tail of standard error. WaitFor polls for the child's end and then joins
// the reader. One lock guards the process state and another the error tail, while the flags that
// tell of ended streams are atomic.
constexpr int SliceMilliseconds = 40;
constexpr const char *ReadThreadName = "ExternalApplicationReadThread";

std::string OSErrorMessage(int AErrorNumber) {
  return "System Error.  Code: " + std::to_string(AErrorNumber) + ".\n" +
         SystemErrorText(AErrorNumber);
}

// The debugger and top show at most 15 characters of a thread name.
void SetThreadName(const std::string &AName) {
  // A longer name would be refused, not shortened, so it is cut here:
  // "TExternalApplicationReadThread" shows as "TExternalApplic".
  pthread_setname_np(pthread_self(), AName.substr(0, 15).c_str());
}

// What the sandbox says about itself once its program runs; it closes its
// end then, or it failed (then at most a moment is lost).
std::string ReadSandboxInfo(const TDescriptor &AInfo) {
  std::string Result;
  char Buffer[1024];
  for (;;) {
    pollfd Poll{AInfo.Handle(), POLLIN, 0};
    // The two seconds start anew with each piece that arrives. A time-out, an error or the end of
    // the pipe returns what has come so far, which may be nothing.
    const int Ready = poll(&Poll, 1, 2000);
    if (Ready < 0 && errno == EINTR)
      continue;
    if (Ready <= 0)
      return Result;
    const ssize_t Count = read(AInfo.Handle(), Buffer, sizeof(Buffer));
    if (Count < 0 && errno == EINTR)
      continue;
    if (Count <= 0)
      return Result;
    Result.append(Buffer, size_t(Count));
    // The first closing brace counts as the end of the report, so there is no need to wait until
    // the pipe is closed.
    if (Result.find('}') != std::string::npos)
      return Result;
  }
}

} // namespace

// --- priority ---

std::optional<int> NiceValueOf(TProcessPriority APriority) {
  // Nice values run from -20, the most favoured, to 19. ppDefault yields no value, so Execute
  // leaves the inherited one alone, whereas ppNormal sets 0 explicitly.
  switch (APriority) {
  case TProcessPriority::ppLow:
    return 19;
  case TProcessPriority::ppBelowNormal:
    return 10;
  case TProcessPriority::ppNormal:
    return 0;
  case TProcessPriority::ppAboveNormal:
    return -5;
  case TProcessPriority::ppHigh:
    return -10;
  case TProcessPriority::ppRealTime:
    return -20;
  case TProcessPriority::ppDefault:
    break;
  }
  return std::nullopt;
}

// --- the child process ---

TCustomExternalApplication::TCustomExternalApplication() = default;

TCustomExternalApplication::~TCustomExternalApplication() {
  // With FKeepRunning set this does nothing, and the child is only detached and may outlive this
  // object.
  Terminate(TerminatedExitCode);
  Detach();
  ReapLeftChildren();
}

pid_t TCustomExternalApplication::Pid() const {
  std::lock_guard Guard(FProcessLock);
  return FProcess.Pid();
}

pid_t TCustomExternalApplication::ProgramPid() const {
  std::lock_guard Guard(FProcessLock);
  // The program's own pid counts only while there is a child. Without a known program pid the
  // child itself is the answer.
  return FProgramPid > 0 && FProcess.Pid() > 0 ? FProgramPid : FProcess.Pid();
}

void TCustomExternalApplication::SetProgramPid(pid_t AValue) {
  std::lock_guard Guard(FProcessLock);
  FProgramPid = AValue;
}

uint32_t TCustomExternalApplication::ExitCode() const {
  std::lock_guard Guard(FProcessLock);
  // No child also gives 0, so 0 alone does not prove that a program ran and ended well.
  if (FProcess.Pid() <= 0)
    return 0;
  if (!FProcess.Ended())
    return RunningExitCode;
  // The code given to Terminate is reported only if SIGKILL really ended the child; one that ended
  // by itself just before keeps its own status.
  if (FTerminateCode && FProcess.EndedBySignal(SIGKILL))
    return *FTerminateCode;
  return FProcess.ExitStatus();
}

std::optional<TChildEnd> TCustomExternalApplication::OwnEnd() const {
  std::lock_guard Guard(FProcessLock);
  // An end that Terminate asked for is not the child's own, so it gives no result here.
  if (FProcess.Pid() <= 0 || FTerminateCode || !FProcess.Ended())
    return std::nullopt;
  TChildEnd Result;
  Result.Signal = FProcess.EndSignal();
  Result.ExitCode = Result.Signal != 0 ? 0 : FProcess.ExitStatus();
  // The sandbox passes a signal that ended the engine on as 128 + signal.
  if (FSandboxed && Result.Signal == 0 && Result.ExitCode > 128 && Result.ExitCode < 128 + 65) {
    Result.Signal = int(Result.ExitCode - 128);
    Result.ExitCode = 0;
  }
  return Result;
}

bool TCustomExternalApplication::Running() const {
  std::lock_guard Guard(FProcessLock);
  return FProcess.Pid() > 0 && !FProcess.Ended();
}

void TCustomExternalApplication::Terminate(uint32_t AExitCode) {
  if (FKeepRunning)
    return;
  std::lock_guard Guard(FProcessLock);
  if (FProcess.Pid() <= 0 || FProcess.Ended())
    return;
  LogMessage("Terminating " + FFileName + ", ExitCode: " + std::to_string(AExitCode),
             TMessageLevel::mlDebug);
  // Set under the same lock as the kill, so that ExitCode cannot see the killed child without the
  // code.
  FTerminateCode = AExitCode;
  // Waiting for the end here lets ExitCode report the code at once.
  FProcess.KillGroup();
}

void TCustomExternalApplication::TerminateAndWaitFor() {
  Terminate(TerminatedExitCode);
}

void TCustomExternalApplication::Suspend() {
  SignalProgram(SIGSTOP);
}

void TCustomExternalApplication::Resume() {
  SignalProgram(SIGCONT);
}

void TCustomExternalApplication::SignalProgram(int ASignal) {
  std::lock_guard Guard(FProcessLock);
  // FProgramPid keeps its value after the child's end, when the number may already belong to
  // another process; nothing is signalled then.
  if (FProcess.Pid() <= 0 || FProcess.Ended())
    return;
  FProcess.SignalGroup(ASignal);
  // In the sandbox the program leads a session and group of its own.
  if (FProgramPid > 0)
    kill(-FProgramPid, ASignal);
}

uint64_t TCustomExternalApplication::PeakMemory() const {
  std::lock_guard Guard(FProcessLock);
  return FProcess.PeakMemory();
}

void TCustomExternalApplication::Attach(pid_t APid) {
  std::lock_guard Guard(FProcessLock);
  FProcess.Attach(APid);
  // Both values belong to the former child: an old program pid would draw the signals meant for
  // the new one, and an old code could be reported as its exit code.
  FProgramPid = 0;
  FTerminateCode.reset();
}

void TCustomExternalApplication::SetNiceValue(int AValue) {
  std::lock_guard Guard(FProcessLock);
  FProcess.SetNiceValue(AValue);
}

void TCustomExternalApplication::Detach() {
  std::lock_guard Guard(FProcessLock);
  FProcess.Detach();
  FTerminateCode.reset();
}

// --- the reader thread ---

TExternalApplicationReadThread::TExternalApplicationReadThread(
    TExternalApplication &AExternalApplication, int AStdOut, int AStdError)
    : FExternalApplication(AExternalApplication), FFileName(AExternalApplication.FileName()),
      FAllowance(AExternalApplication.LogAllowance()), FStdOut(AStdOut), FStdError(AStdError) {
  const int Size = AExternalApplication.BufferSize();
  // This is the most that one read of standard output takes; a size of zero or less selects 256
  // KB.
  FBuffer.resize(Size > 0 ? static_cast<size_t>(Size) : 262144);
}

TExternalApplicationReadThread::~TExternalApplicationReadThread() {
  // Destroying a std::thread that is still joinable ends the whole program, so it is joined here
  // if nobody has done so before.
  TerminateAndWaitFor();
}

void TExternalApplicationReadThread::Start() {
  // Starting is separate from construction, so every member is ready, and Execute has stored the
  // pointer to this object, before the thread can call back.
  FThread = std::thread([this] { Execute(); });
}

void TExternalApplicationReadThread::Terminate(bool ADrain) {
  // Stored before FTerminated, so that a loop that sees the order to stop also sees the wish to
  // drain.
  if (ADrain)
    FDrain.store(true);
  FTerminated.store(true);
}

void TExternalApplicationReadThread::TerminateAndWaitFor(bool ADrain) {
  Terminate(ADrain);
  if (FThread.joinable())
    FThread.join();
}

void TExternalApplicationReadThread::Execute() {
  SetThreadName("T" + std::string(ReadThreadName));
  if (const auto Logger = Log())
    Logger->LogEnter(std::string(ReadThreadName) + ".Execute");
  while (!FTerminated.load()) {
    pollfd Fds[2];
    nfds_t Count = 0;
    if (FStdOut >= 0)
      Fds[Count++] = {FStdOut, POLLIN, 0};
    if (FStdError >= 0)
      Fds[Count++] = {FStdError, POLLIN, 0};
    if (Count == 0)
      break; // every writer has gone: nothing more can come
    // The wait ends after 40 ms at the latest, so FTerminated is noticed even when the child
    // prints nothing.
    const int Ready = poll(Fds, Count, SliceMilliseconds);
    if (Ready < 0 && errno == EINTR)
      continue;
    if (Ready < 0)
      break;
    for (nfds_t I = 0; I < Count; ++I) {
      // Poll also reports a hang-up or an error without being asked; the read that follows then
      // finds the end of the pipe.
      if (Fds[I].revents == 0)
        continue;
      // If the first entry has just ended standard output, FStdOut is -1, and the second entry
      // still goes to standard error.
      if (Fds[I].fd == FStdOut)
        ReadStdOut();
      else
        DrainStdError();
    }
  }
  // What arrived before the child's end still belongs to its output.
  if (FDrain.load()) {
    // The number of reads is limited because a process the child left behind may keep writing to
    // the pipe while the owner waits to join this thread. With the default buffer this takes at
    // most 16 MB.
    for (int Reads = 0; Reads < 64 && FStdOut >= 0; ++Reads)
      if (!ReadStdOut())
        break;
    for (int Reads = 0; Reads < 64 && FStdError >= 0; ++Reads)
      if (!DrainStdError())
        break;
  }
  ProcessChunk(FDecoder.Finish());
  if (const auto Logger = Log())
    Logger->LogLeave(std::string(ReadThreadName) + ".Execute");
}

// True when bytes were taken and more may follow at once.
bool TExternalApplicationReadThread::ReadStdOut() {
  const ssize_t Count = read(FStdOut, FBuffer.data(), FBuffer.size());
  if (Count > 0) {
    LogMessage("Reading " + std::to_string(Count) + " bytes from " + FFileName,
               TMessageLevel::mlDebug);
    ProcessChunk(FDecoder.Decode(FBuffer.data(), static_cast<size_t>(Count)));
    return true;
  }
  // An interrupted read took nothing, but there may be data, so the caller is told to go on.
  if (Count < 0 && errno == EINTR)
    return true;
  // EAGAIN only means that the pipe is empty for now; a count of zero or another error ends the
  // stream for good.
  if (Count == 0 || errno != EAGAIN) {
    FStdOut = -1; // the end of the output; the owner closes the pipe
    FExternalApplication.EndOutput();
  }
  return false;
}

bool TExternalApplicationReadThread::DrainStdError() {
  char Buffer[65536];
  for (;;) {
    const ssize_t Count = read(FStdError, Buffer, sizeof(Buffer));
    if (Count > 0) {
      FExternalApplication.AddErrorText(Buffer, size_t(Count));
      // One successful read per call, so that a flood on standard error cannot keep standard
      // output waiting.
      return true;
    }
    if (Count < 0 && errno == EINTR)
      continue;
    if (Count == 0 || errno != EAGAIN) {
      FStdError = -1;
      // Set after the last bytes were added, so FinalErrorTail, which waits for this flag, then
      // finds all of them taken.
      FExternalApplication.FErrorEnded.store(true);
    }
    return false;
  }
}

void TExternalApplicationReadThread::ProcessChunk(const std::string &AChunk) {
  // A consumer's error must not stop the reading: the child would block on
  // a full pipe.
  try {
    FExternalApplication.ProcessChunk(AChunk, FLineSplitter);
  } catch (const std::exception &E) {
    if (const auto Logger = Log())
      Logger->LogException(E);
  } catch (...) {
  }
  NoteCutLine();
}

void TExternalApplicationReadThread::NoteCutLine() {
  // The flag is touched only when a line was cut. The exchange returns its old value, so later cut
  // lines find it set and stay silent.
  if (FLineSplitter.CutLines() == 0 || FAllowance->CutLineNoted.exchange(true))
    return;
  LogMessage("An output line of " + FFileName + " was longer than " +
                 std::to_string(TOutputLineSplitter::MaxLineLength) +
                 " bytes; it was cut there and the rest of it dropped.",
             TMessageLevel::mlWarning);
}

// --- the external application ---

TExternalApplication::TExternalApplication() : FTimeOut(TimeSpanFromSeconds(1)) {}

TExternalApplication::~TExternalApplication() {
  // The reader must be joined before the pipes are closed: it uses bare handles, whose numbers
  // could soon stand for other files.
  StopReadThread(false);
  ClosePipes();
}

void TExternalApplication::StopReadThread(bool ADrain) {
  if (FReadThread)
    FReadThread->TerminateAndWaitFor(ADrain);
  FReadThread.reset();
}

void TExternalApplication::ClosePipes() {
  FStdIn.Close();
  FStdOut.Close();
  FStdError.Close();
}

void TExternalApplication::Execute() {
  ReapLeftChildren();
  // Where several instances are allowed, the former child is not ended but only detached below.
  if (AllowOnlyOneInstance())
    Terminate(TerminatedExitCode);
  // Missing arguments throw before the former run's pipes and results are touched. A program that
  // cannot be started is instead recorded with SetErrorCode.
  if (FileName().empty())
    throw EArgumentException("File name is empty.");
  if (CurrentDirectory().empty())
    throw EArgumentException("Current directory is empty.");
  // Writing to a child that has gone would otherwise raise SIGPIPE, which by default ends this
  // process; WriteString relies on getting EPIPE instead.
  IgnoreBrokenPipeSignal();

  // The reader goes first: it appends to FOutputText without a lock, and a late call of EndOutput
  // would mark the new run's output as ended.
  StopReadThread(false);
  ClosePipes();
  Detach();
  SetErrorCode(0);
  FOutputEnded.store(false);
  FErrorEnded.store(false);
  FOutputText.clear();
  {
    std::lock_guard Guard(FErrorLock);
    FErrorTail.clear();
    FErrorBytes = 0;
  }
  FCharset = LocaleCharset();

  LogMessage("CreateProcess " + FileName() + " " + Parameters(), TMessageLevel::mlDebug);
  std::vector<std::string> Arguments = SplitParameters(Parameters());
  Arguments.insert(Arguments.begin(), FileName());
  std::string Program = FileName();
  TSpawnOptions Options;
  TSandboxNeeds Needs;
  // A Windows program runs through Wine, in the session every Windows
  // engine of this process shares.
  FWine.reset();
  if (const TWindowsProgram Windows = WindowsProgram(FileName()); Windows.Windows) {
    if (Windows.Missing.empty())
      FWine = TWineSession::Acquire();
    // FWine is set only when nothing is missing, so the first test must come before the look at
    // its problem. Both cases are reported as ENOEXEC.
    if (!Windows.Missing.empty() || !FWine->Problem().empty()) {
      SetErrorCode(ENOEXEC);
      return;
    }
    Program = Windows.Loader;
    // The file name stays in the list as the loader's first argument: loader, program, then the
    // parameters.
    Arguments.insert(Arguments.begin(), Program);
    Options.Environment = FWine->Environment();
    Needs = FWine->SandboxNeeds(FileName());
  }
  const std::string Sandbox = FSandboxRequested ? SandboxProgram() : std::string();
  SetSandboxed(!Sandbox.empty());
  // Without a sandbox the program counts as begun at once. In one, ProgramBegun must first see the
  // process run something other than the sandbox's program.
  FProgramBegun.store(Sandbox.empty());
  // Wine is left out because the file the kernel starts there is the loader, not the program
  // named.
  if (!Sandbox.empty() && !FWine) {
    // What the kernel would refuse at once: the sandbox would run a file
    // without its "#!" through the shell.
    if (const int Error = StartRefusal(FileName()); Error != 0) {
      SetErrorCode(static_cast<uint32_t>(Error));
      return;
    }
  }
  TSpawnedChild Child;
  TDescriptor InfoRead;
  if (FOneProcessor)
    Options.Processor = sched_getcpu();
  try {
    if (Sandbox.empty()) {
      Child = SpawnChild(Program, Arguments, CurrentDirectory(), Options);
    } else {
      TDescriptor InfoWrite;
      MakePipe(InfoRead, InfoWrite);
      TSpawnOptions SandboxOptions;
      SandboxOptions.Extra = InfoWrite.Handle();
      SandboxOptions.Processor = Options.Processor;
      Child = SpawnChild(
          Sandbox, SandboxedCommand(Sandbox, Program, Arguments, CurrentDirectory(), 3, Needs),
          CurrentDirectory(), SandboxOptions);
    }
  } catch (const std::system_error &E) {
    throw EOSError(OSErrorMessage(E.code().value()));
  }
  // Not thrown but kept for StartError, CheckErrorCode and ShowErrorCode; no child is attached and
  // no reader started.
  if (Child.StartError != 0) {
    SetErrorCode(static_cast<uint32_t>(Child.StartError));
    return;
  }

  // Must come before SetProgramPid, as it resets the program's pid.
  Attach(Child.Pid);
  // As the kernel names it, to tell the sandbox's processes from the engine's.
  if (!Sandbox.empty())
    FSandboxProgram = ProgramOf(Child.Pid);
  if (InfoRead.Valid())
    SetProgramPid(SandboxChildPid(ReadSandboxInfo(InfoRead)));
  if (const std::optional<int> Nice = NiceValueOf(FProcessPriority))
    SetNiceValue(*Nice);
  // These members keep the pipes open for the reader, which gets only the bare handles, so they
  // are filled before it is made.
  FStdIn = std::move(Child.Input);
  FStdOut = std::move(Child.Output);
  FStdError = std::move(Child.Error);
  // Always read, even without a consumer: a child must never block on a
  // full output pipe.
  FReadThread =
      std::make_unique<TExternalApplicationReadThread>(*this, FStdOut.Handle(), FStdError.Handle());
  FReadThread->Start();
}

void TExternalApplication::ProcessChunk(const std::string &AChunk,
                                        TOutputLineSplitter &ALineSplitter) {
  if (AChunk.empty())
    return;
  // The callbacks run on the reader thread: a slow one delays the reading and, once the pipe is
  // full, the child. If this one throws, the chunk reaches neither the output text nor the line
  // callback.
  if (FOnRead)
    FOnRead(AChunk);
  // No lock guards this text, so other threads should read it only after WaitFor has joined the
  // reader.
  if (FRequireOutputText)
    FOutputText += AChunk;
  if (FOnReadLine)
    ALineSplitter.Add(AChunk, FOnReadLine);
}

void TExternalApplication::EndOutput() {
  // Set before the callback, so that a consumer it wakes already sees the end.
  FOutputEnded.store(true);
  if (FOnOutputEnd)
    FOnOutputEnd();
}

void TExternalApplication::AddErrorText(const char *AText, size_t ASize) {
  std::lock_guard Guard(FErrorLock);
  FErrorBytes += ASize;
  // A piece at least as long as the tail replaces it whole; only its last bytes are kept.
  if (ASize >= ErrorTailSize) {
    FErrorTail.assign(AText + ASize - ErrorTailSize, ErrorTailSize);
    return;
  }
  FErrorTail.append(AText, ASize);
  // The oldest bytes go first: with a limit of 10, 8 bytes held and 5 added, the first 3 are
  // erased.
  if (FErrorTail.size() > ErrorTailSize)
    FErrorTail.erase(0, FErrorTail.size() - ErrorTailSize);
}

size_t TExternalApplication::ErrorTailStart() const {
  // Nothing has been dropped yet, so the first line is whole. The caller must hold FErrorLock, as
  // both figures change together.
  if (FErrorBytes <= FErrorTail.size())
    return 0;
  // A cut line would mislead: the tail starts with a whole one.
  const size_t LineEnd = FErrorTail.find('\n');
  // A tail without a line break is part of one long line; it is given as it is, since skipping it
  // would leave nothing.
  return LineEnd == std::string::npos ? 0 : LineEnd + 1;
}

std::string TExternalApplication::ErrorTail() const {
  std::lock_guard Guard(FErrorLock);
  return FErrorTail.substr(ErrorTailStart());
}

uint64_t TExternalApplication::ErrorBytesLeftOut() const {
  std::lock_guard Guard(FErrorLock);
  // The partial line that ErrorTail skips counts as left out too: of 1000 bytes with 600 held and
  // a start at 20, 420 are left out.
  return FErrorBytes - (FErrorTail.size() - ErrorTailStart());
}

int TExternalApplication::StartError() const {
  if (ErrorCode() != 0)
    return int(ErrorCode());
  if (!Sandboxed())
    return 0;
  const std::optional<TChildEnd> End = OwnEnd();
  // Only an exit with code 1 is looked into. A child that still runs, was terminated or ended by a
  // signal gives 0 at once, without the wait below.
  if (!End || End->Signal != 0 || End->ExitCode != 1)
    return 0;
  // The sandbox has said why on its standard error, which the reader may
  // not have taken yet: its end follows at once, as nothing else holds it.
  return SandboxStartError(FinalErrorTail());
}

std::string TExternalApplication::FinalErrorTail() const {
  // Waits about a second at most, 500 looks 2 ms apart, and not at all without a reader to set the
  // flag. When the time is up, the tail is what has arrived so far.
  for (int Look = 0; Look < 500 && !FErrorEnded.load() && FReadThread; ++Look)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ErrorTail();
}

bool TExternalApplication::ProgramBegun() const {
  if (FProgramBegun.load())
    return true;
  const pid_t Pid = ProgramPid();
  if (Pid <= 0 || !RunsOtherThan(int(Pid), FSandboxProgram))
    return false;
  // Remembered until the next Execute, so later calls need not look at the process again.
  FProgramBegun.store(true);
  return true;
}

size_t TExternalApplication::UnreadInput() const {
  return UnreadPipeBytes(FStdIn);
}

void TExternalApplication::WriteString(const std::string &AText) {
  if (!FStdIn.Valid() || AText.empty())
    return;
  // The log tells characters, not bytes: "é" is two bytes in UTF-8, but its continuation byte is
  // not counted.
  const size_t Characters = static_cast<size_t>(std::count_if(
      AText.begin(), AText.end(), [](char AByte) { return !IsUtf8ContinuationByte(AByte); }));
  LogMessage("Writing " + std::to_string(Characters) + " characters to " + FileName(),
             TMessageLevel::mlDebug);
  const std::string Bytes = FUnicode ? EncodeUtf16(AText) : EncodeForLocale(AText, FCharset);
  size_t Written = 0;
  while (Written < Bytes.size()) {
    // A write may take fewer bytes than offered: if 60 of 100 are taken, the next round offers the
    // other 40.
    const ssize_t Count = write(FStdIn.Handle(), Bytes.data() + Written, Bytes.size() - Written);
    if (Count < 0 && errno == EINTR)
      continue;
    if (Count < 0)
      break; // EPIPE: the child has gone
    Written += static_cast<size_t>(Count);
  }
  LogMessage("Done Write " + std::to_string(Written) + " bytes to " + FileName(),
             TMessageLevel::mlDebug);
}

// Linux engines read LF-terminated lines; many would keep a CR as part of the
// last word ("uci\r" is an unknown command to them).
void TExternalApplication::WriteLine(const std::string &AText) {
  WriteString(AText + "\n");
}

bool TExternalApplication::WaitSlice(uint64_t AMilliseconds) {
  // Checked every few milliseconds: a child's end is noticed quickly without
  // a signal handler that other code might also want.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMilliseconds);
  for (;;) {
    // Asked before the deadline is checked, so even a slice of 0 ms notices a child that has
    // ended.
    if (!Running())
      return true;
    const auto Now = std::chrono::steady_clock::now();
    if (Now >= Deadline)
      return false;
    // The sleep is cut to the time left: with 3 ms to go it asks for 3, not 5.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        Deadline - Now, std::chrono::milliseconds(5)));
  }
}

void TExternalApplication::WaitFor() {
  const auto Logger = Log();
  const bool Debug = IsLoggerFor(Logger, TMessageLevel::mlDebug);
  if (Debug)
    Logger->LogEnter("WaitTillApplicationTerminate");
  if (HandleValid()) {
    const TTimeSpan Start = MainTimer().Value();
    TTimeSpan Remaining = TimeOut();
    for (;;) {
      // The exchange clears the request, so it ends one wait and not the next as well. This error
      // and the time-out leave the child and the reader running.
      if (FAbortWaitFor.exchange(false))
        throw EAbort("Wait internally abadoned.");
      // Short slices let an abort request be seen within about 40 ms; the last slice is only as
      // long as the time that remains.
      if (WaitSlice(std::min<uint64_t>(SliceMilliseconds, TimeSpanToMilliseconds(Remaining))))
        break;
      const TTimeSpan Elapsed = MainTimer().IntervalFrom(Start);
      // Read anew in each round, so a time-out changed during the wait takes effect.
      const TTimeSpan Limit = TimeOut();
      if (Elapsed >= Limit)
        throw ETimeOutException("Time out (" + TimeSpanToText(Limit) +
                                "). Waiting for event aborted.");
      Remaining = Limit - Elapsed;
    }
  }
  LogMessage("TerminateAndWaitFor " + std::string(ReadThreadName), TMessageLevel::mlDebug);
  // The child's end may be noticed before the reader has taken its last output from the pipe, so
  // the reader drains it before it stops.
  StopReadThread(true);
  LogMessage("Done TerminateAndWaitFor " + std::string(ReadThreadName), TMessageLevel::mlDebug);
  if (Debug)
    Logger->LogLeave("WaitTillApplicationTerminate");
}

void TExternalApplication::CheckErrorCode() const {
  if (ErrorCode() != 0)
    throw EIOException(IOErrorText(static_cast<int>(ErrorCode())) + ": " + FileName());
}

void TExternalApplication::ShowErrorCode() const {
  if (ErrorCode() != 0)
    OutputIOError(FileName(), static_cast<int>(ErrorCode()));
}

void TExternalApplication::CheckExitCode() const {
  const uint32_t Code = ExitCode();
  // A child that still runs is not an error here. A code given to Terminate counts like the
  // program's own and throws unless it is 0.
  if (Code != 0 && Code != RunningExitCode)
    throw EExternalApplication("\"" + FileName() + " " + Parameters() + "\" exit code is " +
                               std::to_string(Code) + ", Output: ");
}

} // namespace rw
