// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uExternalApplication.h"

#include "services/uExceptions.h"
#include "services/uOutputInfo.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The trailing slash lets RunScript append a bare script name.
const std::string ProcessFixtures = std::string(RW_FIXTURES_DIR) + "/processes/";

// --- real processes ---

std::vector<std::string> ProcStatFields(pid_t APid) {
  std::ifstream Stat("/proc/" + std::to_string(APid) + "/stat");
  std::string Text((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
  std::vector<std::string> Fields;
  // The program name stands in parentheses and may itself hold spaces or ')', so splitting starts
  // after the last ')'. That makes index 0 the state, 2 the process group and 16 the nice value.
  const size_t Close = Text.rfind(')');
  // A process that is gone gives no text and so no ')'; callers get an empty list.
  if (Close == std::string::npos)
    return Fields;
  std::istringstream Rest(Text.substr(Close + 1));
  for (std::string Field; Rest >> Field;)
    Fields.push_back(Field);
  return Fields;
}
// "R", "S", "T", "Z"...; empty when the process is gone.
std::string ProcState(pid_t APid) {
  const std::vector<std::string> Fields = ProcStatFields(APid);
  return Fields.empty() ? "" : Fields[0];
}

// Polls every 5 ms for up to 20 s. ACondition runs many times, so it must give a fresh answer on
// each call.
bool Eventually(const std::function<bool()> &ACondition) {
  for (const auto Deadline = Clock::now() + 20s; Clock::now() < Deadline;) {
    if (ACondition())
      return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return ACondition();
}

// True when APid was our child and has been reaped: no zombie is left.
bool Reaped(pid_t APid) {
  int Status;
  // With WNOHANG a running child gives 0 and a zombie gives its pid, both of which mean false
  // here. Asking about a zombie also collects it, so a second call for the same pid would then
  // return true.
  return waitpid(APid, &Status, WNOHANG) < 0 && errno == ECHILD;
}

class ExternalApplication : public ::testing::Test {
protected:
  void SetUp() override {
    FApp.SetCurrentDirectory(FTemp.Path());
    FApp.SetStartupWindowState({TStartupWindowState::Hidden, false});
    // The callbacks run while the test thread is polling in HasLines, so both sides take FLock
    // before touching FLines or FChunks.
    FApp.SetOnReadLine([this](const std::string &ALine) {
      std::lock_guard Guard(FLock);
      FLines.push_back(ALine);
    });
    FApp.SetOnRead([this](const std::string &AChunk) {
      std::lock_guard Guard(FLock);
      FChunks += AChunk;
    });
  }

  void RunScript(const std::string &AScript, const std::string &AArguments = "") {
    FApp.SetFileName("/bin/sh");
    // The script path is quoted so that a space in it does not split it. AArguments is passed on
    // as written, so the caller does any quoting.
    FApp.SetParameters("\"" + ProcessFixtures + AScript + "\" " + AArguments);
    FApp.Execute();
    ASSERT_EQ(FApp.ErrorCode(), 0u);
  }
  void RunShell(const std::string &ACommand) {
    FApp.SetFileName("/bin/sh");
    // The command is wrapped in double quotes, so the callers quote with single quotes inside it.
    FApp.SetParameters("-c \"" + ACommand + "\"");
    FApp.Execute();
    ASSERT_EQ(FApp.ErrorCode(), 0u);
  }
  // Sleeps far longer than a test lasts, so the child ends only by Terminate, a new Execute or the
  // destruction of FApp.
  void RunSleep() {
    FApp.SetFileName("/bin/sleep");
    FApp.SetParameters("1000");
    FApp.Execute();
    ASSERT_TRUE(FApp.Running());
  }
  // The tests compare Lines() and Chunks() straight after this, so they rely on WaitFor returning
  // only once all output has been delivered. The 60 s limit turns a hang into a time-out
  // exception.
  void WaitForEnd() {
    FApp.SetTimeOut(TimeSpanFromSeconds(60));
    FApp.WaitFor();
  }
  // Returns a copy, which the caller can inspect without holding the lock while more lines arrive.
  std::vector<std::string> Lines() {
    std::lock_guard Guard(FLock);
    return FLines;
  }
  std::string Chunks() {
    std::lock_guard Guard(FLock);
    return FChunks;
  }
  bool HasLines(size_t ACount) {
    return Eventually([&] { return Lines().size() >= ACount; });
  }

  test::TTempDir FTemp;
  std::mutex FLock;
  std::vector<std::string> FLines;
  std::string FChunks;
  // Declared last and therefore destroyed first, while the lock, the buffers and the directory
  // used by its callbacks and its child still exist.
  TExternalApplication FApp;
};

// Without a process, waiting, writing and terminating must do nothing and raise nothing, so
// callers need not check for a child first.
TEST_F(ExternalApplication, DefaultsBeforeAnyStart) {
  TExternalApplication App;
  EXPECT_FALSE(App.HandleValid());
  EXPECT_FALSE(App.Running());
  EXPECT_EQ(App.ErrorCode(), 0u);
  EXPECT_EQ(App.BufferSize(), 262144);
  EXPECT_EQ(App.TimeOut(), TimeSpanFromSeconds(1));
  EXPECT_TRUE(App.AllowOnlyOneInstance());
  EXPECT_FALSE(App.KeepRunning());
  EXPECT_EQ(App.PeakMemory(), 0u);
  EXPECT_NO_THROW(App.WaitFor());
  EXPECT_NO_THROW(App.WriteLine("nobody listens"));
  EXPECT_NO_THROW(App.Terminate(1));
}

TEST_F(ExternalApplication, ArgumentErrorsComeBeforeAnyStart) {
  struct TCase {
    std::string FileName;
    std::string Directory;
    const char *Message;
  } Cases[] = {
      {"", "/", "File name is empty."},
      {"/bin/true", "", "Current directory is empty."},
  };
  // The second row names a program that exists, so only the empty directory can be what is
  // refused. Unlike a failed start, which sets ErrorCode, these cases throw.
  for (const TCase &Case : Cases) {
    TExternalApplication App;
    App.SetFileName(Case.FileName);
    App.SetCurrentDirectory(Case.Directory);
    try {
      App.Execute();
      ADD_FAILURE() << "no exception, expected " << Case.Message;
    } catch (const EArgumentException &E) {
      EXPECT_STREQ(E.what(), Case.Message);
    }
    EXPECT_FALSE(App.HandleValid());
  }
}

TEST_F(ExternalApplication, ParametersReachTheChildAsSeparateArguments) {
  FApp.SetRequireOutputText(true);
  // Quotes group text without becoming part of it: x""y joins to xy, while "" standing alone is
  // still passed as an empty argument.
  RunScript("print_args.sh", "go \"two words\" x\"\"y \"\" \"K\xC3\xB6nig\"");
  WaitForEnd();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"<go>", "<two words>", "<xy>", "<>", "<K\xC3\xB6nig>"}));
  EXPECT_EQ(FApp.OutputText(), "<go>\n<two words>\n<xy>\n<>\n<K\xC3\xB6nig>\n");
}

TEST_F(ExternalApplication, OutputArrivesAsChunksAndLinesAndTheTailIsNoLine) {
  FApp.SetRequireOutputText(true);
  RunScript("line_ends.sh");
  WaitForEnd();
  // CR LF, a lone CR and a lone LF each end a line, and CR LF counts once, so no empty line
  // appears between "one" and "two". "tail" has no line end and reaches only the chunks and
  // OutputText, which keep the original line ends.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
  const std::string All = "one\r\ntwo\rthree\nfour\r\nfive\ntail";
  EXPECT_EQ(Chunks(), All);
  EXPECT_EQ(FApp.OutputText(), All);
  EXPECT_EQ(FApp.ExitCode(), 0u);
}

TEST_F(ExternalApplication, InvalidBytesAreReplacedAndNothingIsDropped) {
  // Octal 377 never occurs in UTF-8 and becomes one U+FFFD. 342 202 254 is a complete three-byte
  // character and passes through. The final 342 202 is a character cut off by the end of output,
  // and its two bytes together become one U+FFFD.
  RunShell("printf 'a\\377b\\n\\342\\202\\254\\n'; printf 'cut\\342\\202'");
  WaitForEnd();
  // The literal is split before "b" because a hex escape would otherwise take the b as another
  // digit.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"a\xEF\xBF\xBD"
                                               "b",
                                               "\xE2\x82\xAC"}));
  EXPECT_EQ(Chunks(), "a\xEF\xBF\xBD"
                      "b\n\xE2\x82\xAC\ncut\xEF\xBF\xBD");
}

// A child blocks once a pipe nobody reads is full, so "done" can arrive only if standard error is
// being emptied as well. That output does not show up among the lines.
TEST_F(ExternalApplication, StandardErrorIsDrainedSoTheChildNeverBlocks) {
  RunScript("flood_stderr.sh");
  WaitForEnd();
  EXPECT_EQ(Lines(), std::vector<std::string>{"done"});
}

TEST_F(ExternalApplication, LinesWrittenReachTheChildWithLineFeedsOnly) {
  RunScript("echo_lines.sh");
  FApp.WriteLine("uci");
  // WriteString adds no line end, and an empty string adds nothing at all, so these two calls and
  // the next WriteLine make up a single line for the child.
  FApp.WriteString("isready");
  FApp.WriteString("");
  FApp.WriteLine(" K\xC3\xB6nig");
  ASSERT_TRUE(HasLines(2));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"got:uci", "got:isready K\xC3\xB6nig"}));
  FApp.Terminate(0);
}

TEST_F(ExternalApplication, WritingToAnEndedChildRaisesNothing) {
  RunShell("exit 0");
  WaitForEnd();
  // The child's end of the pipe is closed: SIGPIPE must not end us.
  EXPECT_NO_THROW(FApp.WriteLine(std::string(200000, 'x')));
  EXPECT_NO_THROW(FApp.WriteLine("again"));
}

TEST_F(ExternalApplication, ExitCodesAfterTheEnd) {
  // Only the low eight bits of an exit status survive, so 300 arrives as 300 - 256 = 44. Death by
  // a signal is reported as 128 plus its number, as shells do: SIGTERM gives 143 and SIGKILL 137.
  struct TCase {
    std::string Command;
    uint32_t ExitCode;
  } Cases[] = {{"exit 0", 0},
               {"exit 3", 3},
               {"exit 300", 44},
               {"kill -TERM $$", 128 + SIGTERM},
               {"kill -KILL $$", 128 + SIGKILL}};
  for (const TCase &Case : Cases) {
    TExternalApplication App;
    App.SetFileName("/bin/sh");
    App.SetParameters("-c \"" + Case.Command + "\"");
    App.SetCurrentDirectory("/");
    App.Execute();
    App.SetTimeOut(TimeSpanFromSeconds(60));
    App.WaitFor();
    EXPECT_FALSE(App.Running()) << Case.Command;
    // The handle outlives the process, so the exit code can still be read after the child has been
    // reaped.
    EXPECT_TRUE(App.HandleValid()) << Case.Command;
    EXPECT_EQ(App.ExitCode(), Case.ExitCode) << Case.Command;
    EXPECT_TRUE(Reaped(App.Pid())) << Case.Command;
    if (Case.ExitCode == 0) {
      EXPECT_NO_THROW(App.CheckExitCode());
      continue;
    }
    try {
      App.CheckExitCode();
      ADD_FAILURE() << "no exception for " << Case.Command;
    } catch (const EExternalApplication &E) {
      // The whole command line is put in quotes and its inner quotes are not escaped, so exit 3
      // reads "/bin/sh -c "exit 3"" exit code is 3. Nothing follows "Output: " because these
      // commands print nothing.
      EXPECT_EQ(E.Message(), "\"/bin/sh -c \"" + Case.Command + "\"\" exit code is " +
                                 std::to_string(Case.ExitCode) + ", Output: ");
    }
  }
}

TEST_F(ExternalApplication, TimeOutLeavesTheChildRunningAndTerminateEndsItsWholeGroup) {
  RunScript("grandchild.sh");
  ASSERT_TRUE(HasLines(1));
  // The script's first line is the pid of the process it started. That process is not our child,
  // so waitpid cannot report on it and its state is read from /proc instead.
  const pid_t Grandchild = std::stoi(Lines()[0]);
  FApp.SetTimeOut(TimeSpanFromMilliseconds(250));
  const auto Start = Clock::now();
  try {
    FApp.WaitFor();
    ADD_FAILURE() << "no time-out";
  } catch (const ETimeOutException &E) {
    EXPECT_STREQ(E.what(), "Time out (0.25). Waiting for event aborted.");
  }
  const auto Waited = Clock::now() - Start;
  EXPECT_GE(Waited, 250ms);
  EXPECT_LT(Waited, 5s);
  EXPECT_TRUE(FApp.Running());
  // A child that is still running has this special code, and CheckExitCode accepts it as no error.
  EXPECT_EQ(FApp.ExitCode(), RunningExitCode);
  EXPECT_NO_THROW(FApp.CheckExitCode());

  // The argument becomes the exit code in place of the 128 + signal value. Terminate returns only
  // after the child has been reaped, so the checks below need no polling.
  FApp.Terminate(77);
  EXPECT_FALSE(FApp.Running());
  EXPECT_EQ(FApp.ExitCode(), 77u);
  EXPECT_TRUE(Reaped(FApp.Pid()));
  // Killed too; whoever adopted it may not reap it at once.
  EXPECT_TRUE(Eventually([&] {
    const std::string State = ProcState(Grandchild);
    return State.empty() || State == "Z";
  })) << ProcState(Grandchild);
  // An ended child is not terminated again: the code stays.
  FApp.Terminate(78);
  EXPECT_EQ(FApp.ExitCode(), 77u);
  // The child has ended, so this returns at once although the time-out is still 250 ms.
  EXPECT_NO_THROW(FApp.WaitFor());
}

TEST_F(ExternalApplication, AbortWaitForEndsAWaitFromAnotherThread) {
  RunSleep();
  FApp.SetTimeOut(TimeSpanFromSeconds(600));
  std::thread Aborter([this] {
    // Gives the main thread time to enter WaitFor, so that the abort meets a wait in progress.
    std::this_thread::sleep_for(100ms);
    FApp.AbortWaitFor();
  });
  const auto Start = Clock::now();
  try {
    FApp.WaitFor();
    ADD_FAILURE() << "no abort";
  } catch (const EAbort &E) {
    EXPECT_STREQ(E.what(), "Wait internally abadoned.");
  }
  Aborter.join();
  // Far below the 600 s time-out, so the wait can only have ended through the abort.
  EXPECT_LT(Clock::now() - Start, 60s);
  // The request is used up: the next wait runs into its time-out.
  FApp.SetTimeOut(TimeSpanFromMilliseconds(50));
  EXPECT_THROW(FApp.WaitFor(), ETimeOutException);
}

TEST_F(ExternalApplication, AMissingProgramSetsTheErrorCodeWithoutRaising) {
  const std::string Missing = FTemp / "no-such-engine";
  FApp.SetFileName(Missing);
  EXPECT_NO_THROW(FApp.Execute());
  // 2 is ENOENT. Execute only stores the code; CheckErrorCode turns it into an exception, and
  // ShowErrorCode sends it to the common output.
  EXPECT_EQ(FApp.ErrorCode(), 2u);
  EXPECT_FALSE(FApp.HandleValid());
  EXPECT_FALSE(FApp.Running());
  EXPECT_NO_THROW(FApp.WaitFor());
  try {
    FApp.CheckErrorCode();
    ADD_FAILURE() << "no exception";
  } catch (const EIOException &E) {
    EXPECT_EQ(E.Message(), IOErrorText(2) + ": " + Missing);
  }

  class TRecorder : public IOutputInfo {
  public:
    void OutputCaption(const std::string &) override {}
    void OutputMessage(TMessageLevel, const std::string &AText) override { Texts.push_back(AText); }
    bool AskYesNo(const std::string &) override { return false; }
    void OutputTable(const std::vector<std::vector<std::string>> &) override {}
    std::vector<std::string> Texts;
  } Recorder;
  SetCommonOutput(&Recorder);
  EXPECT_NO_THROW(FApp.ShowErrorCode());
  // The common output is a global pointer to a local object, so it has to be cleared before
  // Recorder goes out of scope.
  SetCommonOutput(nullptr);
  ASSERT_EQ(Recorder.Texts.size(), 1u);
  EXPECT_NE(Recorder.Texts[0].find(Missing), std::string::npos) << Recorder.Texts[0];

  // A later successful start clears the error.
  FApp.SetFileName("/bin/true");
  FApp.Execute();
  EXPECT_EQ(FApp.ErrorCode(), 0u);
  EXPECT_NO_THROW(FApp.CheckErrorCode());
}

TEST_F(ExternalApplication, TheChildStartsInCurrentDirectory) {
  FApp.SetFileName("/bin/pwd");
  FApp.SetParameters("-P");
  FApp.Execute();
  WaitForEnd();
  // pwd -P prints the path with symbolic links resolved, so the expected path is made canonical
  // too.
  EXPECT_EQ(Lines(), std::vector<std::string>{std::filesystem::canonical(FTemp.Path()).string()});
}

TEST_F(ExternalApplication, AMissingCurrentDirectoryIsAFailedStart) {
  FApp.SetFileName("/bin/true");
  FApp.SetCurrentDirectory(FTemp / "missing");
  FApp.Execute();
  // /bin/true exists, so the code comes from the directory. A failure to enter it is reported in
  // the same way as a missing program.
  EXPECT_EQ(FApp.ErrorCode(), static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(FApp.HandleValid());
}

TEST_F(ExternalApplication, OnlyTheStandardStreamsReachTheChildInItsOwnGroup) {
  // Opened without close-on-exec, as careless code elsewhere might.
  const int Stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(Stray, 0);
  RunSleep();
  // Until the child has called exec it still holds the close-on-exec ones.
  std::set<std::string> Descriptors;
  // Repeated by Eventually, so the set is cleared on each pass. The error_code overload yields an
  // empty listing instead of throwing if the directory cannot be read.
  auto OnlyStandardStreams = [&] {
    Descriptors.clear();
    std::error_code Ignored;
    for (const auto &Entry : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(FApp.Pid()) + "/fd", Ignored))
      Descriptors.insert(Entry.path().filename().string());
    return Descriptors == std::set<std::string>{"0", "1", "2"};
  };
  EXPECT_TRUE(Eventually(OnlyStandardStreams)) << ::testing::PrintToString(Descriptors);
  close(Stray);
  const std::vector<std::string> Stat = ProcStatFields(FApp.Pid());
  ASSERT_GT(Stat.size(), 2u);
  // A group id equal to the pid makes the child leader of its own group, apart from ours, so a
  // signal to that group does not reach the test program.
  EXPECT_EQ(Stat[2], std::to_string(FApp.Pid())) << "process group";
}

TEST_F(ExternalApplication, SuspendAndResumeStopAndContinueTheChild) {
  RunSleep();
  const pid_t Pid = FApp.Pid();
  FApp.Suspend();
  EXPECT_TRUE(Eventually([&] { return ProcState(Pid) == "T"; })) << ProcState(Pid);
  // A stopped child counts as running, because it has not ended.
  EXPECT_TRUE(FApp.Running());
  FApp.Resume();
  EXPECT_TRUE(Eventually([&] {
    const std::string State = ProcState(Pid);
    return State == "S" || State == "R";
  })) << ProcState(Pid);
  // A stopped child still ends on Terminate.
  FApp.Suspend();
  FApp.Terminate(5);
  EXPECT_EQ(FApp.ExitCode(), 5u);
}

TEST_F(ExternalApplication, PeakMemoryOfARunningAndOfAnEndedChild) {
  RunSleep();
  const uint64_t Running = FApp.PeakMemory();
  EXPECT_GT(Running, 0u);
  // The value is in bytes but always a whole number of KiB.
  EXPECT_EQ(Running % 1024, 0u);
  FApp.Terminate(0);
  const uint64_t Ended = FApp.PeakMemory();
  EXPECT_GT(Ended, 0u);
  // Once the child has ended the figure is kept, so asking again gives the same number.
  EXPECT_EQ(FApp.PeakMemory(), Ended);
}

TEST_F(ExternalApplication, PrioritiesBecomeNiceValues) {
  // A child inherits our nice value, which is therefore what ppDefault must give. The other rows
  // are absolute values, not offsets from ours.
  const int Ours = getpriority(PRIO_PROCESS, 0);
  struct TCase {
    TProcessPriority Priority;
    int Nice;
  } Cases[] = {{TProcessPriority::ppDefault, Ours},   {TProcessPriority::ppLow, 19},
               {TProcessPriority::ppBelowNormal, 10}, {TProcessPriority::ppNormal, 0},
               {TProcessPriority::ppAboveNormal, -5}, {TProcessPriority::ppHigh, -10},
               {TProcessPriority::ppRealTime, -20}};
  for (const TCase &Case : Cases) {
    TExternalApplication App;
    App.SetFileName("/bin/sleep");
    App.SetParameters("1000");
    App.SetCurrentDirectory("/");
    App.SetProcessPriority(Case.Priority);
    App.Execute();
    ASSERT_TRUE(App.Running());
    // Index 16 is the nice value; at() throws if the process has vanished and the list is empty.
    const int Nice = std::stoi(ProcStatFields(App.Pid()).at(16));
    // Without the right to raise it, the child keeps our priority.
    if (Case.Nice < Ours && Nice == Ours)
      continue;
    EXPECT_EQ(Nice, Case.Nice) << static_cast<int>(Case.Priority);
  }
}

TEST_F(ExternalApplication, DestroyingEndsARunningChildUnlessItShouldKeepRunning) {
  pid_t Killed;
  {
    TExternalApplication App;
    App.SetFileName("/bin/sleep");
    App.SetParameters("1000");
    App.SetCurrentDirectory("/");
    App.Execute();
    Killed = App.Pid();
    ASSERT_TRUE(App.Running());
  }
  // Leaving the scope ran the destructor, which both killed and reaped the child.
  EXPECT_TRUE(Reaped(Killed));

  pid_t Kept;
  {
    TExternalApplication App;
    App.SetFileName("/bin/sleep");
    App.SetParameters("1000");
    App.SetCurrentDirectory("/");
    App.SetKeepRunning(true);
    App.Execute();
    Kept = App.Pid();
    // With KeepRunning set, an explicit Terminate is ignored as well, not just the one on
    // destruction.
    App.Terminate(1);
    EXPECT_TRUE(App.Running());
  }
  const std::string State = ProcState(Kept);
  EXPECT_TRUE(State == "S" || State == "R") << State;
  kill(Kept, SIGKILL);
  int Status = 0;
  // The child is still ours after its App is gone, so the test must kill and collect it. Getting
  // its pid back shows that nobody reaped it before.
  EXPECT_EQ(waitpid(Kept, &Status, 0), Kept);
  EXPECT_TRUE(WIFSIGNALED(Status));
}

TEST_F(ExternalApplication, ASecondStartEndsTheFirstChild) {
  RunSleep();
  const pid_t First = FApp.Pid();
  FApp.SetFileName("/bin/sh");
  FApp.SetParameters("-c \"echo second\"");
  FApp.Execute();
  // Execute ends and reaps the earlier child before it returns, so one object never has two
  // children.
  EXPECT_TRUE(Reaped(First));
  EXPECT_NE(FApp.Pid(), First);
  WaitForEnd();
  EXPECT_EQ(Lines(), std::vector<std::string>{"second"});
  EXPECT_EQ(FApp.ExitCode(), 0u);
}

TEST_F(ExternalApplication, AConsumerErrorDoesNotStopTheReading) {
  TExternalApplication App;
  std::vector<std::string> Lines;
  App.SetOnReadLine([&Lines](const std::string &ALine) {
    Lines.push_back(ALine);
    // The exception leaves the callback in the middle of reading. The pause in the script makes
    // "2" come in a later read, which must still be delivered.
    if (ALine == "1")
      throw EParseError("bad line");
  });
  App.SetFileName("/bin/sh");
  App.SetParameters("-c \"echo 1; sleep 0.1; echo 2\"");
  App.SetCurrentDirectory("/");
  App.Execute();
  App.SetTimeOut(TimeSpanFromSeconds(60));
  App.WaitFor();
  EXPECT_EQ(Lines, (std::vector<std::string>{"1", "2"}));
}

// The child starts with every signal at its default and none blocked,
// whatever we ignore (SIGPIPE) or the C library keeps for itself (the signal
// behind pthread_cancel): an ignored disposition would survive into the
// program, and GNU Chess hangs when it cannot cancel its input thread.
// Without a shell in between: a shell clears the signal mask it was given.
TEST_F(ExternalApplication, TheChildIgnoresAndBlocksNoSignal) {
  FApp.SetFileName("/bin/grep");
  // /proc/self is grep itself, so it prints the signal sets it was started with. Each set is a
  // 64-bit mask in hex, and all zeros means that no signal is blocked or ignored.
  FApp.SetParameters("-E \"^Sig(Ign|Blk)\" /proc/self/status");
  FApp.Execute();
  ASSERT_EQ(FApp.ErrorCode(), 0u);
  WaitForEnd();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
}

} // namespace
} // namespace rw
