// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the engine tests: a logger that keeps its entries, the program
// log in a temporary folder, and scripted engines.
#pragma once

#include "engine/uExternalEngine.h"
#include "services/uLog.h"
#include "services/uLogger.h"
#include "support/uTempDir.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace rw::test {

// A traffic log that keeps every entry; written by the reader thread and the
// test's thread at once.
class TMemoryLogger : public TDateTimeLogger {
public:
  using TDateTimeLogger::Add;
  void Add(TDateTime, const std::string &ALine, TMessageLevel ALevel) override {
    std::lock_guard<std::mutex> Guard(FLock);
    FEntries.emplace_back(ALine, ALevel);
  }
  std::vector<std::pair<std::string, TMessageLevel>> Entries() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FEntries;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> Result;
    for (const auto &Entry : Entries())
      Result.push_back(Entry.first);
    return Result;
  }
  // The commands sent, without the direction mark.
  std::vector<std::string> Sent() const { return WithMark("->Engine: "); }
  std::vector<std::string> Received() const { return WithMark("Engine->: "); }
  bool Holds(const std::string &ALine) const {
    for (const auto &Line : Lines())
      if (Line == ALine)
        return true;
    return false;
  }

private:
  std::vector<std::string> WithMark(const std::string &AMark) const {
    std::vector<std::string> Result;
    for (const auto &Line : Lines())
      if (Line.starts_with(AMark))
        Result.push_back(Line.substr(AMark.size()));
    return Result;
  }

  mutable std::mutex FLock;
  std::vector<std::pair<std::string, TMessageLevel>> FEntries;
};

// The program log on a file of a temporary folder, at debug level, for as
// long as the object lives.
class TProgramLog {
public:
  explicit TProgramLog(TMessageLevel ALevel = TMessageLevel::mlDebug) {
    CreateLog(FFolder / "program.log");
    Log()->SetLoggingLevel(ALevel);
  }
  ~TProgramLog() { FreeLog(); }
  TProgramLog(const TProgramLog &) = delete;
  TProgramLog &operator=(const TProgramLog &) = delete;

  std::string Text() const {
    Log()->Flush();
    std::ifstream File(Log()->FileName(), std::ios::binary);
    std::stringstream Content;
    Content << File.rdbuf();
    return Content.str();
  }
  bool Holds(const std::string &AText) const { return Text().find(AText) != std::string::npos; }
  // Entries are "date-time TAB mark TAB message": whether one has this mark
  // and begins with the text.
  bool HoldsEntry(char AMark, const std::string &AText) const {
    return Text().find(std::string("\t") + AMark + "\t" + AText) != std::string::npos;
  }
  size_t Count(const std::string &AText) const {
    const std::string All = Text();
    size_t Result = 0;
    for (size_t At = All.find(AText); At != std::string::npos; At = All.find(AText, At + 1))
      ++Result;
    return Result;
  }

private:
  TTempDir FFolder;
};

// A copy of the scripted engine under a name of its own, with its script
// beside it, as the probe meets engines: a program in a folder.
class TScriptedEngine {
public:
  TScriptedEngine(const std::string &AName, const std::string &AScript) {
    FPath = FFolder / AName;
    std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, FPath);
    FFolder.Write(AName + ".script", AScript);
  }
  const std::string &Path() const { return FPath; }
  const std::string &Folder() const { return FFolder.Path(); }

private:
  TTempDir FFolder;
  std::string FPath;
};

// An engine conversation on a scripted engine with a traffic log.
struct TScriptedConversation {
  TScriptedConversation(const std::string &AName, const std::string &AScript)
      : Program(AName, AScript) {
    Engine.SetFileName(Program.Path());
    Engine.SetLogger(&Traffic);
  }
  ~TScriptedConversation() {
    if (!Engine.Terminated())
      Engine.Finalize();
  }
  TScriptedEngine Program;
  TMemoryLogger Traffic;
  TExternalEngine Engine;
};

// A UCI engine that answers the greeting at once and searches at once.
inline const char *const QuickUCIScript = R"(
on uci
  say id name Quick
  say id author Test Author
  say option name Hash type spin default 16 min 1 max 512
  say uciok
on isready
  say readyok
on go*
  say info depth 1 seldepth 1 score cp 20 nodes 20 pv e2e4
  say bestmove e2e4
)";

// An XBoard engine that answers the greeting at once and moves at once.
inline const char *const QuickXBoardScript = R"(
on protover 2
  say feature myname="Quick XB" variants="normal,nocastle"
  say feature option="Hash -spin 64 1 512" done=1
on go
  say 1 15 0 33 e2e4
  say move e2e4
)";

} // namespace rw::test
