// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArgumentKinds.h"
#include "services/uExceptions.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "shell/app/uDesktopEntry.h"
#include "shell/app/uRunStatistics.h"
#include "shell/app/uSplashScreen.h"
#include "uTestApplication.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSplashScreen>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace rw {
namespace {

using TStartupType = TApplicationModule::TStartupType;

using test::TTestApplication;
using test::TTestCommandLine;
using test::TTestMainForm;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Starts, runs and shuts down a whole test application and checks what each phase leaves behind. A
// test makes a command line, then an application on it, which must be initialized before forms are
// made and the loop is run. Results are read from the recorded steps, the output sink's messages,
// the exit code, the log and the two ini stores. What is saved on shutdown can be checked only
// once the application is destroyed, so such tests end it with a block or a reset before they read
// the files.
class Application : public test::TShellEnvironment {
protected:
  // The program path names a file that exists, as it would in a real start.
  std::string ProgramPath() const { return Home() / "bin/rookwell"; }

  // Puts the program path in front, where argv[0] would be, so tests list only the switches. They
  // declare the result before the application, which is therefore destroyed first.
  std::unique_ptr<TTestCommandLine> CommandLine(std::vector<std::string> AArguments = {}) {
    AArguments.insert(AArguments.begin(), ProgramPath());
    return std::make_unique<TTestCommandLine>(AArguments);
  }

  // Runs the loop until AInLoop has had its look, then ends it.
  static void RunOnce(TTestApplication &AApplication, std::function<void()> AInLoop = {}) {
    // The action is captured by value because InLoop stays in the application after this function
    // has returned.
    AApplication.InLoop = [&AApplication, AInLoop] {
      // Calling an empty std::function throws, and the default argument is an empty one.
      if (AInLoop)
        AInLoop();
      AApplication.Terminate();
    };
    AApplication.Run();
  }

  std::string LogText() const { return test::ReadText(TCommonApplication::LogFileName()); }
};

TEST_F(Application, StartsInOrderWithEachPartReadyForTheNext) {
  auto Line = CommandLine();
  TTestApplication *Seen = nullptr;
  std::vector<std::string> Problems;
  // Gathers failures as texts while the start is under way, so that a single expectation
  // afterwards shows them all.
  auto Check = [&](bool ACondition, const std::string &AText) {
    if (!ACondition)
      Problems.push_back(AText);
  };
  // Construction and Initialize are separate here because OnStep has to be in place before the
  // first step. CreateApplication returns an application that has already been through its start.
  auto App = TApplicationPtr<TTestApplication>(new TTestApplication(*Line));
  Seen = App.get();
  App->OnStep = [&](const std::string &AStep) {
    if (AStep == "InitializeLogger")
      Check(CommonOutput() == Seen->Output, "the output sink comes first");
    if (AStep == "OpenIniFile")
      Check(Log() != nullptr, "the log exists before the roaming store");
    if (AStep == "OpenLocalIniFile")
      Check(std::filesystem::is_directory(RoamingFolder()), "the roaming folder exists");
    if (AStep == "CreateStatistics")
      Check(std::filesystem::is_directory(LocalFolder()), "the local folder exists");
    if (AStep == "InitializeArguments")
      Check(Seen->Statistics() != nullptr && Seen->Dictionary() != nullptr,
            "statistics and dictionary exist before the arguments");
    if (AStep == "InitializeModules")
      Check(Seen->Arguments() != nullptr, "the arguments exist before the modules");
  };
  App->Initialize();
  ASSERT_TRUE(App->Initialized());
  // Matches the full list, so an added, missing or moved step fails as well.
  EXPECT_THAT(App->Steps,
              ElementsAre("InstallOutputInfo", "InitializeLogger", "OpenIniFile",
                          "OpenLocalIniFile", "CreateStatistics", "CreateDictionary",
                          "InitializeArguments", "AddArguments", "InitializeModules", "AddModules",
                          "CheckSingleInstance", "InitializeToolkit", "RegisterSoundSettings",
                          "FindDesktopEntries", "ShowSplashScreen", "RunUsageStatistics"));
  EXPECT_THAT(Problems, ::testing::IsEmpty());

  // The switches, in their order.
  ASSERT_EQ(App->Arguments()->DefinedCount(), 3);
  EXPECT_EQ(App->Arguments()->Get(0).Shortcut(), "h");
  EXPECT_EQ(App->Arguments()->Get(1).Shortcut(), "minimized");
  EXPECT_EQ(App->Arguments()->Get(1).Description(), "Minimizes application");
  EXPECT_EQ(App->Arguments()->Get(2).Shortcut(), "multiinst");
  EXPECT_EQ(App->Arguments()->Get(2).Description(), "Allow multi-instance run.");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Rookwell"));
  EXPECT_NE(App->SplashScreen(), nullptr);
  EXPECT_TRUE(App->UseCommonMenu());
  EXPECT_EQ(CommonApplication(), App.get());
  // Without an upload endpoint nobody is asked anything.
  EXPECT_TRUE(App->Output->Questions.empty());
  EXPECT_TRUE(App->Output->Messages.empty());
  // Run has not been called yet. The code stays 1 until a loop has ended normally, so a start that
  // breaks off counts as a failure.
  EXPECT_EQ(ExitCode(), 1);
}

TEST_F(Application, RunsTheLoopAndExitsWithZero) {
  auto Line = CommandLine();
  auto App = CreateApplication<TTestApplication>(*Line);
  ASSERT_TRUE(App->Initialized());
  auto *Main = App->CreateForm<TTestMainForm>();
  ASSERT_NE(Main, nullptr);
  EXPECT_EQ(App->MainForm(), Main);
  Main->resize(480, 200);
  bool Shown = false;
  // The window is looked at from inside the loop, while it is on screen; the expectations on it
  // follow once Run has returned.
  RunOnce(*App, [&] {
    Shown = Main->isVisible() && !Main->isMinimized();
    test::Screenshot(*Main, "MainWindow");
    // The cast gives null when there is no splash screen or it is of another kind; the picture is
    // then left out and the test goes on.
    if (auto *Splash = dynamic_cast<TGUISplashScreen *>(App->SplashScreen()))
      test::Screenshot(Splash->Window(), "Splash");
    if (QMenu *Options = Main->menuBar()->findChild<QMenu *>(QStringLiteral("Options1"))) {
      Options->popup(Main->mapToGlobal(QPoint(0, 0)));
      test::Screenshot(*Options, "OptionsMenu");
      Options->close();
    }
  });
  EXPECT_TRUE(Shown);
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_TRUE(App->Terminated());
  // The start-up time went to the log at debug level.
  EXPECT_GT(App->InitializationSequenceTime(), 0u);
  // The fraction is optional in the pattern, so both "2 seconds." and "0.25 seconds." match.
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral("\tD\tInitialization sequence done in [0-9]+(\\.[0-9]+)? seconds\\."))
          .match(QString::fromStdString(LogText()))
          .hasMatch())
      << LogText();
  // The common menu went into the main window's menu bar.
  ASSERT_NE(App->CommonMenu(), nullptr);
  EXPECT_NE(Main->menuBar()->findChild<QMenu *>(QStringLiteral("File1")), nullptr);
}

// A failed start still leaves a usable object: CreateForm returns null, Run returns without
// executing, and destruction keeps the exit code at 1. The message names the switch without its
// dash, so "-x" is reported as 'x'.
TEST_F(Application, UnknownArgumentIsFatalAndNoFormIsMade) {
  auto Line = CommandLine({"-x"});
  auto App = CreateApplication<TTestApplication>(*Line);
  EXPECT_FALSE(App->Initialized());
  ASSERT_NE(App->Output, nullptr);
  ASSERT_EQ(App->Output->Messages.size(), 1u);
  EXPECT_EQ(App->Output->Messages[0].first, TMessageLevel::mlFatalError);
  EXPECT_EQ(App->Output->Messages[0].second, "Unknown command line argument 'x'.");
  EXPECT_THAT(LogText(), HasSubstr("Unknown command line argument 'x'."));
  // The steps after the arguments never ran.
  EXPECT_EQ(App->Steps.back(), "AddArguments");
  EXPECT_EQ(App->CreateForm<TTestMainForm>(), nullptr);
  App->Run();
  EXPECT_FALSE(App->Steps.back() == "Execute");
  App.reset();
  EXPECT_EQ(ExitCode(), 1);
}

TEST_F(Application, HelpGoesToTheSinkAndTheStartGoesOn) {
  auto Line = CommandLine({"-h"});
  auto App = CreateApplication<TTestApplication>(*Line);
  EXPECT_TRUE(App->Initialized());
  ASSERT_EQ(App->Output->Tables.size(), 1u);
  const auto &Table = App->Output->Tables[0];
  // Three switches are defined but the table has four rows. The minimized switch has index 1 and
  // stands in row 2, so one row comes before the switches.
  ASSERT_EQ(Table.size(), 4u);
  EXPECT_EQ(Table[2][0], "-minimized");
  // The help is a table, not a message, so it must not show up among the messages as well.
  EXPECT_TRUE(App->Output->Messages.empty());
}

TEST_F(Application, MinimizedStartShowsNoSplashAndAMinimizedWindow) {
  auto Line = CommandLine({"-minimized"});
  auto App = CreateApplication<TTestApplication>(*Line);
  ASSERT_TRUE(App->Initialized());
  EXPECT_EQ(App->SplashScreen(), nullptr);
  EXPECT_EQ(std::count(App->Steps.begin(), App->Steps.end(), "ShowSplashScreen"), 0);
  auto *Main = App->CreateForm<TTestMainForm>();
  bool Minimized = false;
  // The state is read while the loop runs, since the window is to be minimized by then and not
  // merely created so.
  RunOnce(*App, [&] { Minimized = Main->isMinimized(); });
  EXPECT_TRUE(Minimized);
}

TEST_F(Application, HolidayCaptions) {
  // Each special day is paired with the day right after it: 24 December adds one snowman behind
  // the name and 1 January one on both sides, while 25 December and 2 January leave the name
  // plain.
  const struct {
    QDate Date;
    const char *Caption;
  } Cases[] = {
      {QDate(2024, 12, 24), "Rookwell \u2603"},
      {QDate(2025, 1, 1), "\u2603 Rookwell \u2603"},
      {QDate(2024, 12, 25), "Rookwell"},
      {QDate(2025, 1, 2), "Rookwell"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(TQlGUIApplication::HolidayCaption(QStringLiteral("Rookwell"), Case.Date),
              QString::fromUtf8(Case.Caption))
        << Case.Date.toString().toStdString();

  // On New Year's Day the window and the application both get their snowmen.
  auto Line = CommandLine();
  auto App = CreateApplication<TTestApplication>(*Line);
  // The start is already over at this point, so both captions have to be worked out later, when
  // the form is made or the loop is run.
  App->Date = QDate(2025, 1, 1);
  auto *Main = App->CreateForm<TTestMainForm>();
  QString Title, DisplayName;
  RunOnce(*App, [&] {
    Title = Main->windowTitle();
    DisplayName = QGuiApplication::applicationDisplayName();
  });
  EXPECT_EQ(Title, QStringLiteral("\u2603 Rookwell \u2603"));
  EXPECT_EQ(DisplayName, QStringLiteral("\u2603 Rookwell \u2603"));
}

TEST_F(Application, ConsentQuestionAtTheStartLeavesTheLoopRunning) {
  // An upload is due and an endpoint set: the start asks in a message box.
  Home().Write(
      "state/Rookwell/Rookwell.ini",
      "\r\n[Statistics]\r\nRunCount=40\r\n\r\n[Upload]\r\nEndpoint=http://127.0.0.1:9/\r\n");
  std::vector<QString> Questions;
  // Has to exist before Initialize, because the question is modal and the start would wait for an
  // answer. Other modal widgets are left alone by the cast.
  test::TModalHand Hand([&](QWidget &AModal) {
    if (auto *Box = qobject_cast<QMessageBox *>(&AModal)) {
      Questions.push_back(Box->text());
      Box->button(QMessageBox::No)->click();
    }
  });
  auto Line = CommandLine();
  TApplicationPtr<TTestApplication> App(new TTestApplication(*Line));
  // Set before Initialize, as the question is asked during the start and must come up as a real
  // message box.
  App->RealOutput = true;
  App->Initialize();
  ASSERT_TRUE(App->Initialized());
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_TRUE(Questions[0].startsWith(QStringLiteral("To improve future versions of Rookwell")));
  App->CreateForm<TTestMainForm>();
  // Stays false if closing the question has already made the application quit, because the action
  // in the loop would then never be called.
  bool Looped = false;
  RunOnce(*App, [&] { Looped = true; });
  // The closed question did not count as the last window closing.
  EXPECT_TRUE(Looped);
  // The answer is looked for in the local store's file, which is read only after the application
  // has gone.
  App.reset();
  EXPECT_THAT(test::ReadText(LocalFolder() + "Rookwell.ini"), HasSubstr("AskedForUpload=1"));
}

TEST_F(Application, FatalErrorFromExecuteKeepsExitCodeOne) {
  class TFailingApplication : public TTestApplication {
  public:
    using TTestApplication::TTestApplication;

  protected:
    void Execute() override {
      // Carries a second exception as its cause. The report joins the two texts with a line break,
      // outer one first, in a single message.
      throw Exception("Scan failed", std::make_exception_ptr(EIOException("Disk gone")));
    }
  };
  auto Line = CommandLine();
  auto App = CreateApplication<TFailingApplication>(*Line);
  ASSERT_TRUE(App->Initialized());
  // The exception must not leave Run: it is turned into a fatal message, and the exit code keeps
  // its initial 1.
  App->Run();
  EXPECT_EQ(ExitCode(), 1);
  ASSERT_EQ(App->Output->Messages.size(), 1u);
  EXPECT_EQ(App->Output->Messages[0].first, TMessageLevel::mlFatalError);
  EXPECT_EQ(App->Output->Messages[0].second, "Scan failed\nDisk gone");
}

// EAbort ends the run like any other exception, with exit code 1, but no message reaches the sink.
TEST_F(Application, SilentAbortReportsNothing) {
  class TAbortingApplication : public TTestApplication {
  public:
    using TTestApplication::TTestApplication;

  protected:
    void Execute() override { throw EAbort("quiet"); }
  };
  auto Line = CommandLine();
  auto App = CreateApplication<TAbortingApplication>(*Line);
  App->Run();
  EXPECT_EQ(ExitCode(), 1);
  EXPECT_TRUE(App->Output->Messages.empty());
}

// A module that can be told to fail on loading and that notes on unloading what is still alive. It
// holds the journal by reference, so the journal must outlive the application that owns the
// module.
class TModule : public TApplicationModule {
public:
  TModule(std::vector<std::string> &AJournal, TStartupType AType, bool AFail)
      : FJournal(AJournal), FFail(AFail) {
    SetStartupType(AType);
  }

protected:
  void OnLoad() override {
    if (FFail)
      throw Exception("Module could not start.");
  }
  void OnUnload() override {
    TCommonApplication *App = CommonApplication();
    // The cast finds a TGUIApplication only while that part of the object still exists, so modules
    // have to be unloaded before its destructor has finished.
    auto *Gui = dynamic_cast<TGUIApplication *>(App);
    // Each suffix is added only if its condition holds, so one string records the whole shutdown
    // state: arguments and log still there, the minimized switch and the main form already gone.
    FJournal.push_back(
        std::string("module unload") + (App->Arguments() != nullptr ? " arguments" : "") +
        (Gui->MinimizedArgument() == nullptr ? " minimized-gone" : "") +
        (Gui->MainForm() == nullptr ? " form-gone" : "") + (Log() != nullptr ? " log" : ""));
  }

private:
  std::vector<std::string> &FJournal;
  bool FFail;
};

TEST_F(Application, FailingRequiredModuleStopsTheStartOptionalOneDoesNot) {
  for (const TStartupType Type : {TStartupType::stRequired, TStartupType::stOptional}) {
    std::vector<std::string> Journal;
    auto Line = CommandLine();
    TApplicationPtr<TTestApplication> App(new TTestApplication(*Line));
    // Handed over before Initialize, since modules are loaded during the start.
    App->ExtraModules.push_back(std::make_unique<TModule>(Journal, Type, true));
    App->Initialize();
    const bool Required = Type == TStartupType::stRequired;
    EXPECT_EQ(App->Initialized(), !Required);
    // The same failure is fatal for a required module, with one message, and passes without any
    // message for an optional one.
    EXPECT_EQ(App->Output->Messages.size(), Required ? 1u : 0u);
    if (Required) {
      EXPECT_EQ(App->Output->Messages[0].second, "Module could not start.");
    }
    // The application goes before the environment is reset, so the second pass begins with neither
    // left over from the first.
    App.reset();
    Reset();
  }
}

TEST_F(Application, ShutsDownInReverseOrderAndSaves) {
  std::vector<std::string> Journal;
  // Statistics left in the roaming store by an older version.
  Home().Write("config/Rookwell/Rookwell.ini", "\r\n[Statistics]\r\nRunCount=4\r\n");
  {
    auto Line = CommandLine();
    TApplicationPtr<TTestApplication> App(new TTestApplication(*Line));
    App->ExtraModules.push_back(
        std::make_unique<TModule>(Journal, TStartupType::stRequired, false));
    App->Initialize();
    ASSERT_TRUE(App->Initialized());
    // The 4 runs from the roaming store are taken over and this start is added, which makes 5.
    EXPECT_EQ(App->Statistics()->RunCount(), 5u);
    // The callback runs when the form is destroyed. It writes to the local store, so that store
    // must still be open then and be saved later.
    App->CreateForm<TTestMainForm>([&] {
      Journal.push_back(std::string("form destroyed") +
                        (CommonOutput() == nullptr ? " output-gone" : ""));
      LocalIniFile().WriteString("fMain", "Saved", "1");
    });
    RunOnce(*App);
  }
  // Fixes the order of the shutdown: the output sink goes before the form, the form before the
  // modules, and the arguments and the log outlast them all.
  EXPECT_THAT(Journal, ElementsAre("form destroyed output-gone",
                                   "module unload arguments minimized-gone form-gone log"));
  EXPECT_EQ(Log(), nullptr);
  EXPECT_EQ(CommonApplication(), nullptr);
  // The form and the statistics reached the local store before it was saved.
  const std::string Local = test::ReadText(LocalFolder() + "Rookwell.ini");
  EXPECT_THAT(Local, HasSubstr("[fMain]\nSaved=1"));
  EXPECT_THAT(Local, HasSubstr("RunCount=5"));
  // The statistics have moved: the local store holds the new count, and the roaming store must not
  // keep the old section.
  EXPECT_THAT(test::ReadText(RoamingFolder() + "Rookwell.ini"),
              ::testing::Not(HasSubstr("Statistics")));
  // The sound settings were saved when they were unregistered.
  EXPECT_THAT(test::ReadText(RoamingFolder() + "Rookwell.ini"), HasSubstr("LongOperationEnd=1"));
  // The log was closed last.
  const std::string Text = LogText();
  // The size is unsigned, so the subtraction below would wrap round for a text of fewer than three
  // characters.
  ASSERT_GE(Text.size(), 9u);
  // Takes the text from the last tab on, which is the final field of the last log line. The search
  // starts three characters before the end.
  EXPECT_THAT(Text.substr(Text.rfind('\t', Text.size() - 3)), HasSubstr("Finished"));
}

// The installed entry is the menu's: a first run writes none of its own,
// and one the user made is found.
TEST_F(Application, NoDesktopEntryOnTheFirstRun) {
  const std::string Entry = DataHome() + "applications/rookwell.desktop";
  {
    auto Line = CommandLine();
    auto App = CreateApplication<TTestApplication>(*Line);
    ASSERT_TRUE(App->Statistics()->RunFirstTime());
    EXPECT_FALSE(App->DesktopEntryExisted());
    EXPECT_FALSE(App->AutostartEntryExisted());
  }
  EXPECT_FALSE(std::filesystem::exists(Entry));
  // Stands in for an entry the user made. Reset has to leave this file in place, because the
  // second start must find it.
  WriteDesktopEntry(Entry, "/usr/bin/rookwell");
  Reset();
  {
    auto Line = CommandLine();
    auto App = CreateApplication<TTestApplication>(*Line);
    EXPECT_TRUE(App->DesktopEntryExisted());
  }
}

TEST_F(Application, RestartStartsTheProgramAgainWithoutArguments) {
  const std::string Marker = Home() / "restarted";
  // Puts a script where the program path points. It writes the number of its arguments to the
  // marker file, and mode 0755 makes it executable.
  Home().Write("bin/rookwell", "#!/bin/sh\necho \"$#\" > '" + Marker + "'\n", 0755);
  {
    // Started with a switch on purpose: a restart that passed the arguments on would write 1
    // instead of 0.
    auto Line = CommandLine({"-minimized"});
    auto App = CreateApplication<TTestApplication>(*Line);
    ASSERT_TRUE(App->Initialized());
    // Only sets a wish; the new process is started once the application is closed at the end of
    // this block.
    App->SetRestartAfterClose(true);
  }
  // The restarted program runs on its own, so its file may come late. Comparing the whole line
  // also keeps waiting while the file is there but still empty.
  ASSERT_TRUE(test::WaitUntil([&] { return test::ReadText(Marker) == "0\n"; }))
      << test::ReadText(Marker);
}

} // namespace
} // namespace rw
