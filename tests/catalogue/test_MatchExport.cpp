// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uMatchExport.h"

#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace rw {
namespace {

using test::TTempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TJson = nlohmann::ordered_json;

struct TCase {
  std::string Path;
  std::string Name;
  bool Uci = false;
  bool XBoard = false;
  std::string Variants;
  TOptionValues Options;
};

std::unique_ptr<TEngine> MakeEngine(const TCase &ACase) {
  auto Result = std::make_unique<TEngine>();
  Result->SetFileName(ACase.Path);
  TProbeResult Probe;
  if (ACase.Uci)
    Probe.SupportedProtocols.Include(TEngineProtocol::epUCI);
  if (ACase.XBoard)
    Probe.SupportedProtocols.Include(TEngineProtocol::epXBoard);
  Probe.Name = ACase.Name;
  Probe.Variants = ACase.Variants;
  Probe.Options = ACase.Options;
  Probe.Status = "OK";
  Result->TakeOver(Probe);
  return Result;
}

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

const std::vector<TCase> &Cases() {
  static const std::vector<TCase> Result = {
      {"/e/uci/alpha", "Alpha 1", true, false, "", {}},
      {"/e/wb/beta",
       "Beta",
       false,
       true,
       "normal;",
       {{"UCI_Variant", akCombo, "", "normal", {}, {}, std::vector<std::string>{"normal"}}}},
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
      {"/e/wb/zeta", "Zeta", false, true, "xiangqi;shogi;", {}},
  };
  return Result;
}

TEST(MatchExport, CuteChessEnginesFile) {
  std::vector<std::unique_ptr<TEngine>> Keep;
  TMatchExport Export = ExportOf(Cases(), Keep);
  const TJson Written = TJson::parse(CuteChessEngines(Export));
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
     "protocol": "xboard", "variants": ["xiangqi", "shogi"]}
])json");
  EXPECT_EQ(Written, Expected) << Written.dump(2);
  EXPECT_THAT(Export.Warnings,
              ElementsAre(HasSubstr("/e/none/delta: left out"),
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
  const TJson Merged = TJson::parse(MergeCuteChessEngines(File, Export));
  const TJson Original = TJson::parse(File);
  ASSERT_EQ(Merged.size(), 4u);
  EXPECT_EQ(Merged[0], Original[0]);
  EXPECT_EQ(Merged[2], Original[2]);
  const TJson &Gamma = Merged[1];
  EXPECT_EQ(Gamma["name"], "My Gamma");
  EXPECT_EQ(Gamma["ponder"], true);
  EXPECT_EQ(Gamma["protocol"], "uci");
  EXPECT_EQ(Gamma["workingDirectory"], "/e/both");
  ASSERT_EQ(Gamma["options"].size(), 9u);
  EXPECT_EQ(Gamma["options"][0], TJson::parse(R"({"name": "Hash", "type": "spin", "default": 16,
            "value": 256, "min": 1, "max": 33554432})"));
  EXPECT_EQ(Gamma["options"][1], Original[1]["options"][1]);
  // A name the file has already is not taken twice.
  EXPECT_EQ(Merged[3]["name"], "Alpha 1 2");
  EXPECT_EQ(Merged[3]["command"], "/e/uci/alpha");

  for (const char *Bad : {"", "{\"name\": \"x\"}", "[1, 2]", "[{\"name\": \"x\"}, \"y\"]", "[{"}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(MergeCuteChessEngines(Bad, Export), EMatchExportError);
  }
}

// What the shell makes of a line: its words, one a line.
std::vector<std::string> ShellWords(const std::string &ALine) {
  TTempDir Dir;
  const std::string Script = Dir / "words.sh";
  {
    std::FILE *File = std::fopen(Script.c_str(), "w");
    std::fprintf(File, "printf '%%s\\n' %s\n", ALine.c_str());
    std::fclose(File);
  }
  std::FILE *Pipe = popen(("sh " + Script).c_str(), "r");
  std::string Output;
  char Buffer[4096];
  size_t Read;
  while ((Read = std::fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
    Output.append(Buffer, Read);
  pclose(Pipe);
  std::vector<std::string> Result;
  size_t Start = 0;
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
  EXPECT_THAT(ShellWords(Lines[0]),
              ElementsAre("-engine", "name=Name with \"quotes\" & blanks",
                          "cmd=/e/it's here/Ünïcode $HOME `x`", "dir=/e/it's here", "proto=uci",
                          "option.Hash=64", "option.Style Name=a 'b' \"c\""));
  EXPECT_EQ(Lines[1], "-engine name=Beta cmd=/e/wb/beta dir=/e/wb proto=xboard");
}

TEST(MatchExport, CuteChessCommandsSplitAsQtSplitsThem) {
  EXPECT_EQ(CuteChessCommand({"/usr/games/stockfish"}), "/usr/games/stockfish");
  EXPECT_EQ(CuteChessCommand({"env", "WINEPREFIX=/h/a b", "/usr/bin/wine", "/e/x \"y\".exe"}),
            "env \"WINEPREFIX=/h/a b\" /usr/bin/wine \"/e/x \"\"\"y\"\"\".exe\"");
}

TEST(MatchExport, AFileIsReplacedInOneStepWithABackup) {
  TTempDir Dir;
  const std::string File = Dir / "engines.json";
  ReplaceFile(File, "[]\n");
  std::string Text;
  ASSERT_TRUE(TTempDir::ReadFile(File, Text));
  EXPECT_EQ(Text, "[]\n");
  EXPECT_FALSE(TTempDir::ReadFile(File + ".bak", Text));
  ReplaceFile(File, "[1]\n");
  ASSERT_TRUE(TTempDir::ReadFile(File, Text));
  EXPECT_EQ(Text, "[1]\n");
  ASSERT_TRUE(TTempDir::ReadFile(File + ".bak", Text));
  EXPECT_EQ(Text, "[]\n");
  EXPECT_THROW(ReplaceFile(Dir / "no/such/folder/engines.json", "[]"), EMatchExportError);
}

} // namespace
} // namespace rw
