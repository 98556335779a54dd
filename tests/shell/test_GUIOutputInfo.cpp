// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uGUIOutputInfo.h"
#include "uShellTestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rw {
namespace {

// What the boxes showed, and who showed them.
struct TSeenBox {
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  bool OnMainThread = false;
  // Tells a question from a plain message, which has no Yes button.
  bool HadYes = false;
};

class GUIOutputInfo : public ::testing::Test {
protected:
  void SetUp() override { test::TestApplication(); }

  // Presses APress (Yes or OK) on every message box that opens.
  std::unique_ptr<test::TModalHand> Hand(QMessageBox::StandardButton APress) {
    // The hand presses buttons as long as the returned object lives, so a test keeps it in a
    // variable while boxes may open. It writes to the fixture through this and must not outlive
    // it.
    return std::make_unique<test::TModalHand>([this, APress](QWidget &AModal) {
      auto *Box = qobject_cast<QMessageBox *>(&AModal);
      if (Box == nullptr)
        return;
      // Recorded before the click, because the click closes the box.
      Seen.push_back({Box->text(), Box->icon(), QThread::currentThread() == qApp->thread(),
                      Box->button(QMessageBox::Yes) != nullptr});
      QAbstractButton *Button = Box->button(APress);
      // A box without the expected button is closed by its first one; left open, it would hold up
      // the test.
      if (Button == nullptr)
        Button = Box->buttons().front();
      Button->click();
    });
  }

  std::vector<TSeenBox> Seen;
};

TEST_F(GUIOutputInfo, MessagesOnTheMainThreadShowABoxOfTheirLevel) {
  const struct {
    TMessageLevel Level;
    QMessageBox::Icon Icon;
  } Cases[] = {
      {TMessageLevel::mlFatalError, QMessageBox::Critical},
      {TMessageLevel::mlError, QMessageBox::Critical},
      {TMessageLevel::mlWarning, QMessageBox::Warning},
      {TMessageLevel::mlInformation, QMessageBox::Information},
  };
  TGUIOutputInfo Output;
  auto Press = Hand(QMessageBox::Ok);
  for (const auto &Case : Cases)
    Output.OutputMessage(Case.Level, "Text of level " + std::to_string(int(Case.Level)));
  // No wait comes before this check: on the main thread the box has been shown and closed when
  // OutputMessage returns. The count must match before the loop uses one index for both lists.
  ASSERT_EQ(Seen.size(), std::size(Cases));
  for (size_t I = 0; I < Seen.size(); ++I) {
    EXPECT_EQ(Seen[I].Icon, Cases[I].Icon);
    EXPECT_EQ(Seen[I].Text.toStdString(), "Text of level " + std::to_string(int(Cases[I].Level)));
    EXPECT_FALSE(Seen[I].HadYes);
  }
}

TEST_F(GUIOutputInfo, CaptionsAndTablesShowNothing) {
  TGUIOutputInfo Output;
  auto Press = Hand(QMessageBox::Ok);
  Output.OutputCaption("Caption");
  Output.OutputTable({{"Parameter", "Description"}, {"-h", "Help"}});
  // A condition that never holds lets events run for the full 100 ms, so that a box opened late
  // would be noticed too.
  test::WaitUntil([] { return false; }, 100);
  EXPECT_TRUE(Seen.empty());
}

TEST_F(GUIOutputInfo, QuestionsOnTheMainThread) {
  TGUIOutputInfo Output;
  for (const auto Press : {QMessageBox::Yes, QMessageBox::No}) {
    // Each round has its own hand, gone before the next one presses the other button.
    auto Pressing = Hand(Press);
    EXPECT_EQ(Output.AskYesNo("Retry?"), Press == QMessageBox::Yes);
  }
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_TRUE(Seen[0].HadYes);
  EXPECT_EQ(Seen[0].Text, QStringLiteral("Retry?"));
}

TEST_F(GUIOutputInfo, MessageFromAnotherThreadIsShownByTheMainThread) {
  TGUIOutputInfo Output;
  auto Press = Hand(QMessageBox::Ok);
  std::atomic<bool> Returned = false;
  std::thread Worker([&] {
    Output.OutputMessage(TMessageLevel::mlError, "From a worker");
    Returned = true;
  });
  // The worker does not wait for the user.
  Worker.join();
  EXPECT_TRUE(Returned);
  // The box can open only now, when the main thread runs its events again after the join.
  ASSERT_TRUE(test::WaitUntil([&] { return !Seen.empty(); }));
  EXPECT_EQ(Seen[0].Text, QStringLiteral("From a worker"));
  EXPECT_TRUE(Seen[0].OnMainThread);
}

TEST_F(GUIOutputInfo, QuestionFromAnotherThreadWaitsForTheAnswer) {
  TGUIOutputInfo Output;
  auto Press = Hand(QMessageBox::Yes);
  // -1 stands for no answer yet, which keeps a No (0) apart from a worker that is still waiting.
  std::atomic<int> Answer = -1;
  std::thread Worker([&] { Answer = Output.AskYesNo("Retry?") ? 1 : 0; });
  // Events have to run before the join. The worker waits for a box that this thread must show, so
  // joining first would block both for good.
  ASSERT_TRUE(test::WaitUntil([&] { return Answer.load() != -1; }));
  Worker.join();
  EXPECT_EQ(Answer.load(), 1);
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_TRUE(Seen[0].OnMainThread);
  EXPECT_TRUE(Seen[0].HadYes);
}

TEST_F(GUIOutputInfo, PendingQuestionIsAnsweredNoWhenTheSinkGoes) {
  // Held by pointer so that the sink can be destroyed while the worker still waits inside
  // AskYesNo.
  auto Output = std::make_unique<TGUIOutputInfo>();
  std::atomic<int> Answer = -1;
  std::thread Worker([&] { Answer = Output->AskYesNo("Retry?") ? 1 : 0; });
  // Yielding runs no events, so the question stays pending. Waiting for the count also ensures
  // that the worker has entered the sink before it is destroyed.
  while (Output->PendingQuestions() == 0)
    std::this_thread::yield();
  // The main thread never handles the question: shutting the sink down must
  // still free the worker.
  Output.reset();
  Worker.join();
  // 0 is the No given on shutdown; -1 would mean that no answer was stored.
  EXPECT_EQ(Answer.load(), 0);
  // Nothing opens later for the question that is gone.
  auto Press = Hand(QMessageBox::Ok);
  // Runs the events still queued, among which a leftover request could open a box.
  test::WaitUntil([] { return false; }, 100);
  EXPECT_TRUE(Seen.empty());
}

} // namespace
} // namespace rw
