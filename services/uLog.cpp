// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uLog.h"

#include "platform/uVersion.h"
#include "services/uExceptions.h"
#include "services/uOutputInfo.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/utsname.h>
#include <system_error>

namespace rw {

namespace {

// Published only once complete: while the log is being created, program
// messages (a report about its own file, say) must not reach it.
struct TPublishedLog {
  std::mutex Lock;
  std::shared_ptr<TLog> Log;
};

// Never destroyed: threads that outlive main may still ask for the log.
TPublishedLog &PublishedLog() {
  static auto *Result = new TPublishedLog;
  return *Result;
}

std::string OperatingSystemVersion() {
  struct utsname Name;
  if (uname(&Name) != 0)
    return "unknown";
  return std::string(Name.sysname) + " " + Name.release + " " + Name.version + " " + Name.machine;
}

std::string IOErrorMessage(const std::string &APath, int ACode) {
  return IOErrorText(ACode) + ": " + APath;
}

} // namespace

TLog::TLog(const std::string &AFileName) : TFileLogger(AFileName) {
  Add(std::string("Started Version ") + ProgramVersion, TMessageLevel::mlInformation);
  if (IsLoggerFor(TMessageLevel::mlDebug))
    Add("Operating System Version: " + OperatingSystemVersion(), TMessageLevel::mlDebug);
}

TLog::~TLog() {
  Finish();
}

void TLog::Finish() {
  if (!FFinished.exchange(true))
    Close("Finished");
}

std::shared_ptr<TLog> Log() {
  TPublishedLog &Published = PublishedLog();
  std::lock_guard<std::mutex> Guard(Published.Lock);
  return Published.Log;
}

void CreateLog(const std::string &AFileName) {
  FreeLog();
  const std::filesystem::path Folder = std::filesystem::path(AFileName).parent_path();
  if (!Folder.empty()) {
    // A failure shows up as the logger's own error about the file.
    std::error_code Ignored;
    std::filesystem::create_directories(Folder, Ignored);
  }
  auto NewLog = std::make_shared<TLog>(AFileName);
  TPublishedLog &Published = PublishedLog();
  std::lock_guard<std::mutex> Guard(Published.Lock);
  // Freed only once unlocked, should another log have come in meanwhile.
  std::swap(Published.Log, NewLog);
}

void FreeLog() {
  std::shared_ptr<TLog> Current;
  {
    TPublishedLog &Published = PublishedLog();
    std::lock_guard<std::mutex> Guard(Published.Lock);
    Current = std::move(Published.Log);
  }
  // Writers that took the log before still hold it; they find it closed.
  if (Current)
    Current->Finish();
}

void LogMessage(const std::string &AText, TMessageLevel ALevel) {
  const std::shared_ptr<TLog> Current = Log();
  if (IsLoggerFor(Current, ALevel))
    Current->Add(AText, ALevel);
}

void OutputMessage(TMessageLevel ALevel, const std::string &AText) {
  LogMessage(AText, ALevel);
  if (IOutputInfo *Output = CommonOutput())
    Output->OutputMessage(ALevel, AText);
}

std::string FormatMessagePattern(const std::string &APattern,
                                 const std::vector<std::string> &AArguments) {
  // One pass, so that "%1" inside an argument stays as it is and "%12"
  // means the twelfth argument only when there are twelve.
  std::string Result;
  size_t I = 0;
  while (I < APattern.size()) {
    size_t Index = 0;
    size_t End = I + 1;
    if (APattern[I] == '%') {
      for (size_t J = I + 1; J < APattern.size() && APattern[J] >= '0' && APattern[J] <= '9'; ++J) {
        const size_t Candidate = Index * 10 + size_t(APattern[J] - '0');
        if (Candidate > AArguments.size())
          break;
        Index = Candidate;
        End = J + 1;
      }
    }
    if (Index > 0)
      Result += "'" + AArguments[Index - 1] + "'";
    else
      Result.append(APattern, I, End - I);
    I = End;
  }
  return Result;
}

void OutputFormattedMessage(TMessageLevel ALevel, const std::string &APattern,
                            const std::vector<std::string> &AArguments) {
  OutputMessage(ALevel, FormatMessagePattern(APattern, AArguments));
}

void OutputIOError(const std::string &APath, int ACode) {
  const std::string Text = IOErrorMessage(APath, ACode);
  LogMessage(Text, TMessageLevel::mlError);
  if (IOutputInfo *Output = CommonOutput())
    Output->OutputMessage(TMessageLevel::mlError, "I/O: " + Text);
}

bool AskRetryIOError(const std::string &APath, int ACode) {
  const std::string Text = IOErrorMessage(APath, ACode);
  LogMessage(Text, TMessageLevel::mlError);
  IOutputInfo *Output = CommonOutput();
  if (Output == nullptr)
    return false;
  Output->OutputMessage(TMessageLevel::mlError, Text);
  return Output->AskYesNo("Retry?");
}

void OutputException(const std::exception_ptr &AError) {
  if (!AError)
    return;
  try {
    std::rethrow_exception(AError);
  } catch (const EAbort &) {
    return;
  } catch (...) {
  }
  const std::vector<std::string> Messages = ExceptionMessages(AError);
  std::string Text;
  for (size_t I = 0; I < Messages.size(); ++I)
    Text += (I > 0 ? "\n" : "") + Messages[I];
  OutputMessage(TMessageLevel::mlFatalError, Text);
}

} // namespace rw
