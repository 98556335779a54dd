// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uMatchExport.h"
#include "services/uText.h"

#include "support/uEnvironment.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace rw {
namespace {

using test::TTempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TJson = nlohmann::ordered_json;

// Turns made-up probe results into what Cute Chess reads: an engines file, a merge into a file the
// user already has, and command-line arguments. MakeEngine builds a TEngine from a short case
// without running a program, ExportOf hands such engines to MatchEngines, and the resulting
// TMatchExport is rendered by CuteChessEngines, MergeCuteChessEngines or EngineArgsLines. The
// engines belong to a vector in the calling test, as MatchEngines is given plain pointers.
// Problems that do not stop an export are collected in its Warnings. Further tests run real shells
// to check the quoting and the launcher, and check how a file is replaced.
struct TCase {
  std::string Path;
  std::string Name;
  bool Uci = false;
  bool XBoard = false;
  std::string Variants;
  TOptionValues Options;
  std::string Features = {};
  std::string Kind = {};
};

std::unique_ptr<TEngine> MakeEngine(const TCase &ACase) {
  auto Result = std::make_unique<TEngine>();
  // SetFileName derives a name from the path, so it has to run before TakeOver puts the probe's
  // name in its place.
  Result->SetFileName(ACase.Path);
  TProbeResult Probe;
  if (ACase.Uci)
    Probe.SupportedProtocols.Include(TEngineProtocol::epUCI);
  if (ACase.XBoard)
    Probe.SupportedProtocols.Include(TEngineProtocol::epXBoard);
  Probe.Name = ACase.Name;
  Probe.Variants = ACase.Variants;
  Probe.Options = ACase.Options;
  Probe.Features = ACase.Features;
  Probe.Status = "OK";
  Result->TakeOver(Probe);
  Result->SetKind(ACase.Kind);
  return Result;
}

// Appends the engines it makes to AKeep, which owns them and has to live as long as they are used.
// AKeep may grow while the pointers are collected, because the engines sit on the heap and do not
// move with the vector.
TMatchExport ExportOf(const std::vector<TCase> &ACases,
                      std::vector<std::unique_ptr<TEngine>> &AKeep) {
  std::vector<const TEngine *> Engines;
  for (const TCase &Case : ACases) {
    AKeep.push_back(MakeEngine(Case));
    Engines.push_back(AKeep.back().get());
  }
  return MatchEngines(Engines);
}

using enum TArgumentKind;

// The shared table is built once and its order matters: other tests pick entries by index, Alpha
// at 0, Beta at 1 and Gamma at 2, so new cases belong at the end.
const std::vector<TCase> &Cases() {
  static const std::vector<TCase> Result = {
      {"/e/uci/alpha", "Alpha 1", true, false, "", {}},
      {"/e/wb/beta", "Beta", false, true, "normal;", {}},
      {"/e/both/gamma",
       "Gamma",
       true,
       true,
       "chess;atomic;chess960;",
       {{"Ponder", akSwitch, "true", "false", {}, {}, {}},
        {"Hash", akNumericalInterval, "64", "16", 1, 33554432, {}},
        {"Nodes", akNumericalInterval, "0", "0", INT64_MIN, INT64_MAX, {}},
        {"Style", akCombo, "Fast", "Slow", {}, {}, std::vector<std::string>{"Slow", "Fast"}},
        {"Clear Hash", akButton, "", {}, {}, {}, {}},
        {"Name", akString, "x y", "", {}, {}, {}},
        {"Book", akFileName, "b.bin", "b.bin", {}, {}, {}},
        {"Tables", akDirectory, "", "", {}, {}, {}},
        {"UCI_Chess960", akSwitch, "false", "false", {}, {}, {}},
        {"UCI_Elo", akNumericalInterval, "1500", "1350", 1350, 2850, {}}}},
      {"/e/two/alpha", "Alpha 1", true, false, "", {}},
      {"/e/none/delta", "Delta", false, false, "", {}},
      {"/e/uci/epsilon", "Epsilon", true, false, "chess960;", {}},
      // Names Cute Chess has other words for, and ones it does not play.
      {"/e/wb/zeta",
       "Zeta",
       false,
       true,
       "fide_chess;fischerrandom;8x8+0_fairy;shogi;xiangqi;Crazyhouse;",
       {}},
  };
  return Result;
}

TEST(MatchExport, CuteChessEnginesFile) {
  std::vector<std::unique_ptr<TEngine>> Keep;
  TMatchExport Export = ExportOf(Cases(), Keep);
  // Both sides are parsed, so blanks and line breaks do not count, but TJson keeps keys in their
  // written order and the comparison includes that order.
  const TJson Written = TJson::parse(CuteChessEngines(Export));
  // Gamma speaks both protocols and is written as UCI. Its Ponder and UCI_Chess960 options are
  // left out, the button has neither default nor value, and the 64-bit range of Nodes is cut to 32
  // bits. The second "Alpha 1" takes its folder's name, "two", to stay distinct.
  const TJson Expected = TJson::parse(R"json([
    {"name": "Alpha 1", "command": "/e/uci/alpha", "workingDirectory": "/e/uci",
     "protocol": "uci"},
    {"name": "Beta", "command": "/e/wb/beta", "workingDirectory": "/e/wb", "protocol": "xboard"},
    {"name": "Gamma", "command": "/e/both/gamma", "workingDirectory": "/e/both", "protocol": "uci",
     "variants": ["standard", "atomic", "fischerandom"],
     "options": [
       {"name": "Hash", "type": "spin", "default": 16, "value": 64, "min": 1, "max": 33554432},
       {"name": "Nodes", "type": "spin", "default": 0, "value": 0, "min": -2147483648,
        "max": 2147483647},
       {"name": "Style", "type": "combo", "default": "Slow", "value": "Fast",
        "choices": ["Slow", "Fast"]},
       {"name": "Clear Hash", "type": "button"},
       {"name": "Name", "type": "text", "default": "", "value": "x y"},
       {"name": "Book", "type": "file", "default": "b.bin", "value": "b.bin"},
       {"name": "Tables", "type": "folder", "default": "", "value": ""},
       {"name": "UCI_Elo", "type": "spin", "default": 1350, "value": 1500, "min": 1350,
        "max": 2850}]},
    {"name": "Alpha 1 (two)", "command": "/e/two/alpha", "workingDirectory": "/e/two",
     "protocol": "uci"},
    {"name": "Epsilon", "command": "/e/uci/epsilon", "workingDirectory": "/e/uci",
     "protocol": "uci", "variants": ["standard", "fischerandom"]},
    {"name": "Zeta", "command": "/e/wb/zeta", "workingDirectory": "/e/wb",
     "protocol": "xboard", "variants": ["standard", "fischerandom", "shogi", "crazyhouse"]}
])json");
  // Epsilon reported only chess960 yet also gets "standard", while Alpha without variants and Beta
  // with just "normal" get no variants key. Of Zeta's six variants two are dropped, and the other
  // four appear under Cute Chess's names.
  EXPECT_EQ(Written, Expected) << Written.dump(2);
  // ElementsAre fixes the order as well: the option warning for Gamma comes last, although Gamma
  // stands before Delta and Zeta in the table.
  EXPECT_THAT(Export.Warnings,
              ElementsAre(HasSubstr("/e/none/delta: left out"),
                          "Zeta: variants Cute Chess does not know are left out: 8x8+0_fairy, "
                          "xiangqi",
                          HasSubstr("Gamma: option \"Nodes\" reaches beyond the 32-bit")));
}

TEST(MatchExport, MergingKeepsWhatTheUserWrote) {
  std::vector<std::unique_ptr<TEngine>> Keep;
  TMatchExport Export = ExportOf({Cases()[0], Cases()[2]}, Keep);
  // The user's own engine, a key of the user's on one of ours, its value
  // of one of our options and an option of its own.
  const std::string File = R"([
    {"name": "Mine", "command": "/opt/mine", "protocol": "xboard", "whitepov": true,
     "initStrings": ["st 1"], "ratio": 1.5},
    {"name": "My Gamma", "command": "/e/both/gamma", "protocol": "xboard", "ponder": true,
     "options": [{"name": "Hash", "type": "spin", "default": 1, "value": 256, "min": 1, "max": 512},
                 {"name": "Own", "type": "text", "value": "kept"}]},
    {"name": "Alpha 1", "command": "/somewhere/else", "protocol": "uci"}
  ])";
  // Entries are matched by command: /e/both/gamma updates the second entry in place, and Alpha's
  // command is not in the file, so it is appended as the fourth.
  const TJson Merged = TJson::parse(MergeCuteChessEngines(File, Export));
  const TJson Original = TJson::parse(File);
  ASSERT_EQ(Merged.size(), 4u);
  EXPECT_EQ(Merged[0], Original[0]);
  // This entry shares its name with an exported engine but not its command, so it stays as it was.
  EXPECT_EQ(Merged[2], Original[2]);
  const TJson &Gamma = Merged[1];
  EXPECT_EQ(Gamma["name"], "My Gamma");
  EXPECT_EQ(Gamma["ponder"], true);
  EXPECT_EQ(Gamma["protocol"], "uci");
  EXPECT_EQ(Gamma["workingDirectory"], "/e/both");
  // Eight options come from the export and the ninth is the user's "Own". Hash keeps its place and
  // the user's value of 256, while its default goes from 1 to 16 and its maximum from 512 to
  // 33554432.
  ASSERT_EQ(Gamma["options"].size(), 9u);
  EXPECT_EQ(Gamma["options"][0], TJson::parse(R"({"name": "Hash", "type": "spin", "default": 16,
            "value": 256, "min": 1, "max": 33554432})"));
  EXPECT_EQ(Gamma["options"][1], Original[1]["options"][1]);
  // A name the file has already is not taken twice.
  EXPECT_EQ(Merged[3]["name"], "Alpha 1 2");
  EXPECT_EQ(Merged[3]["command"], "/e/uci/alpha");

  // In turn: empty text, an object instead of a list, a list of numbers, a list with one good
  // entry and one that is no object, and JSON that breaks off. One bad entry is enough to refuse
  // the whole file.
  for (const char *Bad : {"", "{\"name\": \"x\"}", "[1, 2]", "[{\"name\": \"x\"}, \"y\"]", "[{"}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(MergeCuteChessEngines(Bad, Export), EMatchExportError);
  }
}

// What the shell makes of a line: its words, one a line.
std::vector<std::string> ShellWords(const std::string &ALine) {
  // The line goes unquoted into a script that sh runs, so the shell splits and expands it as it
  // would a typed one: a line of a 'b c' gives the two words a and b c.
  TTempDir Dir;
  const std::string Script = Dir / "words.sh";
  {
    std::FILE *File = std::fopen(Script.c_str(), "w");
    // The script's printf repeats its format for each argument and so prints one word a line. The
    // doubled percent sign and backslash are there to reach the script as %s and \n.
    std::fprintf(File, "printf '%%s\\n' %s\n", ALine.c_str());
    // Closing writes out the buffered text, which has to be in the file before sh reads it.
    std::fclose(File);
  }
  std::FILE *Pipe = popen(("sh " + ShellWord(Script)).c_str(), "r");
  std::string Output;
  char Buffer[4096];
  size_t Read;
  // fread adds no terminating zero, so the count it returns says how much of the buffer is valid.
  while ((Read = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
    Output.append(Buffer, Read);
  pclose(Pipe);
  std::vector<std::string> Result;
  size_t Start = 0;
  // Each word ends at its newline, so a word that held a newline itself would come back as two.
  for (size_t End; (End = Output.find('\n', Start)) != std::string::npos; Start = End + 1)
    Result.push_back(Output.substr(Start, End - Start));
  return Result;
}

TEST(MatchExport, EngineArgsLinesSurviveTheShell) {
  std::vector<std::unique_ptr<TEngine>> Keep;
  TMatchExport Export = ExportOf({{"/e/it's here/Ünïcode $HOME `x`",
                                   "Name with \"quotes\" & blanks",
                                   true,
                                   false,
                                   "",
                                   {{"Hash", akNumericalInterval, "64", "16", 1, 1024, {}},
                                    {"Same", akNumericalInterval, "16", "16", 1, 1024, {}},
                                    {"Clear Hash", akButton, "", {}, {}, {}, {}},
                                    {"Style Name", akString, "a 'b' \"c\"", "", {}, {}, {}}}},
                                  Cases()[1]},
                                 Keep);
  const std::vector<std::string> Lines = EngineArgsLines(Export);
  ASSERT_EQ(Lines.size(), 2u);
  // Hash is passed because its 64 differs from the default 16. Same stands at its default and the
  // button has no value, so neither appears. $HOME and the backquotes must come back as typed,
  // neither expanded nor run.
  EXPECT_THAT(ShellWords(Lines[0]),
              ElementsAre("-engine", "name=Name with \"quotes\" & blanks",
                          "cmd=/e/it's here/Ünïcode $HOME `x`", "dir=/e/it's here", "proto=uci",
                          "option.Hash=64", "option.Style Name=a 'b' \"c\""));
  // Words without special characters are written without quotes.
  EXPECT_EQ(Lines[1], "-engine name=Beta cmd=/e/wb/beta dir=/e/wb proto=xboard");
}

// Cute Chess starts its command as one program path, arguments apart: a
// path with blanks stays whole, and a Windows engine starts through a
// launcher that runs Wine in the program's prefix. An XBoard engine's
// memory and smp features become the settings Cute Chess gives them. A
// file an earlier version wrote gets the new commands in its entries.
TEST(MatchExport, EveryCommandIsOneProgramPath) {
  TTempDir Dir;
  // Points the user's data folder into Dir for the length of the test; as it is declared after
  // Dir, it ends before Dir does.
  test::TEnvironmentVariable Data("XDG_DATA_HOME", Dir.MakeDir("data"));
  const std::string Spaced = Dir.Write("My Engines/toga2", "", 0755);
  // The file name is appended directly because the path MakeDir returns ends in a slash.
  const std::string Windows = Dir.MakeDir("My Engines/fmax") + "fmax.exe";
  std::filesystem::copy_file(RW_WINDOWS_ENGINE_EXE, Windows);
  std::vector<std::unique_ptr<TEngine>> Keep;
  TMatchExport Export = ExportOf({{Spaced, "Toga", false, true, "", {}, "memory;smp;"},
                                  {Windows, "Fmax", true, false, "", {}, "", "Windows x64"}},
                                 Keep);
  // Stops here if an engine was left out, as the checks below index both entries; the printed
  // warnings tell why.
  ASSERT_EQ(Export.Engines.size(), 2u) << ::testing::PrintToString(Export.Warnings);
  // In this earlier form the command value itself contains double quotes around the path. It must
  // still match the plain path: two entries result instead of three, and the user's name and
  // ponder setting remain.
  const std::string Earlier = "[{\"name\": \"Mine\", \"command\": \"\\\"" + Spaced +
                              "\\\"\", \"protocol\": \"xboard\", \"ponder\": true}]";
  const TJson Merged = TJson::parse(MergeCuteChessEngines(Earlier, Export));
  ASSERT_EQ(Merged.size(), 2u) << Merged.dump(2);
  EXPECT_EQ(Merged[0]["name"], "Mine");
  EXPECT_EQ(Merged[0]["command"], Spaced);
  EXPECT_EQ(Merged[0]["ponder"], true);
  // The memory feature becomes the "memory" option and smp becomes "cores", though the engine
  // itself listed no options.
  EXPECT_EQ(Merged[0]["options"], TJson::parse(R"([
      {"name": "memory", "type": "spin", "default": 32, "value": 32, "min": 0, "max": 2147483646},
      {"name": "cores", "type": "spin", "default": 1, "value": 1, "min": 0, "max": 2147483646}])"));
  const std::string Launcher = Merged[1]["command"];
  // The launcher's name follows from the engine's path, so it can be worked out again without
  // reading the file.
  EXPECT_EQ(Launcher, LauncherFileName(Windows));
  EXPECT_EQ(Merged[1]["workingDirectory"], Dir / "My Engines/fmax");
  // The launcher runs the engine as Cute Chess would: no shell, the engine's
  // folder as the working one.
  const std::string Run = "cd " + ShellWord(Dir / "My Engines/fmax") +
                          " && printf 'uci\\nquit\\n' | " + ShellWord(Launcher) + " 2>/dev/null";
  // The quit command ends the engine, which closes the pipe and lets the loop below finish. What
  // is written to standard error is dropped and cannot mix with the engine's answer.
  FILE *Pipe = popen(Run.c_str(), "r");
  ASSERT_NE(Pipe, nullptr);
  std::string Said;
  char Buffer[256];
  while (fgets(Buffer, sizeof(Buffer), Pipe) != nullptr)
    Said += Buffer;
  pclose(Pipe);
  EXPECT_THAT(Said, HasSubstr("uciok"));
}

TEST(MatchExport, AFileIsReplacedInOneStepWithABackup) {
  TTempDir Dir;
  const std::string File = Dir / "engines.json";
  ReplaceFile(File, "[]\n");
  std::string Text;
  ASSERT_TRUE(TTempDir::ReadFile(File, Text));
  EXPECT_EQ(Text, "[]\n");
  // There was no file before the first write, so there is nothing to back up.
  EXPECT_FALSE(TTempDir::ReadFile(File + ".bak", Text));
  ReplaceFile(File, "[1]\n");
  ASSERT_TRUE(TTempDir::ReadFile(File, Text));
  EXPECT_EQ(Text, "[1]\n");
  // The backup holds the content from just before the last write.
  ASSERT_TRUE(TTempDir::ReadFile(File + ".bak", Text));
  EXPECT_EQ(Text, "[]\n");
  // Missing parent folders are not created; the call throws instead.
  EXPECT_THROW(ReplaceFile(Dir / "no/such/folder/engines.json", "[]"), EMatchExportError);
}

} // namespace
} // namespace rw
