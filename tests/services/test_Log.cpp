// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/uVersion.h"
#include "services/uExceptions.h"
#include "services/uFile.h"
#include "services/uLog.h"
#include "services/uOutputInfo.h"
#include "support/uFileSizeLimit.h"
#include "support/uTempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace rw {
namespace {

using L = TMessageLevel;
using test::TTempDir;

// Records messages and answers questions from a script: yes, then no.
class TFakeOutput : public IOutputInfo {
public:
  void OutputCaption(const std::string &) override {}
  void OutputMessage(TMessageLevel ALevel, const std::string &AText) override {
    // Records each message whatever its level, so the tests can compare what the output received
    // with what the log let through.
    Messages.emplace_back(ALevel, AText);
  }
  bool AskYesNo(const std::string &AQuestion) override {
    Questions.push_back(AQuestion);
    // The question is stored before the comparison, so the size already counts it. With YesAnswers
    // at 1 the first question gives 1 <= 1, a yes, and the second 2 <= 1, a no. The default of 0
    // answers no from the start.
    return Questions.size() <= YesAnswers;
  }
  void OutputTable(const std::vector<std::vector<std::string>> &) override {}

  std::vector<std::pair<TMessageLevel, std::string>> Messages;
  std::vector<std::string> Questions;
  size_t YesAnswers = 0;
};

// The program log in a temporary folder, with the default level whatever the
// caller's environment says, and the fake output registered.
class ProgramLog : public ::testing::Test {
protected:
  void SetUp() override {
    // The value is copied into a string before unsetenv below, because the pointer from getenv
    // need not survive a change of the environment.
    if (const char *Old = std::getenv("LoggingLevel"))
      FOldLevel = Old;
    // Runs before the test body, so a test that wants another level sets the variable itself,
    // ahead of CreateLog.
    unsetenv("LoggingLevel");
    SetCommonOutput(&FOutput);
  }
  void TearDown() override {
    // The log goes first, while the output is still registered, because closing it can still
    // report lost entries there. The output is taken away next, before FOutput is destroyed with
    // the fixture.
    FreeLog();
    SetCommonOutput(nullptr);
    if (!FOldLevel.empty())
      setenv("LoggingLevel", FOldLevel.c_str(), 1);
    else
      unsetenv("LoggingLevel");
  }

  // The messages of the log's entries.
  std::vector<std::pair<char, std::string>> LogEntries(const std::string &AFileName) {
    std::string Text;
    EXPECT_TRUE(TFile::ReadAll(AFileName, Text));
    std::vector<std::pair<char, std::string>> Result;
    // The header is skipped by its length and not compared, so a test that reads entries says
    // nothing about the header's text.
    size_t Start = std::string(LogFileHeader).size();
    // A line counts once its newline is found; text after the last newline is left out. A message
    // that itself held a newline would be split here, so the tests that read the log back use
    // single-line messages.
    for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1) {
      const size_t Tab = Text.find('\t', Start);
      // A line is a stamp, a tab, one level letter, one separator and the message. With the tab at
      // 10 and the newline at 18, the letter is at 11 and the message takes 18 - 10 - 3 = 5
      // characters from 13 on, enough for "shown". Each line must hold a tab for this to work.
      Result.emplace_back(Text[Tab + 1], Text.substr(Tab + 3, End - Tab - 3));
    }
    return Result;
  }

  TTempDir FDir;
  TFakeOutput FOutput;

private:
  std::string FOldLevel;
};

using Entries = std::vector<std::pair<char, std::string>>;

TEST_F(ProgramLog, RecordsStartAndFinishInMissingFolders) {
  // None of these three folders exists yet, so CreateLog has to make them before it can open the
  // file.
  const std::string Name = FDir / "state/Rookwell/Log/Rookwell.log";
  EXPECT_EQ(Log(), nullptr);
  CreateLog(Name);
  ASSERT_NE(Log(), nullptr);
  EXPECT_EQ(Log()->FileName(), Name);
  LogMessage("shown", L::mlInformation);
  // Below the default level, Information, so it must be missing from the entries compared at the
  // end.
  LogMessage("filtered", L::mlDebug);
  FreeLog();
  EXPECT_EQ(Log(), nullptr);
  LogMessage("no log", L::mlFatalError); // nothing to write to, nothing breaks
  // Read after FreeLog, because closing the log is what writes "Finished".
  EXPECT_EQ(LogEntries(Name), (Entries{{'I', std::string("Started Version ") + ProgramVersion},
                                       {'I', "shown"},
                                       {'I', "Finished"}}));
}

TEST_F(ProgramLog, DebugLevelAddsTheOperatingSystem) {
  // Has to come before CreateLog: the operating system line is written while the log starts, and
  // the level must already let it through. TearDown puts the caller's value back.
  setenv("LoggingLevel", "debug", 1);
  const std::string Name = FDir / "Rookwell.log";
  CreateLog(Name);
  FreeLog();
  const Entries Lines = LogEntries(Name);
  // Start, operating system, finish. An ASSERT, because the checks below index the second entry.
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1].first, 'D');
  // rfind with position 0 can match at the very start and nowhere else, so this is a "starts with"
  // test that leaves the system's own version text open.
  EXPECT_EQ(Lines[1].second.rfind("Operating System Version: Linux ", 0), 0u) << Lines[1].second;
}

TEST_F(ProgramLog, MessagesGoToTheLogAndTheOutput) {
  const std::string Name = FDir / "Rookwell.log";
  CreateLog(Name);
  OutputMessage(L::mlWarning, "No engines found.");
  // The level filters the log but not the output, so this one shows up in FOutput.Messages and not
  // in the file.
  OutputMessage(L::mlDebug, "Scanning");
  OutputFormattedMessage(L::mlError, "Engine %1 has no file %2", {"Fairy-Max", "fmax.ini"});
  FreeLog();
  EXPECT_EQ(FOutput.Messages, (std::vector<std::pair<TMessageLevel, std::string>>{
                                  {L::mlWarning, "No engines found."},
                                  {L::mlDebug, "Scanning"},
                                  {L::mlError, "Engine 'Fairy-Max' has no file 'fmax.ini'"}}));
  const Entries Lines = LogEntries(Name);
  // Start, warning, error and finish; the debug message would have made it five.
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[1], (std::pair<char, std::string>{'W', "No engines found."}));
  EXPECT_EQ(Lines[2],
            (std::pair<char, std::string>{'E', "Engine 'Fairy-Max' has no file 'fmax.ini'"}));
}

TEST(FormatMessagePattern, ReplacesNumberedArgumentsInQuotes) {
  // Twelve arguments make "%12" a valid number, which gives 'l'. With two arguments the same
  // pattern is read as "%1" followed by a plain 2.
  const std::vector<std::string> Twelve = {"a", "b", "c", "d", "e", "f",
                                           "g", "h", "i", "j", "k", "l"};
  // Numbering starts at 1 and a number may be used more than once. A mark that names no argument,
  // such as "%0", "%3" with one argument or a lone "%", stays in the text as it is.
  struct {
    std::string Pattern;
    std::vector<std::string> Arguments;
    std::string Text;
  } const Cases[] = {
      {"%2 before %1", {"x", "y"}, "'y' before 'x'"},
      {"%1 and %1", {"x"}, "'x' and 'x'"},
      {"%1", {"%2"}, "'%2'"}, // arguments are not scanned again
      {"%3 stays, 100%", {"x"}, "%3 stays, 100%"},
      {"%12", {"x", "y"}, "'x'2"},
      {"%12", Twelve, "'l'"},
      {"%0 and %", {}, "%0 and %"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(FormatMessagePattern(Case.Pattern, Case.Arguments), Case.Text) << Case.Pattern;
}

TEST_F(ProgramLog, IOErrorsAreLoggedAndShown) {
  const std::string Name = FDir / "Rookwell.log";
  const std::string Text = "I/O:  2 \u2013 No such file or directory: /engines/x.ini";
  EXPECT_EQ(IOErrorText(ENOENT) + ": /engines/x.ini", Text);
  CreateLog(Name);
  // The output gets an extra "I/O: " in front of the text while the log gets the plain text, which
  // is why the first expected message differs from the other two but the three log entries are
  // equal.
  OutputIOError("/engines/x.ini", ENOENT);
  // One yes and then a no, so that both results of AskRetryIOError are seen with the same error.
  FOutput.YesAnswers = 1;
  EXPECT_TRUE(AskRetryIOError("/engines/x.ini", ENOENT));
  EXPECT_FALSE(AskRetryIOError("/engines/x.ini", ENOENT));
  FreeLog();

  EXPECT_EQ(FOutput.Messages,
            (std::vector<std::pair<TMessageLevel, std::string>>{
                {L::mlError, "I/O: " + Text}, {L::mlError, Text}, {L::mlError, Text}}));
  EXPECT_EQ(FOutput.Questions, (std::vector<std::string>{"Retry?", "Retry?"}));
  const Entries Lines = LogEntries(Name);
  // Start, three errors and finish; the questions themselves leave no entry.
  ASSERT_EQ(Lines.size(), 5u);
  for (size_t I = 1; I <= 3; ++I)
    EXPECT_EQ(Lines[I], (std::pair<char, std::string>{'E', Text}));

  // With nobody to ask, the answer must be no, or a caller that retries on yes would loop on an
  // error that stays.
  SetCommonOutput(nullptr);
  EXPECT_FALSE(AskRetryIOError("/engines/x.ini", ENOENT));
}

// The program log's own folder runs full: its report must not wait on the
// lock of the very log that failed, and nobody is asked anything.
TEST_F(ProgramLog, AFullFolderLosesEntriesWithoutAQuestion) {
  const std::string Name = FDir / "Rookwell.log";
  CreateLog(Name);
  // The limit is the size the file has after its start entry, so the next byte written to it
  // already fails with EFBIG.
  const std::string Report = test::WithFileSizeLimit(std::filesystem::file_size(Name), [this] {
    LogMessage("lost", L::mlInformation);
    OutputMessage(L::mlError, "also lost");
    // Freed inside the callback and before the messages are gathered, since the closing warning
    // with the number of lost entries comes from here.
    FreeLog();
    std::string Result;
    for (const auto &[Level, Text] : FOutput.Messages)
      Result += std::string(MessageLevelName(Level)) + ": " + Text + "\n";
    for (const std::string &Question : FOutput.Questions)
      Result += "Asked: " + Question + "\n";
    return Result;
  });
  // The first failure brings one warning and later ones are just counted. An error meant for the
  // output still reaches it although its log entry is lost.
  const std::string File = "log file \"" + Name + "\"";
  // Lost: "lost", the warning itself, "also lost" and "Finished".
  EXPECT_EQ(Report, "Warning: Can not write " + File + ": " + IOErrorText(EFBIG) +
                        ". Entries that can not be written are lost.\n"
                        "Error: also lost\n"
                        "Warning: 4 entries of " +
                        File + " were lost.\n");
}

// Engines' reader threads and the scan worker may still log while the
// program ends; they must find a closed log, not freed memory.
TEST_F(ProgramLog, ThreadsLoggingWhileTheLogIsFreedDoNoHarm) {
  const std::string Name = FDir / "Rookwell.log";
  std::atomic<bool> Stop{false};
  std::vector<std::thread> Writers;
  for (int I = 0; I < 3; ++I)
    Writers.emplace_back([&Stop] {
      while (!Stop.load()) {
        LogMessage("late", L::mlInformation);
        // Current can be fetched just before the main thread calls FreeLog, so Add may run on a
        // log that is already closed. LogMessage above tests the other way in, where the log is
        // looked up anew.
        if (const auto Current = Log())
          Current->Add("held", L::mlInformation);
      }
    });
  // Each round opens the same name again while writers may still hold the log of the round before.
  for (int Round = 0; Round < 50; ++Round) {
    CreateLog(Name);
    FreeLog();
  }
  // Set before the joins, as the writers have no other way out of their loops.
  Stop.store(true);
  for (std::thread &Writer : Writers)
    Writer.join();
  // Read after the joins, when no thread can add to the file any more.
  const Entries Lines = LogEntries(Name);
  ASSERT_FALSE(Lines.empty());
  // The writers went on after the last FreeLog, so "Finished" at the end shows that a closed log
  // takes no more entries.
  EXPECT_EQ(Lines.back(), (std::pair<char, std::string>{'I', "Finished"}));
  EXPECT_FALSE(std::filesystem::exists(FDir / "Rookwell1.log"))
      << "a freed log lets go of its name, whoever still holds it";
}

TEST(IOErrorText, SystemTextIsTrimmed) {
  for (int Code = 1; Code < 134; ++Code) {
    const std::string Text = IOErrorText(Code);
    const std::string Prefix = "I/O:  " + std::to_string(Code) + " \u2013 ";
    ASSERT_EQ(Text.rfind(Prefix, 0), 0u) << Text;
    // More than the prefix must be there, which also makes the index Prefix.size() below a real
    // character of the system's text.
    ASSERT_GT(Text.size(), Prefix.size()) << Text;
    // The first and last characters of the system's text are enough to show that both ends were
    // trimmed.
    for (char End : {Text[Prefix.size()], Text.back()})
      EXPECT_TRUE(End != ' ' && End != '\t' && End != '\n' && End != '\r') << Text;
  }
}

TEST_F(ProgramLog, ExceptionsJoinInnerMessagesAndAbortIsSilent) {
  std::exception_ptr Inner = std::make_exception_ptr(std::runtime_error("pipe closed"));
  // The outer message comes first and the inner one follows on a new line.
  OutputException(std::make_exception_ptr(EIOException("Engine stopped.", Inner)));
  // Must leave no trace: three exceptions go in and two messages are expected.
  OutputException(std::make_exception_ptr(EAbort("Operation aborted")));
  OutputException(std::make_exception_ptr(std::logic_error("plain")));
  EXPECT_EQ(FOutput.Messages,
            (std::vector<std::pair<TMessageLevel, std::string>>{
                {L::mlFatalError, "Engine stopped.\npipe closed"}, {L::mlFatalError, "plain"}}));
}

} // namespace
} // namespace rw
