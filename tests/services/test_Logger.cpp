// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uDateTime.h"
#include "services/uExceptions.h"
#include "services/uLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

namespace rw {
namespace {

using L = TMessageLevel;

// Sets or removes the LoggingLevel variable for one scope.
class TLoggingLevelVariable {
public:
  explicit TLoggingLevelVariable(const std::optional<std::string> &AValue) {
    // Copied before the variable is changed, since the pointer from getenv may not outlive the
    // change.
    if (const char *Old = std::getenv("LoggingLevel"))
      FOld = Old;
    if (AValue)
      setenv("LoggingLevel", AValue->c_str(), 1);
    else
      unsetenv("LoggingLevel");
  }
  ~TLoggingLevelVariable() {
    if (FOld)
      setenv("LoggingLevel", FOld->c_str(), 1);
    else
      unsetenv("LoggingLevel");
  }

private:
  // No value means the variable was not set, which is kept apart from an empty one so that the
  // destructor restores either state exactly.
  std::optional<std::string> FOld;
};

struct TEntry {
  TDateTime DateTime;
  std::string Line;
  TMessageLevel Level;
};

class TRecordingLogger : public TDateTimeLogger {
public:
  using TDateTimeLogger::Add;
  // This override would hide the base's other Add overloads, such as the one without a time used
  // further down, if the using-declaration above did not bring them back. Nothing is filtered
  // here, so a level check has to happen before this call.
  void Add(TDateTime ADateTime, const std::string &ALine, TMessageLevel ALevel) override {
    Entries.push_back({ADateTime, ALine, ALevel});
  }
  std::vector<TEntry> Entries;
};

TEST(Logger, LevelComesFromTheEnvironment) {
  // Names match in any case, as "ERROR" shows. Unset and empty both mean Information, while a word
  // that is no level name falls to Debug, so a typing error logs more and not less.
  struct {
    std::optional<std::string> Variable;
    TMessageLevel Level;
  } const Cases[] = {
      {std::nullopt, L::mlInformation},
      {"", L::mlInformation},
      {"0", L::mlNone},
      {"0x", L::mlNone},
      {"warning", L::mlWarning},
      {"ERROR", L::mlError},
      {"confirmation", L::mlConfirmation},
      {"none", L::mlNone},
      {"Information", L::mlInformation},
      // Normalised to "Fatal error", which is no level name.
      {"Fatal Error", L::mlDebug},
      {"E", L::mlDebug},
      {"verbose", L::mlDebug},
  };
  for (const auto &Case : Cases) {
    // Declared before the logger, because the level is taken from the environment when the logger
    // is built.
    TLoggingLevelVariable Variable(Case.Variable);
    TRecordingLogger Logger;
    EXPECT_EQ(Logger.LoggingLevel(), Case.Level) << Case.Variable.value_or("(unset)");
  }
}

TEST(Logger, LevelTestsFollowTheThreshold) {
  TLoggingLevelVariable Variable(std::nullopt);
  TRecordingLogger Logger;
  // The threshold itself passes: warning lets through warnings, errors and fatal errors.
  Logger.SetLoggingLevel("warning");
  EXPECT_TRUE(Logger.FatalError());
  EXPECT_TRUE(Logger.Error());
  EXPECT_TRUE(Logger.Warning());
  EXPECT_FALSE(Logger.Information());
  EXPECT_FALSE(Logger.Debug());
  EXPECT_FALSE(Logger.Confirmation());
  EXPECT_TRUE(IsLoggerFor(&Logger, L::mlWarning));
  EXPECT_FALSE(IsLoggerFor(&Logger, L::mlInformation));

  Logger.SetLoggingLevel(L::mlConfirmation);
  EXPECT_TRUE(Logger.Confirmation());
  EXPECT_TRUE(IsLoggerFor(&Logger, L::mlConfirmation));

  // None stops even fatal errors, and IsLoggerFor answers false for a null logger as well, so
  // callers need no check of their own.
  Logger.SetLoggingLevel(L::mlNone);
  EXPECT_FALSE(Logger.FatalError());
  EXPECT_FALSE(IsLoggerFor(&Logger, L::mlFatalError));
  EXPECT_FALSE(IsLoggerFor(nullptr, L::mlFatalError));
}

TEST(Logger, EnterLeaveAndExceptionsAreWrittenWhateverTheLevel) {
  TRecordingLogger Logger;
  // The strictest level, so an entry that appears below cannot have passed the level test.
  Logger.SetLoggingLevel(L::mlNone);
  Logger.LogEnter("Probe");
  Logger.LogLeave("Probe");
  // The parts are joined to "Parse: 'spin' expected but token 'slider' found.", and the class name
  // follows in brackets.
  Logger.LogException(EParseError("Parse:", {"spin"}, "slider"));
  Logger.LogException(std::runtime_error("disk gone"));

  const std::vector<std::pair<std::string, TMessageLevel>> Expected = {
      {">Probe", L::mlDebug},
      {"<Probe", L::mlDebug},
      {"Parse: 'spin' expected but token 'slider' found. (EParseError)", L::mlFatalError},
      {"disk gone (std::runtime_error)", L::mlFatalError},
  };
  // An ASSERT, as the loop below would otherwise index past the end of a shorter list.
  ASSERT_EQ(Logger.Entries.size(), Expected.size());
  for (size_t I = 0; I < Expected.size(); ++I) {
    EXPECT_EQ(Logger.Entries[I].Line, Expected[I].first);
    EXPECT_EQ(Logger.Entries[I].Level, Expected[I].second);
  }
}

TEST(DateTimeLogger, StampsAreLocalTimeAndNeverGoBackwards) {
  TRecordingLogger Logger;
  for (int I = 0; I < 1000; ++I)
    Logger.Add("entry", L::mlInformation);
  // Read after the entries, to compare with the last one. A TDateTime counts days, so the
  // tolerance of 60.0 / 86400 is one minute, about 0.0007, while an hour's shift would be about
  // 0.04.
  const TDateTime WallClock = DateTimeFromUnixLocal(time(nullptr));
  // Entries added this fast can share a stamp, so equal neighbours are allowed and just a step
  // back fails.
  for (size_t I = 1; I < Logger.Entries.size(); ++I)
    ASSERT_GE(Logger.Entries[I].DateTime, Logger.Entries[I - 1].DateTime) << I;
  // Off by an hour would mean UTC or a lost daylight-saving shift.
  EXPECT_NEAR(Logger.Entries.back().DateTime, WallClock, 60.0 / 86400);
}

} // namespace
} // namespace rw
