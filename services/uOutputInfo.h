// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide sink for messages to the user. The command-line front and
// the window code each install their own; without one, messages only reach
// the program log.
#pragma once

#include "services/uMessageLevel.h"

#include <string>
#include <vector>

namespace rw {

class IOutputInfo {
public:
  virtual ~IOutputInfo() = default;
  // A caption for the messages that follow (window title, heading).
  virtual void OutputCaption(const std::string &ACaption) = 0;
  virtual void OutputMessage(TMessageLevel ALevel, const std::string &AText) = 0;
  // A yes/no question; true for yes.
  virtual bool AskYesNo(const std::string &AQuestion) = 0;
  // A text table; the first row is the header, its cells centred.
  virtual void OutputTable(const std::vector<std::vector<std::string>> &ARows) = 0;
};

// The registered sink, or null.
IOutputInfo *CommonOutput();
// Registers a sink (null removes it); the caller keeps ownership.
void SetCommonOutput(IOutputInfo *AOutput);

} // namespace rw
