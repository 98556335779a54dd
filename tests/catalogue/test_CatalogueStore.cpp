// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueStore.h"
#include "catalogue/uStoreBatch.h"
#include "options/uArgumentKinds.h"
#include "options/uArguments.h"
#include "options/uOptionValue.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace rw;
using rw::test::TTempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Every option kind an engine can announce, none at its default.
TOptionValues EveryKindOfOption() {
  // Seven options in a fixed order. Other tests count on the seven and on "Style" being at index
  // 2, so a new option belongs at the end and changes those counts.
  TArguments Result;
  auto &Ponder = Result.Add(std::make_unique<TSwitchArgument>("Ponder"));
  Ponder.SetDefaultValue(true);
  auto &Hash = Result.Add(std::make_unique<TNumericalIntervalArgument>("Hash"));
  // The value sits on the lower bound and the upper bound is the largest signed 64-bit number, so
  // both ends have to survive storing.
  Hash.NumericalInterval() = TNumericalInterval(-5, INT64_MAX);
  Hash.SetDefaultValue(16);
  Hash.SetValue(-5);
  auto &Text = Result.Add(std::make_unique<TStringArgument>("Style"));
  Text.SetDefaultValue("solid");
  // Quotes and letters outside ASCII, to show that the text is stored as it is and not spliced
  // into SQL or cut.
  Text.SetValue("ein \"wilder\" Stil, äöü");
  auto &Book = Result.Add(std::make_unique<TFileNameArgument>("Book"));
  Book.SetDefaultValue("book.bin");
  Book.SetValue("no/such/file.bin");
  auto &Tables = Result.Add(std::make_unique<TDirectoryArgument>("SyzygyPath"));
  Tables.SetValue("relative/tables");
  Result.Add(std::make_unique<TButtonArgument>("Clear Hash"));
  auto &Combo = Result.Add(std::make_unique<TComboArgument>("Variant"));
  // The doubled "normal" and the caption with quotes and a comma test how the list is stored.
  // Index 2 is the second "normal"; the schema test writes 2 and 0 into the file as this option's
  // value and default.
  Combo.SetCaptions({"normal", "crazyhouse", "normal", "a \"quoted\", one"});
  Combo.SetDefaultValue(0);
  Combo.SetValue(2);
  return OptionValuesOf(Result);
}

// Makes a full record for a path. The seed shifts the date, size, identity, version and engine
// name, so two records of one path can be told apart: seed 1 gives size 123457 and version 1.2.1,
// seed 9 gives 123465 and 1.2.9.
TStoredEngine Record(const std::string &APath, int ASeed = 1) {
  TStoredEngine Result;
  Result.File = {APath, 45000.5 + ASeed, 123456u + ASeed, {7, 99u + ASeed, 654321, -3, 1234567}};
  // UINT64_MAX does not fit SQLite's signed 64-bit integer, so the store has to carry it through
  // without loss; INT64_MIN is the other extreme.
  Result.ExeInfo = {
      "1.2." + std::to_string(ASeed),    "Engine Pro", UINT64_MAX, INT64_MIN, "Windows ARM64",
      "00112233445566778899aabbccddeeff"};
  Result.ProbedAt = 45001.25;
  Result.Failures = 2;
  TProbeResult &Probe = Result.Probe.emplace();
  Probe.SupportedProtocols.Include(TEngineProtocol::epXBoard);
  Probe.SupportedProtocols.Include(TEngineProtocol::epUCI);
  Probe.Name = "Engine " + std::to_string(ASeed);
  Probe.Author = "";
  Probe.Options = EveryKindOfOption();
  Probe.Hash = 4096;
  Probe.Threads = 0;
  Probe.Variants = "normal,crazyhouse";
  Probe.Features = "memory;smp;";
  // Above the signed range again, but one less than the maximum, so a value clipped to either
  // limit would show.
  Probe.InitializationTime = UINT64_MAX - 1;
  Probe.AllocatedMemory = 1u << 30;
  Probe.Depth1Moves = "e2e4";
  Probe.Depth1Nodes = 20;
  Probe.Depth2Moves = "e2e4 d2d4";
  Probe.Depth2Nodes = 400;
  Probe.ProtocolError = "Parse: 'x' expected;UCI";
  Probe.Status = "OK";
  return Result;
}

// One line per option with everything the store keeps of it.
std::vector<std::string> OptionLines(const std::optional<TOptionValues> &AOptions) {
  std::vector<std::string> Result;
  // An unset list gives this one line, an empty list gives no lines, so the two never compare
  // equal.
  if (!AOptions)
    return {"(none)"};
  for (const TOptionValue &Option : *AOptions) {
    std::string Line = std::string(OptionKindName(Option.Kind)) + " " + Option.Name + " = " +
                       Option.Value + " / " + Option.Default.value_or("(none)");
    // One bound is enough for the brackets; a missing one prints as -1. A range from -5 to 100
    // reads "[-5..100]".
    if (Option.Min || Option.Max)
      Line += " [" + std::to_string(Option.Min.value_or(-1)) + ".." +
              std::to_string(Option.Max.value_or(-1)) + "]";
    for (const std::string &Caption : Option.Choices.value_or(std::vector<std::string>{}))
      Line += " |" + Caption;
    Result.push_back(Line);
  }
  return Result;
}

// Compares field by field, so a failure names the field that differs. A new stored field needs its
// line here, or the round trip tests will not notice its loss.
void ExpectSame(const TStoredEngine &AActual, const TStoredEngine &AExpected) {
  // Adds the path to each failure below, as the same lines run for many records.
  SCOPED_TRACE(AExpected.File.FileName);
  EXPECT_EQ(AActual.File.FileName, AExpected.File.FileName);
  EXPECT_EQ(AActual.File.DateTime, AExpected.File.DateTime);
  EXPECT_EQ(AActual.File.Size, AExpected.File.Size);
  EXPECT_EQ(AActual.File.Identity, AExpected.File.Identity);
  EXPECT_EQ(AActual.ExeInfo.Version, AExpected.ExeInfo.Version);
  EXPECT_EQ(AActual.ExeInfo.Name, AExpected.ExeInfo.Name);
  EXPECT_EQ(AActual.ExeInfo.DataSize, AExpected.ExeInfo.DataSize);
  EXPECT_EQ(AActual.ExeInfo.DataModifiedNs, AExpected.ExeInfo.DataModifiedNs);
  EXPECT_EQ(AActual.ExeInfo.Kind, AExpected.ExeInfo.Kind);
  EXPECT_EQ(AActual.ExeInfo.Digest, AExpected.ExeInfo.Digest);
  EXPECT_EQ(AActual.ProbedAt, AExpected.ProbedAt);
  EXPECT_EQ(AActual.Failures, AExpected.Failures);
  // ASSERT rather than EXPECT: the code below dereferences both probes. It leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(AActual.Probe.has_value(), AExpected.Probe.has_value());
  if (!AExpected.Probe)
    return;
  const TProbeResult &Actual = *AActual.Probe, &Expected = *AExpected.Probe;
  EXPECT_EQ(Actual.SupportedProtocols, Expected.SupportedProtocols);
  EXPECT_EQ(Actual.Name, Expected.Name);
  EXPECT_EQ(Actual.Author, Expected.Author);
  // Compared as text lines, so a mismatch prints readable options.
  EXPECT_EQ(OptionLines(Actual.Options), OptionLines(Expected.Options));
  EXPECT_EQ(Actual.Hash, Expected.Hash);
  EXPECT_EQ(Actual.Threads, Expected.Threads);
  EXPECT_EQ(Actual.Variants, Expected.Variants);
  EXPECT_EQ(Actual.Features, Expected.Features);
  EXPECT_EQ(Actual.InitializationTime, Expected.InitializationTime);
  EXPECT_EQ(Actual.AllocatedMemory, Expected.AllocatedMemory);
  EXPECT_EQ(Actual.Depth1Moves, Expected.Depth1Moves);
  EXPECT_EQ(Actual.Depth1Nodes, Expected.Depth1Nodes);
  EXPECT_EQ(Actual.Depth2Moves, Expected.Depth2Moves);
  EXPECT_EQ(Actual.Depth2Nodes, Expected.Depth2Nodes);
  EXPECT_EQ(Actual.ProtocolError, Expected.ProtocolError);
  EXPECT_EQ(Actual.Status, Expected.Status);
  // Compared with empty text and not with the expected record: the name of a log file is not part
  // of what the store gives back.
  EXPECT_EQ(Actual.LogFileName, "");
}

// Keeps the order of the records, which the tests compare as well.
std::vector<std::string> Paths(const std::vector<TStoredEngine> &AEngines) {
  std::vector<std::string> Result;
  for (const TStoredEngine &Engine : AEngines)
    Result.push_back(Engine.File.FileName);
  return Result;
}

// Runs SQL on the file with a connection of its own, as another program would.
void RunSql(const std::string &AFileName, const std::string &ASql) {
  sqlite3 *Database = nullptr;
  ASSERT_EQ(sqlite3_open(AFileName.c_str(), &Database), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(Database, ASql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(Database);
  sqlite3_close(Database);
}

// Gives the error text of a failed opening, or "(opened)", so that a test can compare either with
// a string. The store is closed again before the return; other exceptions pass through to the
// test.
std::string ErrorOpening(const std::string &AFileName) {
  try {
    TCatalogueStore Store(AFileName);
  } catch (const ECatalogueStoreError &Error) {
    return Error.Message();
  }
  return "(opened)";
}

} // namespace

TEST(CatalogueStore, RecordsComeBackAsTheyWereStored) {
  TTempDir Dir;
  // The test does not make these folders itself: the store has to, and only the user may enter the
  // last one.
  const std::string File = Dir / "data/Rookwell/catalogue.sqlite";
  // The path holds bytes that are not valid UTF-8, as Linux allows in file names; it must come
  // back byte for byte.
  TStoredEngine Full = Record("/engines/\xff\xfe latin1 \xe9t\xe9/engine.exe");
  TStoredEngine Unprobed = Record("/engines/new/engine", 2);
  Unprobed.ExeInfo.Kind = "";
  Unprobed.Probe.reset();
  Unprobed.ProbedAt = 0;
  // A probe that reached nothing: every optional unset, no options.
  TStoredEngine Failed = Record("/engines/broken/engine", 3);
  Failed.Probe = TProbeResult{};
  Failed.Probe->Status = "No answer in XBoard or UCI";
  TStoredEngine NoOptions = Record("/engines/plain/engine", 4);
  // A list that is set but empty, unlike the unset one of the failed probe above; loading must
  // keep the difference.
  NoOptions.Probe->Options.emplace();
  const std::vector<TStoredEngine> Records{Full, Unprobed, Failed, NoOptions};

  // The temporary store closes at the end of the statement, so the load below opens the file anew
  // and sees only what was written to it.
  TCatalogueStore(File).Save(Records);
  struct stat Folder {};
  ASSERT_EQ(stat((Dir / "data/Rookwell").c_str(), &Folder), 0);
  EXPECT_EQ(Folder.st_mode & 0777, 0700u);

  const std::vector<TStoredEngine> Loaded = TCatalogueStore(File).Load();
  ASSERT_EQ(Loaded.size(), Records.size());
  for (size_t I = 0; I < Records.size(); ++I)
    ExpectSame(Loaded[I], Records[I]);
}

TEST(CatalogueStore, SavingAgainReplacesTheRecordInItsPlaceAndRemoveDropsIt) {
  TTempDir Dir;
  TCatalogueStore Store(Dir / "catalogue.sqlite");
  Store.Save({Record("/e/a"), Record("/e/b"), Record("/e/c")});
  TStoredEngine Changed = Record("/e/b", 9);
  // One option instead of seven: any left over from the first save would show in the comparison
  // below.
  Changed.Probe->Options = TOptionValues{{"Only", TArgumentKind::akButton, "", {}, {}, {}, {}}};
  Store.Save(Changed);

  std::vector<TStoredEngine> Loaded = Store.Load();
  EXPECT_THAT(Paths(Loaded), ElementsAre("/e/a", "/e/b", "/e/c"));
  ExpectSame(Loaded[1], Changed);

  // A path that is not stored is no error. The removed record then comes back as a new one, at the
  // end and not in its old place.
  Store.Remove({"/e/a", "/e/none"});
  Store.Save(Record("/e/a"));
  EXPECT_THAT(Paths(Store.Load()), ElementsAre("/e/b", "/e/c", "/e/a"));
}

TEST(CatalogueStore, LoadOfAFolderTakesItsNameLiterally) {
  TTempDir Dir;
  TCatalogueStore Store(Dir / "catalogue.sqlite");
  // As LIKE patterns, "%" and "_" would match the other folders too.
  Store.Save({Record("/e/50%_a/one"), Record("/e/50xya/two"), Record("/e/50%_ab/three"),
              Record("/e/\xff/four"), Record("/e/50%_a/five")});
  // The closing slash is part of the name, which keeps "/e/50%_ab/three" out.
  EXPECT_THAT(Paths(Store.Load("/e/50%_a/")), ElementsAre("/e/50%_a/one", "/e/50%_a/five"));
  EXPECT_THAT(Paths(Store.Load("/e/\xff/")), ElementsAre("/e/\xff/four"));
  EXPECT_THAT(Paths(Store.Load("/x/")), ElementsAre());
  // Every path begins with the empty name, so all five records come.
  EXPECT_EQ(Store.Load("").size(), 5u);
  // The options follow their own records only.
  EXPECT_EQ(Store.Load("/e/50%_a/")[1].Probe->Options->size(), 7u);
}

TEST(CatalogueStore, FilesThatCannotBeUsedAreExplainedAndSetAside) {
  TTempDir Dir;
  const std::string Damaged = Dir / "damaged.sqlite";
  {
    // The block closes the store before the file is spoiled. With the last connection gone, SQLite
    // has moved its write-ahead log into the main file, where the garbage has to land.
    TCatalogueStore Store(Damaged);
    std::vector<TStoredEngine> Many;
    // Enough records to make the file reach well past the part overwritten below.
    for (int I = 0; I < 300; ++I)
      Many.push_back(Record("/e/" + std::to_string(I), I));
    Store.Save(Many);
  }
  {
    // Garbage over the pages behind the schema: the header still says SQLite.
    std::fstream Out(Damaged, std::ios::in | std::ios::out | std::ios::binary);
    // Leaves the first 12288 bytes alone and overwrites the 12288 after them. The seed is fixed,
    // so each run does the same damage.
    Out.seekp(3 * 4096);
    std::mt19937 Random(42);
    for (int I = 0; I < 3 * 4096; ++I)
      Out.put(char(Random()));
  }
  const std::string Newer = Dir / "newer.sqlite";
  TCatalogueStore{Newer}.Save(Record("/e/a"));
  // Changes nothing but the version number, so only that can make the store refuse the file.
  RunSql(Newer, "PRAGMA user_version = 99");

  std::string Noise(8192, '\0');
  std::mt19937 Random(7);
  for (char &Byte : Noise)
    Byte = char(Random());

  struct TCase {
    std::string File;
    std::string Message;
  } Cases[] = {
      {Dir.Write("noise.sqlite", Noise), "The stored catalogue \"" + Dir / "noise.sqlite" +
                                             "\" cannot be read: file is not a database."},
      {Dir.Write("text.sqlite", "Engines:\n/usr/games/stockfish\n"),
       "The stored catalogue \"" + Dir / "text.sqlite" +
           "\" cannot be read: file is not a database."},
      {Damaged, "The stored catalogue \"" + Damaged + "\" cannot be read: "},
      {Newer, "The stored catalogue \"" + Newer +
                  "\" was written by a newer version of Rookwell (schema 99; this one knows up "
                  "to " +
                  std::to_string(TCatalogueStore::SchemaVersion()) + ")."},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.File);
    std::string Before, After;
    ASSERT_TRUE(TTempDir::ReadFile(Case.File, Before));
    // Compares the beginning only: for the damaged file, what follows is SQLite's own wording and
    // is left open.
    EXPECT_THAT(ErrorOpening(Case.File), StartsWith(Case.Message));
    // Left as it was, for whoever wants to look at it.
    ASSERT_TRUE(TTempDir::ReadFile(Case.File, After));
    // Not EXPECT_EQ, which would print both binary files on a failure.
    EXPECT_TRUE(Before == After);
    EXPECT_EQ(TCatalogueStore::SetAside(Case.File), Case.File + ".damaged");
    EXPECT_TRUE(std::filesystem::exists(Case.File + ".damaged"));
    EXPECT_FALSE(std::filesystem::exists(Case.File));
    // With the bad file out of the way, the same name gives a new, empty catalogue. It also leaves
    // a usable file there, which the second set-aside below moves.
    TCatalogueStore Fresh(Case.File);
    EXPECT_THAT(Fresh.Load(), ElementsAre());
  }
  // A second set-aside replaces the first.
  TCatalogueStore::SetAside(Newer);
  // The file of schema 99 had this name before; that it opens now shows it was replaced.
  EXPECT_EQ(ErrorOpening(Newer + ".damaged"), "(opened)");
  // Setting aside a file that is not there is an error, not a silent success.
  EXPECT_THROW(TCatalogueStore::SetAside(Dir / "missing.sqlite"), ECatalogueStoreError);
}

TEST(CatalogueStore, AnEmptyDatabaseGetsTheSchema) {
  TTempDir Dir;
  const std::string File = Dir / "old.sqlite";
  // Making and dropping a table leaves a real SQLite file without tables and with version 0, which
  // is a different case from a missing file.
  RunSql(File, "CREATE TABLE scratch (x); DROP TABLE scratch; PRAGMA user_version = 0");
  TCatalogueStore(File).Save(Record("/e/a"));

  sqlite3 *Database = nullptr;
  ASSERT_EQ(sqlite3_open(File.c_str(), &Database), SQLITE_OK);
  // Gives the first column of the first row as text, or an empty string if there is no row. It
  // uses a plain SQLite connection, so the answers do not depend on the store's own reading.
  auto Ask = [Database](const char *ASql) {
    sqlite3_stmt *Statement = nullptr;
    sqlite3_prepare_v2(Database, ASql, -1, &Statement, nullptr);
    std::string Result;
    if (sqlite3_step(Statement) == SQLITE_ROW)
      Result = reinterpret_cast<const char *>(sqlite3_column_text(Statement, 0));
    sqlite3_finalize(Statement);
    return Result;
  };
  EXPECT_EQ(Ask("PRAGMA user_version"), std::to_string(TCatalogueStore::SchemaVersion()));
  EXPECT_EQ(Ask("PRAGMA journal_mode"), "wal");
  // The inner query sorts, so the joined names come in a fixed order. A new table in the schema
  // has to be added here.
  EXPECT_EQ(Ask("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema WHERE "
                "type = 'table' ORDER BY name)"),
            "engines,options,traffic_logs");
  // The seven options of the one record.
  EXPECT_EQ(Ask("SELECT count(*) FROM options"), "7");
  // Dropping a record drops its options with it.
  EXPECT_EQ(sqlite3_exec(Database, "PRAGMA foreign_keys = ON; DELETE FROM engines", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Ask("SELECT count(*) FROM options"), "0");
  sqlite3_close(Database);
}

TEST(CatalogueStore, FilesOfEarlierSchemasAreBroughtUpToDate) {
  // What each earlier version wrote differently: no kind of program before
  // version 2, a combo's value and default as indexes before version 3
  // (the test record's combo: value 2, default 0), no digest before 4, no
  // count of failures before 5, no XBoard features before 6, when an XBoard
  // engine's variants were an option of its own.
  const std::string ComboIndexes =
      "UPDATE options SET value = '2', default_value = '0' WHERE kind = 'combo';";
  // Takes a file back to version 5: no features column, XBoard as the only protocol, and a
  // UCI_Variant option at position 99, clear of the seven real ones. The count goes up by one to
  // match the added row. The upgrade has to take that option out again, as the expected record
  // does not have it.
  const std::string NoFeatures =
      "ALTER TABLE engines DROP COLUMN xboard_features;"
      "UPDATE engines SET protocols = 'XBoard', option_count = option_count + 1;"
      "INSERT INTO options (engine_id, position, name, kind, captions) "
      "SELECT id, 99, 'UCI_Variant', 'combo', '[\"normal\"]' FROM engines;";
  // Each older state adds its own step to the next newer one. So version 4 lacks the failures and
  // the features, and version 3 also the digest.
  const std::string NoFailures = "ALTER TABLE engines DROP COLUMN failures;" + NoFeatures;
  const std::string NoDigest = "ALTER TABLE engines DROP COLUMN digest;" + NoFailures;
  const struct {
    int Version;
    std::string Undo;
  } Cases[] = {
      {1, "ALTER TABLE engines DROP COLUMN kind; " + ComboIndexes + NoDigest},
      {2, ComboIndexes + NoDigest},
      {3, NoDigest},
      {4, NoFailures},
      {5, NoFeatures},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Version);
    TTempDir Dir;
    const std::string File = Dir / "previous.sqlite";
    TStoredEngine Stored = Record("/e/a");
    // Only XBoard, because the steps back write just that into the file.
    Stored.Probe->SupportedProtocols = {};
    Stored.Probe->SupportedProtocols.Include(TEngineProtocol::epXBoard);
    TCatalogueStore(File).Save(Stored);
    // The store made the file in today's form; this turns it into the older one before it is
    // opened again.
    RunSql(File, Case.Undo + " PRAGMA user_version = " + std::to_string(Case.Version));

    // Opening does the upgrade; the load after it must already find the present schema.
    TCatalogueStore Store(File);
    std::vector<TStoredEngine> Loaded = Store.Load();
    ASSERT_EQ(Loaded.size(), 1u);
    // What an older file never held cannot be won back, so the expected record takes the empty
    // value. For version 3 the kind stays, while the digest is empty and the failures are 0.
    if (Case.Version < 2)
      Stored.ExeInfo.Kind = "";
    if (Case.Version < 4)
      Stored.ExeInfo.Digest = "";
    if (Case.Version < 5)
      Stored.Failures = 0;
    // Without a condition, since every case drops the features column.
    Stored.Probe->Features.reset();
    ExpectSame(Loaded[0], Stored);
    // A save after the upgrade shows that the added columns can be written too, not only read.
    Stored.ExeInfo.Kind = "Windows x86";
    Store.Save(Stored);
    ExpectSame(Store.Load().at(0), Stored);
  }
}

// Programs that make a new catalogue at the same moment all get it: turning
// the new file to its journal mode is a lock SQLite does not wait for by
// itself, and the one that lost went on without a catalogue.
TEST(CatalogueStore, ProgramsMakingANewCatalogueAtOnceAllGetIt) {
  TTempDir Dir;
  // The clash depends on timing, so it gets twenty chances, each with a file that does not exist
  // yet.
  for (int Round = 0; Round < 20; ++Round) {
    const std::string File = Dir / ("catalogue" + std::to_string(Round) + ".sqlite");
    // A common moment 100 ms ahead leaves time to start all six children before the first one
    // opens the file.
    const auto Start = std::chrono::system_clock::now() + std::chrono::milliseconds(100);
    std::vector<pid_t> Children;
    for (int Child = 0; Child < 6; ++Child) {
      const pid_t Pid = fork();
      ASSERT_GE(Pid, 0);
      if (Pid == 0) {
        // Spins instead of sleeping, so that the children start as close together as possible.
        while (std::chrono::system_clock::now() < Start) {
        }
        int Code = 0;
        try {
          TCatalogueStore Store(File);
        } catch (...) {
          Code = 1;
        }
        // Ends the child at once, without the destructors and exit handlers it inherited from the
        // test; those are the parent's to run. The store was already closed at the end of the try
        // block.
        _exit(Code);
      }
      Children.push_back(Pid);
    }
    for (pid_t Child : Children) {
      int Status = 0;
      ASSERT_EQ(waitpid(Child, &Status, 0), Child);
      // A child killed by a signal has no exit code, so both parts are needed to tell success from
      // a crash.
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "round " << Round;
    }
  }
}

TEST(CatalogueStore, TwoProgramsWritingAtOnceLoseNothing) {
  TTempDir Dir;
  const std::string File = Dir / "catalogue.sqlite";
  // Made before the children start: no connection may cross a fork.
  TCatalogueStore{File};
  constexpr int PerChild = 200;
  std::vector<pid_t> Children;
  for (const char *Folder : {"/one/", "/two/"}) {
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      int Code = 0;
      try {
        TCatalogueStore Store(File);
        // One save per record gives 200 separate writes in each child, and so many chances for the
        // two to meet.
        for (int I = 0; I < PerChild; ++I)
          Store.Save(Record(Folder + std::to_string(I), I));
      } catch (...) {
        Code = 1;
      }
      _exit(Code);
    }
    Children.push_back(Child);
  }
  // Reads while both children write. They only add records, so the count may stay or grow between
  // two loads; a smaller one would mean that a record was lost or that the reader saw an
  // unfinished state.
  size_t Seen = 0;
  {
    TCatalogueStore Reader(File);
    for (int Round = 0; Round < 50; ++Round) {
      const size_t Count = Reader.Load().size();
      EXPECT_GE(Count, Seen);
      Seen = Count;
    }
  }
  for (pid_t Child : Children) {
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }
  TCatalogueStore Store(File);
  // Counted per folder, so a loss can be traced to the child that wrote there.
  EXPECT_EQ(Store.Load("/one/").size(), size_t(PerChild));
  EXPECT_EQ(Store.Load("/two/").size(), size_t(PerChild));
  // The full path works as a folder name because it is matched as a beginning, and no other path
  // begins with it.
  ExpectSame(Store.Load("/two/199")[0], Record("/two/199", 199));
}

TEST(CatalogueStore, TheLastOfTwoWritesOfOnePathWins) {
  TTempDir Dir;
  const std::string File = Dir / "catalogue.sqlite";
  // Two stores on one file, one for each thread, so the writers meet in the file and not in a
  // shared object.
  TCatalogueStore First(File), Second(File);
  constexpr int Writes = 100;
  // Each writer's records are whole: name, size and options all tell who
  // wrote it and when.
  auto Write = [](TCatalogueStore &AStore, const std::string &AWho) {
    for (int I = 1; I <= Writes; ++I) {
      TStoredEngine Engine = Record("/e/same", I);
      Engine.Probe->Name = AWho;
      // Index 2 is "Style". Its text, such as "first7", sits in the options and the name in the
      // engine's record, so a mix of two writers would show.
      Engine.Probe->Options->at(2).Value = AWho + std::to_string(I);
      AStore.Save(Engine);
    }
  };
  // std::ref is needed because a thread copies its arguments otherwise, and the function takes the
  // store by reference.
  std::thread A(Write, std::ref(First), "first");
  std::thread B(Write, std::ref(Second), "second");
  A.join();
  B.join();
  const std::vector<TStoredEngine> Loaded = First.Load();
  ASSERT_EQ(Loaded.size(), 1u);
  // Whoever wrote last wrote its final record.
  const TStoredEngine &Last = Loaded[0];
  // Both writers end with seed 100, so the size must be 123556 whoever was last.
  EXPECT_EQ(Last.File.Size, Record("", Writes).File.Size);
  // Either "first" with "first100" or "second" with "second100"; name and option from different
  // writers fail here.
  EXPECT_EQ(Last.Probe->Options->at(2).Value, *Last.Probe->Name + "100");
  // Still seven after 200 saves: each one replaces the options and does not add to them.
  EXPECT_EQ(Last.Probe->Options->size(), 7u);
}

TEST(CatalogueStore, TrafficLogKeepsItsTail) {
  TTempDir Dir;
  TCatalogueStore Store(Dir / "catalogue.sqlite");
  Store.Save({Record("/e/a"), Record("/e/b")});
  // The byte that is not valid UTF-8 shows that a log is kept as raw bytes.
  const std::string Short = "> uci\n< id name \xff\n";
  Store.SaveTrafficLog("/e/a", Short);
  EXPECT_EQ(Store.TrafficLog("/e/a"), Short);
  EXPECT_EQ(Store.TrafficLog("/e/b"), "");

  std::string Long;
  // Grows past 6 MiB, well over the 4 MiB that are kept. The number makes each line different, so
  // the tail can come from one place only.
  for (int Line = 0; Long.size() < 6u << 20; ++Line)
    Long += "< info depth " + std::to_string(Line) + " nodes 123456789\n";
  Store.SaveTrafficLog("/e/b", Long);
  const std::string Kept = Store.TrafficLog("/e/b");
  // The first line is the note about the bytes left out; the log itself begins after its line
  // break.
  const size_t HeadEnd = Kept.find('\n') + 1;
  const std::string Tail = Kept.substr(HeadEnd);
  EXPECT_LE(Tail.size(), size_t(4) << 20);
  // The cut moves on to the next line start, so the tail may fall short of 4 MiB, but by less than
  // one line. The lines here are under 40 bytes, which makes 100 a loose limit.
  EXPECT_GT(Tail.size(), (size_t(4) << 20) - 100);
  EXPECT_THAT(Tail, StartsWith("< info depth "));
  // The tail must be the very end of the log, unchanged.
  EXPECT_EQ(Long.substr(Long.size() - Tail.size()), Tail);
  EXPECT_EQ(Kept.substr(0, HeadEnd),
            "[... " + std::to_string(Long.size() - Tail.size()) + " bytes left out ...]\n");

  // A record's log goes with it.
  Store.Remove({"/e/a"});
  // The same path as a new record: it must not inherit the log of the removed one.
  Store.Save(Record("/e/a"));
  EXPECT_EQ(Store.TrafficLog("/e/a"), "");
  // A log needs a record to belong to; for an unknown path the call fails and does not make one.
  EXPECT_THROW(Store.SaveTrafficLog("/e/none", "x"), ECatalogueStoreError);
}

TEST(CatalogueStore, ABatchReachesTheFileWithinItsIntervalOrWhenFlushedOrClosed) {
  TTempDir Dir;
  TCatalogueStore Store(Dir / "catalogue.sqlite");
  // Another program's view of the file: it sees only what was committed.
  TCatalogueStore Other(Dir / "catalogue.sqlite");
  // Hides the helper of the same name in this test and loads anew on each call, so it follows what
  // the batch has written.
  const auto Paths = [&Other] {
    std::vector<std::string> Result;
    for (const TStoredEngine &Engine : Other.Load())
      Result.push_back(Engine.File.FileName);
    return Result;
  };
  {
    // Nothing asks for the write: the interval alone brings it to the file.
    TStoreBatch Batch(Store, std::chrono::milliseconds(50));
    Batch.Add(Record("/e/a"), "> uci\n");
    // Waits up to 30 seconds, 3000 times 10 ms, for a slow machine, but stops as soon as the
    // record is there.
    for (int Wait = 0; Wait < 3000 && Paths().empty(); ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_THAT(Paths(), ElementsAre("/e/a"));
    EXPECT_EQ(Other.TrafficLog("/e/a"), "> uci\n");
  }
  {
    // An hour's interval: Flush writes at once, the end writes the rest.
    TStoreBatch Batch(Store, std::chrono::hours(1));
    Batch.Add(Record("/e/b"), "");
    Batch.Add(Record("/e/c"), "< uciok\n");
    Batch.Flush();
    EXPECT_THAT(Paths(), ElementsAre("/e/a", "/e/b", "/e/c"));
    Batch.Add(Record("/e/d"), "");
    // Writes "/e/d"; the second call finds nothing waiting and must do no harm.
    Batch.Flush();
    Batch.Flush();
    // These two are never flushed, so only the end of the block can bring them to the file.
    Batch.Add(Record("/e/e"), "");
    Batch.Add(Record("/e/a", 2), "");
  }
  // The second "/e/a" replaced the first in its place, so the order is that of the first writes.
  EXPECT_THAT(Paths(), ElementsAre("/e/a", "/e/b", "/e/c", "/e/d", "/e/e"));
  EXPECT_EQ(Other.TrafficLog("/e/c"), "< uciok\n");
  // A record written again without a log keeps the one it has.
  EXPECT_EQ(Other.Load().front().ExeInfo.Version, "1.2.2");
  EXPECT_EQ(Other.TrafficLog("/e/a"), "> uci\n");
}
