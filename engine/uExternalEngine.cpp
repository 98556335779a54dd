// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uExternalEngine.h"

#include "engine/uEngineExceptions.h"
#include "engine/uEngineFactory.h"
#include "engine/uPerftParser.h"
#include "engine/uProcessTransport.h"
#include "platform/uCodec.h"
#include "platform/uPath.h"
#include "services/uLog.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <variant>

namespace rw {

namespace {

constexpr uint64_t QuitTimeOut = 250;
// The end of the engine's standard error that goes to the traffic log.
constexpr size_t ErrorTailLines = 40;
// Parser warnings each conversation may put into the program log.
constexpr uint64_t MaxWarnings = 20;
constexpr size_t MaxWarningLength = 1000;
// The waits look again after these slices at the latest; a line that makes
// the engine ready, ends a search or brings a perft count wakes them at once.
constexpr auto ReadyPollInterval = std::chrono::milliseconds(40);
constexpr auto SearchPollInterval = std::chrono::milliseconds(5);
// An ended engine's last lines may still be on their way to the parser
// when a helper it left holds the output open.
constexpr auto EndGrace = std::chrono::milliseconds(50);

constexpr uint64_t Nanoseconds(uint64_t AMilliseconds) {
  return AMilliseconds * 1000000;
}

uint64_t ElapsedMilliseconds(const TStopwatch &AStopwatch) {
  return TimeSpanToMilliseconds(AStopwatch.Elapsed());
}

void LogEnter(const char *AName) {
  if (const auto Current = Log(); IsLoggerFor(Current, TMessageLevel::mlDebug))
    Current->LogEnter(AName);
}

void LogLeave(const char *AName) {
  if (const auto Current = Log(); IsLoggerFor(Current, TMessageLevel::mlDebug))
    Current->LogLeave(AName);
}

std::string ReadyTimeOutText(const char *AKind, uint64_t ALimit) {
  return std::string(AKind) + " time out (" + std::to_string(ALimit) +
         " ms), no \"uciok\" or \"feature done=1\" response found.";
}

} // namespace

// --- TExternalEngine ---------------------------------------------------------

TExternalEngine::TExternalEngine() {
  Options()->SetOwnsObjects(true);
}

TExternalEngine::~TExternalEngine() {
  // The transport goes first: it ends the reader thread, the only other user
  // of the parser and of everything below.
  FTransport.reset();
  FNextTransport.reset();
  FParser.reset();
  FWriter.reset();
}

void TExternalEngine::SetFileName(const std::string &AValue) {
  FFileName = AValue;
  SetTitle(std::filesystem::path(AValue).stem().string());
}

TCustomParser *TExternalEngine::Parser() const {
  auto Guard = Lock();
  return FParser.get();
}

void TExternalEngine::SetParser(std::shared_ptr<TCustomParser> AValue) {
  std::shared_ptr<TCustomParser> Replaced;
  {
    auto Guard = Lock();
    Replaced = std::move(FParser);
    FParser = std::move(AValue);
  }
  // Replaced is freed here, outside the lock, unless the line handler still
  // holds it for a running Parse.
}

void TExternalEngine::SetWriter(std::unique_ptr<TCustomWriter> AValue) {
  if (AValue)
    AValue->SetEngine(this, [this](const std::string &ACommand) { SendCommand(ACommand); });
  FWriter = std::move(AValue);
}

void TExternalEngine::InstallDialect(TEngineDialect ADialect) {
  std::unique_ptr<TCustomDialect> Dialect = MakeDialect(ADialect);
  std::unique_ptr<TCustomWriter> Writer = Dialect->MakeWriter();
  std::shared_ptr<TCustomParser> Parser = Dialect->MakeInitParser();
  {
    // Its rule hears the first line its parser reads.
    auto Guard = Lock();
    FDialect = std::move(Dialect);
  }
  FWriter.reset();
  SetWriter(std::move(Writer));
  SetParser(std::move(Parser));
}

void TExternalEngine::InitializeDialect(TEngineDialect ADialect) {
  InstallDialect(ADialect);
  FDialect->Greet(*this, *FWriter);
}

size_t TExternalEngine::UnreadInput() const {
  return FTransport ? FTransport->UnreadInput() : 0;
}

uint64_t TExternalEngine::LineCount() const {
  auto Guard = Lock();
  return FLineCount;
}

std::string TExternalEngine::ProtocolError() const {
  auto Guard = Lock();
  return FProtocolError;
}

void TExternalEngine::SetProtocolError(const std::string &AValue) {
  auto Guard = Lock();
  FProtocolError = AValue;
}

TCustomWriter &TExternalEngine::CurrentWriter() const {
  if (!FWriter)
    throw EInvalidOpException("Engine is not initialized.");
  return *FWriter;
}

bool TExternalEngine::ProcessRunning() const {
  return FTransport && FTransport->Running();
}

void TExternalEngine::Initialize() {
  TCommonEngine::Initialize();
  SetIsReady(false);
  std::error_code Error;
  if (!std::filesystem::exists(FFileName, Error) || std::filesystem::is_directory(FFileName, Error))
    throw EFileNotFoundException("File \"" + FFileName + "\" not found.");
  if (!FTransport) {
    std::unique_ptr<TEngineTransport> Transport = std::move(FNextTransport);
    if (!Transport)
      Transport = std::make_unique<TProcessTransport>();
    Transport->SetOnLine([this](const std::string &ALine) { ReadLine(ALine); });
    Transport->SetOnOutputEnd([this] { SignalChange(); });
    Transport->SetLogAllowance(FLogAllowance);
    FTransport = std::move(Transport);
    SetWriter(std::make_unique<TStartWriter>());
  }
  if (!FTransport->Running()) {
    FTransport->Start(ResolvePath(FFileName, ExecutableFolder()));
    FEndSeen.reset();
    FSetupDone = false;
    FSetupTime = 0;
    FSetupMark = std::chrono::steady_clock::now();
    // In the sandbox the figures are those of the engine, not of the
    // sandbox around it. An engine without a process of its own has none.
    const int Pid = FTransport->Started() ? FTransport->ProcessId() : 0;
    FTreeTimes = Pid > 0 ? std::make_shared<TProcessTreeTimes>(Pid) : nullptr;
    // The first look: an engine that ends at once is seen at least here.
    if (FTreeTimes)
      FTreeTimes->Sample(true);
  }
}

int TExternalEngine::StartError() const {
  return FTransport ? FTransport->StartError() : 0;
}

std::string TExternalEngine::FinalErrorTail() const {
  return FTransport ? FTransport->FinalErrorTail() : std::string();
}

std::optional<TChildEnd> TExternalEngine::EngineEnd() const {
  return FTransport ? FTransport->OwnEnd() : std::nullopt;
}

void TExternalEngine::LogErrorTail() {
  TLogger *Traffic = Logger();
  if (Traffic == nullptr || !FTransport)
    return;
  std::string Tail = FTransport->ErrorTail();
  if (Tail.empty())
    return;
  if (Tail.back() == '\n')
    Tail.pop_back();
  // At most the last ErrorTailLines lines.
  size_t Start = Tail.size();
  for (size_t Lines = 0; Lines < ErrorTailLines && Start != std::string::npos && Start > 0; ++Lines)
    Start = Tail.rfind('\n', Start - 1);
  Start = Start == std::string::npos ? 0 : Start + 1;
  const uint64_t LeftOut = FTransport->ErrorBytesLeftOut() + Start;
  std::string Head = "Standard error of the engine";
  if (LeftOut > 0)
    Head += ", its last lines (" + std::to_string(LeftOut) + " bytes before them left out)";
  Traffic->Add(Head + ":", TMessageLevel::mlInformation);
  while (Start <= Tail.size()) {
    size_t End = Tail.find('\n', Start);
    if (End == std::string::npos)
      End = Tail.size();
    std::string Line = Tail.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r')
      Line.pop_back();
    Traffic->Add("Engine stderr: " + DecodeUtf8OrLatin1(Line, true), TMessageLevel::mlInformation);
    Start = End + 1;
  }
}

TEngineClock TExternalEngine::EngineClock() {
  return TEngineClock([this]() -> std::optional<TSchedulerTimes> {
    if (!FTreeTimes)
      return std::nullopt;
    FTreeTimes->Sample();
    TSchedulerTimes Times = FTreeTimes->Engine();
    Times.Waiting += SetupTime();
    return Times;
  });
}

uint64_t TExternalEngine::SetupTime() {
  // Until the sandbox runs the engine's program, the time is the sandbox's:
  // on a busy machine its mounts wait for each other, and none of it is the
  // engine's silence. It counts as time the engine waited.
  if (!FSetupDone && FTransport) {
    const auto Now = std::chrono::steady_clock::now();
    if (FTransport->ProgramBegun())
      FSetupDone = true;
    else
      FSetupTime +=
          uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Now - FSetupMark).count());
    FSetupMark = Now;
  }
  return FSetupTime;
}

void TExternalEngine::CheckEngineAlive() {
  if (!FTransport)
    return;
  if (!FTransport->Started()) {
    const uint32_t Code = FTransport->ErrorCode();
    if (Code != 0)
      throw EEngineEndedException("Cannot start: " + SystemErrorText(int(Code)) + ".");
    return;
  }
  if (FTransport->Running())
    return;
  const auto Now = std::chrono::steady_clock::now();
  if (!FEndSeen)
    FEndSeen = Now;
  if (FTransport->OutputEnded() || Now - *FEndSeen > EndGrace)
    throw EEngineEndedException("Ended before it was ready (exit code " +
                                std::to_string(FTransport->ExitCode()) + ").");
}

int TExternalEngine::ProcessId() const {
  return FTransport ? FTransport->ProcessId() : 0;
}

void TExternalEngine::WatchEngine(uint64_t AWallLimit,
                                  const std::function<bool(const TEngineTimeStep &)> &ADone) {
  if (!FTransport || !FTransport->Started())
    return;
  TEngineClock Clock = EngineClock();
  TStopwatch Wall;
  Wall.Start();
  for (;;) {
    const uint64_t Seen = ChangeCount();
    if (!ProcessRunning() || Terminated() || Cancelled())
      return;
    const TEngineTimeStep Step = Clock.Look();
    // The engine waited for us: none of it is its initialization.
    FPauseIdle += Step.Idle;
    if (ADone(Step) || ElapsedMilliseconds(Wall) > AWallLimit)
      return;
    WaitForChange(Seen, std::chrono::milliseconds(2));
  }
}

void TExternalEngine::SendCommand(const std::string &ACommand) {
  if (!FTransport)
    return;
  FTransport->WriteLine(ACommand);
  if (TLogger *Traffic = Logger())
    Traffic->Add("->Engine: " + ACommand, TMessageLevel::mlInformation);
}

void TExternalEngine::ReadLine(const std::string &ALine) {
  std::shared_ptr<TCustomParser> Current;
  {
    auto Guard = Lock();
    FNoOutputStopwatch.Restart();
    ++FLineCount;
    Current = FParser;
  }
  TLogger *Traffic = Logger();
  if (Traffic != nullptr)
    Traffic->Add("Engine->: " + ALine, TMessageLevel::mlInformation);
  if (!Current)
    return;
  // The parser touches only its own state, so it runs without the lock.
  TParsedLine Messages = Current->Parse(ALine);
  TLineEffect Effect;
  {
    // One step for the caller's thread: it sees all of the line or none.
    auto Guard = Lock();
    for (TEngineMessage &Message : Messages) {
      try {
        Apply(Message, Effect);
      } catch (const std::exception &E) {
        Effect.Error = E.what();
      } catch (...) {
        Effect.Error = "Unknown error";
      }
      if (!Effect.Error.empty()) {
        FProtocolError = Effect.Error;
        break;
      }
    }
  }
  for (const std::string &Warning : Effect.Warnings)
    LogMessage(Warning, TMessageLevel::mlWarning);
  if (!Effect.Error.empty() && Traffic != nullptr)
    Traffic->Add(Effect.Error, TMessageLevel::mlFatalError);
  if (Effect.SearchEnded)
    ReleasePowerRequestAfterSearch();
  if (Effect.Wake)
    SignalChange();
}

void TExternalEngine::Apply(TEngineMessage &AMessage, TLineEffect &AEffect) {
  // What the dialect's readiness rule hears ("readyok", "feature done=0")
  // changes nothing else.
  if (FDialect && FDialect->Note(AMessage))
    AEffect.Wake = true;
  std::visit(
      [&](auto &AValue) {
        using T = std::decay_t<decltype(AValue)>;
        if constexpr (std::is_same_v<T, TEngineName>) {
          SetTitle(AValue.Text);
        } else if constexpr (std::is_same_v<T, TEngineAuthor>) {
          SetAuthor(AValue.Text);
        } else if constexpr (std::is_same_v<T, TEngineOption>) {
          Options()->Add(std::move(AValue.Argument));
        } else if constexpr (std::is_same_v<T, TEngineVariants>) {
          SetVariants(std::move(AValue.Names));
        } else if constexpr (std::is_same_v<T, TEngineFeature>) {
          AddFeature(AValue.Name);
        } else if constexpr (std::is_same_v<T, TEngineReady>) {
          SetIsReady(true);
          AEffect.Wake = true;
        } else if constexpr (std::is_same_v<T, TSearchInfo>) {
          ApplySearchInfo(AValue);
        } else if constexpr (std::is_same_v<T, TBestMove>) {
          const bool Searching = AnalysisInfo().IsClockRunning();
          AnalysisInfo().SetBestMove(AValue.Move);
          // Only now: the stopped clock releases the waiting caller.
          AnalysisInfo().StopClock();
          AEffect.SearchEnded = Searching;
          AEffect.Wake = AEffect.Wake || Searching;
        } else if constexpr (std::is_same_v<T, TPerftCount>) {
          if (FPerftPending && !FPerftDone) {
            FPerftNodes = AValue.Nodes;
            FPerftDone = true;
            AEffect.Wake = true;
          }
        } else if constexpr (std::is_same_v<T, TParserSwitch>) {
          // The running Parse call keeps the replaced parser alive.
          FParser = std::move(AValue.Next);
        } else if constexpr (std::is_same_v<T, TParseWarning>) {
          AddWarning(AValue.Text, AEffect);
        } else if constexpr (std::is_same_v<T, TProtocolErrorText>) {
          AEffect.Error = AValue.Text;
        }
      },
      AMessage);
}

// The program log is shared by every engine and stops at its size limit, so
// one engine that prints nonsense without end gets a few lines of it, each of
// a readable length, and no more.
void TExternalEngine::AddWarning(const std::string &AText, TLineEffect &AEffect) {
  const uint64_t Count = ++FLogAllowance->Warnings;
  if (Count <= MaxWarnings)
    AEffect.Warnings.push_back(AText.substr(0, Utf8PrefixLength(AText, MaxWarningLength)));
  else if (Count == MaxWarnings + 1)
    AEffect.Warnings.push_back("Further warnings from " + FFileName + " are not logged.");
}

void TExternalEngine::ApplySearchInfo(const TSearchInfo &AInfo) {
  TAnalysisInfo &Info = AnalysisInfo();
  if (AInfo.Depth && !AInfo.DepthLast)
    Info.SetDepth(*AInfo.Depth);
  if (AInfo.SelDepth)
    Info.SetSelDepth(*AInfo.SelDepth);
  if (AInfo.Nodes)
    Info.SetNodes(*AInfo.Nodes);
  if (AInfo.HashFull) {
    Info.SetHashNew(*AInfo.HashFull);
    Info.SetHashPos(1000);
  }
  if (AInfo.Variation)
    Info.AddAnalysis(AInfo.Variation->Status, AInfo.Variation->Moves);
  if (AInfo.Depth && AInfo.DepthLast)
    Info.SetDepth(*AInfo.Depth);
}

uint64_t TExternalEngine::ChangeCount() const {
  std::lock_guard Guard(FChangeLock);
  return FChangeCount;
}

void TExternalEngine::SignalChange() {
  {
    std::lock_guard Guard(FChangeLock);
    ++FChangeCount;
  }
  FChange.notify_all();
}

void TExternalEngine::WaitForChange(uint64_t ASeen, std::chrono::milliseconds ASlice) {
  std::unique_lock Guard(FChangeLock);
  FChange.wait_for(Guard, ASlice, [&] { return FChangeCount != ASeen; });
}

void TExternalEngine::WaitForReady() {
  LogEnter("WaitForReady");
  TEngineClock Clock = EngineClock();
  TStopwatch Total;
  Total.Start();
  uint64_t LinesSeen;
  {
    auto Guard = Lock();
    FNoOutputStopwatch.Restart();
    LinesSeen = FLineCount;
  }
  // Idle nanoseconds in all and since the last line.
  uint64_t TotalIdle = 0;
  uint64_t SilentIdle = 0;
  for (;;) {
    const uint64_t Seen = ChangeCount();
    if (Cancelled())
      throw EAbort("Probe cancelled.");
    bool Ready;
    bool ReadyOkPending;
    bool Ended;
    bool MoreTime;
    uint64_t SinceOutput;
    uint64_t Lines;
    {
      auto Guard = Lock();
      Ready = IsReady();
      ReadyOkPending = FDialect && FDialect->AnswerPending();
      Ended = Terminated();
      MoreTime = FDialect && !FDialect->SilenceEndsWait();
      SinceOutput = ElapsedMilliseconds(FNoOutputStopwatch);
      Lines = FLineCount;
    }
    const TEngineTimeStep Step = Clock.Look();
    if (Ready && FReadyDelay == 0 && FTreeTimes)
      FReadyDelay = FTreeTimes->Engine().Waiting;
    if (Ready && !ReadyOkPending) {
      LogMessage("Is ready.", TMessageLevel::mlDebug);
      break;
    }
    if (Ended) {
      LogMessage("Abort waiting for ready, external engine has terminated.",
                 TMessageLevel::mlWarning);
      break;
    }
    if (!Ready)
      CheckEngineAlive();
    else if (!ProcessRunning())
      break; // it said "uciok"; the searches will find it gone
    TotalIdle += Step.Idle;
    if (Lines != LinesSeen) {
      // The line came somewhere within this step: only what followed it
      // counts, and that is no more than the wall time since it.
      LinesSeen = Lines;
      SilentIdle = std::min(Step.Idle, Nanoseconds(SinceOutput));
    } else {
      SilentIdle += Step.Idle;
    }
    const bool Silent = !MoreTime && (SilentIdle > Nanoseconds(FNoOutputTimeOut) ||
                                      SinceOutput > TimeOutCeiling * FNoOutputTimeOut);
    const bool Late = TotalIdle > Nanoseconds(FTotalTimeOut) ||
                      ElapsedMilliseconds(Total) > TimeOutCeiling * FTotalTimeOut;
    if (Ready && (Silent || Late)) {
      LogMessage("Is ready, no \"readyok\".", TMessageLevel::mlDebug);
      break;
    }
    if (Silent)
      throw ETimeOutException(ReadyTimeOutText("No output", FNoOutputTimeOut));
    if (Late)
      throw ETimeOutException(ReadyTimeOutText("Total", FTotalTimeOut));
    WaitForChange(Seen, ReadyPollInterval);
  }
  {
    auto Guard = Lock();
    FNoOutputStopwatch.Stop();
  }
  LogLeave("WaitForReady");
}

void TExternalEngine::WaitForSearchEnd(uint64_t ATimeOutInMilliseconds, const char *AName,
                                       const char *AFoundText, const char *AEngineEndText,
                                       const char *AApplicationEndText, const char *ATimeOutText) {
  LogEnter(AName);
  TStopwatch Waited;
  Waited.Start();
  TEngineClock Clock = EngineClock();
  uint64_t Own = 0;
  for (;;) {
    const uint64_t Seen = ChangeCount();
    if (!AnalysisInfo().IsClockRunning()) {
      LogMessage(AFoundText, TMessageLevel::mlDebug);
      break;
    }
    if (Terminated()) {
      LogMessage(AEngineEndText, TMessageLevel::mlWarning);
      break;
    }
    if (Cancelled())
      break;
    if (!ProcessRunning()) {
      LogMessage(AApplicationEndText, TMessageLevel::mlError);
      break;
    }
    // The engine's own time is never more than the wall time, so it is
    // looked at only once the wall time has passed the limit.
    const uint64_t Elapsed = ElapsedMilliseconds(Waited);
    if (ATimeOutInMilliseconds != 0 && Elapsed > ATimeOutInMilliseconds) {
      Own += Clock.Look().Own;
      if (Own > Nanoseconds(ATimeOutInMilliseconds) ||
          Elapsed > TimeOutCeiling * ATimeOutInMilliseconds) {
        LogMessage(ATimeOutText, TMessageLevel::mlDebug);
        break;
      }
    }
    WaitForChange(Seen, SearchPollInterval);
  }
  LogLeave(AName);
}

void TExternalEngine::WaitForBestMove(uint64_t ATimeOutInMilliseconds) {
  WaitForSearchEnd(ATimeOutInMilliseconds, "WaitForBestMove",
                   "Abort waiting for best move, it is found.",
                   "Abort waiting for best move, external engine has terminated.",
                   "Abort waiting for best move, external application has terminated.",
                   "Waiting for best move time out.");
}

uint64_t TExternalEngine::WaitForPerft(uint64_t ATimeOutInMilliseconds) {
  WaitForSearchEnd(ATimeOutInMilliseconds, "WaitForPerft", "Abort waiting for perft, it is found.",
                   "Abort waiting for perft, external engine has terminated.",
                   "Abort waiting for perft, external application has terminated.",
                   "Waiting for perft time out.");
  return 0;
}

uint64_t TExternalEngine::PerftNodes() const {
  auto Guard = Lock();
  return FPerftNodes;
}

bool TExternalEngine::PerftDone() const {
  auto Guard = Lock();
  return FPerftDone;
}

void TExternalEngine::GetPerft(int ADepth) {
  std::shared_ptr<TCustomParser> Previous;
  {
    auto Guard = Lock();
    Previous = FParser;
    FParser = std::make_shared<TPerftParser>();
    FPerftDone = false;
    FPerftNodes = 0;
    FPerftPending = true;
  }
  // A count that comes after the wait belongs to no GetPerft.
  const auto EndWait = [&] {
    SetParser(Previous);
    auto Guard = Lock();
    FPerftPending = false;
  };
  try {
    const std::string Depth = std::to_string(ADepth);
    // Stockfish counts only under "go perft"; a bare "perft" is an unknown
    // command to it. Titles that begin with "Stochfish" get "go perft" too.
    // Both tests are case-sensitive.
    const std::string Name = Title();
    if (Name.starts_with("Stochfish") || Name.starts_with("Stockfish"))
      SendCommand("go perft " + Depth);
    else
      SendCommand("perft " + Depth);
    // An engine that never prints a marker would keep us here for ever:
    // polling also ends with the engine and after PerftTimeOut.
    TStopwatch Waited;
    Waited.Start();
    for (;;) {
      const uint64_t Seen = ChangeCount();
      if (PerftDone() || Terminated() || Cancelled() || !ProcessRunning() ||
          (FPerftTimeOut != 0 && ElapsedMilliseconds(Waited) > FPerftTimeOut))
        break;
      WaitForChange(Seen, SearchPollInterval);
    }
  } catch (...) {
    EndWait();
    throw;
  }
  EndWait();
}

void TExternalEngine::Start() {
  TCommonEngine::Start();
  CurrentWriter().Start();
}

void TExternalEngine::Stop() {
  CurrentWriter().Stop();
  AnalysisInfo().StopClock();
  TCommonEngine::Stop();
}

void TExternalEngine::NewGame() {
  TCommonEngine::NewGame();
  CurrentWriter().NewGame();
}

void TExternalEngine::SetStartPos() {
  CurrentWriter().SetStartPos();
}

void TExternalEngine::DoMove(const std::string &AMove) {
  TCommonEngine::DoMove(AMove);
  CurrentWriter().DoMove(AMove);
}

void TExternalEngine::SetPositionFromStringSpecific(const std::string &AString, int &ASideToMove) {
  TCommonEngine::SetPositionFromStringSpecific(AString, ASideToMove);
  AnalysisInfo().SetStartPosition(AString);
  CurrentWriter().SetPositionFromStringSpecific(AString, ASideToMove);
  ASideToMove = AString.find(" b ") != std::string::npos ? 1 : 0;
}

void TExternalEngine::Pause() {
  if (FTransport) {
    if (FPaused)
      FTransport->Resume();
    else
      FTransport->Suspend();
    FPaused = !FPaused;
  }
  TCommonEngine::Pause();
}

void TExternalEngine::Finalize() {
  TCommonEngine::Finalize();
  if (FTransport) {
    // A cancelled conversation has no time for a polite goodbye.
    if (FWriter && !Cancelled())
      FWriter->Quit();
    FWriter.reset();
    try {
      if (Cancelled())
        FTransport->Terminate();
      FTransport->WaitForEnd(QuitTimeOut);
    } catch (...) {
      LogMessage("Forcing close " + FFileName, TMessageLevel::mlError);
      FTransport->Terminate();
    }
    LogErrorTail();
    FTransport->EndLeftovers();
    FTransport.reset();
  }
  SetTerminated(true);
}

uint64_t TExternalEngine::AllocatedMemory() const {
  if (!FTreeTimes)
    return 0;
  // Sampled, not taken from the end's accounts: those hold the size of our
  // own process, which the engine was a copy of until it started.
  if (ProcessRunning())
    FTreeTimes->Sample(true);
  return FTreeTimes->PeakMemory();
}

} // namespace rw
