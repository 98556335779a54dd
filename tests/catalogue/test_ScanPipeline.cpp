// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueStore.h"
#include "catalogue/uExeInfo.h"
#include "catalogue/uRookwell.h"
#include "catalogue/uScanPipeline.h"
#include "platform/uFileSystem.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "support/uRuntimeFolder.h"
#include "support/uScriptedEngine.h"
#include "support/uSerialScan.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace rw;
using rw::test::MakeScriptedEngine;
using rw::test::TTempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const char *const UciScript = R"(
on uci
  say id name Scripted
  say option name Hash type spin default 1 min 1 max 128
  say uciok
on isready
  say readyok
on go*
  say info depth 1 nodes 9 pv e2e4
  say bestmove e2e4
)";

// One line per event: kind, stage, done/total, and the record's row.
std::string Describe(const TScanEvent &AEvent) {
  static const char *const Kinds[] = {"stage",        "listing", "listed", "exe-info",
                                      "probe-starts", "probed",  "stored", "gone"};
  std::string Result = std::string(Kinds[size_t(AEvent.Kind)]) + " " +
                       std::to_string(int(AEvent.Stage)) + " " + std::to_string(AEvent.Done) + "/" +
                       std::to_string(AEvent.Total);
  if (AEvent.Kind != TScanEventKind::ekStage && AEvent.Kind != TScanEventKind::ekListed)
    Result += " #" + std::to_string(AEvent.Index);
  return Result;
}

std::string Fingerprint(const TEngine &AEngine) {
  return AEngine.FileName() + "|" + AEngine.Name() + "|" + AEngine.Version() + "|" +
         std::to_string(AEngine.DataSize()) + "|" + ProtocolsText(AEngine.SupportedProtocols()) +
         "|" + std::to_string(AEngine.Hash()) + "|" + AEngine.Depth1Moves() + "|" +
         (AEngine.LogFileName().empty() ? "no log" : "log");
}

class ScanPipelineTest : public ::testing::Test {
protected:
  // Runs a whole scan of ACatalogue; the catalogue takes over every event.
  std::vector<std::string> Scan(TRookwell &ACatalogue,
                                TScanStage ALastStage = TScanStage::ssProbe) {
    std::vector<std::string> Events;
    TScanPipeline Pipeline(ACatalogue);
    Pipeline.SetLastStage(ALastStage);
    Pipeline.SetJobs(2);
    Pipeline.SetOnEvent([&](const TScanEvent &AEvent) {
      ACatalogue.TakeOver(AEvent);
      Events.push_back(Describe(AEvent));
    });
    Pipeline.Run();
    return Events;
  }

  TTempDir FDir;

private:
  TTempDir FRuntime;
  rw::test::TRuntimeFolder FRuntimeGuard{FRuntime.Path()};
};

} // namespace

// The scan the window and the command line run leaves the catalogue as the
// catalogue's own three passes do, and tells each step as it goes.
TEST_F(ScanPipelineTest, LeavesTheCatalogueAsTheThreePassesDo) {
  MakeScriptedEngine(FDir, "uci", UciScript);
  MakeScriptedEngine(FDir, "silent", "# nothing\n");
  FDir.WriteSized("uci/book.bin", 300);

  TRookwell Expected;
  Expected.SetRootDirectory(FDir.Path());
  test::ScanDirectory(Expected);
  test::UpdateExeInfo(Expected);
  test::UpdateTryProtocol(Expected);

  TRookwell Catalogue;
  Catalogue.SetRootDirectory(FDir.Path());
  std::vector<std::string> Events = Scan(Catalogue);
  ASSERT_EQ(Catalogue.Engines().size(), 2u);
  for (size_t I = 0; I < 2; ++I)
    EXPECT_EQ(Fingerprint(*Catalogue.Engines()[I]), Fingerprint(*Expected.Engines()[I]));
  EXPECT_EQ(Catalogue.Engines()[0]->Hash() + Catalogue.Engines()[1]->Hash(), 128u);

  ASSERT_EQ(Events.size(), 10u);
  EXPECT_THAT(std::vector<std::string>(Events.begin(), Events.begin() + 6),
              ElementsAre("stage 0 0/0", "listed 0 2/2", "stage 1 0/2", "exe-info 1 1/2 #0",
                          "exe-info 1 2/2 #1", "stage 2 0/2"));
  EXPECT_EQ(Events.back().substr(0, 13), "probed 2 2/2 ");
}

// A second scan lists only what is new, and reads and probes every record
// again, old and new, in catalogue order.
TEST_F(ScanPipelineTest, ASecondScanAppendsOnlyNewEngines) {
  FDir.Write("a/one.exe", "MZ");
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(FDir.Path());
  Scan(Catalogue, TScanStage::ssExeInfo);
  FDir.Write("b/two.exe", "MZ");
  EXPECT_THAT(Scan(Catalogue, TScanStage::ssExeInfo),
              ElementsAre("stage 0 0/0", "listed 0 1/1", "stage 1 0/2", "exe-info 1 1/2 #0",
                          "exe-info 1 2/2 #1"));
  ASSERT_EQ(Catalogue.Engines().size(), 2u);
  EXPECT_EQ(Catalogue.Engines()[1]->FileName(), FDir / "b/two.exe");
}

TEST_F(ScanPipelineTest, RootFolderIsMadeAbsoluteWithItsSeparator) {
  FDir.Write("Engines/alpha.exe", "MZ");
  struct TCase {
    std::string Root, Expected;
  } const Cases[] = {
      {FDir / "Engines", FDir / "Engines/"},
      {FDir / "Engines/", FDir / "Engines/"},
      {FDir / "Engines/../Engines", FDir / "Engines/"},
      // from the folder the program started in
      {std::filesystem::relative(FDir / "Engines", StartFolder()).string(), FDir / "Engines/"},
  };
  for (const TCase &Case : Cases) {
    EXPECT_EQ(TRookwell::AbsoluteRoot(Case.Root), Case.Expected) << Case.Root;
    TRookwell Catalogue;
    Catalogue.SetRootDirectory(Case.Root);
    Scan(Catalogue, TScanStage::ssList);
    ASSERT_EQ(Catalogue.Engines().size(), 1u) << Case.Root;
    EXPECT_EQ(Catalogue.Engines()[0]->FileName(), Case.Expected + "alpha.exe");
    EXPECT_EQ(Catalogue.RootDirectory(), Case.Root) << "the setting stays as it was written";
  }

  TRookwell Unset;
  try {
    TScanPipeline Pipeline(Unset);
    FAIL();
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "Please set engine root directory first.");
  }
}

// A cancel ends the scan after the engine at hand, in any stage, and what
// was found up to it still reaches the catalogue.
TEST_F(ScanPipelineTest, CancelEndsTheScanInAnyStage) {
  for (int I = 0; I < 4; ++I)
    MakeScriptedEngine(FDir, "e" + std::to_string(I), UciScript);
  struct TCase {
    TScanEventKind CancelAt;
    size_t ExeInfos;
    bool Listed;
  } const Cases[] = {
      {TScanEventKind::ekStage, 0, false}, // while it lists
      {TScanEventKind::ekExeInfo, 1, true},
      {TScanEventKind::ekProbeStarted, 4, true},
  };
  for (const TCase &Case : Cases) {
    TRookwell Catalogue;
    Catalogue.SetRootDirectory(FDir.Path());
    TScanPipeline Pipeline(Catalogue);
    Pipeline.SetJobs(1);
    size_t ExeInfos = 0, Probed = 0;
    Pipeline.SetOnEvent([&](const TScanEvent &AEvent) {
      Catalogue.TakeOver(AEvent);
      ExeInfos += AEvent.Kind == TScanEventKind::ekExeInfo ? 1 : 0;
      Probed += AEvent.Kind == TScanEventKind::ekProbed ? 1 : 0;
      if (AEvent.Kind == Case.CancelAt)
        Pipeline.Cancel();
    });
    Pipeline.Run();
    EXPECT_TRUE(Pipeline.Cancelled());
    EXPECT_EQ(Catalogue.Engines().size(), Case.Listed ? 4u : 0u) << int(Case.CancelAt);
    EXPECT_EQ(ExeInfos, Case.ExeInfos) << int(Case.CancelAt);
    EXPECT_LE(Probed, 1u) << int(Case.CancelAt);
  }
}

// The probe starts only when the question before it is answered yes; a no,
// or a cancel while it is asked, ends the scan with no engine started.
TEST_F(ScanPipelineTest, AskedBeforeTheProbeWithEveryEngineItWouldStart) {
  const std::string Uci = MakeScriptedEngine(FDir, "uci", UciScript);
  const std::string Other = MakeScriptedEngine(FDir, "other", UciScript);
  enum TAnswer { aUnset, aYes, aNo, aCancelThenYes };
  struct TCase {
    TAnswer Answer;
    bool Probed;
  } const Cases[] = {{aUnset, true}, {aYes, true}, {aNo, false}, {aCancelThenYes, false}};
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(int(Case.Answer));
    TRookwell Catalogue;
    Catalogue.SetRootDirectory(FDir.Path());
    TScanPipeline Pipeline(Catalogue);
    std::vector<std::string> Kinds;
    Pipeline.SetOnEvent([&](const TScanEvent &AEvent) {
      Catalogue.TakeOver(AEvent);
      const std::string Line = Describe(AEvent);
      Kinds.push_back(Line.substr(0, Line.find(' ')));
    });
    std::vector<std::vector<TFileName>> Asked;
    if (Case.Answer != aUnset)
      Pipeline.SetOnConfirmProbe([&](const std::vector<TFileName> &AEngines) {
        Asked.push_back(AEngines);
        // Everything before the question has been told.
        EXPECT_EQ(Kinds.back(), "exe-info");
        if (Case.Answer == aCancelThenYes)
          Pipeline.Cancel();
        return Case.Answer != aNo;
      });
    Pipeline.Run();
    EXPECT_EQ(Pipeline.ProbeDeclined(), !Case.Probed);
    EXPECT_EQ(std::count(Kinds.begin(), Kinds.end(), "probed"), Case.Probed ? 2 : 0);
    EXPECT_EQ(std::count(Kinds.begin(), Kinds.end(), "probe-starts"), Case.Probed ? 2 : 0);
    ASSERT_EQ(Catalogue.Engines().size(), 2u);
    for (const auto &Engine : Catalogue.Engines())
      EXPECT_EQ(Engine->LogFileName().empty(), !Case.Probed) << "a log means it was started";
    if (Case.Answer != aUnset) {
      ASSERT_EQ(Asked.size(), 1u);
      EXPECT_THAT(Asked[0], ::testing::UnorderedElementsAre(Uci, Other));
    }
  }

  // Nothing to start, nothing to ask.
  TTempDir Empty;
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(Empty.Path());
  TScanPipeline Pipeline(Catalogue);
  bool Asked = false;
  Pipeline.SetOnConfirmProbe([&](const std::vector<TFileName> &) { return Asked = true; });
  Pipeline.Run();
  EXPECT_FALSE(Asked);
  EXPECT_FALSE(Pipeline.ProbeDeclined());
}

// Engines that share a folder share its data size; the scan sums each
// folder once, and every record gets what its own walk would give.
TEST_F(ScanPipelineTest, EnginesOfOneFolderShareItsDataSize) {
  for (const char *Name : {"shared/a.exe", "shared/b.exe", "shared/c.exe", "own/d.exe"})
    FDir.Write(Name, "MZ");
  FDir.WriteSized("shared/book.bin", 1000);
  FDir.WriteSized("shared/nets/big.nnue", 500);
  FDir.WriteSized("own/book.bin", 70);
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(FDir.Path());
  Scan(Catalogue, TScanStage::ssExeInfo);
  ASSERT_EQ(Catalogue.Engines().size(), 4u);
  std::multiset<uint64_t> Sizes;
  for (const auto &Engine : Catalogue.Engines()) {
    EXPECT_EQ(Engine->DataSize(), TEngine::GetDataSize(FolderOf(Engine->FileName())))
        << Engine->FileName();
    Sizes.insert(Engine->DataSize());
  }
  EXPECT_EQ(Sizes, (std::multiset<uint64_t>{70, 1500, 1500, 1500}));
}

namespace {

// A copy of the scripted engine (not a link to it), so that touching or
// replacing it touches nothing else.
std::string MakeCopiedEngine(const TTempDir &ADir, const std::string &AName,
                             const std::string &AScript) {
  const std::string Path = ADir.MakeDir(AName) + AName;
  std::filesystem::copy_file(RW_SCRIPTED_ENGINE, Path);
  ADir.Write(AName + "/" + AName + ".script", AScript);
  return Path;
}

// How a remembered scan dealt with each engine: "probed" or "stored" by
// path, and "gone" for what it dropped.
struct TRememberedScan {
  std::map<std::string, std::string> Outcome;
  std::vector<std::string> Gone;
  std::vector<std::string> Fingerprints;
};

class RememberedScanTest : public ScanPipelineTest {
protected:
  TRememberedScan Scan(bool AReprobe = false,
                       std::optional<std::vector<TFileName>> AEngines = std::nullopt,
                       std::function<void(TScanPipeline &, const TScanEvent &)> AOnEvent = {}) {
    TRememberedScan Result;
    TRookwell Catalogue;
    Catalogue.SetRootDirectory(FDir.Path());
    TScanPipeline Pipeline(Catalogue);
    Pipeline.SetJobs(2);
    Pipeline.SetStore(&FStore);
    Pipeline.SetReprobe(AReprobe);
    if (AEngines)
      Pipeline.SetEngines(*AEngines);
    Pipeline.SetOnEvent([&](const TScanEvent &AEvent) {
      Catalogue.TakeOver(AEvent);
      if (AEvent.Kind == TScanEventKind::ekProbed && !AEvent.Interrupted)
        Result.Outcome[AEvent.FileName] = "probed";
      else if (AEvent.Kind == TScanEventKind::ekStored)
        Result.Outcome[AEvent.FileName] = "stored";
      else if (AEvent.Kind == TScanEventKind::ekGone)
        for (const TEngineFile &File : AEvent.Files)
          Result.Gone.push_back(File.FileName);
      if (AOnEvent)
        AOnEvent(Pipeline, AEvent);
    });
    Pipeline.Run();
    for (const auto &Engine : Catalogue.Engines())
      Result.Fingerprints.push_back(Fingerprint(*Engine) + "|" + Engine->Status());
    return Result;
  }

  TTempDir FStoreDir;
  TCatalogueStore FStore{FStoreDir / "catalogue.sqlite"};
};

// Sets the modification time of APath ten seconds ahead, so that even a
// coarse clock sees the change.
void TouchAhead(const std::string &APath) {
  std::filesystem::last_write_time(APath, std::filesystem::last_write_time(APath) +
                                              std::chrono::seconds(10));
}

} // namespace

// A scan probes what is new or changed since its stored probe, takes the
// stored probe over for the rest, and drops what has gone; the catalogue it
// leaves is the one a scan from nothing would leave.
TEST_F(RememberedScanTest, OnlyNewAndChangedEnginesAreProbed) {
  const std::string Kept = MakeCopiedEngine(FDir, "kept", UciScript);
  const std::string Touched = MakeCopiedEngine(FDir, "touched", UciScript);
  const std::string Replaced = MakeCopiedEngine(FDir, "replaced", UciScript);
  const std::string WithData = MakeCopiedEngine(FDir, "withdata", UciScript);
  const std::string Renamed = MakeCopiedEngine(FDir, "renamed", UciScript);
  const std::string Reread = MakeCopiedEngine(FDir, "reread", UciScript);
  const std::string Book = FDir.WriteSized("withdata/book.bin", 100);
  FDir.WriteSized("kept/book.bin", 100);

  const TRememberedScan Cold = Scan();
  EXPECT_EQ(Cold.Outcome.size(), 6u);
  for (const auto &[Path, Outcome] : Cold.Outcome)
    EXPECT_EQ(Outcome, "probed") << Path;

  TouchAhead(Touched);
  // A new file in its place: another inode, whatever its times say.
  std::filesystem::copy_file(RW_SCRIPTED_ENGINE, Replaced + ".new");
  std::filesystem::rename(Replaced + ".new", Replaced);
  // The same size, written again.
  FDir.WriteSized("withdata/book.bin", 100);
  TouchAhead(Book);
  std::filesystem::rename(Renamed, FDir / "renamed/moved");
  std::filesystem::rename(Renamed + ".script", FDir / "renamed/moved.script");
  // Remembered with other exe information than its file gives now, as by a
  // version that read less of it.
  for (TStoredEngine &Stored : FStore.Load(FDir / "reread/")) {
    Stored.ExeInfo.Kind = "Windows x64";
    FStore.Save(Stored);
  }
  // A new engine beside it is no change to an engine's data.
  std::filesystem::copy_file(RW_SCRIPTED_ENGINE, FDir / "kept/neighbour");

  const TRememberedScan Warm = Scan();
  EXPECT_EQ(Warm.Outcome, (std::map<std::string, std::string>{{Kept, "stored"},
                                                              {Touched, "probed"},
                                                              {FDir / "kept/neighbour", "probed"},
                                                              {Replaced, "probed"},
                                                              {WithData, "probed"},
                                                              {FDir / "renamed/moved", "probed"},
                                                              {Reread, "probed"}}));
  EXPECT_THAT(Warm.Gone, ElementsAre(Renamed));

  // Nothing changed since: nothing is started but the neighbour, which has
  // no script and failed (a failure is not final), and the catalogue is the
  // same.
  const TRememberedScan Again = Scan();
  for (const auto &[Path, Outcome] : Again.Outcome)
    EXPECT_EQ(Outcome, Path == FDir / "kept/neighbour" ? "probed" : "stored") << Path;
  EXPECT_TRUE(Again.Gone.empty());
  EXPECT_EQ(Again.Fingerprints, Warm.Fingerprints);
  EXPECT_EQ(FStore.Load().size(), 7u);
}

// A remembered engine keeps its name and record whatever stops the scan
// before its probe: a No to the question, a cancel while versions are read,
// a cancel at the question. The window holds the stored catalogue before
// it scans; the command line builds its catalogue from the scan alone. A
// failed engine is asked about again.
TEST_F(RememberedScanTest, RememberedNamesSurviveNoAndCancel) {
  const std::string Kept = MakeCopiedEngine(FDir, "kept", UciScript);
  const std::string Failing = MakeCopiedEngine(FDir, "failing", "start\n  exit 3\n");
  Scan();
  enum TStop { sNo, sCancelAtVersions, sCancelAtQuestion };
  for (const bool Window : {true, false})
    for (const TStop Stop : {sNo, sCancelAtVersions, sCancelAtQuestion}) {
      SCOPED_TRACE(std::to_string(Window) + " " + std::to_string(int(Stop)));
      TRookwell Catalogue;
      Catalogue.SetRootDirectory(FDir.Path());
      if (Window)
        Catalogue.TakeOverStored(FStore);
      TScanPipeline Pipeline(Catalogue);
      Pipeline.SetStore(&FStore);
      std::vector<TFileName> Asked;
      Pipeline.SetOnEvent([&](const TScanEvent &AEvent) {
        Catalogue.TakeOver(AEvent);
        if (Stop == sCancelAtVersions && AEvent.Kind == TScanEventKind::ekExeInfo &&
            AEvent.FileName == Kept)
          Pipeline.Cancel();
      });
      Pipeline.SetOnConfirmProbe([&](const std::vector<TFileName> &AEngines) {
        Asked = AEngines;
        if (Stop == sCancelAtQuestion)
          Pipeline.Cancel();
        return Stop != sNo;
      });
      Pipeline.Run();
      if (Stop != sCancelAtVersions) {
        EXPECT_THAT(Asked, ElementsAre(Failing)) << "a failure is not final";
      }
      for (const auto &Engine : Catalogue.Engines())
        if (Engine->FileName() == Kept) {
          EXPECT_EQ(Engine->Name(), "Scripted");
          EXPECT_EQ(Engine->Status(), "OK");
        }
    }
}

// The same failure of an unchanged file twice in a row is its verdict:
// later scans start it no more, until its file changes or a new probe is
// asked for. An engine that cannot start at all is tried by every scan.
TEST_F(RememberedScanTest, AFailureSeenTwiceInARowIsTheVerdict) {
  const std::string Failing = MakeCopiedEngine(FDir, "failing", "start\n  exit 3\n");
  const std::string Unstartable =
      FDir.Write("unstartable/engine", "#!/no/such/interpreter\n", 0755);
  const auto Outcomes = [&](const TRememberedScan &AScan) {
    return AScan.Outcome.at(Failing) + " " + AScan.Outcome.at(Unstartable);
  };
  EXPECT_EQ(Outcomes(Scan()), "probed probed");
  EXPECT_EQ(Outcomes(Scan()), "probed probed");
  EXPECT_EQ(Outcomes(Scan()), "stored probed");
  const TRememberedScan Settled = Scan();
  EXPECT_EQ(Outcomes(Settled), "stored probed");
  EXPECT_THAT(Settled.Fingerprints[0], HasSubstr("Exited with code 3"));
  EXPECT_EQ(Outcomes(Scan(true)), "probed probed");
  EXPECT_EQ(Outcomes(Scan()), "stored probed");
  TouchAhead(Failing);
  EXPECT_EQ(Outcomes(Scan()), "probed probed");
  EXPECT_EQ(Outcomes(Scan()), "probed probed");
  EXPECT_EQ(Outcomes(Scan()), "stored probed");
}

// An engine taken over from the store gets its traffic log back as a file
// only when asked to; otherwise the log stays in the store until it is
// asked for.
TEST_F(RememberedScanTest, StoredTrafficLogsAreWrittenOutOnlyWhenAskedFor) {
  const std::string Kept = MakeCopiedEngine(FDir, "kept", UciScript);
  Scan();
  for (const bool Restore : {false, true}) {
    SCOPED_TRACE(Restore);
    TRookwell Catalogue;
    Catalogue.SetRootDirectory(FDir.Path());
    TScanPipeline Pipeline(Catalogue);
    Pipeline.SetStore(&FStore);
    Pipeline.SetRestoreTrafficLogs(Restore);
    Pipeline.SetOnEvent([&](const TScanEvent &AEvent) { Catalogue.TakeOver(AEvent); });
    Pipeline.Run();
    ASSERT_EQ(Catalogue.Engines().size(), 1u);
    std::string Log = Catalogue.Engines()[0]->LogFileName();
    EXPECT_EQ(Log.empty(), !Restore);
    if (!Restore)
      Log = TScanPipeline::RestoreTrafficLog(FStore, {Kept, ""});
    std::string Text;
    ASSERT_TRUE(TTempDir::ReadFile(Log, Text)) << Log;
    EXPECT_THAT(Text, HasSubstr("uciok"));
  }
}

// What a cancelled scan probed is kept; the next scan probes only the rest.
TEST_F(RememberedScanTest, AnInterruptedScanKeepsWhatItProbed) {
  for (int I = 0; I < 4; ++I)
    MakeCopiedEngine(FDir, "e" + std::to_string(I), UciScript);
  // A probe running beside the first may still end whole after the cancel.
  std::set<std::string> Whole;
  Scan(false, std::nullopt, [&](TScanPipeline &APipeline, const TScanEvent &AEvent) {
    if (AEvent.Kind == TScanEventKind::ekProbed && !AEvent.Interrupted) {
      Whole.insert(AEvent.FileName);
      APipeline.Cancel();
    }
  });
  ASSERT_FALSE(Whole.empty());
  ASSERT_LT(Whole.size(), 4u) << "the cancel came too late to leave any engine out";
  const TRememberedScan Next = Scan();
  ASSERT_EQ(Next.Outcome.size(), 4u);
  for (const auto &[Path, Outcome] : Next.Outcome)
    EXPECT_EQ(Outcome, Whole.count(Path) != 0 ? "stored" : "probed") << Path;

  // Asked to probe them all again and cut short, the engines remembered
  // show as they were remembered, not as engines that said nothing.
  const TRememberedScan Again =
      Scan(true, std::nullopt, [](TScanPipeline &APipeline, const TScanEvent &AEvent) {
        if (AEvent.Kind == TScanEventKind::ekProbed && !AEvent.Interrupted)
          APipeline.Cancel();
      });
  for (const std::string &Fingerprint : Again.Fingerprints)
    EXPECT_THAT(Fingerprint, ::testing::EndsWith("|OK"));
}

// Asked for, unchanged engines are probed again: all of them, or the ones
// named, without a listing and without dropping anything.
TEST_F(RememberedScanTest, AskedForUnchangedEnginesAreProbedAgain) {
  const std::string One = MakeCopiedEngine(FDir, "one", UciScript);
  const std::string Two = MakeCopiedEngine(FDir, "two", UciScript);
  Scan();
  EXPECT_EQ(Scan(true).Outcome,
            (std::map<std::string, std::string>{{One, "probed"}, {Two, "probed"}}));
  const TRememberedScan Named = Scan(false, std::vector<TFileName>{Two});
  EXPECT_EQ(Named.Outcome, (std::map<std::string, std::string>{{Two, "probed"}}));
  EXPECT_TRUE(Named.Gone.empty());
  EXPECT_EQ(FStore.Load().size(), 2u);
}

namespace {

// Appends bytes to an engine's executable: it still runs, and it is no
// longer a copy of the others.
void MakeDifferent(const std::string &APath, const std::string &ABytes) {
  std::ofstream(APath, std::ios::binary | std::ios::app) << ABytes;
}

std::string ChangeText(const TEngineChange &AChange) {
  std::string Result = ChangeKindName(AChange.Kind);
  for (size_t I = 0; I < AChange.What.size(); ++I)
    Result += (I == 0 ? ": " : ",") + AChange.What[I];
  return Result;
}

} // namespace

// A second scan says of each engine what changed since the first.
TEST_F(RememberedScanTest, EachScanSaysWhatChanged) {
  const std::string Same = MakeCopiedEngine(FDir, "same", UciScript);
  const std::string Touched = MakeCopiedEngine(FDir, "touched", UciScript);
  const std::string Replaced = MakeCopiedEngine(FDir, "replaced", UciScript);
  const std::string Options = MakeCopiedEngine(FDir, "options", UciScript);
  const std::string Status = MakeCopiedEngine(FDir, "status", UciScript);
  const std::string Gone = MakeCopiedEngine(FDir, "gone", UciScript);
  Scan();

  TouchAhead(Touched);
  MakeDifferent(Replaced, "another build");
  std::string Renamed = UciScript;
  Renamed.replace(Renamed.find("Scripted"), 8, "Scripted 2");
  FDir.Write("replaced/replaced.script", Renamed);
  std::string MoreOptions = UciScript;
  MoreOptions.replace(MoreOptions.find("  say uciok"), 0,
                      "  say option name Ponder type check default false\n");
  FDir.Write("options/options.script", MoreOptions);
  FDir.Write("status/status.script", "start\n  exit 3\n");
  std::filesystem::remove_all(FolderOf(Gone));
  const std::string New = MakeCopiedEngine(FDir, "new", UciScript);

  std::map<std::string, std::string> Changes;
  std::vector<std::string> GoneFiles;
  TRookwell Catalogue;
  Catalogue.SetRootDirectory(FDir.Path());
  TScanPipeline Pipeline(Catalogue);
  Pipeline.SetJobs(2);
  Pipeline.SetStore(&FStore);
  Pipeline.SetOnEvent([&](const TScanEvent &AEvent) {
    Catalogue.TakeOver(AEvent);
    if (AEvent.Kind == TScanEventKind::ekGone)
      for (const TEngineFile &File : AEvent.Files)
        GoneFiles.push_back(File.FileName);
  });
  Pipeline.Run();
  for (const auto &Engine : Catalogue.Engines())
    Changes[Engine->FileName()] = ChangeText(Engine->Change());
  EXPECT_EQ(Changes, (std::map<std::string, std::string>{
                         {Same, ""},
                         {Touched, ""},
                         {Replaced, "changed: file,name"},
                         {Options, "changed: options"},
                         {Status, "changed: protocols,status"},
                         {New, "new"},
                     }));
  EXPECT_THAT(GoneFiles, ElementsAre(Gone));
}

// Executables that are byte for byte the same are marked as copies of the
// first of them; one that changes is no copy any more.
TEST_F(RememberedScanTest, CopiesAreMarkedWithTheFirstOfThem) {
  const std::string First = MakeCopiedEngine(FDir, "a", UciScript);
  const std::string Copy = MakeCopiedEngine(FDir, "b", UciScript);
  const std::string Other = MakeCopiedEngine(FDir, "c", UciScript);
  MakeDifferent(Other, "other");
  auto Marks = [this](bool AProbe) {
    TRookwell Catalogue;
    Catalogue.SetRootDirectory(FDir.Path());
    TScanPipeline Pipeline(Catalogue);
    Pipeline.SetStore(&FStore);
    Pipeline.SetLastStage(AProbe ? TScanStage::ssProbe : TScanStage::ssExeInfo);
    Pipeline.SetOnEvent([&](const TScanEvent &AEvent) { Catalogue.TakeOver(AEvent); });
    Pipeline.Run();
    std::map<std::string, std::string> Result;
    for (const auto &Engine : Catalogue.Engines())
      Result[Engine->FileName()] = Engine->SameAs();
    return Result;
  };
  const std::map<std::string, std::string> Expected = {{First, ""}, {Copy, First}, {Other, ""}};
  EXPECT_EQ(Marks(true), Expected);
  // The digests are remembered: a catalogue of stored records knows the
  // copies without reading a file.
  {
    TRookwell Stored;
    Stored.SetRootDirectory(FDir.Path());
    Stored.TakeOverStored(FStore);
    std::map<std::string, std::string> Result;
    for (const auto &Engine : Stored.Engines())
      Result[Engine->FileName()] = Engine->SameAs();
    EXPECT_EQ(Result, Expected);
  }
  MakeDifferent(Copy, "changed");
  EXPECT_EQ(Marks(false),
            (std::map<std::string, std::string>{{First, ""}, {Copy, ""}, {Other, ""}}));
}

// Lists ADir into ACatalogue and reads the engines' files, with no store.
void ReadWithoutStore(TRookwell &ACatalogue, const TTempDir &ADir) {
  ACatalogue.SetRootDirectory(ADir.Path());
  TScanPipeline Pipeline(ACatalogue);
  Pipeline.SetLastStage(TScanStage::ssExeInfo);
  Pipeline.SetOnEvent([&](const TScanEvent &AEvent) { ACatalogue.TakeOver(AEvent); });
  Pipeline.Run();
}

// A listing without a store reads a file for its digest only when another
// engine has its size: only then can it be a copy.
TEST(ScanListingTest, AListingWithoutAStoreReadsOnlyFilesThatCanBeCopies) {
  TTempDir Dir;
  const std::string First = MakeCopiedEngine(Dir, "a", UciScript);
  const std::string Copy = MakeCopiedEngine(Dir, "b", UciScript);
  const std::string Twin = MakeCopiedEngine(Dir, "c", UciScript);
  const std::string Other = MakeCopiedEngine(Dir, "d", UciScript);
  // The same size as the first, one byte apart; and a size of its own.
  {
    std::fstream File(Twin, std::ios::binary | std::ios::in | std::ios::out);
    File.seekp(-1, std::ios::end);
    File.put('\x7F');
  }
  MakeDifferent(Other, "other");
  TRookwell Catalogue;
  ReadWithoutStore(Catalogue, Dir);
  std::map<std::string, std::pair<std::string, bool>> Marks;
  for (const auto &Engine : Catalogue.Engines())
    Marks[Engine->FileName()] = {Engine->SameAs(), !Engine->ExeInfo().Digest.empty()};
  EXPECT_EQ(
      Marks,
      (std::map<std::string, std::pair<std::string, bool>>{
          {First, {"", true}}, {Copy, {First, true}}, {Twin, {"", true}}, {Other, {"", false}}}));
}

// A small engine is read once, by the listing's look at its start or with
// its headers, and its digest is the one a reading of the whole file gives
// (remembered digests stay comparable): copies are found as before, on
// either side of the size up to which engines count as small, and for one
// larger than a read.
TEST(ScanListingTest, SmallEnginesAreDigestedFromOneReading) {
  TTempDir Dir;
  const std::string Script = "#!/bin/sh\nexec true\n";
  std::string Windows = "MZ" + std::string(70, '\1');
  const std::string Large = "#!/bin/sh\n#" + std::string(SmallEngine, 'x') + "\n";
  const std::string Huge = "#!/bin/sh\n#" + std::string(300001, 'z') + "\n";
  std::string Edge = "#!/bin/sh\n#" + std::string(SmallEngine - 12, 'y') + "\n";
  ASSERT_EQ(Edge.size(), SmallEngine);
  struct {
    const char *Name;
    std::string Content;
    mode_t Mode;
    const char *SameAs; // "" for none
  } Cases[] = {
      {"a/run", Script, 0755, ""},
      {"b/run", Script, 0755, "a/run"},
      {"c/run", "#!/bin/sh\nexec fals\n", 0755, ""}, // same size, one byte apart
      {"d/e.exe", Windows, 0644, ""},
      {"e/e.exe", Windows, 0644, "d/e.exe"},
      {"f/edge", Edge, 0755, ""},
      {"g/edge", Edge, 0755, "f/edge"},
      {"h/large", Large, 0755, ""},
      {"i/large", Large, 0755, "h/large"},
      // past the first read's buffer, and not a whole number of words
      {"j/huge", Huge, 0755, ""},
      {"k/huge", Huge, 0755, "j/huge"},
  };
  for (const auto &Case : Cases)
    Dir.Write(Case.Name, Case.Content, Case.Mode);
  TRookwell Catalogue;
  ReadWithoutStore(Catalogue, Dir);
  ASSERT_EQ(Catalogue.Engines().size(), std::size(Cases));
  for (const auto &Case : Cases) {
    const TEngine *Engine = Catalogue.EngineOf(Dir / Case.Name);
    ASSERT_NE(Engine, nullptr) << Case.Name;
    EXPECT_EQ(Engine->ExeInfo().Digest, ContentDigest(Dir / Case.Name)) << Case.Name;
    EXPECT_EQ(Engine->SameAs(), *Case.SameAs ? Dir / Case.SameAs : "") << Case.Name;
  }
}
