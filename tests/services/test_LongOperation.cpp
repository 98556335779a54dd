// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uLongOperation.h"

#include "services/uExceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace rw {
namespace {

// Ticks per second of the test's clock: Advance(3) adds 30,000,000.
constexpr uint64_t TenMHz = 10000000;

// Kept outside the fake system, which the operation owns, so that the releases can still be read
// once the operation is destroyed.
struct TSystemLedger {
  std::vector<std::string> Reasons;
  int Released = 0;
};

class TFakeSystem : public IPowerRequestSystem {
public:
  explicit TFakeSystem(TSystemLedger &ALedger) : FLedger(ALedger) {}
  bool Acquire(const std::string &AReason, TPowerRequestType AType) override {
    // Checked on each request, so every test that starts an operation made by the fixture also
    // covers the request type.
    EXPECT_EQ(AType, TPowerRequestType::PowerRequestExecutionRequired);
    FLedger.Reasons.push_back(AReason);
    return true;
  }
  void Release() override { ++FLedger.Released; }

private:
  TSystemLedger &FLedger;
};

// A long operation on a clock that moves only when the test says so, with
// the window's side written down as text.
class LongOperation : public ::testing::Test {
protected:
  // Operations made in one test share the timer, the ledger and FShown, so a test that makes a
  // second one clears FShown first. The hooks capture the fixture, which therefore has to outlive
  // the operation.
  std::unique_ptr<TLongOperation> Make() {
    TLongOperationHooks Hooks;
    Hooks.SetCursor = [this](TCursor ACursor) { Shown("cursor " + std::to_string(ACursor)); };
    Hooks.SetProgressState = [this](TTaskbarProgressState AState) {
      Shown(AState == TTaskbarProgressState::tpsIndeterminate ? "busy"
            : AState == TTaskbarProgressState::tpsNoProgress  ? "idle"
                                                              : "other");
    };
    Hooks.SetProgressTitle = [this](const std::string &ATitle) { Shown("title " + ATitle); };
    Hooks.PlaySystemSound = [this](const std::string &AEvent) { Shown("sound " + AEvent); };
    return std::make_unique<TLongOperation>(
        Hooks, std::make_unique<TLogindPowerRequest>(std::make_unique<TFakeSystem>(FLedger)),
        FTimer);
  }
  void Shown(const std::string &AWhat) { FShown.push_back(AWhat); }
  void Advance(double ASeconds) { FNow += TimeSpanFromFloatSeconds(ASeconds, TenMHz); }

  // Starts away from zero, so a raw reading taken for an elapsed time would give a wrong result.
  uint64_t FNow = 987654321;
  // The lambda reads FNow at each call, so Advance takes effect at once in operations already
  // running.
  TMainTimer FTimer{TMeasureType::mtPerformanceCounter, {TenMHz, [this] { return FNow; }}};
  TSystemLedger FLedger;
  std::vector<std::string> FShown;
};

TEST_F(LongOperation, StartShowsTheWorkAndKeepsTheSystemAwake) {
  auto Operation = Make();
  EXPECT_FALSE(Operation->Background());
  EXPECT_TRUE(Operation->Sound());
  EXPECT_EQ(Operation->PowerRequest().RequestType(),
            TPowerRequestType::PowerRequestExecutionRequired);
  Operation->Start();
  EXPECT_EQ(Operation->PowerRequest().Count(), 1u);
  EXPECT_TRUE(Operation->Stopwatch().IsRunning());
  // The order counts as well: cursor, title, then the busy state. The title is empty because none
  // was set.
  EXPECT_EQ(FShown, (std::vector<std::string>{"cursor -11", "title ", "busy"}));
  Advance(3);
  Operation->Stop();
  EXPECT_EQ(Operation->PowerRequest().Count(), 0u);
  // The count going back to 0 is what lets go of the system's request, and it does so once.
  EXPECT_EQ(FLedger.Released, 1);
  EXPECT_EQ(Operation->Stopwatch().Elapsed(), TimeSpanFromSeconds(3, TenMHz));
}

TEST_F(LongOperation, InTheBackgroundTheCursorStaysUsable) {
  auto Operation = Make();
  // Set before Start, which picks the cursor: -19 here in place of -11.
  Operation->SetBackground(true);
  Operation->Start();
  EXPECT_EQ(FShown.front(), "cursor -19");
}

TEST_F(LongOperation, TheEndSoundsFromHalfASecondOn) {
  // The limit is inclusive: 0.4999 s is 4,999,000 ticks and stays silent, 0.5 s is 5,000,000 and
  // sounds. The last case is long enough but has its sound switched off.
  struct TCase {
    double Seconds;
    bool Sound;
    bool Played;
  } Cases[] = {{0.0, true, false}, {0.4, true, false}, {0.4999, true, false}, {0.5, true, true},
               {0.6, true, true},  {10, true, true},   {0.6, false, false}};
  for (const TCase &Case : Cases) {
    FShown.clear();
    auto Operation = Make();
    Operation->SetSound(Case.Sound);
    Operation->Start();
    Advance(Case.Seconds);
    Operation->Stop();
    std::vector<std::string> Expected = {"cursor -11", "title ", "busy"};
    if (Case.Played)
      Expected.push_back("sound SystemAsterisk");
    // The sound, if there is one, comes before the cursor and the progress are reset.
    Expected.insert(Expected.end(), {"cursor 0", "idle"});
    EXPECT_EQ(FShown, Expected) << Case.Seconds << (Case.Sound ? " with sound" : "");
  }
}

TEST_F(LongOperation, TheTitleGoesToTheProgressButTheSystemKeepsTheFirstOne) {
  auto Operation = Make();
  // Before Start a title is stored for the power request and nothing is shown; Start then shows
  // it.
  Operation->SetTitle("Scan directory");
  EXPECT_EQ(Operation->PowerRequest().Title(), "Scan directory");
  EXPECT_TRUE(FShown.empty());
  Operation->Start();
  Operation->SetTitle("Executable info");
  Operation->SetTitle("Try protocol");
  EXPECT_EQ(Operation->PowerRequest().Title(), "Try protocol");
  EXPECT_EQ(FShown, (std::vector<std::string>{"cursor -11", "title Scan directory", "busy",
                                              "title Executable info", "title Try protocol"}));
  // Later titles change what Title() returns but do not acquire again, so the system goes on
  // showing the reason it got at the start.
  EXPECT_EQ(FLedger.Reasons, std::vector<std::string>{"Scan directory"});
}

TEST_F(LongOperation, StopWithoutStartRaises) {
  auto Operation = Make();
  EXPECT_THROW(Operation->Stop(), EInvalidOpException);
  Operation->Start();
  Operation->Stop();
  try {
    // A finished operation is as good as one never started: the count is 0 again and cannot go
    // lower. The try block is there to compare the message, which EXPECT_THROW does not do.
    Operation->Stop();
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOpException &E) {
    EXPECT_STREQ(E.what(), "Can not decrement request which hasn't been incremented.");
  }
}

TEST_F(LongOperation, DestroyingARunningOperationRestoresTheWindow) {
  auto Operation = Make();
  Operation->Start();
  Advance(2);
  // Drops what Start showed, so that the rest comes from the destructor alone.
  FShown.clear();
  // The destructor does the work of Stop for an operation still running, with the sound too, as 2
  // s is past the half second.
  Operation.reset();
  EXPECT_EQ(FShown, (std::vector<std::string>{"sound SystemAsterisk", "cursor 0", "idle"}));
  EXPECT_EQ(FLedger.Released, 1);

  // A stopped one is left alone.
  Operation = Make();
  Operation->Start();
  Operation->Stop();
  FShown.clear();
  // Stop has already restored the window; doing it again could disturb an operation started since.
  Operation.reset();
  EXPECT_TRUE(FShown.empty());
}

TEST(LongOperationDefaults, UseTheProcessWideHooksAndTheSystemPowerRequest) {
  const char *Old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied now, because setenv below may invalidate the pointer. Old itself is used later just to
  // tell set from unset.
  const std::string Saved = Old != nullptr ? Old : "";
  // Points to a bus that does not exist, so the real power request cannot reach the system. Start
  // and Stop must work without it.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/rookwell-test/bus", 1);
  std::vector<TCursor> Cursors;
  // In place before the operation is made, which gets no hooks of its own here.
  LongOperationHooks().SetCursor = [&Cursors](TCursor ACursor) { Cursors.push_back(ACursor); };
  {
    TLongOperation Operation;
    Operation.Start();
    Operation.Stop();
  }
  // The hook refers to the local Cursors, so it must be gone before this function returns; later
  // users of the process-wide hooks would otherwise write to a dead vector.
  LongOperationHooks() = TLongOperationHooks();
  EXPECT_EQ(Cursors, (std::vector<TCursor>{crHourGlass, crDefault}));
  if (Old != nullptr)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", Saved.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
} // namespace rw
