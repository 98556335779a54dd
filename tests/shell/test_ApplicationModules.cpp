// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExceptions.h"
#include "shell/app/uApplicationModules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rw {
namespace {

using TStartupType = TApplicationModule::TStartupType;

// Writes its loads and unloads into a shared journal.
struct TJournal {
  // Guards Entries: a delayed module adds to the journal from its loader thread while the test
  // thread reads it.
  std::mutex Lock;
  std::vector<std::string> Entries;
  void Add(const std::string &AEntry) {
    std::lock_guard Guard(Lock);
    Entries.push_back(AEntry);
  }
  // Returns a copy made under the lock, so a comparison works on a snapshot that later entries
  // cannot change.
  std::vector<std::string> Copy() {
    std::lock_guard Guard(Lock);
    return Entries;
  }
};

// A module whose hooks leave a trace and, on request, throw. The tests compare the whole journal,
// so a missing, extra or misplaced call fails them.
class TJournalModule : public TApplicationModule {
public:
  // The journal is held by reference and must outlive the module. The tests therefore declare
  // Journal before the manager, which is then destroyed first.
  TJournalModule(TJournal &AJournal, std::string AName, TStartupType AType, bool AFailLoad = false,
                 bool AFailUnload = false)
      : FJournal(AJournal), FName(std::move(AName)), FFailLoad(AFailLoad),
        FFailUnload(AFailUnload) {
    SetStartupType(AType);
  }

protected:
  void OnLoad() override {
    // The entry goes in before the throw, so a failing load is still seen in the journal. OnUnload
    // does the same.
    FJournal.Add("load " + FName);
    if (FFailLoad)
      throw Exception("load of " + FName + " failed");
  }
  void OnUnload() override {
    FJournal.Add("unload " + FName);
    if (FFailUnload)
      throw Exception("unload of " + FName + " failed");
  }

private:
  TJournal &FJournal;
  std::string FName;
  bool FFailLoad;
  bool FFailUnload;
};

TEST(ApplicationModules, LoadInOrderSkippingDisabledAndUnloadInOrder) {
  TJournal Journal;
  {
    // The inner scope destroys the manager before the journal is read. The expected list thus also
    // shows that destruction adds nothing after an explicit unload.
    TApplicationModuleManager Manager;
    Manager.Add(std::make_unique<TJournalModule>(Journal, "a", TStartupType::stRequired));
    // The reference points at the module the manager now holds, so it is good only while Manager
    // lives.
    auto &Disabled =
        Manager.Add(std::make_unique<TJournalModule>(Journal, "off", TStartupType::stDisabled));
    Manager.Add(std::make_unique<TJournalModule>(Journal, "b", TStartupType::stOptional));
    Manager.LoadModules();
    EXPECT_TRUE(Manager.AreAllLoaded());
    EXPECT_FALSE(Disabled.Loaded());
    EXPECT_TRUE(Manager.Get(0).Loaded());
    EXPECT_TRUE(Manager.Get(0).LastLoadSuccess());
    EXPECT_GT(Manager.Get(0).LoadTime(), 0.0);
    Manager.UnloadModules();
    EXPECT_FALSE(Manager.Get(0).Loaded());
    // Unloading the disabled one did nothing: it never ran OnUnload.
    EXPECT_FALSE(Disabled.LastUnloadSuccess());
    // A second unload must be harmless: the journal below has one "unload a" and one "unload b".
    Manager.UnloadModules();
  }
  EXPECT_EQ(Journal.Copy(), (std::vector<std::string>{"load a", "load b", "unload a", "unload b"}));
}

TEST(ApplicationModules, DestroyingTheManagerUnloads) {
  TJournal Journal;
  {
    // Nothing calls UnloadModules here, so "unload a" can only come from the manager's destructor
    // at the closing brace.
    TApplicationModuleManager Manager;
    Manager.Add(std::make_unique<TJournalModule>(Journal, "a", TStartupType::stRequired));
    Manager.LoadModules();
  }
  EXPECT_EQ(Journal.Copy(), (std::vector<std::string>{"load a", "unload a"}));
}

TEST(ApplicationModules, FailingOptionalModuleOnlyClearsAreAllLoaded) {
  TJournal Journal;
  TApplicationModuleManager Manager;
  auto &Failing =
      Manager.Add(std::make_unique<TJournalModule>(Journal, "opt", TStartupType::stOptional, true));
  // Placed after the failing module on purpose: its "load next" entry shows that an optional
  // failure does not end the loop.
  Manager.Add(std::make_unique<TJournalModule>(Journal, "next", TStartupType::stRequired));
  EXPECT_NO_THROW(Manager.LoadModules());
  EXPECT_FALSE(Manager.AreAllLoaded());
  EXPECT_FALSE(Failing.Loaded());
  EXPECT_FALSE(Failing.LastLoadSuccess());
  // The failed load was taken down again at once, and the list went on.
  EXPECT_EQ(Journal.Copy(), (std::vector<std::string>{"load opt", "unload opt", "load next"}));
}

TEST(ApplicationModules, FailingRequiredModuleStopsTheLoadAndPassesTheError) {
  TJournal Journal;
  TApplicationModuleManager Manager;
  Manager.Add(std::make_unique<TJournalModule>(Journal, "req", TStartupType::stRequired, true));
  auto &Later =
      Manager.Add(std::make_unique<TJournalModule>(Journal, "later", TStartupType::stRequired));
  try {
    Manager.LoadModules();
    // Reached only when LoadModules returns normally; without it, a swallowed error would skip the
    // catch block and go unnoticed.
    FAIL() << "no error";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), "load of req failed");
  }
  EXPECT_FALSE(Manager.AreAllLoaded());
  EXPECT_FALSE(Later.Loaded());
  // "unload req" follows although the load threw, so the failed module is taken down before the
  // error reaches the caller. "later" has no entry because its turn never came.
  EXPECT_EQ(Journal.Copy(), (std::vector<std::string>{"load req", "unload req"}));
}

TEST(ApplicationModules, FailingUnloadIsKeptInsideAndCounted) {
  TJournal Journal;
  TApplicationModuleManager Manager;
  // The flags are AFailLoad = false and AFailUnload = true: this module loads normally and throws
  // when it is unloaded.
  Manager.Add(
      std::make_unique<TJournalModule>(Journal, "bad", TStartupType::stRequired, false, true));
  Manager.Add(std::make_unique<TJournalModule>(Journal, "good", TStartupType::stRequired));
  Manager.LoadModules();
  EXPECT_NO_THROW(Manager.UnloadModules());
  // One failed unload is enough to clear this, even though "good" went down without an error.
  EXPECT_FALSE(Manager.AreAllUnloaded());
  EXPECT_FALSE(Manager.Get(0).LastUnloadSuccess());
  EXPECT_TRUE(Manager.Get(1).LastUnloadSuccess());
  EXPECT_EQ(Journal.Copy(),
            (std::vector<std::string>{"load bad", "load good", "unload bad", "unload good"}));
}

// The delayed counterpart of TJournalModule. It also notes which thread ran OnLoad, so a test can
// tell the loader's thread from its own.
class TDelayedJournalModule : public TDelayedApplicationModule {
public:
  TDelayedJournalModule(TJournal &AJournal, bool AFail = false)
      : FJournal(AJournal), FFail(AFail) {}
  // Written on the loader thread without a lock, so read it only after WaitForLoad has returned
  // true.
  std::thread::id LoadThread;

protected:
  void OnLoad() override {
    LoadThread = std::this_thread::get_id();
    FJournal.Add("delayed load");
    if (FFail)
      throw Exception("delayed load failed");
  }
  void OnUnload() override { FJournal.Add("delayed unload"); }

private:
  TJournal &FJournal;
  bool FFail;
};

// Polls up to 1000 times with 10 ms between, so it gives up after about ten seconds. A null
// Thread() counts as not loaded yet.
bool WaitForLoad(TDelayedApplicationModule &AModule) {
  for (int I = 0; I < 1000; ++I) {
    if (AModule.Thread() != nullptr && AModule.Thread()->LoadRan())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(DelayedApplicationModule, LoadsOnItsOwnThreadAfterTheDelay) {
  for (const bool Fail : {false, true}) {
    TJournal Journal;
    TDelayedJournalModule Module(Journal, Fail);
    // Ten seconds is the default delay; the test cuts it to 30 ms before Load so that it need not
    // wait that long.
    EXPECT_EQ(Module.DelayTime(), TimeSpanFromSeconds(10));
    Module.SetDelayTime(TimeSpanFromMilliseconds(30));
    // Load returns at once, and a failure on the thread never comes back.
    EXPECT_NO_THROW(Module.Load());
    // Fatal on failure, because LoadThread has no meaning until OnLoad has run.
    ASSERT_TRUE(WaitForLoad(Module));
    EXPECT_NE(Module.LoadThread, std::this_thread::get_id());
    Module.Unload();
    EXPECT_EQ(Module.Thread(), nullptr);
    // The loader ran OnLoad only: a delayed module is never "loaded".
    EXPECT_EQ(Journal.Copy(), (std::vector<std::string>{"delayed load"}));
  }
}

TEST(DelayedApplicationModule, StopEndsTheWaitWithoutLoading) {
  TJournal Journal;
  TApplicationModuleManager Manager;
  auto &Added = Manager.Add(std::make_unique<TDelayedJournalModule>(Journal));
  Added.SetDelayTime(TimeSpanFromSeconds(60));
  Manager.LoadModules();
  // Gives the loader thread time to enter its 60 second wait, so that the unload has to interrupt
  // a wait in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto Start = std::chrono::steady_clock::now();
  Manager.UnloadModules();
  // Far below the minute the thread would otherwise sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));
  // An interrupted wait runs neither OnLoad nor OnUnload.
  EXPECT_TRUE(Journal.Copy().empty());
}

} // namespace
} // namespace rw
