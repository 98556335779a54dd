// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uProbe.h"

#include "catalogue/uTrafficLogName.h"
#include "catalogue/uWb2Uci.h"
#include "engine/uEngineExceptions.h"
#include "engine/uExternalEngine.h"
#include "engine/uLevels.h"
#include "engine/uProcessTransport.h"
#include "options/uArgumentKinds.h"
#include "options/uArguments.h"
#include "platform/uCodec.h"
#include "platform/uPath.h"
#include "services/uEngineBounds.h"
#include "services/uExceptions.h"
#include "services/uFileLogger.h"
#include "services/uLog.h"
#include "services/uSandbox.h"

#include <algorithm>

namespace rw {

namespace {

bool IsCancelled(const std::atomic<bool> *ACancel) {
  return ACancel != nullptr && ACancel->load();
}

void CheckCancelled(const std::atomic<bool> *ACancel) {
  if (IsCancelled(ACancel))
    throw EAbort("Probe cancelled.");
}

bool IsTimeOut(const std::exception_ptr &AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const ETimeOutException &) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string ProtocolName(TEngineProtocol AProtocol) {
  TSetOfEngineProtocol Protocols;
  Protocols.Include(AProtocol);
  return ProtocolsText(Protocols);
}

} // namespace

TProbe::TProbe(TFileName AFileName, std::string ALogFileName)
    : FFileName(std::move(AFileName)), FLogFileName(std::move(ALogFileName)) {}

TProbe::~TProbe() = default;

TProbeResult TProbe::Run(const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  try {
    OpenLog();
    for (TEngineProtocol Protocol : {TEngineProtocol::epXBoard, TEngineProtocol::epUCI}) {
      if (IsCancelled(ACancel) || (!FAttempts.empty() && FAttempts.back().StoppedAtBound))
        break;
      TryProtocol(Protocol, ACancel, AGate);
    }
    // GNU Chess started with --xboard (gnuchessx) reads its input on one
    // thread while another, at its start, switches the buffering of
    // standard input off; that waits for the reader's lock, which the
    // reader holds while it waits for a line and takes back at once after
    // each one. On an idle machine with several processors the other
    // thread, woken elsewhere, comes too late in most starts, and the
    // engine answers nothing until the reader ends at "quit". No pacing and
    // no further line of ours hands the lock over. On one processor it
    // does: the woken thread takes the processor from the one that woke it.
    // So an engine seen to hold its answer back is started again on one
    // processor. An engine silent for good never writes after "quit" and is
    // not.
    for (int Again = 0; Again < HeldBackRetries && !IsCancelled(ACancel); ++Again) {
      const std::optional<TEngineProtocol> Protocol = HeldBack();
      if (!Protocol)
        break;
      Note("The engine answered only once told to quit; starting it once more, on one processor.",
           TMessageLevel::mlWarning);
      TryProtocol(*Protocol, ACancel, AGate, true);
    }
    FResult.Status = Status(IsCancelled(ACancel));
    if (!FAttempts.empty() && SandboxProgram().empty())
      FResult.Status += " (not sandboxed)";
  } catch (...) {
    // Whatever it was, it belongs to this engine alone.
    const std::string Text = ExceptionMessages(std::current_exception()).front();
    Note(Text, TMessageLevel::mlFatalError);
    FResult.Status = "Probe failed: " + Text.substr(0, Text.find('\n'));
  }
  // Thousands of records must not hold thousands of open files.
  FLog.reset();
  return std::move(FResult);
}

void TProbe::OpenLog() {
  const std::string Name = FLogFileName.empty() ? DefaultLogFileName(FFileName) : FLogFileName;
  try {
    FLog = std::make_unique<TFileLogger>(Name);
    FResult.LogFileName = FLog->FileName();
  } catch (const std::exception &E) {
    // The probe goes on without its log; the program log says why.
    LogMessage(std::string(E.what()) + " (" + FFileName + ")", TMessageLevel::mlError);
  }
}

void TProbe::Note(const std::string &AText, TMessageLevel ALevel) {
  if (FLog)
    FLog->Add(AText, ALevel);
}

void TProbe::ReadWb2Uci(TExternalEngine &AConversation) {
  TWb2Uci Wb2Uci;
  Wb2Uci.SetFileName(FolderOf(AConversation.FileName()) + "Wb2Uci.eng");
  Wb2Uci.Read();
  AConversation.SetAuthor(Wb2Uci.Author());
}

void TProbe::TryProtocol(TEngineProtocol AProtocol, const std::atomic<bool> *ACancel,
                         TAttemptGate *AGate, bool AOneProcessor) {
  {
    TGateEntry Entry(AGate, ACancel);
    if (IsCancelled(ACancel))
      return;
    FAttempts.push_back(
        TAttempt{AProtocol, false, {}, {}, TProbePhase::ppStart, {}, false, false, AOneProcessor});
    TryAttempt(FAttempts.back(), ACancel, AGate);
  }
  const TAttempt First = FAttempts.back();
  if (!First.Answered || !First.End || First.Phase == TProbePhase::ppStart ||
      First.StoppedAtBound || IsCancelled(ACancel))
    return;
  Note(First.Failure + "; trying once more.", TMessageLevel::mlWarning);
  TGateEntry Entry(AGate, ACancel);
  if (IsCancelled(ACancel))
    return;
  TAttempt &Again = FAttempts.back();
  Again = TAttempt{AProtocol, false, {}, {}, TProbePhase::ppStart, {}, false, false, AOneProcessor};
  TryAttempt(Again, ACancel, AGate);
  if (IsCancelled(ACancel) || !Again.Answered)
    Again = First; // the first run's verdict stands
  else if (Again.Failure.empty())
    Again.Recovered = OnceText(*First.End, First.Phase);
}

void TProbe::TryAttempt(TAttempt &AAttempt, const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  auto Conversation = std::make_unique<TExternalEngine>();
  if (AAttempt.OneProcessor) {
    auto Transport = std::make_unique<TProcessTransport>();
    Transport->SetOneProcessor(true);
    Conversation->SetTransport(std::move(Transport));
    // All its threads now share one processor, and its start takes longer.
    Conversation->SetNoOutputTimeOut(OneProcessorSilence * Conversation->NoOutputTimeOut());
  }
  Conversation->SetFileName(FFileName);
  Conversation->SetLogger(FLog.get());
  Conversation->SetLogAllowance(FLogAllowance);
  Conversation->SetCancel(ACancel);
  FPhase = TProbePhase::ppStart;
  try {
    ProbeConversation(*Conversation, AAttempt, ACancel, AGate);
  } catch (...) {
    std::vector<std::string> Messages = ExceptionMessages(std::current_exception());
    std::string Text;
    for (const std::string &Message : Messages)
      Text += (Text.empty() ? "" : "\n") + Message;
    Note(Text, TMessageLevel::mlFatalError);
    if (!IsCancelled(ACancel)) {
      AAttempt.End = Conversation->EngineEnd();
      AAttempt.Phase = FPhase;
      AAttempt.Failure = FailureOf(*Conversation);
      // Neither a start nor an end explains it: the error itself does.
      if (AAttempt.Failure.empty() && !Messages.empty() && !IsTimeOut(std::current_exception()))
        AAttempt.Failure = Messages.front().substr(0, Messages.front().find('\n'));
    }
  }
  EndWatch(AAttempt, ACancel);
  std::string Error = Conversation->ProtocolError();
  if (!Error.empty())
    FResult.ProtocolError =
        FResult.ProtocolError.empty() ? Error : FResult.ProtocolError + ";" + Error;
  const uint64_t LinesBeforeQuit = Conversation->LineCount();
  try {
    Conversation->Finalize();
  } catch (...) {
    Note(ExceptionMessages(std::current_exception()).front(), TMessageLevel::mlFatalError);
  }
  AAttempt.SpokeAfterQuit =
      !AAttempt.Answered && Conversation->LineCount() > LinesBeforeQuit && !IsCancelled(ACancel);
}

std::string TProbe::FailureOf(const TExternalEngine &AConversation) const {
  const bool Sandboxed = !SandboxProgram().empty();
  if (const int Error = AConversation.StartError(); Error != 0)
    return StartFailureText(FFileName, Error, Sandboxed);
  if (const std::optional<TChildEnd> End = AConversation.EngineEnd())
    return EndText(*End, FPhase, DecodeUtf8OrLatin1(AConversation.FinalErrorTail(), true),
                   Sandboxed ? FFileName : std::string());
  return {};
}

void TProbe::CheckEnded(const TExternalEngine &AConversation) const {
  if (const std::optional<TChildEnd> End = AConversation.EngineEnd())
    throw EEngineEndedException(EndText(*End, FPhase) + ".");
}

std::optional<TEngineProtocol> TProbe::HeldBack() const {
  std::optional<TEngineProtocol> Result;
  for (const TAttempt &Attempt : FAttempts) {
    if (Attempt.Answered || !Attempt.Failure.empty() || Attempt.End)
      return std::nullopt;
    if (Attempt.SpokeAfterQuit && !Result)
      Result = Attempt.Protocol;
  }
  return Result;
}

std::string TProbe::Status(bool ACancelled) const {
  if (ACancelled)
    return StatusInterrupted;
  // A bound passed is said whatever else the engine did.
  for (const TAttempt &Attempt : FAttempts)
    if (Attempt.StoppedAtBound)
      return Attempt.Failure;
  size_t Answered = 0;
  for (const TAttempt &Attempt : FAttempts)
    Answered += Attempt.Answered ? 1 : 0;
  // An engine that answered is judged by what it did then; one that did
  // not by the first thing that explains why.
  for (const TAttempt &Attempt : FAttempts)
    if (Attempt.Answered && !Attempt.Failure.empty())
      return Answered > 1 ? ProtocolName(Attempt.Protocol) + ": " + Attempt.Failure
                          : Attempt.Failure;
  if (Answered > 0) {
    std::string Notes;
    for (const TAttempt &Attempt : FAttempts)
      if (!Attempt.Recovered.empty())
        Notes += (Notes.empty() ? "" : "; ") +
                 (Answered > 1 ? ProtocolName(Attempt.Protocol) + ": " : std::string()) +
                 Attempt.Recovered;
    return Notes.empty() ? std::string(StatusOK) : std::string(StatusOK) + " (" + Notes + ")";
  }
  for (const TAttempt &Attempt : FAttempts)
    if (!Attempt.Failure.empty())
      return Attempt.Failure;
  return StatusNoAnswer;
}

void TProbe::ProbeConversation(TExternalEngine &AConversation, TAttempt &AAttempt,
                               const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  const TEngineProtocol AProtocol = AAttempt.Protocol;
  ReadWb2Uci(AConversation);
  FResult.Author = AConversation.Author();
  AConversation.Initialize();
  if (const int Pid = AConversation.ProcessId(); Pid > 0)
    FBounds =
        std::make_unique<TBoundsWatcher>(Pid, SandboxSettings().Bounds, AConversation.TreeTimes());
  if (AGate != nullptr)
    AGate->Started(AConversation.ProcessId(), AConversation.TreeTimes());
  if (AProtocol == TEngineProtocol::epXBoard)
    AConversation.InitializeXBoard();
  else
    AConversation.InitializeUCI();
  AConversation.WaitForReady();
  CheckCancelled(ACancel);
  AAttempt.Answered = true;
  FPhase = TProbePhase::ppDepth1;

  TakeOverOptionFacts(AConversation);
  FResult.SupportedProtocols.Include(AProtocol);
  FResult.Name = AConversation.Title();
  FResult.Author = AConversation.Author();
  FResult.Options = OptionValuesOf(*AConversation.Options());
  // The time it would have needed alone: what it waited for a processor
  // was other work's doing, and what it waited for our greeting was ours.
  const TTimeSpan Delay = TimeSpanFromMilliseconds(
      int64_t((AConversation.ReadyDelay() + AConversation.PauseIdle()) / 1000000));
  const TTimeSpan Initialization = AConversation.InitializationTime();
  FResult.InitializationTime = Initialization - std::min(Initialization, Delay);

  const bool XBoard = AProtocol == TEngineProtocol::epXBoard;
  AConversation.SetStartPos();
  // Without "post" an XBoard engine keeps its thinking, and so its node
  // counts, to itself.
  if (XBoard)
    AConversation.SendCommand("post");
  auto Level = std::make_unique<TMaximalDepthLevel>();
  TMaximalDepthLevel &Depth = *Level;
  Depth.SetValue(1);
  AConversation.LevelManager().SetMyLevel(std::move(Level));
  AConversation.Start();
  AConversation.WaitForBestMove(400);
  FResult.Depth1Moves = AConversation.AnalysisInfo().BestMove();
  FResult.Depth1Nodes = AConversation.AnalysisInfo().Nodes();
  CheckEnded(AConversation);
  AConversation.Stop();
  CheckCancelled(ACancel);

  FPhase = TProbePhase::ppDepth2;
  Depth.SetValue(2);
  // An XBoard engine has played its depth-1 move on its own board; both
  // searches are meant for the start position. (UCI's search command
  // carries the position.)
  if (XBoard)
    AConversation.SetStartPos();
  AConversation.Start();
  AConversation.WaitForBestMove(300);
  FResult.Depth2Moves = AConversation.AnalysisInfo().BestMove();
  FResult.Depth2Nodes = AConversation.AnalysisInfo().Nodes();
  CheckEnded(AConversation);
  AConversation.Stop();
}

void TProbe::EndWatch(TAttempt &AAttempt, const std::atomic<bool> *ACancel) {
  if (!FBounds)
    return;
  FBounds->Finish();
  if (const uint64_t Memory = FBounds->PeakMemory(); Memory > 0)
    FResult.AllocatedMemory = Memory;
  if (const std::string Stopped = FBounds->Stopped(); !Stopped.empty() && !IsCancelled(ACancel)) {
    Note(FBounds->Detail(), TMessageLevel::mlError);
    AAttempt.Failure = Stopped;
    AAttempt.StoppedAtBound = true;
  }
  FBounds.reset();
}

// Hash, threads and variants, read back out of the engine's options (an
// XBoard engine names its variants apart), and the XBoard features that
// give a match program a setting.
void TProbe::TakeOverOptionFacts(const TExternalEngine &AConversation) {
  const TArguments &AOptions = *AConversation.Options();
  if (const std::vector<std::string> Features = AConversation.Features(); !Features.empty()) {
    std::string Joined;
    for (const std::string &Feature : Features)
      Joined += Feature + ";";
    FResult.Features = Joined;
  }
  auto IntervalMaximum = [&AOptions](const char *AName) -> std::optional<int64_t> {
    if (auto *Interval = ArgumentAs<TNumericalIntervalArgument>(AOptions.FindByString(AName)))
      return Interval->NumericalInterval().MaximalValue();
    return std::nullopt;
  };
  FResult.Hash = uint32_t(IntervalMaximum("Hash").value_or(0)); // the low 32 bits
  std::optional<int64_t> Threads = IntervalMaximum("Threads");
  if (!Threads)
    Threads = IntervalMaximum("Max_Threads");
  FResult.Threads = uint32_t(Threads.value_or(0));

  // The first attempt that fills the variants decides them for good.
  if (FResult.Variants && !FResult.Variants->empty())
    return;
  std::string Variants;
  for (const std::string &Name : AConversation.Variants())
    Variants += Name + ";";
  if (auto *Variant = ArgumentAs<TComboArgument>(AOptions.FindByString("UCI_Variant")))
    for (const std::string &Caption : Variant->Captions())
      Variants += Caption + ";";
  // "fisherandom" as written: an engine that lists "fischerandom" still
  // gets chess960 appended.
  if (Variants.find("chess960") == std::string::npos &&
      Variants.find("fisherandom") == std::string::npos &&
      ArgumentAs<TSwitchArgument>(AOptions.FindByString("UCI_Chess960")) != nullptr)
    Variants += "chess960;";
  FResult.Variants = std::move(Variants);
}

} // namespace rw
