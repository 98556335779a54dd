// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/uCustomWriter.h"

#include "engine/uEngineExceptions.h"

#include <utility>

namespace rw {

// Ties a writer to its conversation and passes its commands to the stored sender, which SetEngine
// must supply before any command can reach the engine.
void TCustomWriter::SetEngine(TCommonEngine *AEngine, TCommandSender ASender) {
  FEngine = AEngine;
  FSender = std::move(ASender);
}

void TCustomWriter::SendCommand(const std::string &ACommand) {
  // Calling an empty std::function throws std::bad_function_call, so without a sender the command
  // is dropped instead.
  if (FSender)
    FSender(ACommand);
}

void TStartWriter::SetPositionFromStringSpecific(const std::string &, int &) {
  throw EAbstractError("Abstract Error");
}

void TStartWriter::DoMove(const std::string &) {
  throw EAbstractError("Abstract Error");
}

void TStartWriter::NewGame() {
  throw EAbstractError("Abstract Error");
}

void TStartWriter::SetStartPos() {
  throw EAbstractError("Abstract Error");
}

void TStartWriter::IsReady() {
  throw EAbstractError("Abstract Error");
}

void TStartWriter::Start() {
  throw EAbstractError("Abstract Error");
}

void TStartWriter::Stop() {
  throw EAbstractError("Abstract Error");
}

// Uses only the sender, never Engine().
void TStartWriter::Quit() {
  SendCommand("quit");
}

} // namespace rw
