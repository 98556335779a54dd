// SPDX-License-Identifier: GPL-3.0-or-later
// A protocol as a whole: the writer of its commands, the parser of the
// answer to its greeting, the greeting itself with the pauses it needs, and
// the rule that says when the engine is ready. The conversation that speaks
// it (TDialectHost) only carries lines, keeps the clocks and waits.
#pragma once

#include "engine/uCustomParser.h"
#include "engine/uCustomWriter.h"
#include "engine/uEngineClock.h"
#include "engine/uEngineMessage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rw {

// What a dialect's greeting may use of the conversation.
class TDialectHost {
public:
  // A wait in wall time is bounded by this many times its limit in the
  // engine's own time, so an endlessly busy engine still ends it.
  static constexpr uint64_t TimeOutCeiling = 10;

  // One line to the engine, logged.
  virtual void SendCommand(const std::string &ACommand) = 0;
  // Looks at the engine's time every few milliseconds until ADone says so,
  // the engine ends, or AWallLimit milliseconds have passed. The engine
  // waits for us meanwhile: its idle time is none of its initialization.
  virtual void WatchEngine(uint64_t AWallLimit,
                           const std::function<bool(const TEngineTimeStep &)> &ADone) = 0;
  // Bytes sent that the engine has not read yet.
  virtual size_t UnreadInput() const = 0;
  // The readiness wait's allowance without output, in milliseconds.
  virtual uint64_t NoOutputTimeOut() const = 0;

protected:
  ~TDialectHost() = default;
};

class TCustomDialect {
public:
  TCustomDialect() = default;
  virtual ~TCustomDialect() = default;
  TCustomDialect(const TCustomDialect &) = delete;
  TCustomDialect &operator=(const TCustomDialect &) = delete;

  virtual std::unique_ptr<TCustomWriter> MakeWriter() const = 0;
  // Reads the answer to the greeting.
  virtual std::shared_ptr<TCustomParser> MakeInitParser() const = 0;
  // Sends the greeting on the caller's thread; AWriter is this dialect's
  // writer, installed in the conversation.
  virtual void Greet(TDialectHost &AHost, TCustomWriter &AWriter) = 0;

  // The readiness rule. Called under the conversation's lock, on the reader
  // thread for Note and on the waiting thread for the rest.
  // Takes note of one thing a line meant; true when the readiness wait
  // should look again at once.
  virtual bool Note(const TEngineMessage & /*AMessage*/) { return false; }
  // After it said it is ready, the engine still owes an answer that the
  // readiness wait waits for while the engine works.
  virtual bool AnswerPending() const { return false; }
  // Silence ends the readiness wait; false once the engine has asked for
  // as long as it needs.
  virtual bool SilenceEndsWait() const { return true; }
};

} // namespace rw
