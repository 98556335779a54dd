// SPDX-License-Identifier: GPL-3.0-or-later
// Leveled loggers: the threshold and the level tests, and the date-time
// stamping shared by every logger that writes time-stamped entries.
#pragma once

#include "services/uDateTime.h"
#include "services/uMessageLevel.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>

namespace rw {

class TLogger {
public:
  // The level is mlInformation unless the environment variable LoggingLevel
  // says otherwise.
  TLogger();
  virtual ~TLogger() = default;
  TLogger(const TLogger &) = delete;
  TLogger &operator=(const TLogger &) = delete;

  // Read without a lock from any thread; the file logger lowers it to mlNone
  // when its file is full.
  TMessageLevel LoggingLevel() const { return FLoggingLevel.load(std::memory_order_relaxed); }
  void SetLoggingLevel(TMessageLevel AValue) {
    FLoggingLevel.store(AValue, std::memory_order_relaxed);
  }
  // Sets the level parsed by ParseLoggingLevel.
  void SetLoggingLevel(const std::string &AText);
  // "0..." is mlNone; otherwise the text with an upper-case first letter and
  // a lower-case rest must equal a level name; anything else is mlDebug.
  static TMessageLevel ParseLoggingLevel(const std::string &AText);

  // True when entries of ALevel are meant for this logger.
  bool IsLoggerFor(TMessageLevel ALevel) const { return ALevel >= LoggingLevel(); }
  bool FatalError() const { return IsLoggerFor(TMessageLevel::mlFatalError); }
  bool Error() const { return IsLoggerFor(TMessageLevel::mlError); }
  bool Warning() const { return IsLoggerFor(TMessageLevel::mlWarning); }
  bool Information() const { return IsLoggerFor(TMessageLevel::mlInformation); }
  bool Debug() const { return IsLoggerFor(TMessageLevel::mlDebug); }
  bool Confirmation() const { return IsLoggerFor(TMessageLevel::mlConfirmation); }

  // These write whatever the level: callers that want filtering test first.
  void LogEnter(const std::string &AName);
  void LogLeave(const std::string &AName);
  // "<message> (<class name>)" at mlFatalError.
  void LogException(const std::exception &AError);

  // Add does not filter.
  virtual void Add(const std::string &ALine, TMessageLevel ALevel) = 0;
  virtual void Add(TDateTime ADateTime, const std::string &ALine, TMessageLevel ALevel) = 0;

private:
  std::atomic<TMessageLevel> FLoggingLevel{TMessageLevel::mlInformation};
};

// False for a missing logger, so that guarded calls on it do nothing.
bool IsLoggerFor(const TLogger *ALogger, TMessageLevel ALevel);
template <class TSharedLogger>
bool IsLoggerFor(const std::shared_ptr<TSharedLogger> &ALogger, TMessageLevel ALevel) {
  return IsLoggerFor(ALogger.get(), ALevel);
}

// The class name of an error: ours by its ClassName, others by their
// demangled type name ("std::runtime_error").
std::string ExceptionClassName(const std::exception &AError);

// Stamps every entry with the local date-time: one wall-clock reading taken
// when the first such logger is created, plus the main-timer time since then,
// so that stamps are fine-grained and never go backwards within a run.
class TDateTimeLogger : public TLogger {
public:
  TDateTimeLogger();

  using TLogger::Add;
  void Add(const std::string &ALine, TMessageLevel ALevel) override;

  // The local date-time now, on the process-wide start pair.
  static TDateTime Now();
};

} // namespace rw
