// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ufConfirmProbe.h"
#include "uShellTestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace rw;

namespace {

// Adds nothing of its own; it gives these tests the shell environment under a name of their own.
class ConfirmProbeTest : public test::TShellEnvironment {};

} // namespace

// Enter gives the default answer: yes for engines, no for a system program
// folder, whose question is a warning. Escape is always no.
TEST_F(ConfirmProbeTest, EnterAnswersNoForASystemFolderAndEscapeAlwaysDoes) {
  const std::vector<std::string> Engines = {"/usr/sbin/halt", "/usr/sbin/reboot"};
  // Both kinds of folder with both keys. Only Return's answer depends on the folder.
  struct {
    bool SystemFolder;
    Qt::Key Key;
    bool Yes;
  } const Cases[] = {
      {false, Qt::Key_Return, true},
      {true, Qt::Key_Return, false},
      {false, Qt::Key_Escape, false},
      {true, Qt::Key_Escape, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.SystemFolder) + " " + std::to_string(Case.Key));
    std::string Title, Question, List;
    // Runs while ConfirmProbe waits for its dialog. The texts are copied out here because the
    // checks run after the dialog has ended.
    test::TModalHand Hand([&](QWidget &ADialog) {
      // A cast to a reference throws if another kind of dialog opens.
      auto &Dialog = dynamic_cast<TfConfirmProbe &>(ADialog);
      Title = Dialog.windowTitle().toStdString();
      Question = Dialog.Question()->text().toStdString();
      List = Dialog.List()->toPlainText().toStdString();
      test::Screenshot(Dialog, Case.SystemFolder ? "confirm-system-folder" : "confirm-engines");
      // Last, since the key ends the dialog.
      test::SendKey(&Dialog, Case.Key);
    });
    EXPECT_EQ(ConfirmProbe("/usr/sbin/", Engines, Case.SystemFolder, nullptr), Case.Yes);
    EXPECT_EQ(List, "/usr/sbin/halt\n/usr/sbin/reboot");
    EXPECT_NE(Question.find("2 programs"), std::string::npos) << Question;
    // Compares two truths: the warning must appear for a system folder and be absent otherwise.
    EXPECT_EQ(Question.find("/usr/sbin/ is a system program folder") != std::string::npos,
              Case.SystemFolder)
        << Question;
    EXPECT_EQ(Title, Case.SystemFolder ? "Start system programs?" : "Start the engines?");
  }
}

TEST_F(ConfirmProbeTest, TheRootIsShownAsTextAndOneProgramIsOne) {
  // The tags must come out escaped, or the label would render them. The blank after "1 program" in
  // the check rules out "1 programs".
  const QString Text = TfConfirmProbe::QuestionText("/srv/<b>engines</b>/", 1, false);
  EXPECT_TRUE(Text.contains("/srv/&lt;b&gt;engines&lt;/b&gt;/")) << Text.toStdString();
  EXPECT_TRUE(Text.contains("starts 1 program ")) << Text.toStdString();
}
