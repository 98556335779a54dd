// SPDX-License-Identifier: GPL-3.0-or-later
// A CommonOutput sink that keeps what it was given, installed for the
// lifetime of the object.
#pragma once

#include "services/uOutputInfo.h"

#include <string>
#include <utility>
#include <vector>

namespace rw::test {

// Records captions, messages and tables in the order they arrive, for a test to inspect. The
// constructor installs the object as common output and the destructor sets that to null. Recorders
// must therefore not be nested, as the end of the inner one leaves none installed.
class TRecordingOutput : public IOutputInfo {
public:
  TRecordingOutput() { SetCommonOutput(this); }
  ~TRecordingOutput() override { SetCommonOutput(nullptr); }
  TRecordingOutput(const TRecordingOutput &) = delete;
  TRecordingOutput &operator=(const TRecordingOutput &) = delete;

  void OutputCaption(const std::string &ACaption) override { Captions.push_back(ACaption); }
  void OutputMessage(TMessageLevel ALevel, const std::string &AText) override {
    Messages.emplace_back(ALevel, AText);
  }
  // Questions are answered with no and are not recorded.
  bool AskYesNo(const std::string &) override { return false; }
  void OutputTable(const std::vector<std::vector<std::string>> &ARows) override {
    Tables.push_back(ARows);
  }

  std::vector<std::string> Captions;
  std::vector<std::pair<TMessageLevel, std::string>> Messages;
  std::vector<std::vector<std::vector<std::string>>> Tables;
};

} // namespace rw::test
