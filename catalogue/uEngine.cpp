#include "catalogue/uEngine.h"

#include "catalogue/uWb2Uci.h"
#include "engine/uExternalEngine.h"
#include "engine/uLevels.h"
#include "options/uArgumentKinds.h"
#include "options/uArguments.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "platform/uPeVersionInfo.h"
#include "services/uAppFolders.h"
#include "services/uExceptions.h"
#include "services/uFolder.h"

#include <algorithm>
#include <optional>

namespace rw {

namespace {

std::string ReplaceAll(std::string AText, const std::string &AFrom, const std::string &ATo) {
  size_t Pos = 0;
  while ((Pos = AText.find(AFrom, Pos)) != std::string::npos) {
    AText.replace(Pos, AFrom.size(), ATo);
    Pos += ATo.size();
  }
  return AText;
}

} // namespace

std::string TEngine::MakeId(const std::string &APath) {
  struct TLookAlike {
    char From;
    const char *To;
  };
  // Both separators become a hyphen so that the path reads naturally.
  static const TLookAlike LookAlikes[] = {
      {'\\', "-"},     {'/', "-"},      {':', "\u02D0"}, {'*', "\u2731"}, {'?', "\uFE16"},
      {'"', "\uFF02"}, {'<', "\uFF1C"}, {'>', "\uFF1E"}, {'|', "\uFF5C"},
  };
  std::string Result;
  Result.reserve(APath.size() + 8);
  for (char C : APath) {
    const char *Replacement = nullptr;
    for (const TLookAlike &L : LookAlikes)
      if (L.From == C)
        Replacement = L.To;
    if (Replacement != nullptr)
      Result += Replacement;
    else
      Result += C;
  }
  return Result;
}

TEngine::TEngine() = default;
TEngine::~TEngine() = default;

void TEngine::SetFileName(const TFileName &AValue) {
  if (AValue == FFileName)
    return;
  FFileName = AValue;
  FName = NameWithoutExtension(AValue);
  FId = MakeId(AValue);
  FLogger.reset(); // the next use opens the log of the new path
}

TFileLogger &TEngine::Logger() {
  if (!FLogger)
    FLogger = std::make_unique<TFileLogger>(ProcessTempFolder() + FId + ".log");
  return *FLogger;
}

std::string TEngine::LogFileName() const {
  return FLogger ? FLogger->FileName() : std::string();
}

void TEngine::ReadExeInfo() {
  TPeVersionInfo Info;
  if (Info.LoadFromFile(FFileName)) {
    FVersion = ReplaceAll(Info.QueryValue("ProductVersion"), ", ", ".");
    if (FVersion.empty()) {
      std::array<uint16_t, 4> V = {0, 0, 0, 0};
      if (Info.HasFixedFileInfo())
        V = Info.FileVersion();
      if (V[0] == 0 && V[1] == 0 && V[2] == 0 && V[3] == 0)
        FVersion = "N/A";
      else
        FVersion = std::to_string(V[0]) + "." + std::to_string(V[1]) + "." + std::to_string(V[2]) +
                   "." + std::to_string(V[3]);
    }
    FName = Info.QueryValue("ProductName");
  } else {
    FVersion.clear();
    FName.clear();
  }
  FDataSize = GetDataSize(FolderOf(FFileName));
}

uint64_t TEngine::GetDataSize(const std::string &AFolder) {
  if (AFolder.empty())
    throw Exception("Invalid engine folder");
  TFolder Folder;
  Folder.SetAcceptDirs(false);
  Folder.SetAcceptFiles(true);
  Folder.SetSubDirs(true);
  uint64_t Total = 0;
  // Sum while listing: a folder of engines can hold many thousands of files.
  Folder.SetFileFilter([&Total](int ADirFd, const char *AName, const struct stat &AStat) {
    if (!IsEngineExecutable(ADirFd, AName, AStat))
      Total += uint64_t(AStat.st_size);
    return false;
  });
  Folder.SetPath(AFolder);
  Folder.Read();
  return Total;
}

void TEngine::ReadWb2Uci(TExternalEngine &AConversation) {
  TWb2Uci Wb2Uci;
  Wb2Uci.SetFileName(FolderOf(AConversation.FileName()) + "Wb2Uci.eng");
  Wb2Uci.Read();
  AConversation.SetAuthor(Wb2Uci.Author());
}

namespace {

bool IsCancelled(const std::atomic<bool> *ACancel) {
  return ACancel != nullptr && ACancel->load();
}

void CheckCancelled(const std::atomic<bool> *ACancel) {
  if (IsCancelled(ACancel))
    throw EAbort("Probe cancelled.");
}

} // namespace

void TEngine::TryProtocol(const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  FSupportedProtocols.Clear();
  FInitializationTime = 0;
  FProtocolError.clear();
  for (TEngineProtocol Protocol : {TEngineProtocol::epXBoard, TEngineProtocol::epUCI}) {
    if (AGate != nullptr)
      AGate->Enter(ACancel);
    if (!IsCancelled(ACancel))
      TryAttempt(Protocol, ACancel, AGate);
    if (AGate != nullptr)
      AGate->Leave();
  }
}

void TEngine::TryAttempt(TEngineProtocol AProtocol, const std::atomic<bool> *ACancel,
                         TAttemptGate *AGate) {
  auto Conversation = std::make_unique<TExternalEngine>();
  Conversation->SetFileName(FFileName);
  Conversation->SetLogger(&Logger());
  try {
    ProbeConversation(*Conversation, AProtocol, ACancel, AGate);
  } catch (...) {
    // The memory query does not fail on Linux, also for an ended process.
    FAllocatedMemory = Conversation->AllocatedMemory();
    std::vector<std::string> Messages = ExceptionMessages(std::current_exception());
    std::string Text;
    for (const std::string &Message : Messages)
      Text += (Text.empty() ? "" : "\n") + Message;
    Logger().Add(Text, TMessageLevel::mlFatalError);
  }
  std::string Error = Conversation->ProtocolError();
  if (!Error.empty())
    FProtocolError = FProtocolError.empty() ? Error : FProtocolError + ";" + Error;
  try {
    Conversation->Finalize();
  } catch (const std::exception &E) {
    Logger().Add(E.what(), TMessageLevel::mlFatalError);
  }
}

void TEngine::ProbeConversation(TExternalEngine &AConversation, TEngineProtocol AProtocol,
                                const std::atomic<bool> *ACancel, TAttemptGate *AGate) {
  ReadWb2Uci(AConversation);
  FAuthor = AConversation.Author();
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
  FSupportedProtocols.Include(AProtocol);
  FName = AConversation.Title();
  FAuthor = AConversation.Author();
  FOptions = AConversation.Options();
  // The time it would have needed alone: what it waited for a processor
  // was other work's doing.
  const TTimeSpan Delay = TimeSpanFromMilliseconds(int64_t(AConversation.ReadyDelay() / 1000000));
  const TTimeSpan Initialization = AConversation.InitializationTime();
  FInitializationTime = Initialization - std::min(Initialization, Delay);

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
  FDepth1Moves = AConversation.AnalysisInfo().BestMove();
  FDepth1Nodes = AConversation.AnalysisInfo().Nodes();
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
  FDepth2Moves = AConversation.AnalysisInfo().BestMove();
  FDepth2Nodes = AConversation.AnalysisInfo().Nodes();
  AConversation.Stop();

  FAllocatedMemory = AConversation.AllocatedMemory();
}

// Hash, threads and variants, read back out of the engine's options.
void TEngine::TakeOverOptionFacts(const TArguments &AOptions) {
  auto IntervalMaximum = [&AOptions](const char *AName) -> std::optional<int64_t> {
    if (auto *Interval = dynamic_cast<TNumericalIntervalArgument *>(AOptions.FindByString(AName)))
      return Interval->NumericalInterval().MaximalValue();
    return std::nullopt;
  };
  FHash = uint32_t(IntervalMaximum("Hash").value_or(0)); // the low 32 bits
  std::optional<int64_t> Threads = IntervalMaximum("Threads");
  if (!Threads)
    Threads = IntervalMaximum("Max_Threads");
  FThreads = uint32_t(Threads.value_or(0));

  // The first attempt that fills the variants decides them for good.
  if (!FVariants.empty())
    return;
  if (auto *Variant = dynamic_cast<TComboArgument *>(AOptions.FindByString("UCI_Variant")))
    for (const std::string &Caption : Variant->Captions())
      FVariants += Caption + ";";
  // "fisherandom" as written: an engine that lists "fischerandom" still
  // gets chess960 appended.
  if (FVariants.find("chess960") == std::string::npos &&
      FVariants.find("fisherandom") == std::string::npos &&
      dynamic_cast<TSwitchArgument *>(AOptions.FindByString("UCI_Chess960")) != nullptr)
    FVariants += "chess960;";
}

} // namespace rw
