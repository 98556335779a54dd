#include "catalogue/uProbe.h"

#include "catalogue/uWb2Uci.h"
#include "engine/uExternalEngine.h"
#include "engine/uLevels.h"
#include "options/uArgumentKinds.h"
#include "options/uArguments.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uFileLogger.h"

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

} // namespace

TProbe::TProbe(TFileName AFileName, std::shared_ptr<TFileLogger> ALog)
    : FFileName(std::move(AFileName)) {
  FResult.Log = std::move(ALog);
}

TProbeResult TProbe::Run(const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  for (TEngineProtocol Protocol : {TEngineProtocol::epXBoard, TEngineProtocol::epUCI}) {
    if (AGate != nullptr)
      AGate->Enter(ACancel);
    if (!IsCancelled(ACancel))
      TryAttempt(Protocol, ACancel, AGate);
    if (AGate != nullptr)
      AGate->Leave();
  }
  return std::move(FResult);
}

void TProbe::ReadWb2Uci(TExternalEngine &AConversation) {
  TWb2Uci Wb2Uci;
  Wb2Uci.SetFileName(FolderOf(AConversation.FileName()) + "Wb2Uci.eng");
  Wb2Uci.Read();
  AConversation.SetAuthor(Wb2Uci.Author());
}

void TProbe::TryAttempt(TEngineProtocol AProtocol, const std::atomic<bool> *ACancel,
                        TAttemptGate *AGate) {
  TFileLogger &Log = *FResult.Log;
  auto Conversation = std::make_unique<TExternalEngine>();
  Conversation->SetFileName(FFileName);
  Conversation->SetLogger(&Log);
  try {
    ProbeConversation(*Conversation, AProtocol, ACancel, AGate);
  } catch (...) {
    // The memory query does not fail on Linux, also for an ended process.
    FResult.AllocatedMemory = Conversation->AllocatedMemory();
    std::vector<std::string> Messages = ExceptionMessages(std::current_exception());
    std::string Text;
    for (const std::string &Message : Messages)
      Text += (Text.empty() ? "" : "\n") + Message;
    Log.Add(Text, TMessageLevel::mlFatalError);
  }
  std::string Error = Conversation->ProtocolError();
  if (!Error.empty())
    FResult.ProtocolError =
        FResult.ProtocolError.empty() ? Error : FResult.ProtocolError + ";" + Error;
  try {
    Conversation->Finalize();
  } catch (const std::exception &E) {
    Log.Add(E.what(), TMessageLevel::mlFatalError);
  }
}

void TProbe::ProbeConversation(TExternalEngine &AConversation, TEngineProtocol AProtocol,
                               const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  ReadWb2Uci(AConversation);
  FResult.Author = AConversation.Author();
  AConversation.Initialize();
  if (AGate != nullptr)
    AGate->Started(AConversation.ProcessId());
  if (AProtocol == TEngineProtocol::epXBoard)
    AConversation.InitializeXBoard();
  else
    AConversation.InitializeUCI();
  AConversation.WaitForReady();
  CheckCancelled(ACancel);

  TakeOverOptionFacts(*AConversation.Options());
  FResult.SupportedProtocols.Include(AProtocol);
  FResult.Name = AConversation.Title();
  FResult.Author = AConversation.Author();
  FResult.Options = AConversation.Options();
  // The time it would have needed alone: what it waited for a processor
  // was other work's doing.
  const TTimeSpan Delay = TimeSpanFromMilliseconds(int64_t(AConversation.ReadyDelay() / 1000000));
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
  AConversation.Stop();
  CheckCancelled(ACancel);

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
  AConversation.Stop();

  FResult.AllocatedMemory = AConversation.AllocatedMemory();
}

// Hash, threads and variants, read back out of the engine's options.
void TProbe::TakeOverOptionFacts(const TArguments &AOptions) {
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
