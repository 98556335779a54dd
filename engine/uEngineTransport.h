// SPDX-License-Identifier: GPL-3.0-or-later
// The line to an engine: starts it, writes one command line at a time, hands
// each line it prints to a consumer, and tells whether and how it still runs.
// The conversation speaks through it without knowing what is on the other
// end: a child process (uProcessTransport) or a script in the same process.
#pragma once

#include "services/uExternalApplication.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rw {

class TEngineTransport {
public:
  using TOnLine = std::function<void(const std::string &)>;

  TEngineTransport() = default;
  virtual ~TEngineTransport() = default;
  TEngineTransport(const TEngineTransport &) = delete;
  TEngineTransport &operator=(const TEngineTransport &) = delete;

  // Both consumers are set before Start and run on the transport's own
  // thread: every complete output line in order, then once the end of the
  // output when all of it has been delivered.
  virtual void SetOnLine(TOnLine AValue) = 0;
  virtual void SetOnOutputEnd(std::function<void()> AValue) = 0;
  // What the program log has heard of this engine in its other runs for the
  // same job; set before Start. A transport that logs nothing ignores it.
  virtual void SetLogAllowance(TLogAllowancePtr) {}
  // Starts the engine at AFileName, a full path. A failed start sets
  // ErrorCode and raises nothing.
  virtual void Start(const std::string &AFileName) = 0;
  // The text and a line end; nothing once the engine has gone.
  virtual void WriteLine(const std::string &AText) = 0;

  // A start was made and did not fail at once.
  virtual bool Started() const = 0;
  virtual bool Running() const = 0;
  // The error number of a failed start; 0 after a good one.
  virtual uint32_t ErrorCode() const = 0;
  // The error number that kept the engine from starting, also one known
  // only once it has ended (a sandbox's start of it); 0 when it started.
  virtual int StartError() const = 0;
  // The output has ended and all of it has been delivered.
  virtual bool OutputEnded() const = 0;
  virtual uint32_t ExitCode() const = 0;
  // How the engine ended, when it ended on its own.
  virtual std::optional<TChildEnd> OwnEnd() const = 0;
  // The engine's own process id, or 0 when it has none of its own.
  virtual int ProcessId() const = 0;
  // Bytes written that the engine has not read yet.
  virtual size_t UnreadInput() const = 0;
  // Whether the engine's own program has begun to run (see
  // TExternalApplication::ProgramBegun).
  virtual bool ProgramBegun() const { return Started(); }

  // The end of what the engine wrote to its error stream, and how many bytes
  // before that end were left out.
  virtual std::string ErrorTail() const = 0;
  virtual uint64_t ErrorBytesLeftOut() const = 0;
  // ErrorTail once the whole error stream has been read, for an engine that
  // has ended.
  virtual std::string FinalErrorTail() const = 0;

  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Waits at most AMilliseconds for the engine's end (ETimeOutException),
  // then for the rest of its output.
  virtual void WaitForEnd(uint64_t AMilliseconds) = 0;
  // Ends the engine at once; its exit code is then TerminatedExitCode.
  virtual void Terminate() = 0;
  // Ends what an engine that has quit left running behind it.
  virtual void EndLeftovers() = 0;
};

} // namespace rw
