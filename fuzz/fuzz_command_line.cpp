// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes as a command line to the program's switch list, with
// one argument of each kind, and then reads every argument back.
#include "options/uArguments.h"
#include "options/uTimeText.h"
#include "services/uExceptions.h"
#include "services/uOutputInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Traps instead of using assert, so the checks still hold in builds with NDEBUG and a broken one
// ends the run as a crash the fuzzer records.
void Check(bool ACondition) {
  if (!ACondition)
    __builtin_trap();
}

// Takes the help table and the warnings without showing them.
class TNullOutput : public rw::IOutputInfo {
public:
  void OutputCaption(const std::string &) override {}
  void OutputMessage(rw::TMessageLevel, const std::string &) override {}
  // Answers no at once, so a question never holds up a run.
  bool AskYesNo(const std::string &) override { return false; }
  // An empty table is fine: ARows.front() is reached only inside the loop, when there is at least
  // one row.
  void OutputTable(const std::vector<std::vector<std::string>> &ARows) override {
    for (const auto &Row : ARows)
      Check(Row.size() == ARows.front().size());
  }
};

// Lives outside the fuzz function because only its address is handed over.
TNullOutput NullOutput;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  // The size is passed along because the input has no terminating zero and may hold zero bytes in
  // the middle.
  const std::string Line(reinterpret_cast<const char *>(AData), ASize);
  rw::SetCommonOutput(&NullOutput);

  const rw::TCommandLine Split = rw::SplitCommandLine(Line);
  // Splitting may drop characters but must not add any, neither to the program path nor to a
  // single name and value pair.
  Check(Split.ProgramPath.size() <= Line.size());
  for (const auto &Pair : Split.Pairs)
    Check(Pair.Name.size() + Pair.Value.size() <= Line.size());

  const int64_t Milliseconds = rw::TimeTextToMilliseconds(Line);
  // Text that is no time at all must land in this range too. The upper bound does not fit in 32
  // bits, hence int64_t.
  Check(Milliseconds >= 0 && Milliseconds <= 6000000000);

  rw::TDefaultArguments Arguments;
  Arguments.SetOwnsObjects(true);
  Arguments.Add(new rw::TSwitchArgument("minimized"));
  auto &Hash = Arguments.Add(std::make_unique<rw::TNumericalIntervalArgument>("Hash"));
  Hash.NumericalInterval().SetMinimalValue(1);
  Hash.NumericalInterval().SetMaximalValue(1024);
  Hash.NumericalInterval().SetDigitGrouping(rw::TDigitGrouping::English());
  auto &Style = Arguments.Add(std::make_unique<rw::TComboArgument>("Style"));
  Style.SetCaptions({"Fast", "Slow"});
  Arguments.Add(std::make_unique<rw::TStringArgument>("name"));
  Arguments.Add(std::make_unique<rw::TTimeArgument>("t"));
  Arguments.Add(std::make_unique<rw::TButtonArgument>("Clear Hash"));
  auto &Dir = Arguments.Add(std::make_unique<rw::TDirectoryArgument>("dir"));
  // An absolute base, so that a relative folder can still meet the leading "/" check below.
  Dir.SetBaseFolder("/nonexistent/base");
  auto &Ini = Arguments.Add(std::make_unique<rw::TFileNameArgument>("ini"));
  Ini.SetBaseFolder("/nonexistent/base");
  Ini.SetProgramFolder("/nonexistent/program");
  // Index 1 is Hash, the second argument added, counting from 0. An argument inserted before it
  // would silently move the requirement to another one.
  Arguments.Get(1).Require(Style);

  try {
    // A refused command line is a normal result, so rw::Exception is swallowed and the checks go
    // on with whatever was parsed up to then. An exception of another type still ends the run.
    Arguments.Parse(Line);
  } catch (const rw::Exception &) {
  }
  Check(Arguments.ExistsCount() <= Arguments.DefinedCount());
  if (Dir.ExistsNoUsed()) {
    // A full, normalised folder path, whatever was typed.
    const std::string Path = Dir.Value();
    // The emptiness test comes first because front() and back() need at least one character.
    // "/a/b/" passes, while "/a/../b/" fails two lines further down.
    Check(!Path.empty() && Path.front() == '/' && Path.back() == '/');
    Check(Path.find("/./") == std::string::npos);
    Check(Path.find("/../") == std::string::npos);
    Check(Path.find("//") == std::string::npos);
  }
  // Goes through all defined arguments, given or not. The results are dropped, as the calls only
  // have to return normally.
  for (int I = 0; I < Arguments.DefinedCount(); ++I) {
    rw::TCustomArgument &Argument = Arguments.Get(I);
    (void)Argument.Preview();
    (void)Argument.GetValueAsString();
    (void)Argument.GetDefaultValueAsString();
  }
  (void)Arguments.Check();
  (void)Arguments.ShowRequired();
  Arguments.WriteUnused();
  Arguments.WriteValuesToCommonOutput();
  // Cleared last, since the two writes above may still need the output.
  rw::SetCommonOutput(nullptr);
  return 0;
}
