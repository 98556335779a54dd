// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uWine.h"

#include "support/uProcessesBelow.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace rw;
using rw::test::ProcessesWith;
using rw::test::TTempDir;

namespace {

// The first bytes of an ELF program for AMachine: all that tells a loader's
// processor.
std::string ElfHead(uint8_t AMachine) {
  // The literal is in two parts because the "E" would otherwise be read as one more digit of the
  // hexadecimal escape.
  std::string Head("\x7F"
                   "ELF\x01\x01\x01",
                   7);
  // The processor field is the two bytes at 18 and 19, so 20 bytes are just enough. The low byte
  // comes first, and the high one stays zero.
  Head.resize(20, '\0');
  Head[18] = char(AMachine);
  return Head;
}

// Waits for things that happen in other processes. 200 looks with 50 ms between them make about 10
// seconds, and a last look follows the last pause.
bool WaitUntil(const std::function<bool()> &ACondition) {
  for (int Look = 0; Look < 200; ++Look) {
    if (ACondition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ACondition();
}

// Private data and cache folders, so that the test's Wine prefix is its own.
class TPrivateData {
public:
  // Must run before a session is acquired, since the expected prefix lies below these folders.
  // Both folders exist by then, as members are set up before this body runs.
  TPrivateData() {
    setenv("XDG_DATA_HOME", FData.Path().c_str(), 1);
    setenv("XDG_CACHE_HOME", FCache.Path().c_str(), 1);
  }
  std::string Prefix() const { return FCache / "Rookwell/wine"; }
  // Where an earlier version kept it.
  std::string OldPrefix() const { return FData / "Rookwell/wine"; }

private:
  TTempDir FData, FCache;
};

} // namespace

TEST(Wine, IsFoundOnThePathOrInItsOwnFolder) {
  TTempDir Root;
  const std::string Script = "#!/bin/sh\nexit 0\n";
  // Debian: the loaders and the server off PATH, a wrapper script on it.
  Root.Write("debian/wine64", ElfHead(62), 0755);
  Root.Write("debian/wine", ElfHead(3), 0755);
  Root.Write("debian/wineserver64", Script, 0755);
  Root.Write("debian/wineserver", Script, 0755);
  Root.Write("bin/wine", Script, 0755);
  // A 64-bit only Wine on PATH whose loader is called "wine".
  Root.Write("wow/wine", ElfHead(62), 0755);
  Root.Write("wow/wineserver", Script, 0755);
  // A loader without its server, and one that may not run.
  Root.Write("broken/wine64", ElfHead(62), 0755);
  Root.Write("plain/wine64", ElfHead(62), 0644);
  Root.Write("plain/wineserver", Script, 0644);

  // A folder on PATH, or one of More, must hold a loader and its server, both allowed to run. The
  // loader's ELF head decides, not its name: "wow/wine" carries 62 and is taken as the 64-bit
  // loader. The wrapper script in "bin" is no loader, so "bin" alone finds nothing. With both
  // "wow" and "bin" on PATH, the loader comes from "wow". An empty PATH still finds what is in
  // More.
  struct TCase {
    std::string Path;
    std::vector<std::string> More;
    std::string Loader64, Loader32, Server;
  } Cases[] = {
      {Root / "bin",
       {Root / "debian"},
       Root / "debian/wine64",
       Root / "debian/wine",
       Root / "debian/wineserver64"},
      {Root / "wow:" + Root / "bin", {}, Root / "wow/wine", "", Root / "wow/wineserver"},
      {Root / "bin", {}, "", "", ""},
      {Root / "broken", {}, "", "", ""},
      {Root / "plain", {}, "", "", ""},
      {"",
       {Root / "debian"},
       Root / "debian/wine64",
       Root / "debian/wine",
       Root / "debian/wineserver64"},
  };
  for (const TCase &Case : Cases) {
    // Names the case in a failure message, which the bare comparisons would not.
    SCOPED_TRACE(Case.Path);
    const TWineInstall Wine = FindWine(Case.Path, Case.More);
    EXPECT_EQ(Wine.Loader64, Case.Loader64);
    EXPECT_EQ(Wine.Loader32, Case.Loader32);
    EXPECT_EQ(Wine.Server, Case.Server);
  }
}

TEST(Wine, AWindowsProgramSaysWhatItNeeds) {
  // Three installations: both loaders, the 64-bit one alone, and none. The cases refer to them, so
  // they must live as long as the table.
  const TWineInstall Full{"/w/wine64", "/w/wine", "/w/wineserver"};
  const TWineInstall Only64{"/w/wine64", "", "/w/wineserver"};
  const TWineInstall None;
  // A console program without flags unless a case says otherwise, so each case spells out what it
  // is about.
  auto Image = [](uint16_t AMachine, uint16_t ASubsystem = PeSubsystemConsole,
                  uint16_t ACharacteristics = 0) {
    return std::optional<TPeImage>(TPeImage{AMachine, ASubsystem, ACharacteristics});
  };
  // No image means no Windows program, and the other answers stay empty. Otherwise either Loader
  // or Missing is filled. A library, known by its flag or by a subsystem other than console and
  // GUI, is refused before its processor is named, so Kind is empty. For ARM64 no package is
  // suggested, even with a full Wine.
  struct TCase {
    std::optional<TPeImage> Image;
    const TWineInstall &Wine;
    bool Windows;
    std::string Kind, Loader, Missing;
  } Cases[] = {
      {std::nullopt, Full, false, "", "", ""},
      {Image(PeMachineAmd64), Full, true, "Windows x64", "/w/wine64", ""},
      {Image(PeMachineAmd64, PeSubsystemGui), Only64, true, "Windows x64", "/w/wine64", ""},
      {Image(PeMachineI386), Full, true, "Windows x86", "/w/wine", ""},
      {Image(PeMachineAmd64), None, true, "Windows x64", "",
       "Cannot start: Windows x64 program needs Wine (Debian: apt install wine64)"},
      {Image(PeMachineI386), Only64, true, "Windows x86", "",
       "Cannot start: Windows x86 program needs 32-bit Wine (Debian: dpkg --add-architecture "
       "i386; apt update; apt install wine32)"},
      {Image(PeMachineArm64), Full, true, "Windows ARM64", "",
       "Cannot start: Windows ARM64 program, built for another processor"},
      {Image(PeMachineAmd64, PeSubsystemConsole, PeFileDll), Full, true, "", "",
       "Cannot start: a Windows library or driver, not a program"},
      {Image(PeMachineAmd64, 1), Full, true, "", "",
       "Cannot start: a Windows library or driver, not a program"},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Kind + " " + Case.Missing);
    const TWindowsProgram Program = WindowsProgram(Case.Image, Case.Wine);
    EXPECT_EQ(Program.Windows, Case.Windows);
    EXPECT_EQ(Program.Kind, Case.Kind);
    EXPECT_EQ(Program.Loader, Case.Loader);
    EXPECT_EQ(Program.Missing, Case.Missing);
  }
}

TEST(Wine, TheSandboxLetsThroughWhatWineNeedsAndKeepsProcessIds) {
  TSandboxNeeds Needs;
  Needs.ReadOnlyFolders = {"/data/wine", "/tmp/wine-x/server-1-2"};
  Needs.PrivateFolders = {"/data/wine/drive_c/users/u/AppData/Local/Temp"};
  // An entry with "=" sets a variable inside the sandbox, and a bare name removes it.
  Needs.Environment = {"WINEPREFIX=/data/wine", "DISPLAY"};
  Needs.SharesProcessIds = true;
  const std::vector<std::string> Command = SandboxedCommand(
      "/usr/bin/bwrap", "/usr/lib/wine/wine64", {"wine64", "/e/x.exe"}, "/e/", 3, Needs);
  // Looks for the words as an unbroken run, so an option counts just when its own values follow
  // it.
  auto Has = [&Command](const std::vector<std::string> &AWords) {
    return std::search(Command.begin(), Command.end(), AWords.begin(), AWords.end()) !=
           Command.end();
  };
  EXPECT_TRUE(Has({"--ro-bind", "/data/wine", "/data/wine"}));
  EXPECT_TRUE(Has({"--ro-bind", "/tmp/wine-x/server-1-2", "/tmp/wine-x/server-1-2"}));
  EXPECT_TRUE(Has({"--tmpfs", "/data/wine/drive_c/users/u/AppData/Local/Temp"}));
  EXPECT_TRUE(Has({"--setenv", "WINEPREFIX", "/data/wine"}));
  EXPECT_TRUE(Has({"--unsetenv", "DISPLAY"}));
  EXPECT_TRUE(Has({"--unshare-net"}));
  // --unshare-all would also give the program process ids of its own, so with shared ids the other
  // namespaces, such as the network, have to be listed one by one.
  EXPECT_FALSE(Has({"--unshare-all"}));
  EXPECT_FALSE(Has({"--unshare-pid"}));
  // The first argument, "wine64", is the name of the program itself; the loader's full path takes
  // its place after "--".
  EXPECT_TRUE(Has({"--", "/usr/lib/wine/wine64", "/e/x.exe"}));
  // Without the need, the process namespace stays.
  const std::vector<std::string> Plain =
      SandboxedCommand("/usr/bin/bwrap", "/e/x", {"x"}, "/e/", 3);
  EXPECT_NE(std::find(Plain.begin(), Plain.end(), "--unshare-all"), Plain.end());
}

TEST(WineSession, OneServerServesEveryHolderAndEndsWithTheLast) {
  if (InstalledWine().Loader64.empty())
    GTEST_SKIP() << "Wine is not installed (Debian: apt install wine64)";
  // Comes before the first Acquire, so the session finds these folders, and is declared ahead of
  // the sessions, so the folders go last.
  TPrivateData Data;
  std::shared_ptr<TWineSession> First = TWineSession::Acquire();
  ASSERT_EQ(First->Problem(), "");
  EXPECT_EQ(First->Prefix(), Data.Prefix() + "/");
  // Either of these shows that the prefix was really made and not just named.
  EXPECT_TRUE(std::filesystem::exists(Data.Prefix() + "/system.reg") ||
              std::filesystem::exists(Data.Prefix() + "/drive_c"));
  EXPECT_TRUE(First->Ready());
  EXPECT_TRUE(std::filesystem::exists(First->ServerFolder() + "/socket"));
  std::shared_ptr<TWineSession> Second = TWineSession::Acquire();
  // The same object, not merely an equal one: while someone holds the session, Acquire hands it
  // out again.
  EXPECT_EQ(Second, First);
  First.reset();
  // Letting go of one holder must not stop the server the other still uses.
  EXPECT_TRUE(Second->Ready());
  EXPECT_FALSE(ProcessesWith("WINEPREFIX", Data.Prefix()).empty());
  Second.reset();
  // The session itself is gone at once, while its processes may take a moment longer, so those are
  // waited for.
  EXPECT_FALSE(TWineSession::Running());
  // The server and Wine's own services with it.
  EXPECT_TRUE(WaitUntil([&] { return ProcessesWith("WINEPREFIX", Data.Prefix()).empty(); }));
  // A new session starts a new server on the same prefix.
  std::shared_ptr<TWineSession> Third = TWineSession::Acquire();
  EXPECT_EQ(Third->Problem(), "");
  EXPECT_EQ(Third->Prefix(), Data.Prefix() + "/");
  EXPECT_TRUE(Third->Ready());
}

// A prefix an earlier version made among the user's data is moved to the
// cache, not made again (that costs minutes and hundreds of megabytes).
TEST(WineSession, APrefixInTheOldPlaceIsMovedToTheCache) {
  if (InstalledWine().Loader64.empty())
    GTEST_SKIP() << "Wine is not installed (Debian: apt install wine64)";
  TPrivateData Data;
  // Builds by hand what a finished prefix looks like in the old place.
  std::filesystem::create_directories(Data.OldPrefix() + "/drive_c");
  // Proves the move: a prefix made anew would not contain this file.
  std::ofstream(Data.OldPrefix() + "/drive_c/made-before") << "kept";
  std::ofstream(Data.OldPrefix() + "/rookwell-ready"); // its making had ended
  std::shared_ptr<TWineSession> Session = TWineSession::Acquire();
  ASSERT_EQ(Session->Problem(), "");
  EXPECT_EQ(Session->Prefix(), Data.Prefix() + "/");
  EXPECT_TRUE(std::filesystem::exists(Data.Prefix() + "/drive_c/made-before"));
  // Moved, not copied, so the old place must be gone.
  EXPECT_FALSE(std::filesystem::exists(Data.OldPrefix()));
}

// The session is taken in a child process that kills itself, because a SIGKILL cannot be tried in
// the test's own process. The child reports through a pipe beforehand, and the parent then watches
// for processes on the prefix.
TEST(WineSession, NothingIsLeftRunningWhenTheProgramDiesWithoutLettingGo) {
  if (InstalledWine().Loader64.empty())
    GTEST_SKIP() << "Wine is not installed (Debian: apt install wine64)";
  TPrivateData Data;
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    close(Ready[0]);
    // Acquired after the fork, so the parent holds no session that could keep the server alive.
    std::shared_ptr<TWineSession> Session = TWineSession::Acquire();
    const char Said = Session->Problem().empty() && Session->Ready() ? 'y' : 'n';
    (void)!write(Ready[1], &Said, 1);
    // As a crash would: no destructor runs.
    raise(SIGKILL);
  }
  // The parent's own copy of the writing end must go, or it would by itself keep the read below
  // from ending if the child died without a word.
  close(Ready[1]);
  char Said = 0;
  ASSERT_EQ(read(Ready[0], &Said, 1), 1);
  close(Ready[0]);
  int Status = 0;
  // Collects the dead child, so the look at the processes starts after its end.
  waitpid(Child, &Status, 0);
  // If Wine had never been ready, finding nothing left running would prove nothing.
  ASSERT_EQ(Said, 'y');
  EXPECT_TRUE(WaitUntil([&] { return ProcessesWith("WINEPREFIX", Data.Prefix()).empty(); }))
      << "left running: " << ProcessesWith("WINEPREFIX", Data.Prefix()).size();
}

// Two processes hold a session at the same time, each with its own server. The child goes first
// and reports its prefix through Ready; Done tells it when to end.
TEST(WineSession, TwoProgramsAtOnceGetAPrefixEach) {
  if (InstalledWine().Loader64.empty())
    GTEST_SKIP() << "Wine is not installed (Debian: apt install wine64)";
  TPrivateData Data;
  int Ready[2], Done[2];
  ASSERT_EQ(pipe(Ready), 0);
  ASSERT_EQ(pipe(Done), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    close(Ready[0]);
    // If the child kept its own copy of this end, its read on Done would never see the pipe
    // closed.
    close(Done[1]);
    std::shared_ptr<TWineSession> Session = TWineSession::Acquire();
    // "!" stands for a failed session and cannot equal the expected prefix, so the comparison
    // below fails on it.
    const std::string Said = Session->Problem().empty() ? Session->Prefix() : "!";
    (void)!write(Ready[1], Said.data(), Said.size());
    close(Ready[1]);
    // Nothing is ever written to Done. The read blocks until the parent closes its end, and the
    // session is held as long.
    char End;
    (void)!read(Done[0], &End, 1);
    // Let go by hand, as _exit runs no destructors of local objects.
    Session.reset();
    // Ends the child here, so it does not go on to run the remaining tests as a second copy of the
    // test program.
    _exit(0);
  }
  close(Ready[1]);
  close(Done[0]);
  char Buffer[4096];
  // Blocks until the child has its session. This fixes the order: the child gets the plain prefix,
  // and the parent, coming second, the one ending in "-1".
  const ssize_t Count = read(Ready[0], Buffer, sizeof(Buffer));
  close(Ready[0]);
  ASSERT_GT(Count, 0);
  const std::string Other(Buffer, size_t(Count));
  std::shared_ptr<TWineSession> Mine = TWineSession::Acquire();
  EXPECT_EQ(Mine->Problem(), "");
  EXPECT_EQ(Other, Data.Prefix() + "/");
  EXPECT_EQ(Mine->Prefix(), Data.Prefix() + "-1/");
  // The other program's end leaves this one's server running.
  close(Done[1]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status));
  // Gives a wrong shutdown time to take effect; looking at once might still find a server that is
  // about to end.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_TRUE(Mine->Ready());
  EXPECT_TRUE(std::filesystem::exists(Mine->ServerFolder() + "/socket"));
  // Processes are looked up by the prefix without the slash that Prefix puts at its end.
  EXPECT_FALSE(
      ProcessesWith("WINEPREFIX", Mine->Prefix().substr(0, Mine->Prefix().size() - 1)).empty());
}

TEST(WineSession, APrefixWhoseMakingWasCutShortIsMadeAgain) {
  if (InstalledWine().Loader64.empty())
    GTEST_SKIP() << "Wine is not installed (Debian: apt install wine64)";
  TPrivateData Data;
  // Set by one thread while another is inside Acquire, hence atomic.
  std::atomic<bool> Cancel{false};
  // Acquire blocks until the prefix is made, so the wish to cancel has to come from a second
  // thread. The delay lets the making begin first; the test counts on it taking longer than 1.5
  // seconds.
  std::thread Canceller([&Cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Cancel = true;
  });
  std::shared_ptr<TWineSession> Cut = TWineSession::Acquire(&Cancel);
  // Joined before the checks, as a thread still joinable when destroyed would end the program.
  Canceller.join();
  EXPECT_TRUE(Cut->Problem().starts_with("Cannot start: cancelled while Wine was prepared"))
      << Cut->Problem();
  EXPECT_FALSE(Cut->Ready());
  // Must be let go first: as long as it is held, Acquire would hand out the same cancelled session
  // again.
  Cut.reset();
  // Without a cancel flag this time. The half-made prefix is still in its place and must not be
  // taken for a finished one.
  std::shared_ptr<TWineSession> Again = TWineSession::Acquire();
  EXPECT_EQ(Again->Problem(), "");
  EXPECT_TRUE(Again->Ready());
  EXPECT_TRUE(std::filesystem::exists(Data.Prefix() + "/system.reg") ||
              std::filesystem::exists(Data.Prefix() + "/drive_c/windows"));
}
