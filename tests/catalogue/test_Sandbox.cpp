// SPDX-License-Identifier: GPL-3.0-or-later
// Engines are untrusted programs: the probe runs them in a sandbox where
// they can read what they need, but change nothing, reach nobody and leave
// nothing behind.
#include "catalogue/uEngine.h"
#include "services/uSandbox.h"
#include "support/uProcessesBelow.h"
#include "support/uRuntimeFolder.h"
#include "support/uScriptedEngine.h"
#include "support/uTempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rw;
using rw::test::MakeScriptedEngine;
using rw::test::TTempDir;
using ::testing::HasSubstr;

namespace {

int ProcessesBelow(const std::string &AFolder) {
  return int(rw::test::ProcessesBelow(AFolder).size());
}

// A TCP port on 127.0.0.1 that listens without accepting.
class TListener {
public:
  TListener() {
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FSocket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address));
    listen(FSocket, 8);
    socklen_t Size = sizeof(Address);
    getsockname(FSocket, reinterpret_cast<sockaddr *>(&Address), &Size);
    FPort = ntohs(Address.sin_port);
  }
  ~TListener() { close(FSocket); }
  int Port() const { return FPort; }
  bool Called() const {
    const int Connection = accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (Connection < 0)
      return false;
    close(Connection);
    return true;
  }

private:
  int FSocket = -1;
  int FPort = 0;
};

class SandboxTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (SandboxProgram().empty())
      GTEST_SKIP() << SandboxNotice() << " (scripts/setup.sh installs bubblewrap)";
  }
  TTempDir FDir;

private:
  TTempDir FRuntime;
  rw::test::TRuntimeFolder FRuntimeGuard{FRuntime.Path()};
};

} // namespace

TEST_F(SandboxTest, AnEngineChangesNothingReachesNobodyAndLeavesNothing) {
  TListener Listener;
  const std::string Mark =
      std::filesystem::path(FDir.Path()).parent_path().filename().string() +
      std::filesystem::path(FDir.Path().substr(0, FDir.Path().size() - 1)).filename().string();
  const char *Home = std::getenv("HOME");
  ASSERT_NE(Home, nullptr);
  const std::string InTmp = "/tmp/" + Mark + "-written";
  const std::string InHome = std::string(Home) + "/" + Mark + "-written";
  const std::string Path = MakeScriptedEngine(
      FDir, "intruder",
      "start\n  touch " + InTmp + "\n  touch " + InHome + "\n  touch " + FDir.Path() +
          "intruder/written\n  connect " + std::to_string(Listener.Port()) +
          "\n  env DISPLAY\n  env DBUS_SESSION_BUS_ADDRESS\n  daemon 30\n"
          "on uci\n  say id name Intruder\n  say uciok\non isready\n  say readyok\n"
          "on go*\n  say info depth 1 nodes 5 pv e2e4\n  say bestmove e2e4\n");
  setenv("DISPLAY", ":0", 1);
  TEngine Engine;
  Engine.SetFileName(Path);
  Engine.TryProtocol();
  unsetenv("DISPLAY");

  EXPECT_EQ(Engine.Status(), "OK");
  EXPECT_EQ(Engine.Name(), "Intruder");
  EXPECT_EQ(Engine.Depth1Moves(), "e2e4");
  EXPECT_FALSE(std::filesystem::exists(InTmp));
  EXPECT_FALSE(std::filesystem::exists(InHome));
  EXPECT_FALSE(std::filesystem::exists(FDir / "intruder/written"));
  EXPECT_FALSE(Listener.Called());
  std::string Log;
  TTempDir::ReadFile(Engine.LogFileName(), Log);
  EXPECT_THAT(Log, HasSubstr("Engine->: env DISPLAY=\n"));
  EXPECT_THAT(Log, HasSubstr("Engine->: env DBUS_SESSION_BUS_ADDRESS=\n"));
  EXPECT_EQ(ProcessesBelow(FDir.Path()), 0) << "the daemon ended with the attempt";
  // The figures are the engine's, not the sandbox's.
  EXPECT_GT(Engine.AllocatedMemory(), 0u);
}

// Engines find their home by $HOME or by the password database (Sjeng
// makes ~/.sjeng from getpwuid), and the two differ under sudo, in services
// and in test harnesses: both are private and writable.
TEST_F(SandboxTest, AnEngineMayWriteInEitherHome) {
  struct passwd *Entry = getpwuid(getuid());
  ASSERT_NE(Entry, nullptr);
  const std::string DatabaseHome = Entry->pw_dir;
  // The engine beside its wrapper: the sandbox shows an engine its own folder.
  std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, FDir.MakeDir("homebody") + "sound");
  FDir.Write("homebody/sound.script",
             "on uci\n  say id name Homebody\n  say uciok\non isready\n  say readyok\n");
  const std::string Sound = FDir / "homebody/sound";
  const std::string Mark = "rookwell-home-test-" + std::to_string(getpid());
  const std::string Path = FDir.Write("homebody/engine",
                                      "#!/bin/sh\nmkdir -p \"$HOME/.a\" \"" + DatabaseHome + "/." +
                                          Mark + "\" || exit 3\necho x > \"" + DatabaseHome + "/." +
                                          Mark + "/learned\" || exit 4\nexec " + Sound + "\n",
                                      0755);
  TTempDir OtherHome;
  const char *Home = std::getenv("HOME");
  const std::string SavedHome = Home != nullptr ? Home : "";
  setenv("HOME", OtherHome.Path().c_str(), 1);
  TEngine Engine;
  Engine.SetFileName(Path);
  Engine.TryProtocol();
  setenv("HOME", SavedHome.c_str(), 1);
  EXPECT_EQ(Engine.Status(), "OK");
  EXPECT_EQ(Engine.Name(), "Homebody");
  EXPECT_FALSE(std::filesystem::exists(DatabaseHome + "/." + Mark)) << "private, not the real one";
  EXPECT_FALSE(std::filesystem::exists(OtherHome / ".a"));
}

TEST_F(SandboxTest, AnEngineMayWriteBesideItselfWhenAllowed) {
  const std::string Path = MakeScriptedEngine(
      FDir, "learner",
      "start\n  touch " + FDir.Path() +
          "learner/learned.bin\non uci\n  say uciok\non isready\n  say readyok\n");
  SetSandboxSettings({true, true, {}});
  TEngine Engine;
  Engine.SetFileName(Path);
  Engine.TryProtocol();
  SetSandboxSettings({});
  EXPECT_EQ(Engine.Status(), "OK");
  EXPECT_TRUE(std::filesystem::exists(FDir / "learner/learned.bin"));
}
