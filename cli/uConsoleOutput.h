// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line front's message sink: everything for the user goes to
// standard error; questions are answered "no", since nobody may be watching.
#pragma once

#include "services/uOutputInfo.h"

#include <mutex>
#include <ostream>
#include <string>

namespace rw {

class TConsoleOutput : public IOutputInfo {
public:
  // APrefix begins every message and question: the program's name.
  explicit TConsoleOutput(std::ostream &AErr, std::string APrefix = {})
      : FErr(AErr), FPrefix(std::move(APrefix)) {}
  void OutputCaption(const std::string &ACaption) override;
  void OutputMessage(TMessageLevel ALevel, const std::string &AText) override;
  bool AskYesNo(const std::string &AQuestion) override;
  void OutputTable(const std::vector<std::vector<std::string>> &ARows) override;

private:
  std::mutex FLock; // engine reader threads may report too
  std::ostream &FErr;
  std::string FPrefix;
};

// Registers a sink for as long as it lives, then restores the one before.
class TCommonOutputScope {
public:
  explicit TCommonOutputScope(IOutputInfo *AOutput) : FPrevious(CommonOutput()) {
    SetCommonOutput(AOutput);
  }
  ~TCommonOutputScope() { SetCommonOutput(FPrevious); }
  TCommonOutputScope(const TCommonOutputScope &) = delete;
  TCommonOutputScope &operator=(const TCommonOutputScope &) = delete;

private:
  IOutputInfo *FPrevious;
};

} // namespace rw
