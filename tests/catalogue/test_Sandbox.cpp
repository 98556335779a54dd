// SPDX-License-Identifier: GPL-3.0-or-later
// Engines are untrusted programs: the probe runs them in a sandbox where
// they can read what they need, but change nothing, reach nobody and leave
// nothing behind.
#include "catalogue/uEngine.h"
#include "catalogue/uProbeStatus.h"
#include "platform/uPath.h"
#include "services/uSandbox.h"
#include "support/uEnvironment.h"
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
using rw::test::TEnvironmentVariable;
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

// A UCI engine in a few lines of shell, named ANAME; what follows "#!" is
// AInterpreter.
std::string ShellEngine(const std::string &AName, const std::string &AInterpreter = "/bin/sh") {
  return "#!" + AInterpreter +
         "\nwhile read -r Line; do\n  case \"$Line\" in\n"
         "  uci) echo \"id name " +
         AName +
         "\"; echo uciok;;\n  isready) echo readyok;;\n"
         "  go*) echo 'info depth 1 nodes 5 pv e2e4'; echo 'bestmove e2e4';;\n"
         "  quit) exit 0;;\n  esac\ndone\n";
}

} // namespace

// People keep engines, their interpreters and their helpers in the home
// folder and in /tmp, which are private in the sandbox: what an engine
// reaches from its own file is shown to it, read-only.
TEST_F(SandboxTest, AnEngineReachesWhatItKeepsInTheHomeFolderAndTmp) {
  TTempDir Home;
  TTempDir Tmp;
  TEnvironmentVariable HomeVariable("HOME", Home.Path());
  TEnvironmentVariable Path("PATH", Home / ".nvm/versions/node/v1/bin:/usr/bin:/bin");
  std::filesystem::create_directories(Home / ".nvm/versions/node/v1/bin");
  std::filesystem::create_directories(Home / ".pyenv/versions/1/bin");
  std::filesystem::copy_file("/bin/dash", Home / ".nvm/versions/node/v1/bin/nodish");
  std::filesystem::copy_file("/bin/dash", Home / ".pyenv/versions/1/bin/dash");
  const std::string InHome = Home.Write(".local/share/toga/toga2", ShellEngine("Toga"), 0755);
  const std::string InTmp = Tmp.Write("crafty/crafty", ShellEngine("Crafty"), 0755);
  const struct {
    std::string Name;
    std::string Script;
  } Cases[] = {
      {"Toga", "#!/bin/sh\nexec '" + InHome + "'\n"},
      {"Crafty", "#!/bin/sh\nexec \"" + InTmp + "\" \"$@\"\n"},
      {"Pyenv", ShellEngine("Pyenv", Home / ".pyenv/versions/1/bin/dash")},
      {"Nvm", ShellEngine("Nvm", "/usr/bin/env nodish")},
  };
  for (const auto &Case : Cases) {
    // A "#!" line ends its program's path at a blank.
    if (Case.Name == "Pyenv" && Home.Path().find(' ') != std::string::npos)
      continue;
    TEngine Engine;
    Engine.SetFileName(FDir.Write(Case.Name + "/engine", Case.Script, 0755));
    Engine.TryProtocol();
    EXPECT_EQ(Engine.Status(), "OK") << Case.Name;
    EXPECT_EQ(Engine.Name(), Case.Name);
  }
}

// What the sandbox hides is never "not found" without saying so, and a
// shared folder mends it.
TEST_F(SandboxTest, AStatusTellsWhatTheSandboxHidesAndSharingMendsIt) {
  TTempDir Home;
  TEnvironmentVariable HomeVariable("HOME", NormalizePath(Home.Path() + "."));
  Home.Write("lc0/lc0", ShellEngine("Lc0"), 0755);
  // The path is made at run time, so nothing shows it is reached.
  const std::string Path =
      FDir.Write("lc0/engine", "#!/bin/sh\nName=lc0\nexec \"$HOME/$Name/lc0\"\n", 0755);
  TEngine Hidden;
  Hidden.SetFileName(Path);
  Hidden.TryProtocol();
  const std::string Folder = Home / "lc0";
  const std::string Typed = Folder.find(' ') == std::string::npos ? Folder : "'" + Folder + "'";
  EXPECT_EQ(Hidden.Status(), "Exited with code 127 before answering: " + Home / "lc0/lc0" +
                                 ": not found (hidden by the sandbox; share it with --share " +
                                 Typed + ")");
  TSandboxSettings Settings;
  Settings.Shares = {Home / "lc0"};
  SetSandboxSettings(Settings);
  TEngine Shared;
  Shared.SetFileName(Path);
  Shared.TryProtocol();
  SetSandboxSettings({});
  EXPECT_EQ(Shared.Status(), "OK");
  EXPECT_EQ(Shared.Name(), "Lc0");
}

// Keys, credentials, browser profiles and histories stay hidden whatever
// the engine is shown: its folder in the home, the whole home shared, its
// folder writable.
TEST_F(SandboxTest, AnEngineReadsNoSecretWhateverIsShared) {
  TTempDir Home;
  TEnvironmentVariable HomeVariable("HOME", Home.Path());
  const std::string Secrets[] = {".ssh/id_ed25519",
                                 ".gnupg/private-keys-v1.d/key",
                                 ".netrc",
                                 ".aws/credentials",
                                 ".mozilla/firefox/p/logins.json",
                                 ".local/share/keyrings/login.keyring",
                                 ".bash_history",
                                 ".docker/config.json"};
  std::string Reads;
  for (const std::string &Secret : Secrets) {
    Home.Write(Secret, "secret");
    Reads += " \"$HOME/" + Secret + "\"";
  }
  const std::string Nosy = "#!/bin/sh\nName=\"Nosy$(cat" + Reads + " 2>/dev/null)\"\n" +
                           ShellEngine("$Name").substr(std::string("#!/bin/sh\n").size());
  const struct {
    const char *Mode;
    std::string Folder; // the engine's
    std::vector<std::string> Shares;
    bool Writable;
  } Modes[] = {
      {"in the engine root", FDir / "nosy", {}, false},
      {"in the home folder", Home / "nosy", {}, false},
      {"the home shared", FDir / "nosy", {Home.Path()}, false},
      {"writable, in the home", Home.Path(), {}, true},
  };
  for (const auto &Mode : Modes) {
    std::filesystem::create_directories(Mode.Folder);
    const std::string Path = Mode.Folder + "/engine";
    std::ofstream(Path) << Nosy;
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
    TSandboxSettings Settings;
    Settings.Shares = Mode.Shares;
    Settings.WritableEngineFolder = Mode.Writable;
    SetSandboxSettings(Settings);
    TEngine Engine;
    Engine.SetFileName(NormalizePath(Path));
    Engine.TryProtocol();
    SetSandboxSettings({});
    EXPECT_EQ(Engine.Status(), "OK") << Mode.Mode;
    EXPECT_EQ(Engine.Name(), "Nosy") << Mode.Mode;
  }
}

// A service account's home does not exist (nobody's is /nonexistent): the
// engine finds it missing, as it would outside, and still runs.
TEST_F(SandboxTest, AnEngineRunsForAnAccountWithoutAHomeFolder) {
  TEnvironmentVariable HomeVariable("HOME", "/nonexistent-rookwell-home");
  TEngine Engine;
  Engine.SetFileName(FDir.Write("homeless/engine", ShellEngine("Homeless"), 0755));
  Engine.TryProtocol();
  EXPECT_EQ(Engine.Status(), "OK");
  EXPECT_EQ(Engine.Name(), "Homeless");
}

// When bubblewrap cannot make the sandbox, the engine never began: its
// Status says so and why, not that the engine exited.
TEST(SandboxStatusTest, ASandboxThatCannotBeMadeIsAStartThatFailed) {
  TChildEnd End;
  End.ExitCode = 1;
  const std::string Tail = "bwrap: Can't mkdir /nonexistent: Read-only file system\n";
  EXPECT_EQ(EndText(End, TProbePhase::ppStart, Tail, "/e/engine"),
            "Cannot start: the sandbox failed (Can't mkdir /nonexistent: Read-only file system)");
  EXPECT_EQ(EndText(End, TProbePhase::ppStart, Tail), "Exited with code 1 before answering")
      << "not sandboxed: the engine's own words";
}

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
                                          Mark + "/learned\" || exit 4\nexec \"" + Sound + "\"\n",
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
  SetSandboxSettings({true, true, {}, {}});
  TEngine Engine;
  Engine.SetFileName(Path);
  Engine.TryProtocol();
  SetSandboxSettings({});
  EXPECT_EQ(Engine.Status(), "OK");
  EXPECT_TRUE(std::filesystem::exists(FDir / "learner/learned.bin"));
}
