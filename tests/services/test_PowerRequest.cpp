// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uPowerRequest.h"

#include "services/uExceptions.h"
#include "services/uFile.h"
#include "services/uLog.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace rw {
namespace {

// What the system was asked, and how it answers.
struct TSystemLedger {
  // Filled by each Acquire that does not throw, also when it then answers that the service is not
  // available.
  std::vector<std::pair<std::string, TPowerRequestType>> Acquired;
  int Released = 0;
  // The answer Acquire returns; with false nothing is held and no Release may follow.
  bool Available = true;
  // Makes Acquire throw instead of answering, so a refused request leaves no entry in Acquired.
  bool Refuse = false;
};

// Writes what it is asked into a ledger outside itself, because the request takes ownership of the
// fake and the test could not look into it afterwards. The ledger must outlive the request.
class TFakeSystem : public IPowerRequestSystem {
public:
  explicit TFakeSystem(TSystemLedger &ALedger) : FLedger(ALedger) {}
  bool Acquire(const std::string &AReason, TPowerRequestType AType) override {
    // Thrown before anything is recorded. The line break in the message matters to the log test,
    // which expects it written as a backslash and an n.
    if (FLedger.Refuse)
      throw EOSError("System Error.  Code: 13.\nAccess denied");
    FLedger.Acquired.emplace_back(AReason, AType);
    return FLedger.Available;
  }
  void Release() override { ++FLedger.Released; }

private:
  TSystemLedger &FLedger;
};

// The ledger is declared before the request, so it is destroyed after it: a request that is still
// held calls Release from its destructor, and the fake then writes to the ledger.
class PowerRequest : public ::testing::Test {
protected:
  TSystemLedger FLedger;
  TLogindPowerRequest FRequest{std::make_unique<TFakeSystem>(FLedger)};
};

// Checks the message as well as the type, which EXPECT_THROW alone would not. An exception of
// another type is not caught here and fails the test by itself.
void ExpectDecrementRaises(TCustomPowerRequest &ARequest) {
  try {
    ARequest.Decrement();
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOpException &E) {
    EXPECT_STREQ(E.what(), "Can not decrement request which hasn't been incremented.");
  }
}

TEST_F(PowerRequest, Defaults) {
  EXPECT_EQ(FRequest.Title(), "?");
  EXPECT_EQ(FRequest.Count(), 0u);
  EXPECT_EQ(FRequest.RequestType(), TPowerRequestType::PowerRequestDisplayRequired);
  // The base class takes the pair of calls without raising and reads 0 after it; no system is
  // passed to it.
  TCustomPowerRequest Base;
  EXPECT_NO_THROW(Base.Increment());
  EXPECT_NO_THROW(Base.Decrement());
  EXPECT_EQ(Base.Count(), 0u);
}

// The count runs 1, 2, 1, 0: the system is asked on the step from 0 to 1 and released on the step
// from 1 to 0. One Decrement more raises and leaves the count at 0, where an unsigned number would
// otherwise wrap around.
TEST_F(PowerRequest, IsHeldWhileTheCountIsAboveZero) {
  FRequest.SetTitle("Analysis in progress");
  FRequest.SetRequestType(TPowerRequestType::PowerRequestExecutionRequired);
  FRequest.Increment();
  FRequest.Increment();
  FRequest.Decrement();
  EXPECT_EQ(FRequest.Count(), 1u);
  EXPECT_EQ(FLedger.Released, 0);
  FRequest.Decrement();
  EXPECT_EQ(FRequest.Count(), 0u);
  EXPECT_EQ(FLedger.Released, 1);
  ExpectDecrementRaises(FRequest);
  EXPECT_EQ(FRequest.Count(), 0u);
  // A single entry proves that the second Increment did not ask again.
  EXPECT_EQ(FLedger.Acquired,
            (std::vector<std::pair<std::string, TPowerRequestType>>{
                {"Analysis in progress", TPowerRequestType::PowerRequestExecutionRequired}}));
}

// Setting a new title changes what Title returns, but the reason given to the system stays the one
// of the first Increment, even for a request acquired anew after a release.
TEST_F(PowerRequest, TheReasonIsTheTitleOfTheFirstIncrement) {
  FRequest.SetTitle("Scan directory");
  FRequest.Increment();
  FRequest.SetTitle("Try protocol");
  FRequest.Decrement();
  FRequest.Increment();
  EXPECT_EQ(FRequest.Title(), "Try protocol");
  ASSERT_EQ(FLedger.Acquired.size(), 2u);
  EXPECT_EQ(FLedger.Acquired[0].first, "Scan directory");
  EXPECT_EQ(FLedger.Acquired[1].first, "Scan directory");
}

// Acquire answers false, so there is nothing to release; the count still moves, and the surplus
// Decrement raises as usual.
TEST_F(PowerRequest, ASystemWithoutTheServiceIsSkippedButStillCounted) {
  FLedger.Available = false;
  FRequest.Increment();
  EXPECT_EQ(FRequest.Count(), 1u);
  FRequest.Decrement();
  EXPECT_EQ(FLedger.Released, 0);
  ExpectDecrementRaises(FRequest);
}

// Refused over SSH, from cron or in a service: the work goes on all the same.
TEST_F(PowerRequest, ARefusalIsLoggedOnceAndTheCountGoesOn) {
  test::TTempDir Folder;
  CreateLog(Folder / "program.log");
  FLedger.Refuse = true;
  // Each round goes from 0 to 1 and back, so the system is asked and refuses three times, while
  // the log may hold one warning.
  for (int Search = 0; Search < 3; ++Search) {
    EXPECT_NO_THROW(FRequest.Increment());
    EXPECT_EQ(FRequest.Count(), 1u);
    EXPECT_NO_THROW(FRequest.Decrement());
  }
  EXPECT_EQ(FLedger.Released, 0) << "nothing was held";
  // A refusal must not switch the request off for good: the next Increment has to ask again.
  FLedger.Refuse = false;
  FRequest.Increment();
  EXPECT_EQ(FLedger.Acquired.size(), 1u) << "a later request is held again";
  // Done before the file is read back and before the temporary folder goes away.
  FreeLog();

  std::string Text;
  ASSERT_TRUE(TFile::ReadAll(Folder / "program.log", Text));
  const std::string Warning = "\tW\tThe computer may sleep while engines work; keeping it awake "
                              "failed: System Error.  Code: 13.\\nAccess denied\n";
  EXPECT_NE(Text.find(Warning), std::string::npos) << Text;
  // The first and the last match are the same place, so there is exactly one; that there is any
  // was checked just before.
  EXPECT_EQ(Text.find("\tW\t"), Text.rfind("\tW\t")) << "one warning: " << Text;
}

// The inner scope ends with the count still at 1, so the one Release can come from the destructor
// alone. The ledger stands outside the scope to be read afterwards.
TEST(PowerRequestLifetime, DestroyingAHeldRequestReleasesIt) {
  TSystemLedger Ledger;
  {
    TLogindPowerRequest Request(std::make_unique<TFakeSystem>(Ledger));
    Request.Increment();
  }
  EXPECT_EQ(Ledger.Released, 1);
}

TEST(PowerRequestOnThisSystem, WithoutASystemBusNothingIsRaised) {
  // A bus address where no bus can be, whatever this machine runs.
  const char *Old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string Saved = Old != nullptr ? Old : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/rookwell-test/bus", 1);
  {
    TLogindPowerRequest Request;
    EXPECT_NO_THROW(Request.Increment());
    EXPECT_NO_THROW(Request.Increment());
    EXPECT_NO_THROW(Request.Decrement());
    EXPECT_NO_THROW(Request.Decrement());
    EXPECT_EQ(Request.Count(), 0u);
    // Left without its Decrement, so the destructor also runs with a count above zero and no bus.
    EXPECT_NO_THROW(Request.Increment());
  }
  // A variable that was not set is removed again, as an empty value would not be the same as none.
  if (Old != nullptr)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", Saved.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
} // namespace rw
