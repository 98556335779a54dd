// SPDX-License-Identifier: GPL-3.0-or-later
// How the command line prints the catalogue: the terminal table, the row
// order, engines' control characters, JSON lines, and the help around it.
#include "catalogue/uCatalogueStore.h"
#include "cli/uCatalogueOutput.h"
#include "cli/uCommandLine.h"
#include "cli/uDisplayWidth.h"
#include "cli/uTerminalTable.h"
#include "services/uText.h"
#include "support/uScriptedEngine.h"
#include "support/uTempDir.h"
#include "uRunCli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace rw;
using rw::test::RunCli;
using rw::test::TResult;
using rw::test::TTempDir;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Settings, logs and the stored catalogue of these tests stay in a folder of
// their own.
class TOwnFolders : public ::testing::Environment {
public:
  // GoogleTest calls this once before the first test runs, so the variables are in place for this
  // process and for the children that later tests start through fork or popen, which inherit the
  // environment.
  void SetUp() override {
    FHome = std::make_unique<TTempDir>();
    for (const char *Variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
      setenv(Variable, FHome->MakeDir(Variable).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", FHome->MakeDir("runtime").c_str(), 1);
  }
  // The folder object goes here, right after the last test, and not during static destruction at
  // exit. The variables themselves stay set.
  void TearDown() override { FHome.reset(); }

private:
  std::unique_ptr<TTempDir> FHome;
};
// Registering from a static initializer gets the environment in before main runs the tests.
// GoogleTest takes ownership of the object, so this pointer must not be deleted.
const auto *const GOwnFolders = ::testing::AddGlobalTestEnvironment(new TOwnFolders);

// The tests fill this aggregate by position: {"Fairy-Max 5.0b", "H.G. Muller", LongVariants(), 64,
// ""} sets Name, Author, Variants, Hash and Kind. A new field therefore belongs at the end and
// needs a default, or the existing lists shift.
struct TRecord {
  std::string Name;
  std::string Author = "Someone";
  std::string Variants;
  uint32_t Hash = 64;
  std::string Kind;
  std::string Status = "OK";
  uint32_t Threads = 1;
  bool Answered = true; // false: the engine answered in neither protocol
  // Without a value the options are unknown and print as null in JSON; an empty list means the
  // engine offers none and prints as [] with a count of 0.
  std::optional<TOptionValues> Options = std::nullopt;
  int64_t ModifiedNs = 0; // when the listing saw the file change
};

// A catalogue as the store gives it back, one probed record per item, each
// in a folder named after its place.
std::unique_ptr<TRookwell> Catalogue(const std::vector<TRecord> &ARecords) {
  std::vector<TStoredEngine> Stored;
  for (const TRecord &Record : ARecords) {
    TStoredEngine Item;
    // The size is read before the push, so the first record lies in e0 and the second in e1. Tests
    // count on this: ties in a sort fall back to the path, and the table test looks for
    // "/e1/engine".
    Item.File.FileName =
        "/home/someone/chess/engines/e" + std::to_string(Stored.size()) + "/engine";
    Item.ExeInfo.Version = "1.0";
    Item.ExeInfo.Kind = Record.Kind;
    Item.File.Identity.ModifiedNs = Record.ModifiedNs;
    TProbeResult Probe;
    // A record that did not answer keeps an empty protocol set, which the JSON test expects back
    // as an empty array.
    if (Record.Answered) {
      Probe.SupportedProtocols.Include(TEngineProtocol::epXBoard);
      Probe.SupportedProtocols.Include(TEngineProtocol::epUCI);
    }
    Probe.Name = Record.Name;
    Probe.Author = Record.Author;
    Probe.Variants = Record.Variants;
    Probe.Hash = Record.Hash;
    Probe.Threads = Record.Threads;
    Probe.Options = Record.Options;
    Probe.Status = Record.Status;
    Item.Probe = Probe;
    Stored.push_back(std::move(Item));
  }
  auto Result = std::make_unique<TRookwell>();
  Result->TakeOver(Stored);
  return Result;
}

// A final line break adds no empty element, so "a\nb\n" gives two lines and an empty text gives
// none. The tests compare the count directly with header plus rows.
std::vector<std::string> Lines(const std::string &AText) {
  std::vector<std::string> Result;
  std::istringstream In(AText);
  for (std::string Line; std::getline(In, Line);)
    Result.push_back(Line);
  return Result;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "…", three bytes long,
// counts as one. That equals the columns on screen just for narrow text; wide or joined characters
// need DisplayWidth.
size_t CodePoints(const std::string &AText) {
  return size_t(std::count_if(AText.begin(), AText.end(), [](char C) {
    return (static_cast<unsigned char>(C) & 0xC0) != 0x80;
  }));
}

// A width of 0 sets no limit, and an empty sort list leaves the writer its default order by name.
// The probe's fields are switched on here; listings without them are tested through the command
// line.
std::string Printed(const TRookwell &ACatalogue, TOutputFormat AFormat, size_t AWidth = 0,
                    std::vector<const TCatalogueColumn *> ASortBy = {}, bool AReverse = false,
                    bool AKeyHeader = false) {
  TCatalogueOutputOptions Options;
  Options.KeyHeader = AKeyHeader;
  Options.Format = AFormat;
  Options.WithProbe = true;
  Options.Width = AWidth;
  Options.SortBy = std::move(ASortBy);
  Options.Reverse = AReverse;
  std::ostringstream Out;
  WriteCatalogue(Out, ACatalogue, Options);
  return Out.str();
}

// Fairy-Max's variant list, a thousand characters on one line.
std::string LongVariants() {
  // Each round adds 64 characters to the 6 of "normal", so 16 rounds end at 1030; after 15 the
  // text has 966 and the loop goes on.
  std::string Result = "normal";
  while (Result.size() < 1000)
    Result += ",capablanca,gothic,knightmate,fairy,shatranj,courier,great,super";
  return Result;
}

} // namespace

TEST(CliOutput, TheTableFitsTheTerminalAndShowsWhatMattersFirst) {
  const std::string LongName = "An Engine With A Name Far Longer Than Any Column Should Hold";
  const auto Engines = Catalogue({{"Fairy-Max 5.0b", "H.G. Muller", LongVariants(), 64, ""},
                                  {LongName, "Someone", "", 64, ""},
                                  {"Stockfish 16", "Someone", "", 64, "Windows x64"}});
  const std::string Path = Engines->Engines()[1]->FileName();
  // Captions from the most to the least important. A narrow terminal loses columns from the far
  // end of this list first, so moving a column in the program means moving it here too.
  const std::vector<std::string> Order = {"#",
                                          "Name",
                                          "Protocols",
                                          "Status",
                                          "Path",
                                          "Author",
                                          "Version",
                                          "Kind",
                                          "Hash [MB]",
                                          "Threads",
                                          "Options",
                                          "Memory",
                                          "Total Size",
                                          "Initialization Time [ms]",
                                          "Depth 1 Moves",
                                          "Depth 2 Moves",
                                          "Modified",
                                          "Executable Size",
                                          "Data Size",
                                          "Depth 1 Nodes",
                                          "Depth 2 Nodes",
                                          "Protocol Error",
                                          "Variants"};
  // At 80 columns at least "#" to "Author" must show, at 120 at least up to "Hash [MB]". Width 0
  // asks for the complete list. The widths have to grow from case to case, with unlimited last,
  // because each case is compared with the one before.
  struct TCase {
    size_t Width;
    size_t LeastColumns; // of Order, from its start
  } const Cases[] = {{80, 6}, {120, 9}, {0, Order.size()}};
  std::vector<std::string> ShownBefore;
  for (const TCase &Case : Cases) {
    const std::vector<std::string> Table =
        Lines(Printed(*Engines, TOutputFormat::ofTable, Case.Width));
    // One header and three rows. A long value that wrapped or brought its own line break would
    // raise the count, and the indexes below rely on it.
    ASSERT_EQ(Table.size(), 4u);
    const std::string &Header = Table[0];
    // The columns shown come in their order, and a wider line shows more.
    std::vector<std::string> Shown;
    size_t At = 0;
    for (const std::string &Caption : Order)
      if (const size_t Found = Header.find(Caption); Found != std::string::npos) {
        // Captions are looked up in the expected order, so a position left of the previous one
        // means two columns were swapped.
        EXPECT_GE(Found, At) << Caption << " in " << Header;
        At = Found;
        Shown.push_back(Caption);
      }
    // Widening the terminal may add columns but must not trade one away. The next check asks for
    // at least one more each time; the first case compares with an empty list.
    EXPECT_THAT(Shown, ::testing::IsSupersetOf(ShownBefore)) << Case.Width;
    EXPECT_GT(Shown.size(), ShownBefore.size()) << Case.Width;
    ShownBefore = Shown;
    // The leading columns must match without a gap: a header that showed "Author" but skipped
    // "Path" would pass the order check above and fail here.
    EXPECT_THAT(std::vector<std::string>(Shown.begin(), Shown.begin() + Case.LeastColumns),
                ::testing::ElementsAreArray(Order.begin(), Order.begin() + Case.LeastColumns));

    // Measured in code points, since the "…" of a cut cell takes three bytes but one column. Width
    // 0 maps to SIZE_MAX, which no line exceeds.
    for (const std::string &Line : Table)
      EXPECT_LE(CodePoints(Line), Case.Width > 0 ? Case.Width : SIZE_MAX) << Line;
    const std::string All = Table[1] + Table[2] + Table[3];
    const bool Whole = Case.Width == 0;
    // Checks both directions: with a limit none of the three long texts may appear complete, and
    // without one each of them must.
    for (const std::string &Long : {LongName, LongVariants(), Path})
      EXPECT_EQ(All.find(Long) != std::string::npos, Whole) << Case.Width << ": " << Long;
    if (!Whole) {
      EXPECT_THAT(All, HasSubstr("An Engine With A"));
      // A path keeps its end: "…s/engines/e1/engine".
      const size_t End = All.find("/e1/engine"), Start = All.rfind("…", End);
      ASSERT_NE(End, std::string::npos);
      EXPECT_EQ(All.substr(Start, End - Start).find(' '), std::string::npos);
      EXPECT_THAT(All, HasSubstr("Stockfish 16")) << "short names stay whole";
      // A limited table leaves out a column that is empty in each row, while the unlimited case
      // above still lists it.
      EXPECT_THAT(Header, Not(HasSubstr("Protocol Error"))) << "no row fills it";
    }
  }
}

TEST(CliOutput, RowsSortByNameInNaturalOrderOrByTheColumnsAsked) {
  // The paths that break ties run from e0 for engine10 over e1 for the unnamed engine and e2 for
  // Engine2 to e3 for engine9. Natural order puts 2 before 9 before 10 and ignores the case of the
  // first letter.
  const auto Engines = Catalogue({{"engine10", "b", "", 16, "Windows x86"},
                                  {"", "c", "", 512, "Windows x64"},
                                  {"Engine2", "b", "", 128, ""},
                                  {"engine9", "a", "", 16, "Windows x64"}});
  auto Names = [&](std::vector<const TCatalogueColumn *> ASortBy, bool AReverse) {
    std::vector<std::string> Result;
    // The names are read back from JSON because it keeps them uncut and in row order, so the
    // result shows the sort alone.
    nlohmann::json Json = nlohmann::json::parse(
        Printed(*Engines, TOutputFormat::ofJson, 0, std::move(ASortBy), AReverse));
    for (const auto &Item : Json)
      Result.push_back(Item["Name"]);
    return Result;
  };
  using V = std::vector<std::string>;
  // Reversing also turns the ties round, but an empty name or kind stays last. By kind, the two
  // x64 engines come as e1, e3 and then the x86 one; reversed, x86 leads, followed by e3, e1. For
  // "Hash [MB],name" reversed, 512 and 128 lead, and the two engines with 16 follow by name
  // backwards, engine10 before engine9.
  struct TCase {
    std::string Sort;
    bool Reverse;
    V Names;
  } const Cases[] = {
      {"", false, {"Engine2", "engine9", "engine10", ""}},     // the unnamed last
      {"", true, {"engine10", "engine9", "Engine2", ""}},      // the unnamed last both ways
      {"HASH", false, {"engine10", "engine9", "Engine2", ""}}, // numbers by value, ties by path
      {"Hash [MB],name", true, {"", "Engine2", "engine10", "engine9"}},
      {"author, hash", false, {"engine9", "engine10", "Engine2", ""}},
      {"#", true, {"engine9", "Engine2", "", "engine10"}},     // the catalogue's order, reversed
      {"kind", false, {"", "engine9", "engine10", "Engine2"}}, // a Linux engine has none
      {"kind", true, {"engine10", "engine9", "", "Engine2"}},
  };
  // An empty Sort stands for no request at all, which is the default by name. The others go
  // through SortColumns, which takes keys or captions, in either letter case and with blanks after
  // the comma.
  for (const TCase &Case : Cases)
    EXPECT_EQ(
        Names(Case.Sort.empty() ? std::vector<const TCatalogueColumn *>{} : SortColumns(Case.Sort),
              Case.Reverse),
        Case.Names)
        << Case.Sort << (Case.Reverse ? " reversed" : "");

  // The table numbers the rows as it shows them.
  const std::vector<std::string> Table = Lines(Printed(*Engines, TOutputFormat::ofTable));
  // Engine2 is third in the catalogue but gets number 1, so "#" in the table is the place on
  // screen and not the place in the catalogue.
  EXPECT_THAT(Table[1], ::testing::StartsWith("1  Engine2"));
  EXPECT_THAT(Table[4], ::testing::StartsWith("4"));

  // One unknown column fails the complete request, even though "name" is valid: exit code 2,
  // nothing on standard output that a script could take for a result, and a message that quotes
  // the wrong word and lists the valid keys.
  const TResult Bad = RunCli({"list", "--sort", "name,speed"});
  EXPECT_EQ(Bad.Code, 2);
  EXPECT_EQ(Bad.Out, "");
  EXPECT_THAT(Bad.Err, HasSubstr("\"speed\""));
  EXPECT_THAT(Bad.Err, HasSubstr("Depth1Moves"));
}

// The name's literal is split before "31m" because a hex escape takes all hex digits that follow,
// and \x9b would otherwise swallow the 3 and the 1. The bytes C2 9B are the UTF-8 form of U+009B.
TEST(CliOutput, ControlCharactersFromEnginesAreShownEscaped) {
  // A terminal title (OSC), a clear screen, a tab, a carriage return and a
  // C1 control sequence introducer.
  const std::string Name = "Evil\x1b]0;owned\x07\x1b[2J\tone\rtwo\xc2\x9b"
                           "31m";
  const auto Engines = Catalogue({{Name, "Tab\tAuthor\x7f", "", 64, ""}});
  const std::string Shown = "Evil\\x1b]0;owned\\x07\\x1b[2J\\tone\\rtwo\\u009b31m";
  for (TOutputFormat Format : {TOutputFormat::ofTable, TOutputFormat::ofCsv}) {
    const std::string Text = Printed(*Engines, Format);
    EXPECT_THAT(Text, HasSubstr(Shown));
    EXPECT_THAT(Text, HasSubstr("Tab\\tAuthor\\x7f"));
    // Splitting into lines first takes out the line breaks that end rows. The byte is read as
    // unsigned so that UTF-8 bytes from 0x80 up pass; as a signed char they would be negative and
    // fail. The C1 sequence passes this loop for the same reason, hence the separate search after
    // it.
    for (const std::string &Line : Lines(Text))
      for (unsigned char C : Line)
        EXPECT_TRUE(C >= 0x20 && C != 0x7F) << int(C) << " in " << Line;
    EXPECT_EQ(Text.find("\xc2\x9b"), std::string::npos);
  }
  // With a single engine the JSON lines text is one complete document, so the same parser reads
  // both formats. Parsing must return the original name byte for byte: JSON carries the real
  // characters, not the table's visible escapes.
  for (TOutputFormat Format : {TOutputFormat::ofJson, TOutputFormat::ofJsonl}) {
    const std::string Text = Printed(*Engines, Format);
    EXPECT_EQ(Text.find('\x1b'), std::string::npos) << "JSON escapes it";
    const nlohmann::json Parsed = nlohmann::json::parse(Text);
    EXPECT_EQ((Parsed.is_array() ? Parsed[0] : Parsed)["Name"], Name);
  }
}

TEST(CliOutput, TheTerminalWidthComesFromTheTerminal) {
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  // 0 is the same value that Printed passes for no limit, so output sent through a pipe is not
  // cut.
  EXPECT_EQ(TerminalWidth(Pipe[1]), 0u) << "a pipe has no width";
  close(Pipe[0]);
  close(Pipe[1]);
  // The terminal's own size wins over COLUMNS, so 97 beats "132". A terminal that reports 0
  // columns falls back to the variable, and to 80 when that is unset or not a number.
  struct TCase {
    unsigned short Columns;
    const char *Environment;
    size_t Width;
  } const Cases[] = {{97, "132", 97}, {0, "132", 132}, {0, nullptr, 80}, {0, "wide", 80}};
  for (const TCase &Case : Cases) {
    int Master = -1, Slave = -1;
    winsize Size{};
    Size.ws_col = Case.Columns;
    // The pseudo-terminal is created with the wanted size, so the question to its slave end gets a
    // real terminal's answer whatever the test itself runs in.
    ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, &Size), 0);
    if (Case.Environment)
      setenv("COLUMNS", Case.Environment, 1);
    else
      unsetenv("COLUMNS");
    EXPECT_EQ(TerminalWidth(Slave), Case.Width) << Case.Columns;
    close(Master);
    close(Slave);
  }
  // The last case leaves "wide" behind, which later tests and the processes they start would
  // inherit.
  unsetenv("COLUMNS");
}

// A listing has nothing of a probe to show: no key, no column for it.
TEST(CliOutput, AListingHasNoProbeKeysOrColumns) {
  TTempDir Root;
  rw::test::MakeScriptedEngine(Root, "alpha", "on uci\n  say uciok\n");
  rw::test::MakeScriptedEngine(Root, "beta", "on uci\n  say uciok\n");
  // Compared as a complete set below, so an additional key fails as much as a missing one. Name
  // and Version are here because a listing gives them without running the engine.
  const std::vector<std::string> FileKeys = {"Schema",       "FileName", "FileSize", "Name",
                                             "Version",      "Kind",     "DataSize", "TotalSize",
                                             "FileDateTime", "SameAs"};
  for (const char *Format : {"json", "jsonl"}) {
    const TResult Result = RunCli({"scan", Root.Path(), "--no-probe", "--format", Format});
    ASSERT_EQ(Result.Code, 0) << Result.Err;
    // JSON comes as one array and JSON lines as one object a line. The lines are gathered into an
    // array so that both formats pass the same checks.
    nlohmann::json Items =
        std::string(Format) == "json" ? nlohmann::json::parse(Result.Out) : nlohmann::json::array();
    if (std::string(Format) == "jsonl")
      for (const std::string &Line : Lines(Result.Out))
        Items.push_back(nlohmann::json::parse(Line));
    ASSERT_EQ(Items.size(), 2u) << Format;
    for (const auto &Item : Items) {
      std::set<std::string> Keys;
      for (auto It = Item.begin(); It != Item.end(); ++It)
        Keys.insert(It.key());
      EXPECT_EQ(Keys, std::set<std::string>(FileKeys.begin(), FileKeys.end())) << Format;
    }
  }
  const TResult Table = RunCli({"scan", Root.Path(), "--no-probe"});
  ASSERT_EQ(Table.Code, 0);
  for (const char *Probed : {"Status", "Protocols", "Author", "Hash"})
    EXPECT_THAT(Lines(Table.Out).at(0), Not(HasSubstr(Probed)));
  EXPECT_LT(Table.Out.find("alpha/alpha"), Table.Out.find("beta/beta"));
}

// A script reads each engine's line while slow engines are still probed.
TEST(CliOutput, JsonLinesArriveAsEachEngineIsDone) {
  TTempDir Root, Runtime;
  rw::test::MakeScriptedEngine(Root, "quick",
                               "on uci\n  say id name Quick\n  say uciok\non isready\n"
                               "  say readyok\non go*\n  say bestmove e2e4\n");
  // Asks for more time and never says it is done: seconds per attempt.
  rw::test::MakeScriptedEngine(Root, "slow", "on protover 2\n  say feature done=0\n");
  // Both ends close when the command is executed. The copy that dup2 makes does not inherit the
  // flag, so standard output is the one end of this pipe the command keeps.
  int Pipe[2];
  ASSERT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
  const pid_t Cli = fork();
  if (Cli == 0) {
    dup2(Pipe[1], STDOUT_FILENO);
    const int Null = open("/dev/null", O_WRONLY);
    dup2(Null, STDERR_FILENO);
    setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
    // Two jobs let the quick engine finish while the slow one occupies the other; with one job,
    // its line could have to wait for the slow engine.
    execl(RW_CLI_PATH, RW_CLI_PATH, "scan", Root.Path().c_str(), "--format", "jsonl", "--jobs", "2",
          nullptr);
    // Reached when execl fails. _exit leaves without running the exit handlers or flushing the
    // buffers copied from the test process, and 127 fails the exit check at the end.
    _exit(127);
  }
  // The parent must give up its write end, or the last fgets would wait forever for an end of file
  // that its own descriptor holds back.
  close(Pipe[1]);
  FILE *Output = fdopen(Pipe[0], "r");
  ASSERT_NE(Output, nullptr);
  char Line[65536];
  // Blocks until the first line arrives. Since output to a pipe is normally buffered in blocks,
  // this needs the command to flush after each engine.
  ASSERT_NE(std::fgets(Line, sizeof(Line), Output), nullptr);
  int Status = 0;
  // With WNOHANG, 0 means that the child still runs and has not been reaped, so the blocking
  // waitpid at the end can still collect its status.
  EXPECT_EQ(waitpid(Cli, &Status, WNOHANG), 0) << "the slow engine is still probed";
  const nlohmann::json First = nlohmann::json::parse(Line);
  EXPECT_EQ(First["Name"], "Quick");
  EXPECT_EQ(First["Status"], "OK");
  ASSERT_NE(std::fgets(Line, sizeof(Line), Output), nullptr);
  // The engine that never finishes its handshake still gets a line of its own, and the exit code
  // checked below stays 0.
  EXPECT_EQ(nlohmann::json::parse(Line)["FileName"], Root / "slow/slow");
  EXPECT_EQ(std::fgets(Line, sizeof(Line), Output), nullptr) << "one line per engine";
  std::fclose(Output);
  ASSERT_EQ(waitpid(Cli, &Status, 0), Cli);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
}

namespace {

// The options a command's help lists (not those of its examples).
std::set<std::string> HelpOptions(const std::string &AHelp) {
  std::set<std::string> Result;
  // Takes a line of blanks, an optional short form and the long option: "  -f,--format FORMAT"
  // would give "--format". The pattern must match from the start of the line, so an example
  // beginning with the program's name is passed over.
  static const std::regex Option(" +(-[a-z],)?(--[a-z][a-z-]*).*");
  std::smatch Match;
  for (const std::string &Line : Lines(AHelp))
    if (std::regex_match(Line, Match, Option))
      Result.insert(Match[2]);
  return Result;
}

// Returns what the command writes to standard output; errors appear just where the command itself
// adds 2>&1. The exit status is dropped and a failed popen gives an empty text, so callers have to
// judge by the result.
std::string Shell(const std::string &ACommand) {
  std::string Result;
  if (FILE *Pipe = popen(ACommand.c_str(), "r")) {
    char Buffer[4096];
    while (size_t Read = std::fread(Buffer, 1, sizeof(Buffer), Pipe))
      Result.append(Buffer, Read);
    pclose(Pipe);
  }
  return Result;
}

} // namespace

// The help says the choices in words and shows examples; the installed
// manual page and bash completion know every option the help names.
TEST(CliOutput, HelpManualPageAndCompletionAgree) {
  const TResult Top = RunCli({"--help"});
  EXPECT_EQ(Top.Code, 0);
  EXPECT_THAT(Top.Out, HasSubstr("Examples:"));
  EXPECT_THAT(Top.Out, HasSubstr("--format jsonl"));

  TTempDir Prefix;
  // Installs the command line's component from the build tree into a temporary prefix, so the
  // files checked are the ones the install rules deliver. The output is kept to explain a missing
  // file.
  const std::string Install =
      Shell("cmake --install " + ShellWord(RW_BINARY_DIR) + " --component cli --prefix " +
            ShellWord(Prefix.Path()) + " 2>&1");
  std::string Manual, Completion;
  ASSERT_TRUE(TTempDir::ReadFile(Prefix / "share/man/man1/rookwell-cli.1", Manual)) << Install;
  ASSERT_TRUE(
      TTempDir::ReadFile(Prefix / "share/bash-completion/completions/rookwell-cli", Completion))
      << Install;
  EXPECT_TRUE(std::filesystem::exists(Prefix / "bin/rookwell-cli"));
  // roff writes a hyphen as "\-".
  Manual = std::regex_replace(Manual, std::regex(R"(\\-)"), "-");

  for (const char *Command : {"scan", "list", "root", "schema"}) {
    const TResult Help = RunCli({Command, "--help"});
    EXPECT_EQ(Help.Code, 0);
    EXPECT_THAT(Help.Out, Not(HasSubstr("ENUM")));
    if (std::string(Command) == "scan" || std::string(Command) == "list") {
      EXPECT_THAT(Help.Out, ::testing::ContainsRegex("--format FORMAT +table, csv, json or jsonl"));
    }
    // Does what bash does on Tab: fills COMP_WORDS, points COMP_CWORD at the word being typed
    // (index 2, the "--"), calls the function and reads COMPREPLY, here one entry a line. The /
    // binds tighter than the +, so the path is built before it is joined to the command.
    const std::string Completed =
        Shell("bash -c 'source " + Prefix / "share/bash-completion/completions/rookwell-cli" +
              "; COMP_WORDS=(rookwell-cli " + Command +
              " --); COMP_CWORD=2; _rookwell_cli; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
    const std::set<std::string> Options = HelpOptions(Help.Out);
    // Guards the loop below: had the pattern stopped matching the help's layout, the set would be
    // empty and the loop would pass without checking anything.
    EXPECT_THAT(Options, ::testing::Contains("--help")) << Command;
    for (const std::string &Option : Options) {
      EXPECT_THAT(Manual, HasSubstr(Option)) << Command;
      // Compares complete lines, so "--no" would not do for "--no-probe". The manual page is
      // searched as one text for all commands.
      EXPECT_THAT(Lines(Completed), ::testing::Contains(Option)) << Command;
    }
  }
  const std::string Formats =
      Shell("bash -c 'source " + Prefix / "share/bash-completion/completions/rookwell-cli" +
            "; COMP_WORDS=(rookwell-cli list --format \"\"); COMP_CWORD=3; _rookwell_cli; "
            "echo \"${COMPREPLY[@]}\"'");
  EXPECT_EQ(Formats, "table csv json jsonl\n");
  // --sort completes to every column's key.
  std::string Keys =
      Shell("bash -c 'source " + Prefix / "share/bash-completion/completions/rookwell-cli" +
            "; COMP_WORDS=(rookwell-cli list --sort \"\"); COMP_CWORD=3; _rookwell_cli; "
            "printf \"%s, \" \"${COMPREPLY[@]}\"'");
  // The shell's printf repeats its format for each entry, which leaves a separator after the last
  // key as well; hence the one added to the expected text.
  EXPECT_EQ(Keys, ColumnKeys() + ", ");
}

namespace {

// The JSON records of a text in the format: an array, or one a line.
nlohmann::json Records(const std::string &AText, TOutputFormat AFormat) {
  if (AFormat == TOutputFormat::ofJson)
    return nlohmann::json::parse(AText);
  nlohmann::json Result = nlohmann::json::array();
  // A line that is not valid JSON makes parse throw, which fails the calling test.
  for (const std::string &Line : Lines(AText))
    Result.push_back(nlohmann::json::parse(Line));
  return Result;
}

// The CSV of a text whose fields hold no comma, quote or line break.
std::vector<std::vector<std::string>> CsvRows(const std::string &AText) {
  std::vector<std::vector<std::string>> Result;
  for (const std::string &Line : Lines(AText)) {
    Result.emplace_back();
    // getline yields no field after a final comma, so "a," would lose its empty last cell. With
    // one more comma it reads "a,," and gives "a" and "", which keeps each row as long as the
    // header.
    std::istringstream Fields(Line + ",");
    for (std::string Field; std::getline(Fields, Field, ',');)
      Result.back().push_back(Field);
  }
  return Result;
}

} // namespace

// What a script reads: one key per field, lists as arrays, the unknown as
// null, times in UTC whatever the zone, and the schema's version.
TEST(CliOutput, JsonAndCsvFollowOneSchema) {
  // The cast makes the multiplication 64-bit; the nanoseconds, about 1.7e18, would overflow an
  // int.
  const int64_t Modified = int64_t(1667515262) * 1000000000; // 2022-11-03T22:41:02Z
  const TOptionValues Options = {
      {"SyzygyPath", TArgumentKind::akString, "<empty>", "<empty>", {}, {}, {}},
      {"Style", TArgumentKind::akString, "fast", "fast", {}, {}, {}}};
  // Three degrees of knowledge: Full has everything, Bare answered but offers nothing, Mute never
  // answered. This separates an option count of 0 from an unknown one, and [] from null.
  const auto Engines = Catalogue({
      {"Full", "A", "normal;chess960;", 128, "", "OK", 8, true, Options, Modified},
      {"Bare", "B", "", 0, "", "OK", 0, true, TOptionValues{}, Modified},
      {"Mute", "C", "", 0, "", "No answer in XBoard or UCI", 0, false, std::nullopt, Modified},
  });
  // "normal;chess960;" must become two variants, with no empty third one after the last semicolon.
  // The option value "<empty>" must come out as an empty string.
  struct TCase {
    const char *Key;
    std::vector<nlohmann::json> Values; // Full, Bare, Mute
  } const Cases[] = {
      {"Schema", {CatalogueSchemaVersion, CatalogueSchemaVersion, CatalogueSchemaVersion}},
      {"SupportedProtocols",
       {nlohmann::json{"XBoard", "UCI"}, nlohmann::json{"XBoard", "UCI"}, nlohmann::json::array()}},
      {"Variants",
       {nlohmann::json{"normal", "chess960"}, nlohmann::json::array(), nlohmann::json::array()}},
      {"Hash", {128, nullptr, nullptr}}, // none offered: null, not 0
      {"Threads", {8, nullptr, nullptr}},
      {"OptionCount", {2, 0, nullptr}},
      {"Options",
       {nlohmann::json::parse(R"([
         {"Shortcut": "SyzygyPath", "Kind": "string", "Value": "", "Default": "", "Min": null,
          "Max": null, "Captions": null},
         {"Shortcut": "Style", "Kind": "string", "Value": "fast", "Default": "fast", "Min": null,
          "Max": null, "Captions": null}])"),
        nlohmann::json::array(), nullptr}},
      {"FileDateTime", {"2022-11-03T22:41:02Z", "2022-11-03T22:41:02Z", "2022-11-03T22:41:02Z"}},
      {"InitializationTime", {0.0, 0.0, nullptr}},
  };
  const char *const Zone = std::getenv("TZ");
  // Copied before the loop, since setenv may invalidate the pointer that getenv returned. After
  // that, Zone just tells whether TZ was set at all.
  const std::string Saved = Zone ? Zone : "";
  for (const char *TimeZone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
    setenv("TZ", TimeZone, 1);
    // Makes the C library take up the new zone. Local time would show here at once: the same
    // moment is 07:41:02 on the next day in Tokyo and 18:41:02 in New York.
    tzset();
    for (TOutputFormat Format : {TOutputFormat::ofJson, TOutputFormat::ofJsonl}) {
      // Sorted by "#" so that row numbers match the order of the records; the default by name
      // would put Bare before Full.
      nlohmann::json Items = Records(Printed(*Engines, Format, 0, SortColumns("#")), Format);
      ASSERT_EQ(Items.size(), 3u);
      for (const TCase &Case : Cases)
        for (size_t Row = 0; Row < 3; ++Row)
          EXPECT_EQ(Items[Row][Case.Key], Case.Values[Row])
              << TimeZone << " " << Case.Key << " of " << Items[Row]["Name"];
    }
    // CSV headed by the keys holds the same fields, the unknown empty.
    const auto Csv =
        CsvRows(Printed(*Engines, TOutputFormat::ofCsv, 0, SortColumns("#"), false, true));
    ASSERT_EQ(Csv.size(), 4u);
    // Finds a cell by its column's key, so the test does not depend on the column order. A missing
    // column gives a marker and not "", or the checks for empty cells would pass without the
    // column.
    auto Cell = [&](size_t ARow, const std::string &AKey) {
      const auto At = std::find(Csv[0].begin(), Csv[0].end(), AKey);
      return At == Csv[0].end() ? std::string("<no column>") : Csv[ARow][At - Csv[0].begin()];
    };
    for (const TCatalogueColumn &Column : CatalogueColumns())
      EXPECT_NE(Cell(1, Column.Key), "<no column>") << Column.Key;
    EXPECT_EQ(Cell(1, "FileDateTime"), "2022-11-03T22:41:02Z") << TimeZone;
    EXPECT_EQ(Cell(1, "Hash"), "128");
    EXPECT_EQ(Cell(2, "Hash"), "");
    EXPECT_EQ(Cell(3, "Threads"), "");
  }
  if (Zone)
    setenv("TZ", Saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  // The key, the caption and the old name sort alike.
  for (const char *Sort : {"Hash", "hash [mb]", "hash", "TotalSize", "size", "Total Size"})
    EXPECT_EQ(SortColumns(Sort).at(0)->Key, std::string(FindCatalogueColumn(Sort)->Key)) << Sort;
  // The sort columns are pointers into one shared table, so equal pointers prove that the old
  // name, the key and the caption lead to the same column.
  EXPECT_EQ(SortColumns("exe-size").at(0), SortColumns("FileSize").at(0));
  EXPECT_EQ(SortColumns("exe-size").at(0), SortColumns("Executable Size").at(0));

  // The schema names every key a record has, and its version.
  std::ostringstream Schema;
  WriteSchema(Schema, true);
  const nlohmann::json Described = nlohmann::json::parse(Schema.str());
  EXPECT_EQ(Described["Schema"], CatalogueSchemaVersion);
  std::set<std::string> Keys;
  for (const auto &Field : Described["Fields"])
    Keys.insert(Field["Key"]);
  // Runs from the records to the schema: a key that is printed but not described fails here.
  for (const auto &Item : Records(Printed(*Engines, TOutputFormat::ofJson), TOutputFormat::ofJson))
    for (auto It = Item.begin(); It != Item.end(); ++It)
      EXPECT_EQ(Keys.count(It.key()), 1u) << It.key();
}

namespace {

// Works on bytes, which is sound for UTF-8 because one character's encoding never starts inside
// another's. Moving on by one byte also counts overlapping matches.
size_t Count(const std::string &AText, const std::string &APart) {
  size_t Result = 0;
  for (size_t At = AText.find(APart); At != std::string::npos; At = AText.find(APart, At + 1))
    ++Result;
  return Result;
}

} // namespace

// At 80 columns the Status a person looks for shows whole, beside names in
// any script, and every column starts where its caption does.
TEST(CliOutput, TheTableAlignsByDisplayWidthAndKeepsTheStatusWhole) {
  const std::string Crashed = "Crashed (SIGSEGV) during the depth-1 search"; // 43 characters
  const std::string Coder = "\U0001F9D1\u200D\U0001F4BB";                    // one emoji, joined
  const std::string Accented = "e\u0301"; // e and a combining acute
  const auto Engines = Catalogue({
      {"象棋引擎 Xiangqi Master Edition", "A", "", 64, "", Crashed},
      {Coder + Coder + Coder + Coder + Coder + Coder + " Coder", "B", "", 64, "", "OK"},
      {"Caf" + Accented + " " + Accented + Accented + Accented + Accented + Accented + Accented,
       "C", "", 64, "", "OK"},
      {"Plain", "D", "", 64, "", "OK"},
  });
  // Catalogue order keeps the crashed engine with the wide name in the first row. Six joined
  // emoji, 12 columns wide, and a run of accented letters follow, so that a cut has clusters to
  // split.
  const std::vector<std::string> Table =
      Lines(Printed(*Engines, TOutputFormat::ofTable, 80, SortColumns("#")));
  ASSERT_EQ(Table.size(), 5u);
  EXPECT_THAT(Table[0], ::testing::MatchesRegex("#  Name +Protocols +Status +Path.*"));
  // A column's start is the display width of the text before its caption. A byte offset would not
  // do, as one Chinese character takes three bytes but two columns.
  const size_t ProtocolsAt = DisplayWidth(Table[0].substr(0, Table[0].find("Protocols")));
  const size_t StatusAt = DisplayWidth(Table[0].substr(0, Table[0].find("Status")));
  bool CrashShown = false;
  for (size_t Row = 1; Row < Table.size(); ++Row) {
    const std::string &Line = Table[Row];
    EXPECT_LE(DisplayWidth(Line), 80u) << Line;
    EXPECT_EQ(DisplayWidth(Line.substr(0, Line.find("XBoard;UCI"))), ProtocolsAt) << Line;
    // Looks for the full crash text first and for "OK" otherwise, so a status that was cut short
    // is found as neither and stops the test.
    const size_t Status = Line.find(Line.find(Crashed) != std::string::npos ? Crashed : "OK");
    ASSERT_NE(Status, std::string::npos) << Line;
    EXPECT_EQ(DisplayWidth(Line.substr(0, Status)), StatusAt) << Line;
    CrashShown = CrashShown || Line.find(Crashed) != std::string::npos;
    // Cut names keep what a reader sees as one character whole.
    EXPECT_EQ(Count(Line, "\U0001F9D1"), Count(Line, "\U0001F4BB")) << Line;
    // A cut inside a joined emoji would leave a person or a joiner without its laptop and make the
    // counts differ.
    EXPECT_EQ(Count(Line, "\u200D"), Count(Line, "\U0001F4BB")) << Line;
    // Limited to the name cell, because the letter "e" also occurs in the path. In that name each
    // "e" carries an accent, so unequal counts mean that a cut separated the two.
    if (const std::string Name = Line.substr(0, Line.find("XBoard"));
        Name.find("Caf") != std::string::npos) {
      EXPECT_EQ(Count(Name, "e"), Count(Name, "\u0301")) << Line;
    }
  }
  EXPECT_TRUE(CrashShown);
  EXPECT_THAT(Table[1], HasSubstr("象棋")) << "a wide name is cut, not dropped";

  // Wide characters count two each, and a joined emoji or a pair of flag letters counts two as a
  // whole. A combining accent and a tab add nothing.
  struct TCase {
    std::string Text;
    size_t Width;
  } const Widths[] = {
      {"abc", 3}, {"象棋", 4}, {Coder, 2}, {Accented, 1}, {"\U0001F1E9\U0001F1EA", 2},
      {"", 0},    {"a\tb", 2}};
  for (const TCase &Case : Widths)
    EXPECT_EQ(DisplayWidth(Case.Text), Case.Width) << Case.Text;
  // The result is in bytes, the limit in columns: "a" and the accented letter fill two columns
  // with 1 + 3 bytes.
  EXPECT_EQ(FittingPrefix("a" + Accented + "b", 2), 1 + Accented.size());
  // The result is the byte where the suffix begins. The emoji needs two columns and one is
  // allowed, so nothing fits and the start is the end of the text, 1 + 11.
  EXPECT_EQ(FittingSuffix("a" + Coder, 1), 1 + Coder.size()) << "no half emoji";

  // Sizes read for a person in the table, raw in the files.
  for (auto [Bytes, Text] : {std::pair<uint64_t, const char *>{0, "0 B"},
                             {999, "999 B"},
                             {1234, "1.2 kB"},
                             {104382464, "104.4 MB"},
                             {999960, "1.0 MB"},
                             {uint64_t(3) << 40, "3.3 TB"}})
    EXPECT_EQ(ReadableSize(Bytes), Text) << Bytes;
}
