// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/uArgumentKinds.h"
#include "options/uArguments.h"
#include "options/uNumericalInterval.h"
#include "services/uExceptions.h"
#include "shell/ufOptions.h"
#include "uShellTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace rw {
namespace {

// Checks the options dialog from its text helpers up to the modal call that wraps it. The first
// tests feed tables of input to free functions that word names, read numbers and pick a grid. The
// rest open a real TfOptions on a list of arguments, drive it with synthetic keys and clicks, and
// compare the widgets with the arguments behind them. The dialog writes edits into the shared list
// while it is open, so the order of steps in a test matters: a later check builds on the values
// that earlier keys left there.
constexpr int M = 8;

// Underscores turn into spaces, and a space goes in where a lower-case letter meets a capital. In
// a run of capitals the break falls before the last one if a small letter follows, so "UCIOption"
// splits as "UCI Option". Digits start no new word, and a space already there is not doubled.
TEST(OptionsText, ShortcutInWords) {
  const struct {
    const char *Shortcut;
    const char *Words;
  } Cases[] = {
      {"Max_Threads", "Max Threads"}, {"SyzygyPath", "Syzygy Path"},
      {"UCIOption", "UCI Option"},    {"UCI_Chess960", "UCI Chess960"},
      {"MultiPV", "Multi PV"},        {"Hash", "Hash"},
      {"Skill Level", "Skill Level"}, {"", ""},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(ShortcutInWords(Case.Shortcut), Case.Words) << Case.Shortcut;
}

// Spaces and punctuation are dropped while underscores stay. A name that would start with a digit,
// or be empty, gets an "N" in front, so "960 mode" gives "N960mode" and "" gives "N".
TEST(OptionsText, EditorObjectName) {
  const struct {
    const char *Shortcut;
    const char *Name;
  } Cases[] = {
      {"Skill Level", "SkillLevel"},
      {"Max_Threads", "Max_Threads"},
      {"960 mode", "N960mode"},
      {"", "N"},
      {"a-b.c", "abc"},
      // Latin-1 letters go, letters beyond it stay.
      {"\xc3\xa9t\xc3\xa9", "t"},
      {"\xd0\xa5\xd1\x8d\xd1\x88", "\xd0\xa5\xd1\x8d\xd1\x88"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(EditorObjectName(Case.Shortcut).toStdString(), Case.Name) << Case.Shortcut;
}

TEST(OptionsText, ReadIntervalText) {
  // The messages show numbers grouped as the user's locale does it, so the expected text is built
  // with the same formatter; a literal "1,000" would fail under another locale.
  const std::string Range = " out of range " + FormatGrouped(-10, TDigitGrouping::User()) + ".." +
                            FormatGrouped(1000, TDigitGrouping::User());
  const struct {
    const char *Text;
    int64_t Value;
    // An empty string here means that no message is expected.
    std::string Message;
  } Cases[] = {
      {"64", 64, ""},
      {" -5 ", -5, ""},
      {"+7", 7, ""},
      {"", 16, ""},
      {"2*256", 512, ""},
      {"(64 + 64) / 2", 64, ""},
      {"abc", 16, "'abc' is not a valid integer value"},
      {"-", 16, "'-' is not a valid integer value"},
      {"8 / 0", 16, "'8 / 0' divides by zero"},
      {"2000", 1000, "Value " + FormatGrouped(2000, TDigitGrouping::User()) + Range},
      {"1000 * 2", 1000, "Value " + FormatGrouped(2000, TDigitGrouping::User()) + Range},
      {"-11", -10, "Value " + FormatGrouped(-11, TDigitGrouping::User()) + Range},
      {"99999999999999999999", 16, "'99999999999999999999' goes beyond a 64-bit number"},
  };
  for (const auto &Case : Cases) {
    // The bounds are -10 and 1000 and the fallback is 16. A number outside the bounds goes to the
    // nearer one with a message, so "-11" reads as -10. Text that gives no number falls back to 16
    // with a message, while an empty field gives 16 silently. The range is tested on the result of
    // a sum: "1000 * 2" is reported as 2000.
    const TIntervalReading Reading = ReadIntervalText(Case.Text, -10, 1000, 16);
    EXPECT_EQ(Reading.Value, Case.Value) << Case.Text;
    EXPECT_EQ(Reading.Messages, Case.Message.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{Case.Message})
        << Case.Text;
  }
  // The whole 64-bit range reads without overflow at either end.
  EXPECT_EQ(ReadIntervalText("-9223372036854775808", INT64_MIN, INT64_MAX, 0).Value, INT64_MIN);
  EXPECT_EQ(ReadIntervalText("9223372036854775807", INT64_MIN, INT64_MAX, 0).Value, INT64_MAX);
  // One more than INT64_MAX has to be reported and must not wrap round to a negative number.
  EXPECT_FALSE(ReadIntervalText("9223372036854775808", INT64_MIN, INT64_MAX, 0).Messages.empty());
  // The locale's grouping as the field shows it reads back.
  const std::string Grouped = FormatGrouped(1234567, TDigitGrouping::User());
  EXPECT_EQ(ReadIntervalText(Grouped, 0, INT64_MAX, 0).Value, 1234567) << Grouped;
}

// Expected holds columns, then rows. Rows are the count divided by the columns, rounded up: 40 in
// 3 columns needs 14. A count of 16 already starts with two columns of 8, while 10 stay in one,
// and an empty list still has one column with 0 rows.
TEST(OptionsText, OptionsGrid) {
  const struct {
    int Count, ColumnsThatFit, RowsThatFit;
    TOptionsGrid Expected;
  } Cases[] = {
      {40, 100, 100, {3, 14}}, // at most 16 rows a column to begin with
      {40, 5, 10, {5, 8}},     // 4 columns would still need 10 rows
      {40, 4, 10, {4, 10}},    // no room for a fifth column
      {40, 2, 5, {3, 14}},     // fewer columns fit than needed: never fewer than the start
      {10, 5, 100, {1, 10}},   {16, 5, 100, {2, 8}}, {0, 5, 10, {1, 0}},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(OptionsGrid(Case.Count, Case.ColumnsThatFit, Case.RowsThatFit), Case.Expected)
        << Case.Count << " in " << Case.ColumnsThatFit << "x" << Case.RowsThatFit;
}

// Selects the field's text and types AText over it, key by key.
void TypeText(QWidget *AEdit, const std::string &AText) {
  // With the old text selected, the first key typed replaces it. An empty AText would therefore
  // leave the old text in place, merely selected.
  test::SendKey(AEdit, Qt::Key_A, Qt::ControlModifier);
  // Qt's key codes for letters are those of the capitals, so the code is taken from the upper-case
  // character while the event's text keeps the real case. A field that reads on each change also
  // sees the steps between: "2000" passes through 2, 20 and 200.
  for (const QChar C : QString::fromStdString(AText))
    test::SendKey(AEdit, C.toUpper().unicode(), Qt::NoModifier, QString(C));
}

// Fixture that holds the argument list and opens dialogs on it. The dialogs are locals of the
// tests, so they are destroyed before the list they edit.
class Options : public test::TShellEnvironment {
protected:
  // A list of every kind the dialog edits, in a fixed order.
  void AddOneOfEach() {
    // The tests address rows by number, and the order of these calls sets it: Ponder 0, Hash 1,
    // Style 2, Book 3, Clear 4. A new kind belongs at the end, or the indexes in the tests shift.
    Ponder = &Arguments.Add(std::make_unique<TSwitchArgument>("Ponder"));
    Hash = &Arguments.Add(std::make_unique<TNumericalIntervalArgument>("Hash"));
    Hash->NumericalInterval().SetMinimalValue(1);
    Hash->NumericalInterval().SetMaximalValue(1024);
    // Ponder and Hash start at their defaults, Style and Book away from theirs. The tests of the
    // "<<" buttons and of the tab order rely on that split.
    Hash->SetDefaultValue(16);
    Hash->SetValue(16);
    Style = &Arguments.Add(std::make_unique<TComboArgument>("Style"));
    Style->SetCaptions({"Fast", "Solid", "Slow"});
    Style->SetDefaultValue(0);
    // Values are indexes into the captions, so this is "Slow" while the default 0 is "Fast".
    Style->SetValue(2);
    Book = &Arguments.Add(std::make_unique<TStringArgument>("BookFile"));
    Book->SetDefaultValue("book.bin");
    Book->SetValue("mine.bin");
    Clear = &Arguments.Add(std::make_unique<TButtonArgument>("Clear Hash"));
  }

  void AddIntervals(int ACount) {
    for (int I = 0; I < ACount; ++I)
      Arguments.Add(std::make_unique<TNumericalIntervalArgument>("Option" + std::to_string(I)));
  }

  // The fixed work area keeps the layout independent of the screen the tests run on. The dialog is
  // shown without a modal loop, so control comes straight back and the test can send it events.
  std::unique_ptr<TfOptions> Open(std::optional<QRect> AWorkArea = QRect(0, 0, 4000, 3000),
                                  const std::vector<TArgumentsTemplate> *ATemplates = nullptr) {
    auto Result =
        std::make_unique<TfOptions>("Engine Test", Arguments, ATemplates, nullptr, AWorkArea);
    Result->show();
    return Result;
  }

  // The label columns: left edge to the indexes of the rows in it.
  static std::map<int, std::vector<int>> Columns(const TfOptions &ADialog, int ACount) {
    // The map sorts by left edge, so the columns come out from left to right, and the rows inside
    // one keep their index order.
    std::map<int, std::vector<int>> Result;
    for (int I = 0; I < ACount; ++I)
      Result[ADialog.RowLabel(I)->x()].push_back(I);
    return Result;
  }

  static std::vector<size_t> ColumnSizes(const std::map<int, std::vector<int>> &AColumns) {
    std::vector<size_t> Result;
    for (const auto &[X, Rows] : AColumns)
      Result.push_back(Rows.size());
    return Result;
  }

  TArguments Arguments;
  // These point into Arguments, which owns the objects. They stay null until AddOneOfEach has run,
  // so a test that fills the list another way must not use them.
  TSwitchArgument *Ponder = nullptr;
  TNumericalIntervalArgument *Hash = nullptr;
  TComboArgument *Style = nullptr;
  TStringArgument *Book = nullptr;
  TButtonArgument *Clear = nullptr;
};

// 40 options start with 3 columns, and 14 rows fit easily in a height of 3000, so no column is
// added. The last column takes the remaining 40 - 28 = 12.
TEST_F(Options, FortyOptionsOnATallScreenFillThreeColumns) {
  AddIntervals(40);
  auto Dialog = Open();
  EXPECT_EQ(Dialog->Grid(), (TOptionsGrid{3, 14}));
  const auto ByColumn = Columns(*Dialog, 40);
  EXPECT_EQ(ColumnSizes(ByColumn), (std::vector<size_t>{14, 14, 12}));
  // Down the first column, then on in the next, one row height apart.
  EXPECT_EQ(ByColumn.begin()->second.front(), 0);
  EXPECT_EQ(Dialog->RowLabel(1)->y() - Dialog->RowLabel(0)->y(), Dialog->RowHeight());
  // Row 14 is the first of the second column, so it sits level with row 0.
  EXPECT_EQ(Dialog->RowLabel(14)->y(), Dialog->RowLabel(0)->y());
  // Nothing of one column reaches into the next, and the form holds them all.
  for (int I = 0; I < 40; ++I) {
    const int ColumnRight =
        Dialog->RowLabel(I)->x() + Dialog->RowLabel(0)->width() + Dialog->S(155);
    EXPECT_LE(Dialog->RowDefault(I)->geometry().right(), ColumnRight) << I;
    // QRect::right() is the last pixel inside the rectangle, so the field may touch the "..."
    // button but not overlap it.
    EXPECT_LE(Dialog->RowEditor(I)->geometry().right(), Dialog->RowSetup(I)->x() - 1) << I;
  }
  EXPECT_GE(Dialog->width(), Dialog->RowDefault(39)->geometry().right() + M);
  EXPECT_EQ(Dialog->height(), 14 * Dialog->RowHeight() + Dialog->S(24) + 3 * M + Dialog->Top());
  test::Screenshot(*Dialog, "options_40");
}

TEST_F(Options, ColumnsAreAddedWhileAColumnWouldNotFitInHeight) {
  AddIntervals(40);
  // The work area must be known before the dialog exists, so a bare form supplies the scaled
  // sizes. S(42) and S(32) stand in the height where other tests can ask an open dialog for Top()
  // and RowHeight().
  TDForm Probe;
  // Five columns fit with 10 pixels to spare, too few for a sixth. The height likewise leaves room
  // for 10 rows and 5 pixels, which makes this the 40, 5, 10 case of the grid table.
  const int Width = M + 5 * (M + Probe.S(310)) + 10;
  const int Height = 3 * M + Probe.S(24) + Probe.S(42) + 10 * Probe.S(32) + 5;
  auto Dialog = Open(QRect(0, 0, Width, Height));
  EXPECT_EQ(Dialog->Grid(), (TOptionsGrid{5, 8}));
  EXPECT_EQ(ColumnSizes(Columns(*Dialog, 40)), (std::vector<size_t>{8, 8, 8, 8, 8}));
}

TEST_F(Options, ResizingLaysTheRowsOutAgain) {
  AddIntervals(40);
  auto Dialog = Open();
  // Room for 10 rows: four columns are needed, and four still need 10.
  Dialog->resize(Dialog->width(),
                 10 * Dialog->RowHeight() + Dialog->S(24) + 3 * M + Dialog->Top() + 5);
  EXPECT_EQ(Dialog->Grid(), (TOptionsGrid{4, 10}));
  EXPECT_EQ(ColumnSizes(Columns(*Dialog, 40)), (std::vector<size_t>{10, 10, 10, 10}));
  // The buttons follow the bottom edge.
  EXPECT_EQ(Dialog->ButtonOk()->geometry().bottom(), Dialog->height() - M - 1);
}

TEST_F(Options, AnEmptyListShowsOnlyTheTemplateBoxAndTheButtons) {
  auto Dialog = Open();
  EXPECT_TRUE(Dialog->RowsPanel()->findChildren<QWidget *>().isEmpty());
  QComboBox *Templates = Dialog->ComboBoxTemplate();
  ASSERT_EQ(Templates->count(), 2);
  EXPECT_EQ(Templates->itemText(0), "Previous");
  EXPECT_EQ(Templates->itemText(1), "Default");
  // Nothing is selected at first, so opening the dialog does not apply an entry to the values.
  EXPECT_EQ(Templates->currentIndex(), -1);
  for (QPushButton *Button : {Dialog->ButtonOk(), Dialog->ButtonCancel(), Dialog->ButtonApply()})
    EXPECT_TRUE(Button->isVisible()) << Button->objectName().toStdString();
  EXPECT_FALSE(Dialog->findChild<QPushButton *>("DButton1")->isVisible());
  // With no rows, the width comes from three buttons with a margin on both sides and between them,
  // and the height has no part for rows.
  EXPECT_EQ(Dialog->size(),
            QSize(4 * M + 3 * Dialog->S(76), Dialog->Top() + Dialog->S(24) + 3 * M));
  EXPECT_EQ(Dialog->windowTitle(), "Engine Test");
}

TEST_F(Options, RowsHaveTheirPartsNamesAndHints) {
  AddOneOfEach();
  auto Dialog = Open();
  EXPECT_EQ(Dialog->RowLabel(0)->text(), "Ponder:");
  EXPECT_EQ(Dialog->RowLabel(3)->text(), "Book File:");
  // A button argument has no label; its words are on the button itself.
  EXPECT_EQ(Dialog->RowLabel(4), nullptr);
  test::Screenshot(*Dialog, "options_kinds");
  EXPECT_EQ(static_cast<QPushButton *>(Dialog->RowEditor(4))->text(), "Clear Hash");
  const struct {
    int Index;
    const char *EditorName;
    bool HasSetup;
    QString Hint;
  } Rows[] = {
      {0, "Ponder", false, "Default: false"},
      {1, "Hash", true,
       QString::fromStdString("Default: 16 [1.." + FormatGrouped(1024, TDigitGrouping::User()) +
                              "]")},
      {2, "Style", true, "Default: Fast"},
      {3, "BookFile", true, "Default: book.bin"},
  };
  for (const auto &Row : Rows) {
    QWidget *Editor = Dialog->findChild<QWidget *>(Row.EditorName);
    ASSERT_NE(Editor, nullptr) << Row.EditorName;
    EXPECT_EQ(Editor, Dialog->RowEditor(Row.Index));
    // The tag carries the row number on the widget, so it has to agree with the index used by
    // RowEditor.
    EXPECT_EQ(Editor->property("Tag").toInt(), Row.Index);
    EXPECT_EQ(Dialog->findChild<QToolButton *>(QStringLiteral("Setup%1").arg(Row.Index)) != nullptr,
              Row.HasSetup)
        << Row.EditorName;
    EXPECT_EQ(Editor->toolTip(), Row.Hint) << Row.EditorName;
    EXPECT_EQ(Dialog->RowLabel(Row.Index)->toolTip(), Row.Hint) << Row.EditorName;
  }
  // Clicking a label takes the focus to its field.
  test::Click(Dialog->RowLabel(3), QPoint(2, 2));
  // Asking the dialog for its focus widget works even when the window system has not made the
  // window active, which a test run cannot count on.
  EXPECT_EQ(Dialog->focusWidget(), Dialog->RowEditor(3));
}

TEST_F(Options, AnIntervalFieldClampsAndMarksOutOfRangeValues) {
  AddOneOfEach();
  auto Dialog = Open();
  QWidget *Edit = Dialog->RowEditor(1);
  // The normal colour is remembered and compared, since the actual one depends on the palette in
  // use.
  const QColor NormalText = Edit->palette().color(QPalette::Text);

  TypeText(Edit, "2000");
  // The argument gets the clamped bound at once, while the mark and the hint speak of the 2000
  // that was typed.
  EXPECT_EQ(Hash->Value(), 1024);
  EXPECT_TRUE(Dialog->RowInvalid(1));
  EXPECT_EQ(Dialog->RowHint(1).toStdString(),
            "Value " + FormatGrouped(2000, TDigitGrouping::User()) + " out of range 1.." +
                FormatGrouped(1024, TDigitGrouping::User()));
  EXPECT_EQ(Edit->toolTip(), Dialog->RowHint(1));
  EXPECT_NE(Edit->palette().color(QPalette::Text), NormalText);
  test::Screenshot(*Dialog, "options_invalid");

  TypeText(Edit, "64");
  EXPECT_EQ(Hash->Value(), 64);
  EXPECT_FALSE(Dialog->RowInvalid(1));
  EXPECT_EQ(Dialog->RowHint(1).toStdString(),
            "Default: 16 [1.." + FormatGrouped(1024, TDigitGrouping::User()) + "]");
  EXPECT_EQ(Edit->palette().color(QPalette::Text), NormalText);
  EXPECT_TRUE(Dialog->RowDefault(1)->isVisible());
  EXPECT_TRUE(Dialog->ButtonApply()->isEnabled());

  // Text that is no number gives the default, and says why.
  TypeText(Edit, "lots");
  EXPECT_EQ(Hash->Value(), 16);
  EXPECT_TRUE(Dialog->RowInvalid(1));
}

// Two comparisons are kept apart here: "<<" shows while a value differs from its default, and
// Apply is enabled while the values differ from those at opening or at the last Apply. Style opens
// away from its default, so its "<<" shows although Apply is off.
TEST_F(Options, DefaultButtonsFollowTheValues) {
  AddOneOfEach();
  auto Dialog = Open();
  // Opening values: the switch is at its default, the others not.
  EXPECT_FALSE(Dialog->RowDefault(0)->isVisible());
  EXPECT_TRUE(Dialog->RowDefault(2)->isVisible());
  EXPECT_FALSE(Dialog->ButtonApply()->isEnabled());

  auto *Box = static_cast<QCheckBox *>(Dialog->RowEditor(0));
  test::SendKey(Box, Qt::Key_Space);
  EXPECT_TRUE(Ponder->Value());
  EXPECT_TRUE(Dialog->RowDefault(0)->isVisible());
  EXPECT_TRUE(Dialog->ButtonApply()->isEnabled());
  // The second Space brings the old value back, and Apply goes off again: what counts is the
  // difference in values, not that an edit took place.
  test::SendKey(Box, Qt::Key_Space);
  EXPECT_FALSE(Ponder->Value());
  EXPECT_FALSE(Dialog->RowDefault(0)->isVisible());
  EXPECT_FALSE(Dialog->ButtonApply()->isEnabled());

  // "<<" takes the default and shows it.
  QToolButton *StyleDefault = Dialog->RowDefault(2);
  test::Click(StyleDefault, StyleDefault->rect().center());
  EXPECT_EQ(Style->Value(), 0);
  EXPECT_EQ(static_cast<QComboBox *>(Dialog->RowEditor(2))->currentText(), "Fast");
  EXPECT_FALSE(StyleDefault->isVisible());
}

TEST_F(Options, ACombinationShowsItsWorkingValue) {
  AddOneOfEach();
  auto Dialog = Open();
  auto *Combo = static_cast<QComboBox *>(Dialog->RowEditor(2));
  EXPECT_EQ(Combo->currentText(), "Slow");
  EXPECT_EQ(Combo->count(), 3);
  // Filling the box with captions while opening must not write an index back, so the value is
  // still 2.
  EXPECT_EQ(Style->Value(), 2);
}

TEST_F(Options, TemplatesFillTheControlsAndPreviousUndoesThem) {
  AddOneOfEach();
  // The texts go to the rows in list order, with none for the button in row 4. "solid" matches the
  // caption "Solid" despite its case, which gives index 1.
  const std::vector<TArgumentsTemplate> Templates = {
      {"Analysis", {"true", "256", "solid", "analysis.bin"}}};
  auto Dialog = Open(QRect(0, 0, 4000, 3000), &Templates);
  QComboBox *Box = Dialog->ComboBoxTemplate();
  ASSERT_EQ(Box->count(), 3);
  EXPECT_EQ(Box->itemText(2), "Analysis");

  // Down from no selection: "Previous", then "Default".
  test::SendKey(Box, Qt::Key_Down);
  test::SendKey(Box, Qt::Key_Down);
  ASSERT_EQ(Box->currentIndex(), 1);
  // The loop stops before row 4, the button, which has no value to compare.
  for (int I = 0; I < 4; ++I) {
    EXPECT_TRUE(Arguments.Get(I).IsDefault()) << I;
    EXPECT_FALSE(Dialog->RowDefault(I)->isVisible()) << I;
  }
  EXPECT_EQ(static_cast<QLineEdit *>(Dialog->RowEditor(3))->text(), "book.bin");
  EXPECT_TRUE(Dialog->ButtonApply()->isEnabled());

  test::SendKey(Box, Qt::Key_Down);
  EXPECT_TRUE(Ponder->Value());
  EXPECT_EQ(Hash->Value(), 256);
  EXPECT_EQ(Style->Value(), 1);
  EXPECT_EQ(Book->Value(), "analysis.bin");

  // The template replaced the working copy; "Previous" still goes back to
  // the values before "Default" and the template, edits in between or not.
  EXPECT_EQ(Dialog->FormValues()[1], "256");
  TypeText(Dialog->RowEditor(1), "300");
  test::SendKey(Box, Qt::Key_Home);
  ASSERT_EQ(Box->currentIndex(), 0);
  EXPECT_FALSE(Ponder->Value());
  EXPECT_EQ(Hash->Value(), 16);
  EXPECT_EQ(Style->Value(), 2);
  EXPECT_EQ(Book->Value(), "mine.bin");
  EXPECT_EQ(static_cast<QLineEdit *>(Dialog->RowEditor(3))->text(), "mine.bin");
  // The working copy goes back together with the arguments; otherwise the comparison behind Apply
  // would not come out equal.
  EXPECT_EQ(Dialog->FormValues()[1], "16");
  EXPECT_FALSE(Dialog->ButtonApply()->isEnabled());

  // After Apply, "Previous" returns to the applied values.
  test::SendKey(Box, Qt::Key_End);
  test::Click(Dialog->ButtonApply(), Dialog->ButtonApply()->rect().center());
  test::SendKey(Box, Qt::Key_Up);
  ASSERT_EQ(Box->currentIndex(), 1);
  EXPECT_EQ(Hash->Value(), 16);
  test::SendKey(Box, Qt::Key_Home);
  EXPECT_EQ(Hash->Value(), 256);
  EXPECT_EQ(Book->Value(), "analysis.bin");
  EXPECT_FALSE(Dialog->ButtonApply()->isEnabled());
}

TEST_F(Options, ATimeIsReadWhenItsFieldIsLeft) {
  auto &Time = Arguments.Add(std::make_unique<TTimeArgument>("MoveTime"));
  auto &Other = Arguments.Add(std::make_unique<TStringArgument>("Name"));
  const TTimeSpan Opening = Time.Value();
  auto Dialog = Open();
  QWidget *Edit = Dialog->RowEditor(0);
  // Half a time typed is not taken yet, not even when another field changes.
  TypeText(Edit, "1:3");
  EXPECT_EQ(Time.Value(), Opening);
  // Apply is enabled although the argument has not changed yet: text waiting in the field counts
  // as an edit.
  EXPECT_TRUE(Dialog->ButtonApply()->isEnabled());
  TypeText(Edit, "1:30");
  TypeText(Dialog->RowEditor(1), "x");
  EXPECT_EQ(Time.Value(), Opening);
  EXPECT_EQ(Other.Value(), "x");

  // The event is sent by hand, so the field is told that it is being left without depending on
  // real window focus.
  QFocusEvent Leave(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(Edit, &Leave);
  // 1:30 is read as minutes and seconds: 60 + 30 = 90.
  EXPECT_EQ(Time.GetValueAsString(), "90");
  // No leave event is sent by hand this time; the new text still has to reach the argument by the
  // time Ok has closed the dialog, as 120.
  TypeText(Edit, "2:00");
  test::Click(Dialog->ButtonOk(), Dialog->ButtonOk()->rect().center());
  EXPECT_EQ(Dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Time.GetValueAsString(), "120");
}

TEST_F(Options, EveryControlTakesTheKeyboardAndHasAName) {
  AddOneOfEach();
  auto Dialog = Open();
  // These rows have a label, a field and a "..." button. The switch has no "...", and the button
  // row has no label.
  for (int I : {1, 2, 3}) {
    // Cuts off the colon at the end of the label.
    const QString Words = Dialog->RowLabel(I)->text().chopped(1);
    EXPECT_EQ(Dialog->RowEditor(I)->accessibleName(), Words);
    EXPECT_EQ(Dialog->RowLabel(I)->buddy(), Dialog->RowEditor(I));
    EXPECT_EQ(Dialog->RowSetup(I)->accessibleName(), "Enter " + Words);
    EXPECT_EQ(Dialog->RowDefault(I)->accessibleName(), "Back to the default of " + Words);
  }
  // Tab walks each row's field, "..." and "<<", then the buttons; the switch
  // and the hash are at their defaults, so their "<<" are hidden and passed.
  std::vector<QWidget *> Expected = {Dialog->ComboBoxTemplate(), Dialog->RowEditor(0),
                                     Dialog->RowEditor(1), Dialog->RowSetup(1)};
  for (int I : {2, 3})
    Expected.insert(Expected.end(),
                    {Dialog->RowEditor(I), Dialog->RowSetup(I), Dialog->RowDefault(I)});
  Expected.insert(Expected.end(), {Dialog->RowEditor(4), Dialog->ButtonOk()});
  std::vector<QWidget *> Visited = {Dialog->ComboBoxTemplate()};
  // The walk stops at the expected length, so a wrong order shows up as a mismatch. The focus
  // chain is a ring, and the visible template box in it ends the inner search at the latest.
  while (Visited.size() < Expected.size()) {
    QWidget *Next = Visited.back()->nextInFocusChain();
    while (!(Next->focusPolicy() & Qt::TabFocus) || !Next->isVisible())
      Next = Next->nextInFocusChain();
    Visited.push_back(Next);
  }
  EXPECT_EQ(Visited, Expected);
}

TEST_F(Options, CancelRestoresTheValuesAtOpeningAndOkKeepsTheEdits) {
  AddOneOfEach();
  int Changes = 0;
  // Counts the notifications, to show that the owner of the argument hears of changes made through
  // the dialog.
  Hash->SetOnChange([&Changes](TCustomArgument &) { ++Changes; });
  {
    auto Dialog = Open();
    TypeText(Dialog->RowEditor(1), "512");
    TypeText(Dialog->RowEditor(3), "other.bin");
    EXPECT_EQ(Hash->Value(), 512); // the controls write as they change
    test::Click(Dialog->ButtonCancel(), Dialog->ButtonCancel()->rect().center());
    EXPECT_EQ(Dialog->result(), QDialog::Rejected);
  }
  EXPECT_EQ(Hash->Value(), 16);
  EXPECT_EQ(Book->Value(), "mine.bin");
  EXPECT_GT(Changes, 0);
  {
    // Apply moves the point Cancel returns to; closing the window is a Cancel.
    auto Dialog = Open();
    TypeText(Dialog->RowEditor(1), "128");
    test::Click(Dialog->ButtonApply(), Dialog->ButtonApply()->rect().center());
    EXPECT_FALSE(Dialog->ButtonApply()->isEnabled());
    EXPECT_EQ(Dialog->FormValues()[1], "128");
    TypeText(Dialog->RowEditor(1), "100");
    // The 100 typed after Apply is dropped, and the value goes back to the applied 128, not to the
    // 16 at opening.
    Dialog->close();
  }
  EXPECT_EQ(Hash->Value(), 128);
  {
    auto Dialog = Open();
    // A new dialog starts from what the list holds now, so the applied value is what it shows.
    EXPECT_EQ(static_cast<QLineEdit *>(Dialog->RowEditor(1))->text(), "128");
    TypeText(Dialog->RowEditor(1), "32");
    test::SendKey(Dialog->RowEditor(0), Qt::Key_Space);
    test::Click(Dialog->ButtonOk(), Dialog->ButtonOk()->rect().center());
    EXPECT_EQ(Dialog->result(), QDialog::Accepted);
  }
  EXPECT_EQ(Hash->Value(), 32);
  EXPECT_TRUE(Ponder->Value());
}

TEST_F(Options, PathFieldsAreInvalidWhileTheirTargetIsMissing) {
  auto &Folder = Arguments.Add(std::make_unique<TDirectoryArgument>("Folder"));
  auto &File = Arguments.Add(std::make_unique<TFileNameArgument>("EngineFile"));
  auto &Loose = Arguments.Add(std::make_unique<TFileNameArgument>("LogFile"));
  // This lifts the demand that the file exists, so a missing path is valid for row 2 while row 1
  // keeps the demand.
  Loose.SetMustExists(false);
  const std::string Existing = Home().Write("book.bin", "x");
  auto Dialog = Open();
  // The target must also be of the right kind: an existing file is invalid for the folder row, and
  // an existing folder is invalid for the file row.
  const struct {
    int Index;
    std::string Text;
    bool Invalid;
  } Cases[] = {
      {0, Home().Path(), false}, {0, Home() / "missing", true}, {0, Existing, true},
      {1, Existing, false},      {1, Home().Path(), true},      {2, "/no/such.log", false},
  };
  for (const auto &Case : Cases) {
    TypeText(Dialog->RowEditor(Case.Index), Case.Text);
    EXPECT_EQ(Dialog->RowInvalid(Case.Index), Case.Invalid) << Case.Text;
  }
  // An invalid path is marked but still stored as typed, unlike a number, which is clamped. Both
  // values checked here come from the last, invalid, case of their row.
  EXPECT_EQ(File.Value(), Home().Path());
  EXPECT_EQ(Folder.Value(), Existing);
}

// A numeric argument that is not an interval, so the dialog has a kind before it that it cannot
// edit.
class TOtherNumeric : public TNumericArgument {
public:
  using TNumericArgument::TNumericArgument;
  const TNumericalSet &NumericalSet() const override { return FSet; }

private:
  TNumericalInterval FSet;
};

TEST_F(Options, ButtonsAndSetupsByKind) {
  AddOneOfEach();
  // Added after the five standard kinds, so it becomes row 5. It gets a "..." button but no field,
  // and pressing that button has to end in an exception.
  Arguments.Add(std::make_unique<TOtherNumeric>("Odd"));
  int Pressed = 0;
  Clear->SetOnChange([&Pressed](TCustomArgument &) { ++Pressed; });
  auto Dialog = Open();
  auto *Push = static_cast<QPushButton *>(Dialog->RowEditor(4));
  test::Click(Push, Push->rect().center());
  EXPECT_EQ(Pressed, 1);
  EXPECT_EQ(Dialog->RowEditor(5), nullptr);
  EXPECT_NE(Dialog->RowSetup(5), nullptr);
  try {
    Dialog->SetupClick(5);
    FAIL() << "no error";
  } catch (const EInvalidOpException &E) {
    EXPECT_STREQ(E.what(), "Invalid option type.");
  }
  EXPECT_NO_THROW(Dialog->SetupClick(2)); // a combination has no input dialog

  // The interval's input dialog offers the bounds and sets the field.
  std::vector<std::pair<int, int>> Ranges;
  // Put in place before the click that opens the input dialog, so that it can answer that dialog.
  test::TModalHand Hand([&Ranges](QWidget &AModal) {
    auto *Input = qobject_cast<QInputDialog *>(&AModal);
    // A failed ASSERT here leaves the lambda, not the test; the check of Ranges below then fails
    // as well, because nothing was recorded.
    ASSERT_NE(Input, nullptr);
    Ranges.emplace_back(Input->intMinimum(), Input->intMaximum());
    Input->setIntValue(300);
    Input->accept();
  });
  QToolButton *Setup = Dialog->RowSetup(1);
  test::Click(Setup, Setup->rect().center());
  // A single pair also shows that the click opened one input dialog and no more.
  EXPECT_EQ(Ranges, (std::vector<std::pair<int, int>>{{1, 1024}}));
  EXPECT_EQ(static_cast<QLineEdit *>(Dialog->RowEditor(1))->text(), "300");
  EXPECT_EQ(Hash->Value(), 300);
}

TEST_F(Options, EditArgumentsTellsWhetherOkClosedIt) {
  AddOneOfEach();
  for (const bool Ok : {true, false}) {
    QString Title;
    // The hand presses the button from inside the modal call, since EditArguments does not return
    // before its dialog is closed. The title is copied out at that moment because the dialog is
    // not available to the test afterwards.
    test::TModalHand Hand([&](QWidget &AModal) {
      auto *Dialog = qobject_cast<TfOptions *>(&AModal);
      ASSERT_NE(Dialog, nullptr);
      Title = Dialog->windowTitle();
      QPushButton *Button = Ok ? Dialog->ButtonOk() : Dialog->ButtonCancel();
      test::Click(Button, Button->rect().center());
    });
    EXPECT_EQ(EditArguments("Engine Fruit", Arguments), Ok);
    EXPECT_EQ(Title, "Engine Fruit");
  }
}

} // namespace
} // namespace rw
