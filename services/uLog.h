// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own log and the program messages: texts that go to the log
// and to the registered output (the window or the console).
#pragma once

#include "services/uFileLogger.h"
#include "services/uMessageLevel.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace rw {

// Records the start (with the program version) and the end of a run.
class TLog : public TFileLogger {
public:
  explicit TLog(const std::string &AFileName);
  // Finishes the log unless that was done.
  ~TLog() override;

  // Writes "Finished" and closes the file; entries after that are dropped.
  void Finish();

protected:
  // The program's own log failing is news whatever else failed before.
  bool AlwaysTellsUser() const override { return true; }

private:
  std::atomic<bool> FFinished{false};
};

// The program log; null when there is none. The copy keeps the object alive,
// so a thread still logging while the log is freed writes nowhere instead
// of into freed memory.
std::shared_ptr<TLog> Log();
// Creates the program log, with any missing folders of the path. The program
// messages reach it only once it is complete. Raises what TFileLogger raises.
void CreateLog(const std::string &AFileName);
// Ends the program log ("Finished"); freed last, after the settings stores.
// The file is complete on return, whoever still holds the object.
void FreeLog();

// To the program log when it takes entries of ALevel.
void LogMessage(const std::string &AText, TMessageLevel ALevel);
// LogMessage, then to the registered output.
void OutputMessage(TMessageLevel ALevel, const std::string &AText);
// "%1", "%2", ... in APattern become the arguments in single quotes.
void OutputFormattedMessage(TMessageLevel ALevel, const std::string &APattern,
                            const std::vector<std::string> &AArguments);
std::string FormatMessagePattern(const std::string &APattern,
                                 const std::vector<std::string> &AArguments);
// Logs IOErrorText (code) + ": " + path as an error and shows it.
void OutputIOError(const std::string &APath, int ACode);
// As OutputIOError, then asks "Retry?"; false without an output.
bool AskRetryIOError(const std::string &APath, int ACode);
// The messages of the error and its inner errors, one per line, as a fatal
// error; an EAbort is silent.
void OutputException(const std::exception_ptr &AError);

} // namespace rw
