// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueStore.h"

#include "options/uOptionValue.h"
#include "platform/uPath.h"
#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uText.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <concepts>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace rw {

namespace {

// A writer waits this long for the other program's write before giving up.
constexpr int BusyTimeoutMs = 10000;
// An engine may print without end; its log keeps the last lines up to this.
constexpr size_t TrafficLogLimit = size_t(4) << 20;

// Step k brings a database of schema version k - 1 to version k. A step that
// has been released never changes; a later change is a step of its own.
const char *const Migrations[] = {
    R"(
CREATE TABLE engines (
  id INTEGER PRIMARY KEY,
  path BLOB UNIQUE NOT NULL,
  modified REAL NOT NULL,
  size INTEGER NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  identity_size INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL,
  changed_ns INTEGER NOT NULL,
  version TEXT NOT NULL,
  product_name TEXT NOT NULL,
  data_size INTEGER NOT NULL,
  data_modified_ns INTEGER NOT NULL,
  probed_at REAL,
  protocols TEXT,
  name TEXT,
  author TEXT,
  hash INTEGER,
  threads INTEGER,
  variants TEXT,
  initialization_time INTEGER,
  allocated_memory INTEGER,
  depth1_moves TEXT,
  depth1_nodes INTEGER,
  depth2_moves TEXT,
  depth2_nodes INTEGER,
  protocol_error TEXT,
  status TEXT,
  option_count INTEGER
);
CREATE TABLE options (
  engine_id INTEGER NOT NULL REFERENCES engines(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  value TEXT,
  default_value TEXT,
  minimum INTEGER,
  maximum INTEGER,
  captions TEXT,
  PRIMARY KEY (engine_id, position)
) WITHOUT ROWID;
CREATE TABLE traffic_logs (
  engine_id INTEGER PRIMARY KEY REFERENCES engines(id) ON DELETE CASCADE,
  text BLOB NOT NULL
);
)",
    R"(
ALTER TABLE engines ADD COLUMN kind TEXT NOT NULL DEFAULT '';
)",
    // A combo's value and default are its captions, as the exports write
    // them, no longer their indexes.
    R"(
UPDATE options SET
  value = CASE WHEN CAST(value AS INTEGER) >= 0
    THEN coalesce(json_extract(captions, '$[' || CAST(value AS INTEGER) || ']'), '') ELSE '' END,
  default_value = CASE WHEN CAST(default_value AS INTEGER) >= 0
    THEN coalesce(json_extract(captions, '$[' || CAST(default_value AS INTEGER) || ']'), '') ELSE '' END
WHERE kind = 'combo';
)",
    R"(
ALTER TABLE engines ADD COLUMN digest TEXT NOT NULL DEFAULT '';
)",
    R"(
ALTER TABLE engines ADD COLUMN failures INTEGER NOT NULL DEFAULT 0;
)",
    // The memory and smp features of XBoard engines, which a match program
    // offers as settings. An XBoard engine's variants were kept as an
    // option it never offered; they stay in the variants column.
    R"(
ALTER TABLE engines ADD COLUMN xboard_features TEXT;
DELETE FROM options WHERE name = 'UCI_Variant'
  AND engine_id IN (SELECT id FROM engines WHERE protocols = 'XBoard');
UPDATE engines SET option_count = (SELECT count(*) FROM options WHERE engine_id = engines.id)
  WHERE protocols = 'XBoard' AND option_count IS NOT NULL;
)",
};

std::string Named(const std::string &AFileName) {
  return "The stored catalogue \"" + AFileName + "\"";
}

// ADatabase may be null when opening failed before there was a handle; the text then comes from
// the result code alone. Otherwise it is the connection's last message, so nothing else may run on
// the connection between the failure and this call.
[[noreturn]] void RaiseStoreError(sqlite3 *ADatabase, const std::string &AFileName, int AResult) {
  const std::string Text =
      ADatabase != nullptr ? sqlite3_errmsg(ADatabase) : sqlite3_errstr(AResult);
  // The low byte is the primary code, the rest says more about it: SQLITE_BUSY_SNAPSHOT is 517,
  // and 517 & 0xFF is 5, SQLITE_BUSY. Without the mask an extended code would fall through to the
  // general message.
  switch (AResult & 0xFF) {
  case SQLITE_NOTADB:
  case SQLITE_CORRUPT:
    throw ECatalogueStoreError(Named(AFileName) + " cannot be read: " + Text + ".");
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
    throw ECatalogueStoreError(Named(AFileName) + " is held by another program, which did not " +
                               "let go of it within " + std::to_string(BusyTimeoutMs / 1000) +
                               " seconds.");
  default:
    throw ECatalogueStoreError(Named(AFileName) + " cannot be used: " + Text + ".");
  }
}

// sqlite3_exec runs every statement in ASql in turn and stops at the first that fails. A migration
// step of several statements relies on this, and on a surrounding transaction to undo those that
// had already run.
void Execute(sqlite3 *ADatabase, const std::string &AFileName, const std::string &ASql) {
  const int Result = sqlite3_exec(ADatabase, ASql.c_str(), nullptr, nullptr, nullptr);
  if (Result != SQLITE_OK)
    RaiseStoreError(ADatabase, AFileName, Result);
}

// A transaction that is rolled back unless committed.
class TTransaction {
public:
  // ABegin chooses the lock. "BEGIN" takes none until the first statement and suits reading;
  // "BEGIN IMMEDIATE" takes the write lock here, so that the wait for another writer comes before
  // any work is done. If it fails, the constructor throws and there is nothing to roll back.
  TTransaction(sqlite3 *ADatabase, const std::string &AFileName, const char *ABegin)
      : FDatabase(ADatabase), FFileName(AFileName) {
    Execute(FDatabase, FFileName, ABegin);
  }
  ~TTransaction() {
    // Autocommit is off just while a transaction is open. After a successful Commit, or after an
    // error for which SQLite has itself rolled back, it is on again and a ROLLBACK would be an
    // error. The result is ignored, since a destructor that may run during an exception must not
    // throw.
    if (sqlite3_get_autocommit(FDatabase) == 0)
      sqlite3_exec(FDatabase, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  TTransaction(const TTransaction &) = delete;
  TTransaction &operator=(const TTransaction &) = delete;

  // A COMMIT that fails may leave the transaction open; the exception then leads to the
  // destructor, which rolls it back.
  void Commit() { Execute(FDatabase, FFileName, "COMMIT"); }

private:
  sqlite3 *FDatabase;
  const std::string &FFileName;
};

// A prepared statement. Bind and Read know the program's field types; a
// path is bound as bytes, so that a name that is not UTF-8 stays as it is.
class TStatement {
public:
  TStatement(sqlite3 *ADatabase, const std::string &AFileName, const std::string &ASql)
      : FDatabase(ADatabase), FFileName(AFileName) {
    // The persistent flag tells SQLite that the statement will be kept and used many times. When
    // preparing fails, FStatement is left null, so nothing leaks although the destructor does not
    // run for an object whose constructor threw.
    const int Result = sqlite3_prepare_v3(FDatabase, ASql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                          &FStatement, nullptr);
    if (Result != SQLITE_OK)
      RaiseStoreError(FDatabase, FFileName, Result);
  }
  ~TStatement() { sqlite3_finalize(FStatement); }
  TStatement(const TStatement &) = delete;
  TStatement &operator=(const TStatement &) = delete;

  template <std::integral T> void Bind(int AIndex, T AValue) {
    // SQLite has signed 64-bit integers alone. An unsigned 64-bit value above their range is
    // stored as a negative number, 2^64 - 1 as -1, and the cast in Read turns it back into the
    // same value.
    Check(sqlite3_bind_int64(FStatement, AIndex, static_cast<sqlite3_int64>(AValue)));
  }
  void Bind(int AIndex, double AValue) { Check(sqlite3_bind_double(FStatement, AIndex, AValue)); }
  void Bind(int AIndex, const std::string &AValue) {
    // SQLITE_TRANSIENT makes SQLite copy the text, which the overloads below need: they pass
    // temporaries that are gone before Step runs. An empty string is bound as empty text and not
    // as NULL, so it satisfies a NOT NULL column.
    Check(sqlite3_bind_text64(FStatement, AIndex, AValue.data(), AValue.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
  }
  void Bind(int AIndex, TSetOfEngineProtocol AValue) { Bind(AIndex, ProtocolsText(AValue)); }
  void Bind(int AIndex, TArgumentKind AValue) { Bind(AIndex, std::string(OptionKindName(AValue))); }
  void Bind(int AIndex, const std::vector<std::string> &AValue) {
    // A list is stored as a JSON array. The replace handler puts U+FFFD in place of bytes that are
    // not UTF-8; with the default handler dump would throw, and one odd string would keep the
    // whole record from being saved.
    Bind(AIndex,
         nlohmann::json(AValue).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  template <class T> void Bind(int AIndex, const std::optional<T> &AValue) {
    // An empty optional becomes NULL and a held value goes to the overload for its type, so
    // "unknown" stays apart from 0 or an empty text. The matching Read tells them apart by IsNull.
    if (AValue)
      Bind(AIndex, *AValue);
    else
      Check(sqlite3_bind_null(FStatement, AIndex));
  }
  void BindBytes(int AIndex, const std::string &AValue) {
    // SQLite does not count a text and a blob as equal even when their bytes are the same. As
    // paths are stored as blobs, every comparison with the path column has to bind its parameter
    // here and not through Bind.
    Check(sqlite3_bind_blob64(FStatement, AIndex, AValue.data(), AValue.size(), SQLITE_TRANSIENT));
  }

  // Whether a row is there; raises for an error.
  bool Step() {
    const int Result = sqlite3_step(FStatement);
    if (Result == SQLITE_ROW)
      return true;
    if (Result != SQLITE_DONE)
      RaiseStoreError(FDatabase, FFileName, Result);
    return false;
  }
  // Ready for the next use, every parameter NULL again.
  void Reset() noexcept {
    // sqlite3_reset keeps the bound values, so they are cleared separately. WriteEngine depends on
    // this: it leaves columns unbound to store NULL, and would otherwise write the probe of the
    // record before. The result of the reset repeats the error of the last step, which Step has
    // raised already.
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
  }

  bool IsNull(int AColumn) const { return sqlite3_column_type(FStatement, AColumn) == SQLITE_NULL; }
  template <std::integral T> void Read(int AColumn, T &AValue) const {
    AValue = static_cast<T>(sqlite3_column_int64(FStatement, AColumn));
  }
  void Read(int AColumn, double &AValue) const {
    AValue = sqlite3_column_double(FStatement, AColumn);
  }
  // Text and bytes alike.
  void Read(int AColumn, std::string &AValue) const {
    // The pointer is null for NULL and for an empty blob, and both become an empty string. The
    // pointer is fetched before the size, the order SQLite asks for, since fetching may convert
    // the value and change its length.
    const void *Data = sqlite3_column_blob(FStatement, AColumn);
    AValue.assign(static_cast<const char *>(Data), Data != nullptr ? Bytes(AColumn) : 0);
  }
  void Read(int AColumn, TSetOfEngineProtocol &AValue) const {
    const std::string Text = Get<std::string>(AColumn);
    // Text and name are both wrapped in semicolons, so that a name matches as a whole item and not
    // as part of a longer one: ";XBoard;" is found in ";XBoard;". Protocols are added to AValue,
    // which therefore has to start out empty, as it does in Get.
    for (TEngineProtocol Protocol : {TEngineProtocol::epXBoard, TEngineProtocol::epUCI}) {
      TSetOfEngineProtocol Single;
      Single.Include(Protocol);
      if ((";" + Text + ";").find(";" + ProtocolsText(Single) + ";") != std::string::npos)
        AValue.Include(Protocol);
    }
  }
  void Read(int AColumn, TArgumentKind &AValue) const {
    AValue = OptionKindOf(Get<std::string>(AColumn));
  }
  void Read(int AColumn, std::vector<std::string> &AValue) const {
    // Text that is not a JSON array of strings makes the JSON library throw its own exception
    // type. Load turns it into an ECatalogueStoreError.
    AValue = nlohmann::json::parse(Get<std::string>(AColumn)).get<std::vector<std::string>>();
  }
  template <class T> void Read(int AColumn, std::optional<T> &AValue) const {
    if (IsNull(AColumn))
      AValue.reset();
    else
      Read(AColumn, AValue.emplace());
  }
  template <class T> T Get(int AColumn) const {
    T Result{};
    Read(AColumn, Result);
    return Result;
  }

private:
  size_t Bytes(int AColumn) const {
    return static_cast<size_t>(sqlite3_column_bytes(FStatement, AColumn));
  }
  void Check(int AResult) {
    if (AResult != SQLITE_OK)
      RaiseStoreError(FDatabase, FFileName, AResult);
  }

  sqlite3 *FDatabase;
  const std::string &FFileName;
  sqlite3_stmt *FStatement = nullptr;
};

// A statement's turn: it is reset when the turn ends, however it ends, so
// that no half-read query keeps its snapshot.
class TUse {
public:
  explicit TUse(TStatement &AStatement) : FStatement(AStatement) {}
  ~TUse() { FStatement.Reset(); }
  TUse(const TUse &) = delete;
  TUse &operator=(const TUse &) = delete;
  TStatement *operator->() { return &FStatement; }

private:
  TStatement &FStatement;
};

// The columns of a record's file and executable, and its count of failed
// probes, after its path.
template <class TRecord, class TVisit> void VisitFileFields(TRecord &AEngine, TVisit &&AVisit) {
  // This one list serves three visitors: EngineColumns takes the names, WriteEngine binds the
  // fields and ReadEngine fills them. A field added here is thus written and read at the same
  // place, but its column also needs a new step in Migrations. The order is free to differ from
  // the table's, as the SQL names each column.
  AVisit("modified", AEngine.File.DateTime);
  AVisit("size", AEngine.File.Size);
  AVisit("device", AEngine.File.Identity.Device);
  AVisit("inode", AEngine.File.Identity.Inode);
  AVisit("identity_size", AEngine.File.Identity.Size);
  AVisit("modified_ns", AEngine.File.Identity.ModifiedNs);
  AVisit("changed_ns", AEngine.File.Identity.ChangedNs);
  AVisit("version", AEngine.ExeInfo.Version);
  AVisit("product_name", AEngine.ExeInfo.Name);
  AVisit("kind", AEngine.ExeInfo.Kind);
  AVisit("data_size", AEngine.ExeInfo.DataSize);
  AVisit("data_modified_ns", AEngine.ExeInfo.DataModifiedNs);
  AVisit("digest", AEngine.ExeInfo.Digest);
  AVisit("failures", AEngine.Failures);
}

// The columns of a probe's result, after probed_at; all NULL without one.
template <class TResult, class TVisit> void VisitProbeFields(TResult &AProbe, TVisit &&AVisit) {
  // ReadEngine and WriteEngine visit these right after probed_at and expect option_count right
  // after them. The options themselves are not among them, having a table of their own.
  AVisit("protocols", AProbe.SupportedProtocols);
  AVisit("name", AProbe.Name);
  AVisit("author", AProbe.Author);
  AVisit("hash", AProbe.Hash);
  AVisit("threads", AProbe.Threads);
  AVisit("variants", AProbe.Variants);
  AVisit("xboard_features", AProbe.Features);
  AVisit("initialization_time", AProbe.InitializationTime);
  AVisit("allocated_memory", AProbe.AllocatedMemory);
  AVisit("depth1_moves", AProbe.Depth1Moves);
  AVisit("depth1_nodes", AProbe.Depth1Nodes);
  AVisit("depth2_moves", AProbe.Depth2Moves);
  AVisit("depth2_nodes", AProbe.Depth2Nodes);
  AVisit("protocol_error", AProbe.ProtocolError);
  AVisit("status", AProbe.Status);
}

// Every column of a record in the order in which it is bound and read.
std::vector<std::string> EngineColumns() {
  // The default-constructed objects below serve just to be visited; the visitor takes the names
  // and ignores the values. The path is added by hand because it is bound as bytes, probed_at and
  // option_count because they depend on whether there is a probe and an option list.
  std::vector<std::string> Result{"path"};
  auto Add = [&Result](const char *AName, const auto &) { Result.emplace_back(AName); };
  const TStoredEngine Engine;
  VisitFileFields(Engine, Add);
  Result.emplace_back("probed_at");
  const TProbeResult Probe;
  VisitProbeFields(Probe, Add);
  Result.emplace_back("option_count");
  return Result;
}

std::string Joined(const std::vector<std::string> &AItems, const std::string &AFormat) {
  std::string Result;
  for (const std::string &Item : AItems) {
    std::string Part = AFormat;
    // Each "$" in the format becomes the item, and the search goes on behind the inserted text, so
    // a "$" inside an item would not be replaced again. With the items size and kind, "$ =
    // excluded.$" gives "size = excluded.size, kind = excluded.kind".
    for (size_t At = Part.find('$'); At != std::string::npos; At = Part.find('$', At + Item.size()))
      Part.replace(At, 1, Item);
    Result += (Result.empty() ? "" : ", ") + Part;
  }
  return Result;
}

std::string UpsertEngineSql() {
  std::vector<std::string> Columns = EngineColumns();
  const std::string Names = Joined(Columns, "$");
  const std::string Values = Joined(std::vector<std::string>(Columns.size(), "?"), "$");
  // The path is what the conflict is found by, so it is left out of the columns to update.
  // Updating the row instead of replacing it keeps its id, and with it the traffic log that refers
  // to that id. The columns of a record saved without a probe are NULL in excluded, which clears
  // an earlier probe.
  Columns.erase(Columns.begin());
  return "INSERT INTO engines (" + Names + ") VALUES (" + Values +
         ") ON CONFLICT (path) DO UPDATE SET " + Joined(Columns, "$ = excluded.$") +
         " RETURNING id";
}

// The records below a folder: their path begins with the folder's bytes
// (no LIKE, whose % and _ a folder name may hold).
const char *const BelowFolder = "substr(e.path, 1, length(?1)) = ?1";

std::string SelectEnginesSql() {
  // The id comes first, then the columns in EngineColumns' order, which ReadEngine counts through.
  // ReadOptions needs the ascending ids. The folder is compared as plain bytes: "/opt/a/" takes
  // "/opt/a/x" but not "/opt/ab/x", while "/opt/a" without the slash would take both.
  return "SELECT e.id, " + Joined(EngineColumns(), "e.$") + " FROM engines e WHERE " + BelowFolder +
         " ORDER BY e.id";
}

// The columns of an option, after its record's id and its position.
std::vector<std::string> OptionColumns() {
  std::vector<std::string> Result;
  TOptionValue Option;
  // The visitor is handed two strings with each field; the first is the column's name.
  VisitOptionFields(Option, [&Result](const char *AColumn, const char *, const auto &) {
    Result.emplace_back(AColumn);
  });
  return Result;
}

std::string InsertOptionSql() {
  // The two leading parameters are the record's id and the option's position, which WriteOptions
  // binds before it visits the fields.
  const std::vector<std::string> Columns = OptionColumns();
  return "INSERT INTO options (engine_id, position, " + Joined(Columns, "$") + ") VALUES (?, ?, " +
         Joined(std::vector<std::string>(Columns.size(), "?"), "$") + ")";
}

std::string SelectOptionsSql() {
  // The join applies the same folder condition as for the records. The order by id is what
  // ReadOptions' single pass rests on, and the order by position gives the options back in the
  // order in which they were saved.
  return "SELECT o.engine_id, " + Joined(OptionColumns(), "o.$") +
         " FROM options o JOIN engines e ON e.id = o.engine_id WHERE " + BelowFolder +
         " ORDER BY o.engine_id, o.position";
}

// The last lines of a traffic log up to the limit, after a line that says
// how much was left out.
std::string KeptTail(const std::string &AText) {
  if (AText.size() <= TrafficLogLimit)
    return AText;
  // For a text 10 bytes over the limit Start is 10. If byte 9 is no line break and the next one is
  // at 25, Start moves to 26 and the first line says that 26 bytes were left out. When no line
  // break follows, Start stays where it is. The added line is not counted towards the limit.
  size_t Start = AText.size() - TrafficLogLimit;
  // Begin with a whole line: no line, and no character, is kept cut.
  if (AText[Start - 1] != '\n') {
    const size_t LineEnd = AText.find('\n', Start);
    if (LineEnd != std::string::npos)
      Start = LineEnd + 1;
  }
  return "[... " + std::to_string(Start) + " bytes left out ...]\n" + AText.substr(Start);
}

// The database names the user's programs: its folder is the user's alone.
void MakeFolder(const std::string &AFileName) {
  const std::string Folder = FolderOf(AFileName);
  std::error_code Ignored;
  // A folder that exists keeps its permissions; just one made here is closed to others below. A
  // file name without a folder part needs none made.
  if (Folder.empty() || std::filesystem::exists(Folder, Ignored))
    return;
  try {
    ForceFolders(Folder);
  } catch (const EIOException &Error) {
    throw ECatalogueStoreError(Named(AFileName) + " cannot be made: " + Error.Message());
  }
  chmod(Folder.c_str(), 0700);
}

} // namespace

// The statements every call uses, prepared when the database opens.
class TCatalogueStore::TStatements {
public:
  // Preparing a statement looks up its tables and columns, so the schema has to be current by now.
  // If one of them fails, those prepared before it are finalized as the exception leaves.
  TStatements(sqlite3 *ADatabase, const std::string &AFileName)
      : FUpsertEngine(ADatabase, AFileName, UpsertEngineSql()),
        FDeleteOptions(ADatabase, AFileName, "DELETE FROM options WHERE engine_id = ?1"),
        FInsertOption(ADatabase, AFileName, InsertOptionSql()),
        FSelectEngines(ADatabase, AFileName, SelectEnginesSql()),
        FSelectOptions(ADatabase, AFileName, SelectOptionsSql()),
        FDeleteEngine(ADatabase, AFileName, "DELETE FROM engines WHERE path = ?1"),
        FUpsertLog(ADatabase, AFileName,
                   "INSERT INTO traffic_logs (engine_id, text) SELECT id, ?2 FROM engines "
                   "WHERE path = ?1 ON CONFLICT (engine_id) DO UPDATE SET text = excluded.text"),
        FSelectLog(ADatabase, AFileName,
                   "SELECT l.text FROM traffic_logs l JOIN engines e ON e.id = l.engine_id "
                   "WHERE e.path = ?1") {}

  void Write(const TStoredEngine &AEngine);
  std::vector<TStoredEngine> Read(const std::string &AFolder);
  void Delete(const TFileName &AFileName) {
    // The record's options and its log go with it through ON DELETE CASCADE, which works because
    // Open turns foreign keys on. A path without a record deletes nothing and is no error.
    TUse Delete(FDeleteEngine);
    Delete->BindBytes(1, AFileName);
    Delete->Step();
  }
  // Whether the record was there to keep the log.
  bool WriteLog(const TFileName &AFileName, const std::string &AText, sqlite3 *ADatabase) {
    TUse Upsert(FUpsertLog);
    Upsert->BindBytes(1, AFileName);
    Upsert->BindBytes(2, AText);
    Upsert->Step();
    // The INSERT takes its id from a SELECT, so without a record for the path it inserts no row
    // and the count is 0. The count belongs to the latest change on the connection and has to be
    // read before another statement makes one.
    return sqlite3_changes(ADatabase) > 0;
  }
  std::string ReadLog(const TFileName &AFileName) {
    TUse Select(FSelectLog);
    Select->BindBytes(1, AFileName);
    return Select->Step() ? Select->Get<std::string>(0) : std::string();
  }

private:
  int64_t WriteEngine(const TStoredEngine &AEngine);
  void WriteOptions(int64_t AEngineId, const TOptionValues &AOptions);
  TStoredEngine ReadEngine(int64_t &AId);
  void ReadOptions(const std::string &AFolder, const std::vector<int64_t> &AIds,
                   std::vector<TStoredEngine> &AEngines);

  TStatement FUpsertEngine;
  TStatement FDeleteOptions;
  TStatement FInsertOption;
  TStatement FSelectEngines;
  TStatement FSelectOptions;
  TStatement FDeleteEngine;
  TStatement FUpsertLog;
  TStatement FSelectLog;
};

void TCatalogueStore::TStatements::Write(const TStoredEngine &AEngine) {
  // The record comes first, since its id is needed for the options. The old options are then
  // deleted in any case: the new list may be shorter, and its positions would collide with theirs.
  // Save's transaction keeps others from seeing the record between these steps.
  const int64_t Id = WriteEngine(AEngine);
  {
    TUse Delete(FDeleteOptions);
    Delete->Bind(1, Id);
    Delete->Step();
  }
  if (AEngine.Probe && AEngine.Probe->Options)
    WriteOptions(Id, *AEngine.Probe->Options);
}

int64_t TCatalogueStore::TStatements::WriteEngine(const TStoredEngine &AEngine) {
  TUse Upsert(FUpsertEngine);
  // Index runs through the parameters in the order of EngineColumns; SQLite numbers them from 1,
  // while result columns count from 0.
  int Index = 1;
  auto Bind = [&](const char *, const auto &AField) { Upsert->Bind(Index++, AField); };
  Upsert->BindBytes(Index++, AEngine.File.FileName);
  VisitFileFields(AEngine, Bind);
  // Without a probe every later column stays NULL.
  if (const std::optional<TProbeResult> &Probe = AEngine.Probe) {
    Upsert->Bind(Index++, AEngine.ProbedAt);
    VisitProbeFields(*Probe, Bind);
    // NULL in option_count means that the probe has no option list, 0 that it has an empty one.
    // The options table cannot tell these two apart, as it holds no rows for either.
    if (Probe->Options)
      Upsert->Bind(Index++, static_cast<int64_t>(Probe->Options->size()));
  }
  // The upsert returns one row, the id, whether it inserted or updated. The row is read before
  // Upsert's destructor resets the statement.
  Upsert->Step();
  return Upsert->Get<int64_t>(0);
}

void TCatalogueStore::TStatements::WriteOptions(int64_t AEngineId, const TOptionValues &AOptions) {
  for (size_t Position = 0; Position < AOptions.size(); ++Position) {
    TUse Insert(FInsertOption);
    int Index = 1;
    Insert->Bind(Index++, AEngineId);
    Insert->Bind(Index++, static_cast<int64_t>(Position));
    VisitOptionFields(AOptions[Position], [&](const char *, const char *, const auto &AField) {
      Insert->Bind(Index++, AField);
    });
    Insert->Step();
  }
}

std::vector<TStoredEngine> TCatalogueStore::TStatements::Read(const std::string &AFolder) {
  std::vector<TStoredEngine> Result;
  std::vector<int64_t> Ids;
  {
    TUse Select(FSelectEngines);
    Select->BindBytes(1, AFolder);
    while (Select->Step()) {
      // Ids and Result grow together, so that Ids[k] is the id of Result[k]; ReadOptions finds the
      // record for an option by this.
      Ids.emplace_back();
      Result.push_back(ReadEngine(Ids.back()));
    }
  }
  ReadOptions(AFolder, Ids, Result);
  return Result;
}

TStoredEngine TCatalogueStore::TStatements::ReadEngine(int64_t &AId) {
  TStoredEngine Result;
  // Works on the row that Read has just stepped to. Column has to pass the columns in exactly the
  // order of SelectEnginesSql, so each read advances it by one.
  int Column = 0;
  auto Read = [&](const char *, auto &AField) { FSelectEngines.Read(Column++, AField); };
  FSelectEngines.Read(Column++, AId);
  FSelectEngines.Read(Column++, Result.File.FileName);
  VisitFileFields(Result, Read);
  // Column is at probed_at here. NULL there means a record without a probe, and the columns after
  // it are not looked at.
  if (FSelectEngines.IsNull(Column))
    return Result;
  FSelectEngines.Read(Column++, Result.ProbedAt);
  TProbeResult &Probe = Result.Probe.emplace();
  VisitProbeFields(Probe, Read);
  // Just whether option_count is NULL matters here: otherwise an empty list is made, which
  // ReadOptions fills. The stored number is not used.
  if (!FSelectEngines.IsNull(Column))
    Probe.Options.emplace();
  return Result;
}

// Options come ordered by record id, as the records do: one pass joins them.
void TCatalogueStore::TStatements::ReadOptions(const std::string &AFolder,
                                               const std::vector<int64_t> &AIds,
                                               std::vector<TStoredEngine> &AEngines) {
  TUse Select(FSelectOptions);
  Select->BindBytes(1, AFolder);
  size_t Engine = 0;
  while (Select->Step()) {
    const auto Id = Select->Get<int64_t>(0);
    // With the ids 3, 5 and 8 and options of 3, 3 and 8, Engine stays at 0 for the first two and
    // moves to 2 for the third; record 5 gets no options. Engine does not go back, so both queries
    // must be ordered by id.
    while (Engine < AIds.size() && AIds[Engine] < Id)
      ++Engine;
    // An option whose record was not read, or whose record has no option list, is skipped.
    if (Engine == AIds.size() || AIds[Engine] != Id || !AEngines[Engine].Probe ||
        !AEngines[Engine].Probe->Options)
      continue;
    TOptionValue &Option = AEngines[Engine].Probe->Options->emplace_back();
    int Column = 1;
    VisitOptionFields(
        Option, [&](const char *, const char *, auto &AField) { Select->Read(Column++, AField); });
  }
}

std::string TCatalogueStore::DefaultFileName() {
  return DataFolder() + "catalogue.sqlite";
}

int TCatalogueStore::SchemaVersion() {
  // The version is the number of steps, so adding a step to Migrations raises it.
  return static_cast<int>(std::size(Migrations));
}

TCatalogueStore::TCatalogueStore(std::string AFileName) : FFileName(std::move(AFileName)) {
  try {
    // The destructor does not run when the constructor throws, so whatever Open had acquired by
    // then is released here.
    Open();
  } catch (...) {
    Close();
    throw;
  }
}

TCatalogueStore::~TCatalogueStore() {
  Close();
}

void TCatalogueStore::Open() {
  MakeFolder(FFileName);
  // SQLite usually gives a handle even when opening fails, which carries the error's text and must
  // still be closed. NOMUTEX leaves out SQLite's own lock on the connection, so calls from several
  // threads are kept apart by FLock.
  const int Result =
      sqlite3_open_v2(FFileName.c_str(), &FDatabase,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (Result != SQLITE_OK)
    RaiseStoreError(FDatabase, FFileName, Result);
  sqlite3_busy_timeout(FDatabase, BusyTimeoutMs);
  // The window and rookwell-cli may both have the file open: readers do not
  // block the writer, and a crash loses at most the last transaction.
  UseWriteAheadLog();
  Execute(FDatabase, FFileName, "PRAGMA synchronous = NORMAL");
  // SQLite has foreign keys off unless a connection asks for them, and ignores the request inside
  // a transaction. Without it, deleting a record would leave its options and its log behind.
  Execute(FDatabase, FFileName, "PRAGMA foreign_keys = ON");
  // The check comes before Migrate, so that a damaged file is not rewritten. The statements come
  // last, because they name columns that the migrations add.
  CheckIntegrity();
  Migrate();
  FStatements = std::make_unique<TStatements>(FDatabase, FFileName);
}

void TCatalogueStore::UseWriteAheadLog() {
  // Turning a new file to WAL needs a lock that SQLite does not wait for:
  // two programs making the catalogue at once, one would be told that it is
  // locked at once and go on without it. It waits as any write does.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeoutMs);
  for (;;) {
    const int Result =
        sqlite3_exec(FDatabase, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    const int Primary = Result & 0xFF;
    if (Result == SQLITE_OK)
      return;
    // Errors other than a lock are raised at once, and a lock once the deadline has passed. The
    // time is checked after a failed try, so there is at least one.
    if ((Primary != SQLITE_BUSY && Primary != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() >= Deadline)
      RaiseStoreError(FDatabase, FFileName, Result);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TCatalogueStore::Close() noexcept {
  // The statements belong to the connection and are finalized before it is closed. Closing a null
  // handle does nothing, so this also works when Open failed early.
  FStatements.reset();
  sqlite3_close_v2(FDatabase);
  FDatabase = nullptr;
}

void TCatalogueStore::CheckIntegrity() {
  // The argument 1 ends the check at the first problem, whose text becomes the verdict; a sound
  // file gives the single row "ok". Damage that keeps the check itself from running is raised by
  // Step.
  TStatement Check(FDatabase, FFileName, "PRAGMA quick_check(1)");
  const std::string Verdict = Check.Step() ? Check.Get<std::string>(0) : std::string();
  if (Verdict != "ok")
    throw ECatalogueStoreError(Named(FFileName) + " cannot be read: it is damaged (" + Verdict +
                               ").");
}

int TCatalogueStore::UserVersion() {
  // A new file has version 0. The statement is finalized on return, so its read is over before
  // Migrate begins a transaction.
  TStatement Select(FDatabase, FFileName, "PRAGMA user_version");
  return Select.Step() ? Select.Get<int>(0) : 0;
}

void TCatalogueStore::Migrate() {
  // Each round takes one step in a transaction of its own and reads the version anew. From version
  // 4 it runs Migrations[4], sets 5 and goes round again until SchemaVersion is reached.
  for (int Version = UserVersion();; Version = UserVersion()) {
    if (Version > SchemaVersion())
      throw ECatalogueStoreError(Named(FFileName) + " was written by a newer version of " +
                                 ProgramInternalName + " (schema " + std::to_string(Version) +
                                 "; this one knows up to " + std::to_string(SchemaVersion()) +
                                 ").");
    if (Version == SchemaVersion())
      return;
    TTransaction Transaction(FDatabase, FFileName, "BEGIN IMMEDIATE");
    // Another program may have taken the step while this one waited.
    if (UserVersion() == Version) {
      // The step and the new version number are committed together. If the program ends in
      // between, both are undone and the step is taken again at the next opening.
      Execute(FDatabase, FFileName, Migrations[Version]);
      Execute(FDatabase, FFileName, "PRAGMA user_version = " + std::to_string(Version + 1));
    }
    Transaction.Commit();
  }
}

std::vector<TStoredEngine> TCatalogueStore::Load(const std::string &AFolder) const {
  std::lock_guard<std::mutex> Lock(FLock);
  // One snapshot for the records and their options.
  TTransaction Transaction(FDatabase, FFileName, "BEGIN");
  std::vector<TStoredEngine> Result;
  try {
    Result = FStatements->Read(AFolder);
  } catch (const ECatalogueStoreError &) {
    // Passed on as it is, or the handler below would report a lock or a read error as a damaged
    // option.
    throw;
  } catch (const std::exception &Error) {
    throw ECatalogueStoreError(Named(FFileName) + " cannot be read: an option is damaged (" +
                               Error.what() + ").");
  }
  Transaction.Commit();
  return Result;
}

void TCatalogueStore::Save(const std::vector<TStoredEngine> &AEngines) {
  Save(AEngines, {});
}

void TCatalogueStore::Save(const std::vector<TStoredEngine> &AEngines,
                           const std::vector<std::pair<TFileName, std::string>> &ALogs) {
  std::lock_guard<std::mutex> Lock(FLock);
  TTransaction Transaction(FDatabase, FFileName, "BEGIN IMMEDIATE");
  // The records are written before the logs, because a log needs its record's row. A log without a
  // record throws, and then none of the records in this call are saved either.
  for (const TStoredEngine &Engine : AEngines)
    FStatements->Write(Engine);
  for (const auto &[FileName, Text] : ALogs)
    WriteLog(FileName, Text);
  Transaction.Commit();
}

void TCatalogueStore::SaveTrafficLog(const TFileName &AFileName, const std::string &AText) {
  std::lock_guard<std::mutex> Lock(FLock);
  // A single statement is a transaction by itself, so none is begun here. WriteLog does not take
  // FLock: Save calls it while holding the lock, and a std::mutex must not be locked twice by one
  // thread.
  WriteLog(AFileName, AText);
}

void TCatalogueStore::WriteLog(const TFileName &AFileName, const std::string &AText) {
  if (!FStatements->WriteLog(AFileName, KeptTail(AText), FDatabase))
    throw ECatalogueStoreError(Named(FFileName) + " has no record of \"" + AFileName +
                               "\" to keep its traffic log with.");
}

std::string TCatalogueStore::TrafficLog(const TFileName &AFileName) const {
  std::lock_guard<std::mutex> Lock(FLock);
  // The result is empty both when there is no log and when there is no record for the path.
  return FStatements->ReadLog(AFileName);
}

void TCatalogueStore::Remove(const std::vector<TFileName> &AFileNames) {
  std::lock_guard<std::mutex> Lock(FLock);
  // One transaction for all the names: either every record is removed or, after an error, none.
  TTransaction Transaction(FDatabase, FFileName, "BEGIN IMMEDIATE");
  for (const TFileName &FileName : AFileNames)
    FStatements->Delete(FileName);
  Transaction.Commit();
}

std::string TCatalogueStore::SetAside(const std::string &AFileName) {
  const std::string Target = AFileName + ".damaged";
  // The database goes first, so if it cannot be moved its journals stay beside it. For
  // "catalogue.sqlite" the write-ahead log ends up as "catalogue.sqlite.damaged-wal", the name
  // under which SQLite looks for it when the moved file is opened. A file set aside earlier is
  // overwritten.
  for (const char *Suffix : {"", "-wal", "-shm"}) {
    const std::string From = AFileName + Suffix;
    const std::string To = Target + Suffix;
    if (std::rename(From.c_str(), To.c_str()) == 0)
      continue;
    // errno is copied before other calls can change it. A missing journal is normal, as SQLite
    // usually removes both when the last connection closes; a missing database is an error.
    const int Error = errno;
    if (Error != ENOENT || *Suffix == '\0')
      throw ECatalogueStoreError(Named(AFileName) + " cannot be moved to \"" + To +
                                 "\": " + SystemErrorText(Error) + ".");
    // An older set-aside file's journal must not pass for this one's.
    unlink(To.c_str());
  }
  return Target;
}

} // namespace rw
