// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/uCatalogueColumns.h"
#include "catalogue/uCatalogueStore.h"
#include "catalogue/uEngine.h"
#include "catalogue/uRookwell.h"
#include "options/uArguments.h"
#include "platform/uPath.h"
#include "services/uIniFiles.h"
#include "services/uSandbox.h"
#include "shell/app/uLongOperationUI.h"
#include "shell/ufConfirmProbe.h"
#include "shell/ufMain.h"
#include "shell/ufOptions.h"
#include "shell/widgets/uCellText.h"
#include "shell/widgets/uDView.h"
#include "support/uScriptedEngine.h"
#include "uShellTestSupport.h"
#include "uTestApplication.h"

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

using namespace rw;

namespace {

constexpr int Col(TColumnId AId) {
  return int(AId);
}
constexpr int colNumber = Col(TColumnId::ciNumber);
constexpr int colName = Col(TColumnId::ciName);
constexpr int colAuthor = Col(TColumnId::ciAuthor);
constexpr int colPath = Col(TColumnId::ciPath);
constexpr int colProtocols = Col(TColumnId::ciProtocols);
constexpr int colExeSize = Col(TColumnId::ciExecutableSize);
constexpr int colDataSize = Col(TColumnId::ciDataSize);
constexpr int colTotalSize = Col(TColumnId::ciTotalSize);
constexpr int colOptions = Col(TColumnId::ciOptions);
constexpr int colThreads = Col(TColumnId::ciThreads);
constexpr int colStatus = Col(TColumnId::ciStatus);

using test::BothScript;

// Answers nothing: neither protocol is found.
const char *const SilentScript = "# silent\n";

class MainWindowTest : public test::TShellEnvironment {
protected:
  void SetUp() override {
    TShellEnvironment::SetUp();
    SetCommonOutput(&Output);
    Catalogue = std::make_unique<TRookwell>();
    Form = MakeForm();
  }

  void TearDown() override {
    Form.reset();
    Catalogue.reset();
    TShellEnvironment::TearDown();
  }

  std::unique_ptr<TfMain> MakeForm() {
    auto Result = std::make_unique<TfMain>();
    Result->SetOptionsEditor(
        [this](const std::string &ACaption, TArguments &AArguments, QWidget *) {
          EditorCalls.emplace_back(ACaption, AArguments.DefinedCount());
          return true;
        });
    Result->SetFileOpener([this](const std::string &AFileName) { Opened.push_back(AFileName); });
    Result->SetFolderChooser(
        [this](QWidget *, const std::string &ATitle, const std::string &AStart) {
          ChooserCalls.emplace_back(ATitle, AStart);
          return ChooserAnswer;
        });
    Result->SetProbeConfirmer([this](const std::string &ARoot,
                                     const std::vector<std::string> &AEngines, bool ASystemFolder,
                                     QWidget *) {
      Questions.push_back({ARoot, AEngines, ASystemFolder});
      return ConfirmAnswer;
    });
    Result->SetStoreRebuildConfirmer([this](const std::string &AMessage, QWidget *) {
      StoreQuestions.push_back(AMessage);
      return RebuildAnswer;
    });
    Result->LongOperationUI()->SetSoundPlayer([](const std::string &) {});
    Result->SetRookwell(Catalogue.get());
    return Result;
  }

  // A scripted engine in a folder of its own, with a data file of ADataSize
  // bytes beside it.
  std::string MakeEngine(const std::string &AName, const std::string &AScript,
                         size_t ADataSize = 0) {
    const std::string Path = rw::test::MakeScriptedEngine(Root, AName, AScript);
    if (ADataSize > 0)
      Root.WriteSized(AName + "/book.bin", ADataSize);
    return Path;
  }

  // Scans AFolder (by default Root) through the menu and waits for the
  // probe pass to end.
  void Scan(const std::string &AFolder = "") {
    Catalogue->SetRootDirectory(AFolder.empty() ? Root.Path() : AFolder);
    Form->AutoScan1()->trigger();
    ASSERT_TRUE(test::WaitUntil([this] { return !Form->Scanning(); }, 120000));
  }

  TCellValue Cell(int ACol, int ARow) const {
    TCellValue Value;
    Form->DView1GetDataEx(Form->DView1(), Value, ACol, ARow, QRect());
    return Value;
  }
  std::string Text(int ACol, int ARow) const { return CellValueText(Cell(ACol, ARow)); }

  int RowOf(const std::string &APath) const {
    const auto &Engines = Catalogue->Engines();
    for (size_t I = 0; I < Engines.size(); ++I)
      if (Engines[I]->FileName() == APath)
        return int(I);
    return -1;
  }

  std::vector<std::string> ErrorMessages() const {
    std::vector<std::string> Result;
    for (const auto &[Level, Text] : Output.Messages)
      if (Level >= TMessageLevel::mlError && Level != TMessageLevel::mlNone)
        Result.push_back(Text);
    return Result;
  }

  test::TRecordingOutput Output;
  test::TTempDir Root;
  std::unique_ptr<TRookwell> Catalogue;
  std::unique_ptr<TfMain> Form;
  std::vector<std::pair<std::string, int>> EditorCalls;
  std::vector<std::string> Opened;
  std::vector<std::pair<std::string, std::string>> ChooserCalls;
  std::string ChooserAnswer;
  struct TQuestion {
    std::string Root;
    std::vector<std::string> Engines;
    bool SystemFolder;
  };
  std::vector<TQuestion> Questions;
  bool ConfirmAnswer = true;
  std::vector<std::string> StoreQuestions;
  bool RebuildAnswer = false;
};

} // namespace

TEST_F(MainWindowTest, MenuItemsAndColumns) {
  EXPECT_EQ(Form->objectName(), "fMain");
  EXPECT_EQ(Form->windowTitle(), "Rookwell");
  struct {
    const char *Menu, *Name, *Caption, *Shortcut;
  } const Items[] = {
      {"File1", "AutoScan1", "Auto Scan...", "Ctrl+R"},
      {"File1", "ProbeAllAgain1", "Probe All Again...", ""},
      {"File1", "CancelScan1", "Cancel Scan", "Esc"},
      {"File1", "Export1", "Export...", ""},
      {"Action1", "ConfigureEngine1", "Configure Engine... Left Mouse Dbl Click", ""},
      {"Action1", "OpenLogFile1", "Open Log File...", ""},
      {"Action1", "ProbeAgain1", "Probe Again...", "Ctrl+Shift+R"},
      {"Options1", "EngineRootFolder1", "Engine Root Folder...", "Ctrl+P"},
  };
  for (const auto &Item : Items) {
    SCOPED_TRACE(Item.Name);
    auto *Menu = Form->menuBar()->findChild<QMenu *>(Item.Menu);
    ASSERT_NE(Menu, nullptr);
    auto *Action = Form->findChild<QAction *>(Item.Name);
    ASSERT_NE(Action, nullptr);
    EXPECT_TRUE(Menu->actions().contains(Action));
    EXPECT_EQ(Action->text().toStdString(), Item.Caption);
    EXPECT_EQ(Action->shortcut().toString().toStdString(), Item.Shortcut);
  }
  EXPECT_NE(Form->menuBar()->findChild<QMenu *>("Help1"), nullptr);

  const std::vector<std::string> Captions = {"#",
                                             "Name",
                                             "Version",
                                             "Author",
                                             "Path",
                                             "Protocols",
                                             "Modified",
                                             "Executable Size",
                                             "Data Size",
                                             "Total Size",
                                             "Memory",
                                             "Options",
                                             "Threads",
                                             "Hash [MB]",
                                             "Variants",
                                             "Initialization Time [ms]",
                                             "Protocol Error",
                                             "Depth 1 Moves",
                                             "Depth 1 Nodes",
                                             "Depth 2 Moves",
                                             "Depth 2 Nodes",
                                             "Status",
                                             "Kind",
                                             "Same As",
                                             "Change"};
  const auto &Columns = Form->DView1()->Columns();
  ASSERT_EQ(Columns.size(), Captions.size());
  for (size_t I = 0; I < Columns.size(); ++I)
    EXPECT_EQ(Columns[I].Caption, Captions[I]);
  EXPECT_EQ(Columns[colExeSize].Width, 64);
  EXPECT_EQ(Columns[colNumber].Alignment, TAlignment::taRightJustify);
  EXPECT_EQ(Columns[colName].Alignment, TAlignment::taLeftJustify);
  EXPECT_EQ(Columns[colTotalSize].Alignment, TAlignment::taRightJustify);
  // The row number column stays narrow.
  EXPECT_GT(Columns[colName].Width, Columns[colNumber].Width);
}

TEST_F(MainWindowTest, EmptyCatalogueShowsTheHeaderOnlyAndEveryCommandIsSafe) {
  Form->show();
  EXPECT_EQ(Form->DView1()->RowCount(), 0);
  for (const TColumn &Column : Form->DView1()->Columns())
    EXPECT_TRUE(Column.Visible) << Column.Caption;
  EXPECT_TRUE(Cell(colName, 0).IsEmpty());

  // No root folder: the scan says so and ends.
  Form->AutoScan1()->trigger();
  EXPECT_FALSE(Form->Scanning());
  EXPECT_EQ(ErrorMessages(), std::vector<std::string>{"Please set engine root directory first."});
  EXPECT_TRUE(Form->AutoScan1()->isEnabled());
  EXPECT_EQ(Form->LongOperationUI()->Cursor(), crDefault);

  Form->ConfigureEngine1()->trigger();
  Form->OpenLogFile1()->trigger();
  test::SendKey(Form->DView1(), Qt::Key_Return);
  EXPECT_TRUE(EditorCalls.empty());
  EXPECT_TRUE(Opened.empty());

  // Cancel in the folder browser changes nothing.
  Form->EngineRootFolder1()->trigger();
  ASSERT_EQ(ChooserCalls.size(), 1u);
  EXPECT_EQ(ChooserCalls[0].first, "Select Engines root folder.");
  EXPECT_EQ(Catalogue->RootDirectory(), "");

  // And without any catalogue at all.
  Form->SetRookwell(nullptr);
  for (QAction *Action : {Form->AutoScan1(), Form->ConfigureEngine1(), Form->OpenLogFile1(),
                          Form->EngineRootFolder1()})
    Action->trigger();
  EXPECT_EQ(ChooserCalls.size(), 1u);
  EXPECT_EQ(ErrorMessages().size(), 1u);
}

TEST_F(MainWindowTest, ChoosingARootFolderDoesNotScanButTheNextScanUsesIt) {
  const std::string Both = MakeEngine("both", BothScript);
  Catalogue->SetRootDirectory(Root / "gone/deeper/");
  Form->show();

  ChooserAnswer = Root.Path() + "both";
  Form->EngineRootFolder1()->trigger();
  ASSERT_EQ(ChooserCalls.size(), 1u);
  // The browser opens at the nearest folder that exists.
  EXPECT_EQ(ChooserCalls[0].second + "/", Root.Path());
  EXPECT_EQ(Catalogue->RootDirectory(), Root.Path() + "both/");
  EXPECT_FALSE(Form->Scanning());
  EXPECT_TRUE(Catalogue->Engines().empty());

  Form->AutoScan1()->trigger();
  ASSERT_TRUE(test::WaitUntil([this] { return !Form->Scanning(); }, 60000));
  ASSERT_EQ(Catalogue->Engines().size(), 1u);
  EXPECT_EQ(Catalogue->Engines()[0]->FileName(), Both);
}

TEST(MainWindowStartFolder, ResolvesAgainstTheProgramFolderAndFallsBackToAParent) {
  test::TTempDir Dir;
  Dir.MakeDir("engines/a");
  const std::string Base = Dir / "program";
  struct {
    std::string Root, Expected;
  } const Cases[] = {
      {Dir / "engines/a/", Dir / "engines/a"},  {Dir / "engines/missing/deeper/", Dir / "engines"},
      {"../engines/a/", Dir / "engines/a"},     {"", Dir.Path().substr(0, Dir.Path().size() - 1)},
      {"/no-such-folder-for-rookwell/x/", "/"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(TfMain::StartFolder(Case.Root, Base), Case.Expected) << Case.Root;
}

TEST_F(MainWindowTest, ScanShowsProtocolsSizesAndOnlyTheColumnsThatHaveValues) {
  const std::string Both = MakeEngine("both", BothScript, 1000);
  const std::string Silent = MakeEngine("silent", SilentScript, 5000);
  Form->show();
  int Finished = 0;
  QObject::connect(Form.get(), &TfMain::ScanFinished, [&Finished] { ++Finished; });
  Scan();
  EXPECT_EQ(Finished, 1);
  EXPECT_TRUE(ErrorMessages().empty());
  ASSERT_EQ(Form->DView1()->RowCount(), 2);
  const int BothRow = RowOf(Both), SilentRow = RowOf(Silent);
  ASSERT_GE(BothRow, 0);
  ASSERT_GE(SilentRow, 0);

  EXPECT_EQ(Text(colProtocols, BothRow), "XBoard;UCI");
  EXPECT_EQ(Text(colProtocols, SilentRow), "");
  EXPECT_EQ(Text(colName, BothRow), "Both Engine 2.0");
  EXPECT_EQ(Cell(colNumber, SilentRow), TCellValue(int32_t(SilentRow + 1)));
  EXPECT_EQ(Cell(colOptions, BothRow), TCellValue(int32_t(2)));
  EXPECT_TRUE(Cell(colOptions, SilentRow).IsEmpty());

  for (int Row : {BothRow, SilentRow}) {
    const TCellValue Exe = Cell(colExeSize, Row), Data = Cell(colDataSize, Row);
    ASSERT_EQ(Exe.Type(), TCellType::ctUInt64);
    EXPECT_GT(Exe.AsUInt64(), 0u);
    EXPECT_EQ(Cell(colTotalSize, Row), TCellValue(uint64_t(Exe.AsUInt64() + Data.AsUInt64())));
  }
  // The data file and the script count, the engine itself does not.
  EXPECT_EQ(Cell(colDataSize, BothRow).AsUInt64(), 1000u + std::string(BothScript).size());

  const auto &Columns = Form->DView1()->Columns();
  EXPECT_TRUE(Columns[colProtocols].Visible);
  EXPECT_TRUE(Columns[colOptions].Visible);
  // Neither engine names its author.
  EXPECT_FALSE(Columns[colAuthor].Visible);
  EXPECT_TRUE(Form->DView1()->Columns()[colThreads].Visible) << "a number 0 is a value";
  EXPECT_FALSE(Form->CancelButton()->isVisible());
  EXPECT_TRUE(Form->AutoScan1()->isEnabled());
  test::Screenshot(*Form, "main-after-scan");
}

TEST_F(MainWindowTest, DoubleClickEnterAndTheMenuOpenTheOptionsOfTheCurrentEngine) {
  const std::string Both = MakeEngine("both", BothScript);
  const std::string Silent = MakeEngine("silent", SilentScript);
  Form->show();
  Scan();
  TDView *Grid = Form->DView1();
  const int BothRow = RowOf(Both), SilentRow = RowOf(Silent);

  Grid->SetActualRow(BothRow);
  test::DoubleClick(Grid->viewport(), Grid->CellRect(0, Grid->DisplayRowOf(BothRow)).center());
  test::SendKey(Grid, Qt::Key_Return);
  Form->ConfigureEngine1()->trigger();
  const std::pair<std::string, int> Expected("Engine Both Engine 2.0", 2);
  EXPECT_EQ(EditorCalls, (std::vector<std::pair<std::string, int>>(3, Expected)));

  Form->OpenLogFile1()->trigger();
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(Opened[0])) << Opened[0];
  EXPECT_EQ(Opened[0], Catalogue->Engines()[size_t(BothRow)]->LogFileName());

  // An engine without an option list has nothing to configure.
  Grid->SetActualRow(SilentRow);
  test::SendKey(Grid, Qt::Key_Return);
  Form->ConfigureEngine1()->trigger();
  EXPECT_EQ(EditorCalls.size(), 3u);
}

TEST_F(MainWindowTest, ColumnLayoutAndPlacementSurviveARestart) {
  Form->show();
  TDView *Grid = Form->DView1();
  const QRect Header0 = Grid->CellRect(0, -1), Header2 = Grid->CellRect(2, -1);
  const int Dragged = Grid->ColumnOrder()[2];
  test::Drag(Grid->viewport(), Header2.center(), QPoint(Header0.left() + 2, Header0.center().y()));
  const std::vector<int> Order = Grid->ColumnOrder();
  ASSERT_EQ(Order[0], Dragged) << "the drag moved the column";
  Grid->Columns()[colPath].Width = 123;
  Form->resize(600, 300);
  Form->move(40, 50);
  const QRect Geometry = Form->geometry();

  Form.reset();
  // Through the files on disk, as a new start reads them.
  FreeIniFiles();
  Form = MakeForm();
  EXPECT_EQ(Form->DView1()->ColumnOrder(), Order);
  EXPECT_EQ(Form->DView1()->Columns()[colPath].Width, 123);
  Form->show();
  EXPECT_EQ(Form->geometry(), Geometry);
}

namespace {

// Whether the record of APath was ever started: a probe leaves a log.
bool Started(const TRookwell &ACatalogue, const std::string &APath) {
  for (const auto &Engine : ACatalogue.Engines())
    if (Engine->FileName() == APath)
      return !Engine->LogFileName().empty();
  return false;
}

// A key to the active window's focus; the application tries its shortcuts
// first.
void PressKey(QWidget &AWindow, int AKey) {
  AWindow.activateWindow();
  test::WaitUntil([&AWindow] { return AWindow.isActiveWindow(); }, 2000);
  QWidget *Focus = AWindow.focusWidget();
  test::SendKey(Focus != nullptr ? Focus : &AWindow, AKey);
}

// What the user does to end a scan.
const struct {
  const char *How;
  std::function<void(TfMain &)> End;
} WaysToEndAScan[] = {
    {"Cancel button", [](TfMain &AForm) { AForm.CancelButton()->click(); }},
    {"Esc", [](TfMain &AForm) { PressKey(AForm, Qt::Key_Escape); }},
    // Closing only cancels: the scan ends when its engines are closed.
    {"close", [](TfMain &AForm) { AForm.close(); }},
};

std::vector<std::string> Sorted(std::vector<std::string> AValue) {
  std::sort(AValue.begin(), AValue.end());
  return AValue;
}

} // namespace

// The first probe of a root asks with the programs it would start; a yes is
// kept with the settings, a no starts nothing and is asked again.
TEST_F(MainWindowTest, TheFirstProbeOfARootAsksAndAYesIsRemembered) {
  const std::string Both = MakeEngine("both", BothScript);
  const std::string Silent = MakeEngine("silent", SilentScript);
  Form->show();

  ConfirmAnswer = false;
  Scan();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].Root, Root.Path());
  EXPECT_EQ(Sorted(Questions[0].Engines), Sorted({Both, Silent}));
  EXPECT_FALSE(Questions[0].SystemFolder);
  ASSERT_EQ(Catalogue->Engines().size(), 2u) << "listed and read all the same";
  EXPECT_FALSE(Started(*Catalogue, Both));
  EXPECT_FALSE(Started(*Catalogue, Silent));
  EXPECT_EQ(Form->statusBar()->currentMessage().toStdString(),
            "Scan ended before the probe: no program was started.");

  ConfirmAnswer = true;
  Scan();
  EXPECT_EQ(Questions.size(), 2u) << "a no is not remembered";
  EXPECT_EQ(Text(colProtocols, RowOf(Both)), "XBoard;UCI");
  EXPECT_TRUE(Form->statusBar()->currentMessage().isEmpty());

  Scan();
  EXPECT_EQ(Questions.size(), 2u);
  // Through the files on disk, as a new start reads them.
  Form.reset();
  FreeIniFiles();
  Form = MakeForm();
  Scan();
  EXPECT_EQ(Questions.size(), 2u) << "the yes outlives the program";

  // Another root is another question.
  test::TTempDir Other;
  const std::string Third = test::MakeScriptedEngine(Other, "third", BothScript);
  Scan(Other.Path());
  ASSERT_EQ(Questions.size(), 3u);
  EXPECT_EQ(Questions[2].Root, Other.Path());
  EXPECT_TRUE(Started(*Catalogue, Third));
}

// A system program folder is asked about every time, a yes included. /dev
// is one, and /dev/shm a corner of it where a test may write.
TEST_F(MainWindowTest, ASystemProgramFolderIsAskedAboutEveryTime) {
  ASSERT_TRUE(std::filesystem::is_directory("/dev/shm"));
  std::string Folder = "/dev/shm/rw-test-XXXXXX";
  ASSERT_NE(mkdtemp(Folder.data()), nullptr);
  const std::unique_ptr<void, std::function<void(void *)>> Remove(
      &Folder, [&Folder](void *) { std::filesystem::remove_all(Folder); });
  const std::string Engine = Folder + "/both/both";
  std::filesystem::create_directory(Folder + "/both");
  std::filesystem::create_symlink(RW_SCRIPTED_ENGINE, Engine);
  std::ofstream(Engine + ".script") << BothScript;
  Form->show();

  // Unchanged, the second scan starts nothing; probing it again asks again.
  Scan(Folder);
  Form->ProbeAllAgain1()->trigger();
  ASSERT_TRUE(test::WaitUntil([this] { return !Form->Scanning(); }, 120000));
  ASSERT_EQ(Questions.size(), 2u);
  for (const TQuestion &Question : Questions) {
    EXPECT_TRUE(Question.SystemFolder);
    EXPECT_EQ(Question.Engines, std::vector<std::string>{Engine});
  }
  EXPECT_TRUE(Started(*Catalogue, Engine));
}

// Cancel or closing the window while the question is open ends the scan
// before the question is answered, and a late yes starts nothing.
TEST_F(MainWindowTest, CancelDuringTheQuestionEndsTheScan) {
  const std::string Both = MakeEngine("both", BothScript);
  for (const auto &Way : WaysToEndAScan) {
    SCOPED_TRACE(Way.How);
    Form->show();
    bool EndedWhileAsked = false;
    Form->SetProbeConfirmer(
        [&](const std::string &, const std::vector<std::string> &, bool, QWidget *) {
          Way.End(*Form);
          EndedWhileAsked = test::WaitUntil([this] { return !Form->Scanning(); });
          return true;
        });
    Scan();
    EXPECT_TRUE(EndedWhileAsked);
    EXPECT_FALSE(Started(*Catalogue, Both));
    EXPECT_TRUE(test::ProcessesBelow(Root.Path()).empty());
    EXPECT_TRUE(Form->AutoScan1()->isEnabled());
    EXPECT_EQ(Form->LongOperationUI()->Cursor(), crDefault);
  }
  // The late yes was not kept either.
  Form->SetProbeConfirmer([this](const std::string &, const std::vector<std::string> &, bool,
                                 QWidget *) { return ConfirmAnswer = false; });
  ConfirmAnswer = true;
  Scan();
  EXPECT_FALSE(ConfirmAnswer) << "asked again";
  EXPECT_TRUE(ErrorMessages().empty());
}

// The window's own question lists the programs; a cancel closes it.
TEST_F(MainWindowTest, TheQuestionListsTheProgramsAndACancelClosesIt) {
  const std::string Both = MakeEngine("both", BothScript);
  const std::string Silent = MakeEngine("silent", SilentScript);
  Form->SetProbeConfirmer(ConfirmProbe);
  Form->show();
  std::string Listed;
  test::TModalHand Hand([&](QWidget &ADialog) {
    auto *Question = qobject_cast<TfConfirmProbe *>(&ADialog);
    ASSERT_NE(Question, nullptr);
    Listed = Question->List()->toPlainText().toStdString();
    Form->CancelButton()->click();
  });
  Scan();
  EXPECT_TRUE(Listed == Both + "\n" + Silent || Listed == Silent + "\n" + Both) << Listed;
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(Started(*Catalogue, Both));
  EXPECT_FALSE(Started(*Catalogue, Silent));
}

namespace {

// Engines that take a moment to start, so that a scan of many keeps probes
// running for a while.
std::string SlowScript() {
  std::string Script = BothScript;
  Script.replace(Script.find("on uci\n"), 7, "on uci\n  wait 100\n");
  return Script;
}

} // namespace

TEST_F(MainWindowTest, TheWindowAnswersWhileFortyEnginesAreProbed) {
  const std::string Script = SlowScript();
  for (int I = 0; I < 40; ++I)
    MakeEngine("e" + std::to_string(I), Script);
  Form->show();
  Catalogue->SetRootDirectory(Root.Path());

  // The longest wait between two runs of a 10 ms timer is how long the
  // window could not answer.
  QElapsedTimer Clock;
  qint64 Last = 0, LongestGap = 0;
  QTimer Ticker;
  Ticker.setInterval(10);
  QObject::connect(&Ticker, &QTimer::timeout, [&] {
    const qint64 Now = Clock.elapsed();
    LongestGap = std::max(LongestGap, Now - Last);
    Last = Now;
  });

  // A record listed but not probed yet shows its path, but no name: the
  // scripted engines carry no version information.
  bool SawBusyRow = false, SawProgress = false;
  QTimer Watcher;
  Watcher.setInterval(5);
  QObject::connect(&Watcher, &QTimer::timeout, [&] {
    for (int Row = 0; Row < Form->DView1()->RowCount(); ++Row)
      if (!Text(colPath, Row).empty() && Text(colName, Row).empty())
        SawBusyRow = true;
    if (Form->LongOperationUI()->ProgressBar()->value() > 0)
      SawProgress = true;
  });

  Clock.start();
  Ticker.start();
  Watcher.start();
  QTimer::singleShot(0, [&] { Form->AutoScan1()->trigger(); });
  ASSERT_TRUE(test::WaitUntil([&] { return Form->Scanning(); }, 10000));
  EXPECT_FALSE(Form->AutoScan1()->isEnabled());
  EXPECT_FALSE(Form->EngineRootFolder1()->isEnabled());
  EXPECT_TRUE(Form->CancelButton()->isVisible());
  // Listing and reading run on the worker too; the probe follows them.
  EXPECT_TRUE(test::WaitUntil(
      [&] { return Form->LongOperationUI()->ProgressLabel()->text() == "Try protocol"; }, 60000));
  EXPECT_NE(Form->LongOperationUI()->Cursor(), crDefault);
  ASSERT_TRUE(test::WaitUntil([&] { return !Form->Scanning(); }, 180000));
  Ticker.stop();
  Watcher.stop();

  std::printf("[          ] longest pause of the window during the scan: %lld ms\n",
              static_cast<long long>(LongestGap));
  EXPECT_LT(LongestGap, 1000);
  EXPECT_TRUE(SawBusyRow);
  EXPECT_TRUE(SawProgress);
  ASSERT_EQ(Catalogue->Engines().size(), 40u);
  for (int Row = 0; Row < 40; ++Row)
    EXPECT_EQ(Text(colProtocols, Row), "XBoard;UCI") << Row;
  EXPECT_EQ(Form->LongOperationUI()->Cursor(), crDefault);
  EXPECT_TRUE(ErrorMessages().empty());
}

// An XBoard engine that asks for more time and then never says it is done,
// and a UCI engine that never answers: its probe takes seconds unless it is
// cut short.
const char *const StallingScript = R"(
on protover 2
  say feature done=0
)";

// The user gets the window back at once, and the engines are gone soon
// after, long before their probes would have ended by themselves.
TEST_F(MainWindowTest, CancelAndCloseDuringAProbeReturnAtOnce) {
  for (int I = 0; I < 4; ++I)
    MakeEngine("stall" + std::to_string(I), StallingScript);
  Form->SetProbeJobs(2);
  Catalogue->SetRootDirectory(Root.Path());

  for (const auto &Way : WaysToEndAScan) {
    SCOPED_TRACE(Way.How);
    Form->show();
    Form->AutoScan1()->trigger();
    ASSERT_TRUE(Form->Scanning());
    ASSERT_TRUE(test::WaitUntil([this] { return !test::ProcessesBelow(Root.Path()).empty(); }));
    // Into the probes' long wait.
    test::WaitUntil([] { return false; }, 300);

    QElapsedTimer Clock;
    Clock.start();
    Way.End(*Form);
    EXPECT_LT(Clock.elapsed(), 1500);
    ASSERT_TRUE(test::WaitUntil([&] { return !Form->Scanning(); }));
    EXPECT_LT(Clock.elapsed(), 1500) << "the scan ended when its probes would have";
    EXPECT_TRUE(test::ProcessesBelow(Root.Path()).empty());
    EXPECT_FALSE(Form->CancelButton()->isVisible());
    EXPECT_TRUE(Form->AutoScan1()->isEnabled());
    EXPECT_EQ(Form->LongOperationUI()->Cursor(), crDefault);
  }
  EXPECT_TRUE(ErrorMessages().empty());
}

// Destroying a window whose closed scan still runs waits for its engines.
TEST_F(MainWindowTest, AClosedWindowThatGoesLeavesNoEngineBehind) {
  MakeEngine("stall", StallingScript);
  Form->show();
  Catalogue->SetRootDirectory(Root.Path());
  Form->AutoScan1()->trigger();
  ASSERT_TRUE(test::WaitUntil([this] { return !test::ProcessesBelow(Root.Path()).empty(); }));
  Form->close();
  Form.reset();
  EXPECT_TRUE(test::ProcessesBelow(Root.Path()).empty());
}

// Pictures for people, not a check: RW_SHELL_SCREENSHOTS names the folder
// (scripts/screenshots.sh sets it). The real engines of /usr/games are
// scanned, and stockfish's options dialog is shown.
TEST_F(MainWindowTest, ScreenshotsOfDebianEngines) {
  const char *Folder = std::getenv("RW_SHELL_SCREENSHOTS");
  if (Folder == nullptr)
    GTEST_SKIP() << "RW_SHELL_SCREENSHOTS is not set";
  ASSERT_TRUE(std::filesystem::exists("/usr/games/stockfish"))
      << "scripts/setup.sh installs Debian's engines";
  Form->SetOptionsEditor([](const std::string &ACaption, TArguments &AArguments, QWidget *AOwner) {
    return EditArguments(ACaption, AArguments, nullptr, AOwner);
  });
  // Few probes at once: real engines that start slowly on a busy machine
  // would miss the silence limit and show up empty.
  Form->SetProbeJobs(2);
  // At the size of a first run: scripts/screenshots.sh gives the offscreen
  // platform a screen of a usual size.
  Form->show();
  Catalogue->SetRootDirectory("/usr/games/");
  Form->AutoScan1()->trigger();
  ASSERT_TRUE(test::WaitUntil([this] { return !Form->Scanning(); }, 600000));
  ASSERT_FALSE(Catalogue->Engines().empty());
  TDView *Grid = Form->DView1();
  Grid->SetActualRow(RowOf("/usr/games/stockfish"));
  test::Screenshot(*Form, "main-window");

  // The row menu, drawn over the window where it opens.
  emit Grid->customContextMenuRequested(
      Grid->CellRect(1, Grid->DisplayRowOf(RowOf("/usr/games/stockfish"))).center());
  QCoreApplication::processEvents();
  QPixmap Picture = Form->grab();
  {
    QPainter Painter(&Picture);
    Painter.drawPixmap(Form->mapFromGlobal(Form->RowMenu()->pos()), Form->RowMenu()->grab());
  }
  Picture.save(QString::fromUtf8(Folder) + QStringLiteral("/row-menu.png"));
  Form->RowMenu()->close();

  // The export's save dialog, cancelled.
  bool ExportShot = false;
  {
    test::TModalHand Hand([&ExportShot](QWidget &ADialog) {
      QCoreApplication::processEvents();
      test::Screenshot(ADialog, "export-dialog");
      ExportShot = true;
      ADialog.close();
    });
    Form->Export1()->trigger();
  }
  EXPECT_TRUE(ExportShot);

  bool Shot = false;
  test::TModalHand Hand([&Shot](QWidget &ADialog) {
    // Painted once before the picture, so that it is laid out.
    QCoreApplication::processEvents();
    test::Screenshot(ADialog, "options-stockfish");
    Shot = true;
    ADialog.close();
  });
  Form->ConfigureEngine1()->trigger();
  EXPECT_TRUE(Shot) << "stockfish has an option list";
  EXPECT_TRUE(std::filesystem::exists(std::string(Folder) + "/main-window.png"));
}

// --- the remembered catalogue ---

namespace {

// BothScript, leaving the file AMark behind whenever it is started.
std::string MarkingScript(const std::string &AMark) {
  return "start\n  touch " + AMark + "\n" + BothScript;
}

TStoredEngine StoredEngine(const std::string &AFileName, const std::string &AName,
                           const std::string &AStatus) {
  TStoredEngine Result;
  Result.File.FileName = AFileName;
  Result.File.Size = 100;
  TProbeResult Probe;
  Probe.Name = AName;
  Probe.Status = AStatus;
  Result.Probe = Probe;
  Result.ProbedAt = 45000;
  return Result;
}

class MainWindowStoreTest : public MainWindowTest {
protected:
  // The sandbox lets no engine write: the marks need the engines unboxed.
  void SetUp() override {
    MainWindowTest::SetUp();
    OldSandbox = SandboxSettings();
    SetSandboxSettings({false, false, {}, {}});
  }
  void TearDown() override {
    SetSandboxSettings(OldSandbox);
    MainWindowTest::TearDown();
  }

  // Scripted engines that leave a mark when started.
  std::string MakeMarkedEngine(const std::string &AName) {
    return MakeEngine(AName, MarkingScript(Mark(AName)));
  }
  std::string Mark(const std::string &AName) const { return Marks / (AName + ".started"); }
  bool WasStarted(const std::string &AName) const { return std::filesystem::exists(Mark(AName)); }
  void ForgetStarts() const {
    for (const auto &Entry : std::filesystem::directory_iterator(Marks.Path()))
      std::filesystem::remove(Entry.path());
  }

  // The program starts again: a new catalogue of the root folder ARoot and
  // a new window.
  void Restart(const std::string &ARoot) {
    Form.reset();
    Catalogue = std::make_unique<TRookwell>();
    Catalogue->SetRootDirectory(ARoot);
    Form = MakeForm();
    Form->show();
  }

  // Runs AStart and waits for the scan it starts to end.
  void RunScan(QAction *AStart) {
    AStart->trigger();
    ASSERT_TRUE(test::WaitUntil([this] { return !Form->Scanning(); }, 120000));
  }

  test::TTempDir Marks;
  TSandboxSettings OldSandbox;
};

} // namespace

TEST_F(MainWindowStoreTest, TheWindowOpensWithTheRememberedRecordsBelowItsRoot) {
  const std::string Beta = MakeMarkedEngine("beta");
  const std::string Alpha = MakeMarkedEngine("alpha");
  test::TTempDir Elsewhere;
  const std::string Other = Elsewhere / "other/other";
  TCatalogueStore(TCatalogueStore::DefaultFileName())
      .Save({StoredEngine(Beta, "Beta 1.0", "OK"), StoredEngine(Other, "Other", "OK"),
             StoredEngine(Alpha, "Alpha 2.0", "No answer in XBoard or UCI")});

  Restart(Root.Path());
  // Before anything is scanned, in path order, and nothing was started.
  ASSERT_EQ(Form->DView1()->RowCount(), 2);
  EXPECT_EQ(Text(colPath, 0), Alpha);
  EXPECT_EQ(Text(colName, 0), "Alpha 2.0");
  EXPECT_EQ(Text(colStatus, 0), "No answer in XBoard or UCI");
  EXPECT_EQ(Text(colName, 1), "Beta 1.0");
  EXPECT_EQ(Text(colStatus, 1), "OK");
  EXPECT_FALSE(WasStarted("alpha"));
  EXPECT_FALSE(WasStarted("beta"));
  EXPECT_FALSE(Form->findChild<QLabel *>("StoreState")->isVisibleTo(Form.get()));

  // Another root brings its own records; those shown stay.
  ChooserAnswer = Elsewhere / "other";
  Form->EngineRootFolder1()->trigger();
  ASSERT_EQ(Form->DView1()->RowCount(), 3);
  EXPECT_EQ(Text(colName, 2), "Other");

  // Without a root folder, everything remembered is shown.
  Restart("");
  EXPECT_EQ(Form->DView1()->RowCount(), 3);
  EXPECT_TRUE(ErrorMessages().empty());
}

// Without a working sandbox the window asks once a session before it starts
// an engine, No being the default: after a no the scan lists the engines
// and starts none; after a yes they run, and later scans do not ask again.
TEST_F(MainWindowStoreTest, WithoutASandboxEnginesRunOnlyAfterAYesOnceASession) {
  MakeMarkedEngine("alpha");
  Catalogue->SetRootDirectory(Root.Path());
  SetSandboxSettings({true, false, {}, {}});
  SetSandboxLookup(Root / "no-bwrap");
  ASSERT_TRUE(SandboxMissing());
  Form->show();

  // The box itself: No is the default and Escape's answer.
  std::vector<std::string> Defaults;
  {
    test::TModalHand Hand([&Defaults](QWidget &ADialog) {
      auto *Box = qobject_cast<QMessageBox *>(&ADialog);
      if (Box == nullptr || Box->objectName() != "SandboxQuestion")
        return;
      Defaults.push_back(Box->defaultButton() == Box->button(QMessageBox::No) &&
                                 Box->escapeButton() == Box->button(QMessageBox::No)
                             ? "No"
                             : "other");
      Box->defaultButton()->click();
    });
    RunScan(Form->AutoScan1());
  }
  EXPECT_EQ(Defaults, std::vector<std::string>{"No"});
  EXPECT_FALSE(WasStarted("alpha"));
  EXPECT_EQ(Form->DView1()->RowCount(), 1) << "listed all the same";

  std::vector<std::string> Reasons;
  bool Answer = true;
  Form->SetSandboxConfirmer([&](const std::string &AReason, QWidget *) {
    Reasons.push_back(AReason);
    return Answer;
  });
  RunScan(Form->AutoScan1());
  EXPECT_EQ(Reasons, std::vector<std::string>{"bubblewrap (bwrap) is not installed"});
  EXPECT_TRUE(WasStarted("alpha"));
  EXPECT_EQ(Text(colStatus, 0), "OK (not sandboxed)");
  ForgetStarts();
  RunScan(Form->ProbeAllAgain1());
  EXPECT_EQ(Reasons.size(), 1u) << "asked once a session";
  EXPECT_TRUE(WasStarted("alpha"));
  SetSandboxLookup("");
}

// A folder named on the window's command line is shown and scanned for the
// session; the saved root folder stays until the user chooses another.
TEST_F(MainWindowStoreTest, ACommandLineFolderIsForTheSessionOnly) {
  MakeMarkedEngine("alpha");
  test::TTempDir Saved, Chosen;
  Catalogue->SetRootDirectory(Saved.Path());
  IniFile().RWAll(true);
  Form->show();
  Form->OpenSessionFolder(Root.Path());
  ASSERT_TRUE(test::WaitUntil([this] { return !Form->Scanning(); }, 120000));
  EXPECT_EQ(Catalogue->RootDirectory(), Root.Path());
  EXPECT_EQ(Form->DView1()->RowCount(), 1);
  EXPECT_TRUE(WasStarted("alpha"));
  IniFile().RWAll(true);
  EXPECT_EQ(IniFile().ReadString("Engines", "RootDirectory", ""), Saved.Path());

  ChooserAnswer = Chosen.Path();
  Form->EngineRootFolder1()->trigger();
  IniFile().RWAll(true);
  EXPECT_EQ(IniFile().ReadString("Engines", "RootDirectory", ""), Chosen.Path());
}

TEST_F(MainWindowStoreTest, ProbeAgainProbesOnlyTheSelectedEnginesOrTheCurrentOne) {
  const std::string Alpha = MakeMarkedEngine("alpha");
  const std::string Beta = MakeMarkedEngine("beta");
  const std::string Gamma = MakeMarkedEngine("gamma");
  Form->show();
  Scan();
  ASSERT_TRUE(WasStarted("alpha") && WasStarted("beta") && WasStarted("gamma"));
  TDView *Grid = Form->DView1();

  struct {
    const char *Case;
    std::function<void()> Select;
    std::vector<std::string> Started;
  } const Cases[] = {
      {"the current row",
       [&] {
         Grid->DeselectAll();
         Grid->SetActualRow(RowOf(Beta));
       },
       {"beta"}},
      {"the selected rows",
       [&] {
         Grid->SetActualRow(RowOf(Beta));
         test::Click(Grid->viewport(),
                     Grid->CellRect(0, Grid->DisplayRowOf(RowOf(Alpha))).center());
         test::Click(Grid->viewport(), Grid->CellRect(0, Grid->DisplayRowOf(RowOf(Gamma))).center(),
                     Qt::LeftButton, Qt::ControlModifier);
       },
       {"alpha", "gamma"}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Case);
    ForgetStarts();
    Case.Select();
    RunScan(Form->ProbeAgain1());
    for (const char *Name : {"alpha", "beta", "gamma"})
      EXPECT_EQ(WasStarted(Name), std::count(Case.Started.begin(), Case.Started.end(), Name) == 1)
          << Name;
  }
  EXPECT_EQ(Questions.size(), 1u) << "the root was allowed by the first scan";
  EXPECT_EQ(Catalogue->Engines().size(), 3u);
  EXPECT_EQ(Text(colProtocols, RowOf(Gamma)), "XBoard;UCI");
  EXPECT_TRUE(ErrorMessages().empty());
}

// An unchanged engine takes its remembered probe over, in this run and the
// next; Probe All Again starts it all the same.
TEST_F(MainWindowStoreTest, ProbeAllAgainProbesWhatAutoScanTakesFromMemory) {
  const std::string Alpha = MakeMarkedEngine("alpha");
  Form->show();
  Scan();
  ASSERT_TRUE(WasStarted("alpha"));

  ForgetStarts();
  RunScan(Form->AutoScan1());
  EXPECT_FALSE(WasStarted("alpha"));
  Restart(Root.Path());
  RunScan(Form->AutoScan1());
  EXPECT_FALSE(WasStarted("alpha"));
  EXPECT_EQ(Text(colName, RowOf(Alpha)), "Both Engine 2.0");

  RunScan(Form->ProbeAllAgain1());
  EXPECT_TRUE(WasStarted("alpha"));
  EXPECT_EQ(Questions.size(), 1u) << "the root was allowed by the first scan";
  EXPECT_TRUE(ErrorMessages().empty());
}

// The traffic log of a record from an earlier run comes back from memory.
TEST_F(MainWindowStoreTest, OpenLogFileShowsTheRememberedLogOfAnEarlierRun) {
  const std::string Alpha = MakeMarkedEngine("alpha");
  Form->show();
  Scan();
  const std::string Log = Catalogue->Engines()[0]->LogFileName();
  const std::string Traffic = test::ReadText(Log);
  ASSERT_NE(Traffic.find("uciok"), std::string::npos);
  // A new run has a temporary folder of its own.
  std::filesystem::remove(Log);

  Restart(Root.Path());
  Form->DView1()->SetActualRow(0);
  Form->OpenLogFile1()->trigger();
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(test::ReadText(Opened[0]), Traffic);

  // A record never probed has none.
  TStoredEngine Unprobed;
  Unprobed.File.FileName = Root / "x.exe";
  TCatalogueStore(TCatalogueStore::DefaultFileName()).Save(Unprobed);
  Restart(Root.Path());
  Form->DView1()->SetActualRow(RowOf(Root / "x.exe"));
  Form->OpenLogFile1()->trigger();
  EXPECT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Form->statusBar()->currentMessage().toStdString(),
            "No traffic log: the engine has not been probed.");
}

// A damaged file: Yes sets it aside and begins anew, No runs without memory.
TEST_F(MainWindowStoreTest, ADamagedStoreIsRebuiltOrDoneWithoutAsTheUserSays) {
  MakeMarkedEngine("alpha");
  const std::string FileName = TCatalogueStore::DefaultFileName();
  const std::string Damage(8192, 'x');
  for (const bool Rebuild : {true, false}) {
    SCOPED_TRACE(Rebuild ? "rebuild" : "without");
    Form.reset();
    for (const char *Suffix : {"-wal", "-shm", ".damaged"})
      std::filesystem::remove(FileName + Suffix);
    std::ofstream(FileName, std::ios::binary | std::ios::trunc) << Damage;
    StoreQuestions.clear();
    RebuildAnswer = Rebuild;
    Restart(Root.Path());
    ASSERT_EQ(StoreQuestions.size(), 1u);
    EXPECT_FALSE(StoreQuestions[0].empty());
    auto *State = Form->findChild<QLabel *>("StoreState");

    ForgetStarts();
    Scan();
    EXPECT_TRUE(WasStarted("alpha"));
    ForgetStarts();
    Scan();
    if (Rebuild) {
      ASSERT_NE(Form->Store(), nullptr);
      EXPECT_EQ(test::ReadText(FileName + ".damaged"), Damage) << "kept beside";
      EXPECT_FALSE(WasStarted("alpha")) << "remembered";
      EXPECT_EQ(TCatalogueStore(FileName).Load().size(), 1u);
      EXPECT_FALSE(State->isVisibleTo(Form.get()));
    } else {
      EXPECT_EQ(Form->Store(), nullptr);
      EXPECT_EQ(test::ReadText(FileName), Damage) << "left alone";
      EXPECT_TRUE(WasStarted("alpha")) << "nothing remembered";
      EXPECT_TRUE(State->isVisibleTo(Form.get()));
      EXPECT_EQ(State->text().toStdString(), "Catalogue not remembered");
    }
  }
  EXPECT_TRUE(ErrorMessages().empty());
}

namespace {

// The longest the window's thread may hold on. A sanitized debug build
// runs the grid's refresh of twenty thousand rows (a natural sort of their
// paths, a look for the empty columns) about twenty times slower than a
// release build, where the bound below holds with room to spare.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int LongestHoldMs = 2000;
#else
constexpr int LongestHoldMs = 100;
#endif

// How long this thread has waited to run while it could have (the
// scheduler's run-queue time), in nanoseconds; 0 where the kernel does not
// say.
int64_t RunQueueWaitNs() {
  std::ifstream Stat("/proc/thread-self/schedstat");
  int64_t Running = 0, Waiting = 0;
  return Stat >> Running >> Waiting ? Waiting : 0;
}

} // namespace

// However many engines a tree holds, the window's thread never holds on for
// long while a scan lists, reads and takes them over, the grid sorted by a
// column all the while. The time other programs had the processor is left
// out, so that a busy machine does not count against the window.
TEST_F(MainWindowTest, TheWindowNeverStallsWhileALargeTreeIsScanned) {
  constexpr int Folders = 100, PerFolder = 200;
  for (int F = 0; F < Folders; ++F) {
    const std::string Folder = "f" + std::to_string(F) + "/";
    for (int E = 0; E < PerFolder; ++E)
      Root.Write(Folder + "engine" + std::to_string(E) + ".exe", "MZ");
    Root.Write(Folder + "book.bin", "data");
  }
  Form->show();
  Form->DView1()->SetSortBy({colPath}, {true});
  Catalogue->SetRootDirectory(Root.Path());
  ConfirmAnswer = false;

  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  std::optional<std::pair<Clock::time_point, int64_t>> Last;
  Clock::duration LongestGap{}, LongestHold{};
  QTimer Ticker;
  Ticker.setInterval(5);
  QObject::connect(&Ticker, &QTimer::timeout, [&] {
    const std::pair<Clock::time_point, int64_t> Now(Clock::now(), RunQueueWaitNs());
    if (Last) {
      const Clock::duration Gap = Now.first - Last->first;
      LongestGap = std::max(LongestGap, Gap);
      LongestHold =
          std::max(LongestHold, Gap - std::chrono::nanoseconds(Now.second - Last->second));
    }
    Last = Now;
  });
  bool Finished = false;
  QObject::connect(Form.get(), &TfMain::ScanFinished, [&] {
    Finished = true;
    Ticker.stop();
  });
  Ticker.start();
  QTimer::singleShot(0, [&] { Form->AutoScan1()->trigger(); });
  ASSERT_TRUE(test::WaitUntil([&] { return Finished; }, 600000));

  const auto Hold = std::chrono::duration_cast<milliseconds>(LongestHold).count();
  std::printf("[          ] longest pause of the window during the scan: %lld ms, %lld ms of it "
              "its own\n",
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(LongestGap).count()),
              static_cast<long long>(Hold));
  EXPECT_LT(Hold, LongestHoldMs);
  EXPECT_EQ(Form->DView1()->RowCount(), Folders * PerFolder);
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].Engines.size(), size_t(Folders * PerFolder));
  // The last path first: the sort held.
  EXPECT_EQ(Text(colPath, Form->DView1()->RowOrder()[0]), Root / "f99/engine199.exe");
  EXPECT_TRUE(ErrorMessages().empty());
}

class MainWindowApplication : public test::TShellEnvironment {};

// The program's start and end as the entry runs them: the application adds
// its common items to the window's own menus, and what the window and the
// catalogue save reaches the settings files.
TEST_F(MainWindowApplication, JoinsTheCommonMenuAndSavesOnTheWayOut) {
  test::TTestCommandLine Line({Home() / "bin/rookwell"});
  {
    auto Application = CreateApplication<test::TTestApplication>(Line);
    ASSERT_TRUE(Application->Initialized());
    auto Catalogue = std::make_unique<TRookwell>();
    auto *Form = Application->CreateForm<TfMain>();
    ASSERT_NE(Form, nullptr);
    Form->SetRookwell(Catalogue.get());
    Catalogue->SetRootDirectory("/srv/engines/");

    QStringList Menus;
    QStringList FileItems;
    Application->InLoop = [&] {
      for (QAction *Action : Form->menuBar()->actions())
        if (Action->menu() != nullptr)
          Menus << Action->menu()->objectName();
      for (QAction *Action : Form->menuBar()->findChild<QMenu *>("File1")->actions())
        if (!Action->isSeparator())
          FileItems << Action->objectName();
      Form->findChild<QAction *>("Exit1")->trigger();
    };
    Application->Run();
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(Menus, QStringList({"File1", "Action1", "Options1", "Help1"}));
    EXPECT_EQ(FileItems, QStringList({"AutoScan1", "ProbeAllAgain1", "CancelScan1", "Export1",
                                      "ExportCuteChess1", "Restart1", "Exit1"}));

    Form->SetRookwell(nullptr);
    Catalogue.reset();
  }
  // The stores were saved and freed with the application; read them afresh.
  EXPECT_EQ(IniFile().ReadString("Engines", "RootDirectory", ""), "/srv/engines/");
  EXPECT_TRUE(IniFile().SectionExists("fMain.DView1"));
  EXPECT_TRUE(LocalIniFile().SectionExists("fMain"));
}

namespace {

const char *const HashScript = R"(
on uci
  say id name Hashing Engine 1.0
  say id author Mary Winterbottom
  say option name Hash type spin default 16 min 1 max 1024
  say option name Threads type spin default 1 min 1 max 64
  say uciok
on isready
  say readyok
on go depth 1
  say bestmove e2e4
on go depth 2
  say bestmove d2d4
)";

} // namespace

// Without a saved placement the window takes most of the screen, centred,
// and shows the columns a user looks at first side by side.
TEST_F(MainWindowTest, FirstRunShowsTheMainColumnsOnMostOfTheScreen) {
  MakeEngine("hashing", HashScript);
  Form->show();
  const QRect Area = Form->screen()->availableGeometry();
  EXPECT_NEAR(Form->width(), Area.width() * 0.7, Area.width() * 0.03);
  EXPECT_NEAR(Form->height(), Area.height() * 0.7, Area.height() * 0.03);
  EXPECT_LE((Form->geometry().center() - Area.center()).manhattanLength(), 4);
  Scan();
  TDView *Grid = Form->DView1();
  const std::vector<int> &Order = Grid->ColumnOrder();
  const int Seen = Grid->viewport()->width();
  for (TColumnId Id :
       {TColumnId::ciName, TColumnId::ciProtocols, TColumnId::ciStatus, TColumnId::ciAuthor,
        TColumnId::ciHash, TColumnId::ciThreads, TColumnId::ciPath}) {
    SCOPED_TRACE(Grid->Columns()[size_t(Id)].Caption);
    ASSERT_TRUE(Grid->Columns()[size_t(Id)].Visible);
    const int Display = int(std::find(Order.begin(), Order.end(), int(Id)) - Order.begin());
    const QRect Header = Grid->CellRect(Display, -1);
    EXPECT_GT(Header.width(), 20);
    EXPECT_LE(Header.right(), Seen);
  }
  EXPECT_EQ(Grid->OffsetX(), 0);
}

// Configure, probe, open the log or the folder, copy: for the row under the
// mouse, which joins the selection.
TEST_F(MainWindowStoreTest, TheRowMenuActsOnTheRowUnderTheMouse) {
  const std::string Alpha = MakeMarkedEngine("alpha");
  const std::string Beta = MakeMarkedEngine("beta");
  Form->show();
  Scan();
  TDView *Grid = Form->DView1();
  auto RowPoint = [Grid](int ARow) { return Grid->CellRect(1, Grid->DisplayRowOf(ARow)).center(); };
  test::Click(Grid->viewport(), RowPoint(RowOf(Alpha)));
  // The menu key: the row is not clicked first.
  emit Grid->customContextMenuRequested(RowPoint(RowOf(Beta)));
  QMenu *Menu = Form->RowMenu();
  ASSERT_TRUE(Menu->isVisible());
  std::vector<std::string> Items;
  for (QAction *Item : Menu->actions())
    if (!Item->isSeparator())
      Items.push_back(Item->text().toStdString());
  EXPECT_EQ(Items,
            (std::vector<std::string>{"Configure Engine...", "Probe Again...", "Open Log File...",
                                      "Open Containing Folder", "Copy"}));
  EXPECT_EQ(Grid->ActualRow(), RowOf(Beta));
  auto Item = [Menu](const char *AText) {
    for (QAction *Action : Menu->actions())
      if (Action->text() == QString::fromUtf8(AText))
        return Action;
    return static_cast<QAction *>(nullptr);
  };
  ForgetStarts();
  Menu->close();
  RunScan(Item("Probe Again..."));
  EXPECT_TRUE(WasStarted("beta"));
  EXPECT_FALSE(WasStarted("alpha"));

  Item("Open Containing Folder")->trigger();
  Item("Configure Engine...")->trigger();
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], std::filesystem::path(Beta).parent_path().string());
  ASSERT_EQ(EditorCalls.size(), 1u);

  // A right click on a row of the selection keeps it: both rows are copied.
  test::Click(Grid->viewport(), RowPoint(RowOf(Beta)));
  test::Click(Grid->viewport(), RowPoint(RowOf(Alpha)), Qt::LeftButton, Qt::ControlModifier);
  test::Click(Grid->viewport(), RowPoint(RowOf(Alpha)), Qt::RightButton);
  emit Grid->customContextMenuRequested(RowPoint(RowOf(Alpha)));
  EXPECT_EQ(Grid->SelCount(), 2);
  Item("Copy")->trigger();
  Menu->close();
  const QStringList Lines = QGuiApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(Lines.size(), 3) << QGuiApplication::clipboard()->text().toStdString();
  EXPECT_TRUE(Lines[0].startsWith(QStringLiteral("#\tName\tProtocols\t")))
      << Lines[0].toStdString();
  // The engines share one executable: the second names the first as the
  // one it is a copy of, so the rows are told apart by their Path cells.
  const int PathCell = int(Lines[0].split(u'\t').indexOf(QStringLiteral("Path")));
  ASSERT_GE(PathCell, 0);
  QStringList Paths;
  for (qsizetype Line = 1; Line < Lines.size(); ++Line)
    Paths << Lines[Line].split(u'\t').value(PathCell);
  Paths.sort();
  EXPECT_EQ(Paths, QStringList({QString::fromStdString(Alpha), QString::fromStdString(Beta)}));
  EXPECT_TRUE(ErrorMessages().empty());
}

namespace {

// A drop of AUrls onto AWindow, as the window system hands it over.
bool Drop(QWidget &AWindow, const QList<QUrl> &AUrls) {
  QMimeData Data;
  Data.setUrls(AUrls);
  const QPointF Point(AWindow.width() / 2.0, AWindow.height() / 2.0);
  QDragEnterEvent Enter(Point.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&AWindow, &Enter);
  if (!Enter.isAccepted())
    return false;
  QDropEvent Event(Point, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&AWindow, &Event);
  return Event.isAccepted();
}

} // namespace

// A folder dropped onto the window is scanned, after the usual question;
// files and several items are not taken.
TEST_F(MainWindowTest, ADroppedFolderBecomesTheRootAndIsScanned) {
  const std::string Both = MakeEngine("both", BothScript);
  test::TTempDir Other;
  Catalogue->SetRootDirectory(Other.Path());
  Form->show();
  const QUrl Folder = QUrl::fromLocalFile(QString::fromStdString(Root.Path()));
  const QUrl File = QUrl::fromLocalFile(QString::fromStdString(Both));
  EXPECT_FALSE(Drop(*Form, {File}));
  EXPECT_FALSE(Drop(*Form, {Folder, Folder}));
  EXPECT_FALSE(Form->Scanning());
  EXPECT_EQ(Catalogue->RootDirectory(), WithTrailingSeparator(Other.Path()));

  ASSERT_TRUE(Drop(*Form, {Folder}));
  EXPECT_EQ(Catalogue->RootDirectory(), WithTrailingSeparator(Root.Path()));
  ASSERT_TRUE(test::WaitUntil([this] { return !Form->Scanning(); }, 120000));
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Text(colProtocols, RowOf(Both)), "XBoard;UCI");
  EXPECT_TRUE(ErrorMessages().empty());
}

// File > Export writes the catalogue in the format the file's extension
// names.
TEST_F(MainWindowTest, ExportWritesCsvOrJsonByTheExtension) {
  const std::string Both = MakeEngine("both", BothScript);
  Form->show();
  Scan();
  test::TTempDir Out;
  std::string Chosen;
  Form->SetExportFileChooser([&Chosen](QWidget *) { return Chosen; });

  Chosen = Out / "catalogue.csv";
  Form->Export1()->trigger();
  const std::string Csv = test::ReadText(Chosen);
  ASSERT_NE(Csv.find('\n'), std::string::npos) << Csv;
  EXPECT_NE(Csv.substr(0, Csv.find('\n')).find("Name"), std::string::npos) << "a header line";
  EXPECT_NE(Csv.find("Both Engine 2.0", Csv.find('\n')), std::string::npos) << Csv;

  Chosen = Out / "catalogue.json";
  Form->Export1()->trigger();
  QJsonParseError Error;
  const QJsonDocument Json =
      QJsonDocument::fromJson(QByteArray::fromStdString(test::ReadText(Chosen)), &Error);
  ASSERT_EQ(Error.error, QJsonParseError::NoError) << Error.errorString().toStdString();
  ASSERT_TRUE(Json.isArray());
  ASSERT_EQ(Json.array().size(), 1);
  EXPECT_TRUE(Json.array()[0].isObject());
  EXPECT_TRUE(Json.toJson().contains("Both Engine 2.0"));

  // Cancelled: nothing written, nothing said.
  Chosen.clear();
  Form->Export1()->trigger();
  EXPECT_TRUE(ErrorMessages().empty());
}

// The grid and Copy show a cell as the desktop's locale writes it, and from
// the same rule; the export writes it plain.
TEST_F(MainWindowTest, GridCopyAndExportReadOneValueByOneRule) {
  const QLocale Before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::unique_ptr<const QLocale, std::function<void(const QLocale *)>> Restore(
      &Before, [](const QLocale *ALocale) { QLocale::setDefault(*ALocale); });
  std::string Script = BothScript;
  Script.replace(Script.find("  say uciok"), 0,
                 "  say option name Hash type spin default 16 min 1 max 1024\n");
  const std::string Engine = MakeEngine("hashed", Script);
  Form->show();
  Scan();
  const int Row = RowOf(Engine);
  ASSERT_GE(Row, 0);
  TDView *Grid = Form->DView1();
  EXPECT_EQ(Grid->ShownText(Col(TColumnId::ciHash), Row), "1.024");

  Grid->SetActualRow(Row);
  Form->Copy1Click();
  const QStringList Lines = QGuiApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(Lines.size(), 2);
  const QStringList Captions = Lines[0].split(u'\t'), Cells = Lines[1].split(u'\t');
  ASSERT_EQ(Captions.size(), Cells.size());
  for (qsizetype I = 0; I < Captions.size(); ++I) {
    const TCatalogueColumn *Column = FindCatalogueColumn(Captions[I].toStdString());
    ASSERT_NE(Column, nullptr) << Captions[I].toStdString();
    EXPECT_EQ(Cells[I].toStdString(), Grid->ShownText(int(Column->Id), Row)) << Column->Caption;
  }
  EXPECT_TRUE(Cells.contains(QStringLiteral("1.024")));

  test::TTempDir Out;
  const std::string Chosen = Out / "catalogue.csv";
  Form->SetExportFileChooser([&Chosen](QWidget *) { return Chosen; });
  Form->Export1()->trigger();
  std::istringstream Csv(test::ReadText(Chosen));
  std::string Header, Values;
  std::getline(Csv, Header);
  std::getline(Csv, Values);
  const QStringList CsvCaptions = QString::fromStdString(Header).split(u',');
  const QStringList CsvCells = QString::fromStdString(Values).split(u',');
  const qsizetype Hash = CsvCaptions.indexOf(QStringLiteral("Hash [MB]"));
  ASSERT_GE(Hash, 0) << Header;
  ASSERT_LT(Hash, CsvCells.size()) << Values;
  EXPECT_EQ(CsvCells[Hash].toStdString(), "1024");
  EXPECT_TRUE(ErrorMessages().empty());
}

// The Options menu hides the copies of an engine and shows only what the
// last scan found new or changed; File offers the engines to Cute Chess.
TEST_F(MainWindowTest, CopiesHideChangesShowAndCuteChessGetsTheEngines) {
  // Scripted engines share one executable: the second is a copy of the first.
  const std::string First = MakeEngine("first", BothScript);
  const std::string Second = MakeEngine("second", BothScript);
  Form->show();
  Scan();
  TDView *Grid = Form->DView1();
  ASSERT_EQ(Grid->FilteredRowCount(), 2);
  EXPECT_EQ(Text(Col(TColumnId::ciSameAs), RowOf(Second)), First);
  EXPECT_EQ(Text(Col(TColumnId::ciChange), RowOf(First)), "new");
  Form->HideCopies1()->trigger();
  ASSERT_EQ(Grid->FilteredRowCount(), 1);
  EXPECT_EQ(Grid->RowOrder()[0], RowOf(First));
  Form->HideCopies1()->trigger();
  EXPECT_EQ(Grid->FilteredRowCount(), 2);

  Scan();
  Form->OnlyChanges1()->trigger();
  EXPECT_EQ(Grid->FilteredRowCount(), 0) << "nothing changed since the first scan";
  Form->OnlyChanges1()->trigger();

  const std::string File = Root / "engines.json";
  Form->SetCuteChessFileChooser([&File](QWidget *) { return File; });
  Form->ExportCuteChess1()->trigger();
  std::string Written;
  ASSERT_TRUE(test::TTempDir::ReadFile(File, Written));
  EXPECT_EQ(nlohmann::json::parse(Written).size(), 2u);
}
