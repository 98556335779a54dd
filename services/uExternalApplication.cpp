#include "services/uExternalApplication.h"

#include "services/uLog.h"
#include "services/uLogger.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <langinfo.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace rw {

namespace {

constexpr const char *ReplacementCharacter = "\xEF\xBF\xBD";
constexpr int SliceMilliseconds = 40;
constexpr const char *ReadThreadName = "ExternalApplicationReadThread";

std::string OSErrorMessage(int AErrorNumber) {
  return "System Error.  Code: " + std::to_string(AErrorNumber) + ".\n" +
         SystemErrorText(AErrorNumber);
}

[[noreturn]] void RaiseLastOSError() {
  throw EOSError(OSErrorMessage(errno));
}

bool IsUtf8(const std::string &ACharset) {
  std::string Upper;
  for (char C : ACharset)
    if (C != '-' && C != '_')
      Upper += static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Upper == "UTF8";
}

bool IsContinuationByte(char AByte) {
  return (static_cast<unsigned char>(AByte) & 0xC0) == 0x80;
}

// A child that writes to a pipe we have closed must not take us down with it;
// EPIPE tells the writer instead. Ignored only when nobody has a handler.
void IgnoreSigPipe() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    struct sigaction Current {};
    if (sigaction(SIGPIPE, nullptr, &Current) == 0 && Current.sa_handler == SIG_DFL)
      signal(SIGPIPE, SIG_IGN);
  });
}

// The debugger and top show at most 15 characters of a thread name.
void SetThreadName(const std::string &AName) {
  pthread_setname_np(pthread_self(), AName.substr(0, 15).c_str());
}

void CloseDescriptor(int &AFd) {
  if (AFd >= 0)
    close(AFd);
  AFd = -1;
}

// A descriptor 0, 1 or 2 would clash with the child's standard streams when
// they are put in place, so pipe ends are kept above them.
int AboveStandardStreams(int AFd) {
  if (AFd > STDERR_FILENO)
    return AFd;
  const int Moved = fcntl(AFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int Error = errno;
  close(AFd);
  errno = Error;
  return Moved;
}

struct TPipe {
  int Read = -1;
  int Write = -1;
  ~TPipe() {
    CloseDescriptor(Read);
    CloseDescriptor(Write);
  }
  void Make() {
    int Fds[2];
    if (pipe2(Fds, O_CLOEXEC) != 0)
      RaiseLastOSError();
    Read = AboveStandardStreams(Fds[0]);
    Write = AboveStandardStreams(Fds[1]);
    if (Read < 0 || Write < 0)
      RaiseLastOSError();
  }
  int TakeRead() { return std::exchange(Read, -1); }
  int TakeWrite() { return std::exchange(Write, -1); }
};

void SetNonBlocking(int AFd) {
  const int Flags = fcntl(AFd, F_GETFL);
  if (Flags < 0 || fcntl(AFd, F_SETFL, Flags | O_NONBLOCK) != 0)
    RaiseLastOSError();
}

// Starts the program in a child of its own process group with the given
// standard streams and folder. Between fork and exec only async-signal-safe
// calls are made. posix_spawn is not used: glibc's sets its internal signals
// (the one behind pthread_cancel among them) to "ignored" in the child, and
// that survives exec, so an engine that cancels a thread, as GNU Chess does
// with its input thread, hangs. Returns -1 when fork fails; an error of the
// child before exec is written to AReport as an int.
pid_t StartChild(int AInput, int AOutput, int AError, int AReport, const char *AFolder,
                 const char *APath, char *const *AArgv) {
  sigset_t All;
  sigset_t Previous;
  sigfillset(&All);
  pthread_sigmask(SIG_SETMASK, &All, &Previous);
  const pid_t Child = fork();
  if (Child != 0) {
    pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
    return Child;
  }
  // Every disposition back to the default: an ignored signal (we ignore
  // SIGPIPE) would stay ignored in the program. Handlers end with exec
  // anyway; glibc refuses its internal signals here, which is fine.
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  for (int Signal = 1; Signal < NSIG; ++Signal)
    sigaction(Signal, &Default, nullptr);
  setpgid(0, 0);
  int Failure = 0;
  if (dup2(AInput, STDIN_FILENO) < 0 || dup2(AOutput, STDOUT_FILENO) < 0 ||
      dup2(AError, STDERR_FILENO) < 0 || chdir(AFolder) != 0) {
    Failure = errno;
  } else {
    // Whatever other code opened without close-on-exec stays ours; the
    // report pipe is close-on-exec already.
    if (syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int Fd = STDERR_FILENO + 1; Fd < 1024; ++Fd)
        fcntl(Fd, F_SETFD, FD_CLOEXEC);
    sigset_t None;
    sigemptyset(&None);
    sigprocmask(SIG_SETMASK, &None, nullptr);
    execve(APath, AArgv, environ);
    Failure = errno;
  }
  while (write(AReport, &Failure, sizeof(Failure)) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Children that were left running (KeepRunning, or a second start without
// AllowOnlyOneInstance) are reaped whenever another child starts or ends, so
// that none stays behind as a zombie.
std::mutex OrphansLock;
std::vector<pid_t> Orphans;

void AddOrphan(pid_t APid) {
  std::lock_guard Guard(OrphansLock);
  Orphans.push_back(APid);
}

void ReapOrphans() {
  std::lock_guard Guard(OrphansLock);
  std::erase_if(Orphans, [](pid_t APid) {
    int Status;
    const pid_t Result = waitpid(APid, &Status, WNOHANG);
    return Result != 0 && !(Result < 0 && errno == EINTR);
  });
}

void SignalGroup(pid_t APid, int ASignal) {
  // A child may have left its group; then at least the child gets it.
  if (kill(-APid, ASignal) != 0)
    kill(APid, ASignal);
}

} // namespace

// --- character sets ---

std::string LocaleCharset() {
  const char *Codeset = nl_langinfo(CODESET);
  const std::string Charset = Codeset != nullptr ? Codeset : "";
  // ASCII is what an unset locale reports; reading UTF-8 keeps its text and
  // the engines' non-ASCII names readable.
  if (Charset.empty() || Charset == "ANSI_X3.4-1968" || Charset == "ASCII" || Charset == "US-ASCII")
    return "UTF-8";
  return Charset;
}

TTextDecoder::TTextDecoder() : TTextDecoder(LocaleCharset()) {}

TTextDecoder::TTextDecoder(const std::string &ACharset) {
  if (!IsUtf8(ACharset))
    FIconv = iconv_open("UTF-8", ACharset.c_str());
}

TTextDecoder::~TTextDecoder() {
  if (FIconv != reinterpret_cast<iconv_t>(-1))
    iconv_close(FIconv);
}

std::string TTextDecoder::Decode(const char *ABytes, size_t ASize) {
  FPending.append(ABytes, ASize);
  return FIconv != reinterpret_cast<iconv_t>(-1) ? DecodeWithIconv() : DecodeUtf8();
}

std::string TTextDecoder::Finish() {
  std::string Result = FPending.empty() ? "" : ReplacementCharacter;
  FPending.clear();
  if (FIconv != reinterpret_cast<iconv_t>(-1))
    iconv(FIconv, nullptr, nullptr, nullptr, nullptr);
  return Result;
}

// One U+FFFD for each maximal part of an invalid sequence, as Unicode
// recommends, so that the valid text around it is never swallowed.
std::string TTextDecoder::DecodeUtf8() {
  const auto *Bytes = reinterpret_cast<const unsigned char *>(FPending.data());
  const size_t Size = FPending.size();
  std::string Result;
  Result.reserve(Size);
  size_t I = 0;
  while (I < Size) {
    const unsigned char Lead = Bytes[I];
    if (Lead < 0x80) {
      Result += static_cast<char>(Lead);
      ++I;
      continue;
    }
    int Needed;
    unsigned char Low = 0x80;
    unsigned char High = 0xBF;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
      Needed = 1;
    } else if (Lead == 0xE0) {
      Needed = 2;
      Low = 0xA0;
    } else if ((Lead >= 0xE1 && Lead <= 0xEC) || Lead == 0xEE || Lead == 0xEF) {
      Needed = 2;
    } else if (Lead == 0xED) {
      Needed = 2;
      High = 0x9F;
    } else if (Lead == 0xF0) {
      Needed = 3;
      Low = 0x90;
    } else if (Lead >= 0xF1 && Lead <= 0xF3) {
      Needed = 3;
    } else if (Lead == 0xF4) {
      Needed = 3;
      High = 0x8F;
    } else {
      Result += ReplacementCharacter;
      ++I;
      continue;
    }
    size_t J = I + 1;
    bool Invalid = false;
    for (int Got = 0; Got < Needed; ++Got, ++J) {
      if (J >= Size) {
        FPending.erase(0, I);
        return Result;
      }
      const unsigned char Byte = Bytes[J];
      if (Byte < (Got == 0 ? Low : 0x80) || Byte > (Got == 0 ? High : 0xBF)) {
        Invalid = true;
        break;
      }
    }
    if (Invalid)
      Result += ReplacementCharacter;
    else
      Result.append(FPending, I, J - I);
    I = J;
  }
  FPending.clear();
  return Result;
}

std::string TTextDecoder::DecodeWithIconv() {
  std::string Result;
  char *In = FPending.data();
  size_t InLeft = FPending.size();
  char Buffer[4096];
  while (InLeft > 0) {
    char *Out = Buffer;
    size_t OutLeft = sizeof(Buffer);
    const size_t Converted = iconv(FIconv, &In, &InLeft, &Out, &OutLeft);
    Result.append(Buffer, static_cast<size_t>(Out - Buffer));
    if (Converted != static_cast<size_t>(-1) || errno == E2BIG)
      continue;
    if (errno == EINVAL)
      break; // the rest of a character comes with the next piece
    Result += ReplacementCharacter;
    ++In;
    --InLeft;
  }
  FPending.erase(0, static_cast<size_t>(In - FPending.data()));
  return Result;
}

std::string EncodeForLocale(const std::string &AText, const std::string &ACharset) {
  if (IsUtf8(ACharset))
    return AText;
  iconv_t Converter = iconv_open(ACharset.c_str(), "UTF-8");
  if (Converter == reinterpret_cast<iconv_t>(-1))
    return AText;
  std::string Input = AText;
  std::string Result;
  char *In = Input.data();
  size_t InLeft = Input.size();
  char Buffer[4096];
  while (InLeft > 0) {
    char *Out = Buffer;
    size_t OutLeft = sizeof(Buffer);
    const size_t Converted = iconv(Converter, &In, &InLeft, &Out, &OutLeft);
    Result.append(Buffer, static_cast<size_t>(Out - Buffer));
    if (Converted != static_cast<size_t>(-1) || errno == E2BIG)
      continue;
    // A character the set lacks, or a broken one: skip all of its bytes.
    Result += '?';
    do {
      ++In;
      --InLeft;
    } while (InLeft > 0 && IsContinuationByte(*In));
  }
  char *Out = Buffer;
  size_t OutLeft = sizeof(Buffer);
  iconv(Converter, nullptr, nullptr, &Out, &OutLeft);
  Result.append(Buffer, static_cast<size_t>(Out - Buffer));
  iconv_close(Converter);
  return Result;
}

std::string EncodeUtf16(const std::string &AText) {
  TTextDecoder Sanitizer("UTF-8");
  const std::string Text = Sanitizer.Decode(AText.data(), AText.size()) + Sanitizer.Finish();
  std::string Result;
  auto Put = [&Result](uint32_t AUnit) {
    Result += static_cast<char>(AUnit & 0xFF);
    Result += static_cast<char>(AUnit >> 8);
  };
  for (size_t I = 0; I < Text.size();) {
    const auto Lead = static_cast<unsigned char>(Text[I]);
    const int Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
    uint32_t CodePoint = Length == 1   ? Lead
                         : Length == 2 ? Lead & 0x1F
                         : Length == 3 ? Lead & 0x0F
                                       : Lead & 0x07;
    for (int K = 1; K < Length; ++K)
      CodePoint = (CodePoint << 6) | (static_cast<unsigned char>(Text[I + K]) & 0x3F);
    I += Length;
    if (CodePoint >= 0x10000) {
      CodePoint -= 0x10000;
      Put(0xD800 + (CodePoint >> 10));
      Put(0xDC00 + (CodePoint & 0x3FF));
    } else {
      Put(CodePoint);
    }
  }
  return Result;
}

// --- parameters, window state, priority ---

std::vector<std::string> SplitParameters(const std::string &AParameters) {
  std::vector<std::string> Result;
  std::string Current;
  bool InArgument = false;
  bool Quoted = false;
  for (char C : AParameters) {
    if (C == '"') {
      Quoted = !Quoted;
      InArgument = true;
    } else if ((C == ' ' || C == '\t') && !Quoted) {
      if (InArgument)
        Result.push_back(std::move(Current));
      Current.clear();
      InArgument = false;
    } else {
      Current += C;
      InArgument = true;
    }
  }
  if (InArgument)
    Result.push_back(std::move(Current));
  return Result;
}

uint16_t TStartupWindowState::ShowWindowValue() const {
  switch (WindowState) {
  case Hidden:
    return 0;
  case Minimized:
    return Active ? 2 : 7;
  case Normal:
    return Active ? 1 : 4;
  case Maximized:
    return 3;
  default:
    throw EArgumentException("Invalid WindowState parameter.");
  }
}

std::optional<int> NiceValueOf(TProcessPriority APriority) {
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

// --- line splitting ---

void TOutputLineSplitter::Add(const std::string &AText,
                              const std::function<void(const std::string &)> &AOnLine) {
  if (AText.empty())
    return;
  const size_t Skip = FSkipLeadingLF && AText.front() == '\n' ? 1 : 0;
  FSkipLeadingLF = false;
  // The kept tail holds no line end, so the search starts at the new text:
  // an endless line costs its length once, not once per chunk.
  size_t Scan = FIncompleteLine.size();
  FIncompleteLine.append(AText, Skip);
  // The state is settled before anyone hears of a line, so a consumer that
  // raises cannot make a line arrive twice.
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (;;) {
    const size_t End = FIncompleteLine.find_first_of("\r\n", Scan);
    if (End == std::string::npos)
      break;
    Lines.push_back(FIncompleteLine.substr(Start, End - Start));
    Start = End + 1;
    if (Start < FIncompleteLine.size() && FIncompleteLine[Start] == '\n')
      ++Start;
    else if (Start == FIncompleteLine.size())
      FSkipLeadingLF = true;
    Scan = Start;
  }
  FIncompleteLine.erase(0, Start);
  // Every line is delivered even when the consumer fails on one; the first
  // failure is passed on afterwards.
  std::exception_ptr FirstError;
  for (const std::string &Line : Lines) {
    try {
      AOnLine(Line);
    } catch (...) {
      if (!FirstError)
        FirstError = std::current_exception();
    }
  }
  if (FirstError)
    std::rethrow_exception(FirstError);
}

// --- the child process ---

TCustomExternalApplication::TCustomExternalApplication() = default;

TCustomExternalApplication::~TCustomExternalApplication() {
  Terminate(DBG_TERMINATE_PROCESS);
  Detach();
  ReapOrphans();
}

pid_t TCustomExternalApplication::Pid() const {
  std::lock_guard Guard(FProcessLock);
  return FPid;
}

bool TCustomExternalApplication::EndedLocked() const {
  if (FPid <= 0 || FReaped)
    return true;
  int Status = 0;
  rusage Usage{};
  pid_t Result;
  do
    Result = wait4(FPid, &Status, WNOHANG, &Usage);
  while (Result < 0 && errno == EINTR);
  if (Result == 0)
    return false;
  FReaped = true;
  // ECHILD: someone else reaped it (SIGCHLD ignored), and the status is lost.
  FStatus = Result == FPid ? Status : 0;
  FUsage = Result == FPid ? Usage : rusage{};
  return true;
}

uint32_t TCustomExternalApplication::ExitCode() const {
  std::lock_guard Guard(FProcessLock);
  if (FPid <= 0)
    return 0;
  if (!EndedLocked())
    return STILL_ACTIVE;
  if (WIFSIGNALED(FStatus)) {
    if (FTerminateCode && WTERMSIG(FStatus) == SIGKILL)
      return *FTerminateCode;
    return 128 + static_cast<uint32_t>(WTERMSIG(FStatus));
  }
  return WIFEXITED(FStatus) ? static_cast<uint32_t>(WEXITSTATUS(FStatus)) : 0;
}

bool TCustomExternalApplication::Running() const {
  std::lock_guard Guard(FProcessLock);
  return FPid > 0 && !EndedLocked();
}

void TCustomExternalApplication::Terminate(uint32_t AExitCode) {
  if (FKeepRunning)
    return;
  std::lock_guard Guard(FProcessLock);
  if (FPid <= 0 || EndedLocked())
    return;
  LogMessage("Terminating " + FFileName + ", ExitCode: " + std::to_string(AExitCode),
             TMessageLevel::mlDebug);
  FTerminateCode = AExitCode;
  SignalGroup(FPid, SIGKILL);
  // A killed process is gone within moments; waiting for it here lets
  // ExitCode report the code at once. A child stuck in the kernel is left to
  // a later look.
  for (int Attempt = 0; Attempt < 2000 && !EndedLocked(); ++Attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TCustomExternalApplication::TerminateAndWaitFor() {
  Terminate(DBG_TERMINATE_PROCESS);
}

void TCustomExternalApplication::Suspend() {
  std::lock_guard Guard(FProcessLock);
  if (FPid > 0 && !EndedLocked())
    SignalGroup(FPid, SIGSTOP);
}

void TCustomExternalApplication::Resume() {
  std::lock_guard Guard(FProcessLock);
  if (FPid > 0 && !EndedLocked())
    SignalGroup(FPid, SIGCONT);
}

uint64_t TCustomExternalApplication::PeakMemory() const {
  std::lock_guard Guard(FProcessLock);
  if (FPid <= 0)
    return 0;
  if (!EndedLocked()) {
    std::ifstream Status("/proc/" + std::to_string(FPid) + "/status");
    std::string Line;
    while (std::getline(Status, Line))
      if (Line.starts_with("VmHWM:"))
        return std::stoull(Line.substr(6)) * 1024;
    // Between its end and our look: what the end tells.
    if (!EndedLocked())
      return 0;
  }
  return static_cast<uint64_t>(std::max<long>(FUsage.ru_maxrss, 0)) * 1024;
}

void TCustomExternalApplication::Attach(pid_t APid) {
  std::lock_guard Guard(FProcessLock);
  FPid = APid;
  FReaped = false;
  FStatus = 0;
  FUsage = rusage{};
  FTerminateCode.reset();
}

void TCustomExternalApplication::Detach() {
  std::lock_guard Guard(FProcessLock);
  if (!EndedLocked())
    AddOrphan(FPid);
  FPid = 0;
  FReaped = false;
  FTerminateCode.reset();
}

// --- the reader thread ---

TExternalApplicationReadThread::TExternalApplicationReadThread(
    TExternalApplication &AExternalApplication, int AStdOut, int AStdError)
    : FExternalApplication(AExternalApplication), FFileName(AExternalApplication.FileName()),
      FStdOut(AStdOut), FStdError(AStdError) {
  const int Size = AExternalApplication.BufferSize();
  FBuffer.resize(Size > 0 ? static_cast<size_t>(Size) : 262144);
}

TExternalApplicationReadThread::~TExternalApplicationReadThread() {
  TerminateAndWaitFor();
}

void TExternalApplicationReadThread::Start() {
  FThread = std::thread([this] { Execute(); });
}

void TExternalApplicationReadThread::Terminate(bool ADrain) {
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
  if (TLog *Logger = Log())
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
    const int Ready = poll(Fds, Count, SliceMilliseconds);
    if (Ready < 0 && errno == EINTR)
      continue;
    if (Ready < 0)
      break;
    for (nfds_t I = 0; I < Count; ++I) {
      if (Fds[I].revents == 0)
        continue;
      if (Fds[I].fd == FStdOut)
        ReadStdOut();
      else
        DrainStdError();
    }
  }
  // What arrived before the child's end still belongs to its output.
  if (FDrain.load())
    for (int Reads = 0; Reads < 64 && FStdOut >= 0; ++Reads)
      if (!ReadStdOut())
        break;
  ProcessChunk(FDecoder.Finish());
  if (TLog *Logger = Log())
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
  if (Count < 0 && errno == EINTR)
    return true;
  if (Count == 0 || errno != EAGAIN) {
    FStdOut = -1; // the end of the output; the owner closes the pipe
    FExternalApplication.EndOutput();
  }
  return false;
}

void TExternalApplicationReadThread::DrainStdError() {
  char Discarded[65536];
  for (;;) {
    const ssize_t Count = read(FStdError, Discarded, sizeof(Discarded));
    if (Count > 0)
      continue;
    if (Count < 0 && errno == EINTR)
      continue;
    if (Count == 0 || errno != EAGAIN)
      FStdError = -1;
    return;
  }
}

void TExternalApplicationReadThread::ProcessChunk(const std::string &AChunk) {
  // A consumer's error must not stop the reading: the child would block on
  // a full pipe.
  try {
    FExternalApplication.ProcessChunk(AChunk, FLineSplitter);
  } catch (const std::exception &E) {
    if (TLog *Logger = Log())
      Logger->LogException(E);
  } catch (...) {
  }
}

// --- the external application ---

TExternalApplication::TExternalApplication() : FTimeOut(TimeSpanFromSeconds(1)) {}

TExternalApplication::~TExternalApplication() {
  StopReadThread(false);
  ClosePipes();
}

void TExternalApplication::StopReadThread(bool ADrain) {
  if (FReadThread)
    FReadThread->TerminateAndWaitFor(ADrain);
  FReadThread.reset();
}

void TExternalApplication::ClosePipes() {
  CloseDescriptor(FStdIn);
  CloseDescriptor(FStdOut);
  CloseDescriptor(FStdError);
}

void TExternalApplication::Execute() {
  ReapOrphans();
  if (AllowOnlyOneInstance())
    Terminate(DBG_TERMINATE_PROCESS);
  if (FileName().empty())
    throw EArgumentException("File name is empty.");
  if (CurrentDirectory().empty())
    throw EArgumentException("Current directory is empty.");
  StartupWindowState().ShowWindowValue();
  IgnoreSigPipe();

  StopReadThread(false);
  ClosePipes();
  Detach();
  SetErrorCode(0);
  FOutputEnded.store(false);
  FOutputText.clear();
  FCharset = LocaleCharset();

  TPipe Input, Output, Error;
  Input.Make();
  Output.Make();
  Error.Make();
  SetNonBlocking(Output.Read);
  SetNonBlocking(Error.Read);

  LogMessage("CreateProcess " + FileName() + " " + Parameters(), TMessageLevel::mlDebug);

  std::vector<std::string> Arguments = SplitParameters(Parameters());
  Arguments.insert(Arguments.begin(), FileName());
  std::vector<char *> Argv;
  for (std::string &Argument : Arguments)
    Argv.push_back(Argument.data());
  Argv.push_back(nullptr);
  // The child changes its folder before it starts the program, so a
  // relative name is resolved against ours first.
  std::error_code Ignored;
  const std::string Path = std::filesystem::absolute(FileName(), Ignored).string();

  TPipe Report;
  Report.Make();
  const pid_t Child =
      StartChild(Input.Read, Output.Write, Error.Write, Report.Write, CurrentDirectory().c_str(),
                 Path.empty() ? FileName().c_str() : Path.c_str(), Argv.data());
  if (Child < 0)
    RaiseLastOSError();
  CloseDescriptor(Report.Write);
  // The report pipe closes on a successful exec; otherwise it brings the
  // child's errno.
  int ChildError = 0;
  ssize_t Got;
  do
    Got = read(Report.Read, &ChildError, sizeof(ChildError));
  while (Got < 0 && errno == EINTR);
  if (Got == sizeof(ChildError)) {
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    SetErrorCode(static_cast<uint32_t>(ChildError));
    return;
  }

  Attach(Child);
  if (const std::optional<int> Nice = NiceValueOf(FProcessPriority))
    setpriority(PRIO_PROCESS, static_cast<id_t>(Child), *Nice); // a refused raise is no error
  FStdIn = Input.TakeWrite();
  FStdOut = Output.TakeRead();
  FStdError = Error.TakeRead();
  // Always read, even without a consumer: a child must never block on a
  // full output pipe.
  FReadThread = std::make_unique<TExternalApplicationReadThread>(*this, FStdOut, FStdError);
  FReadThread->Start();
}

void TExternalApplication::ProcessChunk(const std::string &AChunk,
                                        TOutputLineSplitter &ALineSplitter) {
  if (AChunk.empty())
    return;
  if (FOnRead)
    FOnRead(AChunk);
  if (FRequireOutputText)
    FOutputText += AChunk;
  if (FOnReadLine)
    ALineSplitter.Add(AChunk, FOnReadLine);
}

void TExternalApplication::EndOutput() {
  FOutputEnded.store(true);
  if (FOnOutputEnd)
    FOnOutputEnd();
}

size_t TExternalApplication::UnreadInput() const {
  int Count = 0;
  // On a pipe FIONREAD answers for either end: what waits in the buffer.
  if (FStdIn < 0 || ioctl(FStdIn, FIONREAD, &Count) != 0 || Count < 0)
    return 0;
  return size_t(Count);
}

void TExternalApplication::WriteString(const std::string &AText) {
  if (FStdIn < 0 || AText.empty())
    return;
  const size_t Characters = static_cast<size_t>(std::count_if(
      AText.begin(), AText.end(), [](char AByte) { return !IsContinuationByte(AByte); }));
  LogMessage("Writing " + std::to_string(Characters) + " characters to " + FileName(),
             TMessageLevel::mlDebug);
  const std::string Bytes = FUnicode ? EncodeUtf16(AText) : EncodeForLocale(AText, FCharset);
  size_t Written = 0;
  while (Written < Bytes.size()) {
    const ssize_t Count = write(FStdIn, Bytes.data() + Written, Bytes.size() - Written);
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
    if (!Running())
      return true;
    const auto Now = std::chrono::steady_clock::now();
    if (Now >= Deadline)
      return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        Deadline - Now, std::chrono::milliseconds(5)));
  }
}

void TExternalApplication::WaitFor() {
  const bool Debug = IsLoggerFor(Log(), TMessageLevel::mlDebug);
  if (Debug)
    Log()->LogEnter("WaitTillApplicationTerminate");
  if (HandleValid()) {
    const TTimeSpan Start = MainTimer().Value();
    TTimeSpan Remaining = TimeOut();
    for (;;) {
      if (FAbortWaitFor.exchange(false))
        throw EAbort("Wait internally abadoned.");
      if (WaitSlice(std::min<uint64_t>(SliceMilliseconds, TimeSpanToMilliseconds(Remaining))))
        break;
      const TTimeSpan Elapsed = MainTimer().IntervalFrom(Start);
      const TTimeSpan Limit = TimeOut();
      if (Elapsed >= Limit)
        throw ETimeOutException("Time out (" + TimeSpanToText(Limit) +
                                "). Waiting for event aborted.");
      Remaining = Limit - Elapsed;
    }
  }
  LogMessage("TerminateAndWaitFor " + std::string(ReadThreadName), TMessageLevel::mlDebug);
  StopReadThread(true);
  LogMessage("Done TerminateAndWaitFor " + std::string(ReadThreadName), TMessageLevel::mlDebug);
  if (Debug && Log() != nullptr)
    Log()->LogLeave("WaitTillApplicationTerminate");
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
  if (Code != 0 && Code != STILL_ACTIVE)
    throw EExternalApplication("\"" + FileName() + " " + Parameters() + "\" exit code is " +
                               std::to_string(Code) + ", Output: ");
}

} // namespace rw
