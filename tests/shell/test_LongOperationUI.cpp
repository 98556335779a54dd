// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uLongOperationUI.h"
#include "shell/app/uSoundSettings.h"
#include "uShellTestSupport.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace rw {
namespace {

// Ticks per second of the hand-moved clock: one millisecond is 10,000 ticks.
constexpr uint64_t TenMHz = 10000000;

// A main window with the indicator in its status bar, a clock moved by hand
// and the sounds written down.
class LongOperationUI : public ::testing::Test {
protected:
  void SetUp() override {
    test::TestApplication();
    // The window comes first because the indicator is built on its status bar; TearDown releases
    // them the other way round.
    Window = std::make_unique<QMainWindow>();
    UI = std::make_unique<TLongOperationUI>(Window->statusBar());
    UI->SetSoundPlayer([this](const std::string &AEvent) { Sounds.push_back(AEvent); });
    UI->Install();
    // The sound settings are shared by the whole process, so they are set before each test and put
    // back after it, as one test switches the sound off.
    SoundSettings().SetLongOperationEnd(true);
  }
  void TearDown() override {
    UI.reset();
    Window.reset();
    SoundSettings().SetLongOperationEnd(true);
  }

  // The hooks are fetched when the operation is made, so the indicator has to be installed by then
  // to be told of it.
  std::unique_ptr<TLongOperation> Operation() {
    return std::make_unique<TLongOperation>(LongOperationHooks(),
                                            std::make_unique<TCustomPowerRequest>(), Timer);
  }
  // Without an override cursor this reports an arrow. Tests that need to know that the override is
  // gone ask for the null pointer instead.
  Qt::CursorShape Cursor() const {
    const QCursor *Current = QGuiApplication::overrideCursor();
    return Current != nullptr ? Current->shape() : Qt::ArrowCursor;
  }

  // The timer reads this through its lambda, so time passes only when a test adds ticks.
  uint64_t Now = TenMHz;
  TMainTimer Timer{TMeasureType::mtPerformanceCounter, {TenMHz, [this] { return Now; }}};
  std::unique_ptr<QMainWindow> Window;
  std::unique_ptr<TLongOperationUI> UI;
  std::vector<std::string> Sounds;
};

TEST_F(LongOperationUI, BusyCursorAndTitledProgressWhileRunning) {
  auto Scan = Operation();
  Scan->Start();
  EXPECT_EQ(Cursor(), Qt::WaitCursor);
  EXPECT_FALSE(UI->ProgressBar()->isHidden());
  // The scan names its passes as it goes.
  for (const char *Title : {"Scan directory", "Executable info", "Try protocol"}) {
    Scan->SetTitle(Title);
    EXPECT_EQ(UI->ProgressLabel()->text().toStdString(), Title);
    EXPECT_FALSE(UI->ProgressLabel()->isHidden());
  }
  Scan->Stop();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(UI->ProgressBar()->isHidden());
  EXPECT_TRUE(UI->ProgressLabel()->isHidden());
}

TEST_F(LongOperationUI, BackgroundOperationKeepsAnArrow) {
  auto Work = Operation();
  Work->SetBackground(true);
  Work->Start();
  // Qt's busy cursor keeps the arrow beside its sign of waiting, unlike the plain wait cursor of a
  // foreground operation.
  EXPECT_EQ(Cursor(), Qt::BusyCursor);
  Work.reset();
  // Destroying a running operation ends it like Stop.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(UI->ProgressBar()->isHidden());
}

TEST_F(LongOperationUI, SoundOnlyAfterANoticeableWait) {
  const struct {
    uint64_t Milliseconds;
    bool Setting;
    size_t Sounds;
  } Cases[] = {{400, true, 0}, {600, true, 1}, {5000, true, 1}, {600, false, 0}};
  // The cases put the limit between 400 and 600 ms, and the last one shows that the setting
  // silences even a long enough wait.
  for (const auto &Case : Cases) {
    Sounds.clear();
    SoundSettings().SetLongOperationEnd(Case.Setting);
    auto Work = Operation();
    Work->Start();
    // 600 ms adds 600 * 10,000 = 6,000,000 ticks without any real waiting.
    Now += Case.Milliseconds * (TenMHz / 1000);
    Work->Stop();
    EXPECT_EQ(Sounds.size(), Case.Sounds) << Case.Milliseconds << " ms";
    if (!Sounds.empty()) {
      EXPECT_EQ(Sounds[0], "dialog-information");
    }
  }
}

TEST_F(LongOperationUI, HooksGoWithTheIndicator) {
  UI.reset();
  // An empty hook shows that destroying the indicator took its callbacks out of the shared set.
  EXPECT_FALSE(LongOperationHooks().SetCursor);
  // An operation made while the indicator existed outlives it harmlessly.
  auto Kept = std::make_unique<TLongOperationUI>(Window->statusBar());
  Kept->Install();
  auto Work = Operation();
  // The operation already holds hooks taken from this indicator, so Start and Stop run with their
  // target gone and must leave no cursor behind.
  Kept.reset();
  Work->Start();
  Work->Stop();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace rw
