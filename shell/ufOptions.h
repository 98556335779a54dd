// SPDX-License-Identifier: GPL-3.0-or-later
// The generated options dialog: one row per argument with an editing control
// chosen by the argument's kind, a "..." button for an input dialog and a "<<"
// button back to the default; a template box offers whole sets of values.
#pragma once

#include "options/uArguments.h"
#include "shell/widgets/uDForm.h"

#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QShowEvent;
class QToolButton;
class QWidget;

namespace rw {

// A named set of values offered in the dialog's template box; Values follow
// the order of the arguments.
struct TArgumentsTemplate {
  std::string Name;
  std::vector<std::string> Values;
};

// Shows the generated options dialog modally; true when closed with OK.
bool EditArguments(const std::string &ACaption, TArguments &AArguments,
                   const std::vector<TArgumentsTemplate> *ATemplates = nullptr,
                   QWidget *AOwner = nullptr);

// What an interval field's text reads as: the value to store, and the
// messages that make the field invalid (none when the text was fine).
struct TIntervalReading {
  int64_t Value = 0;
  std::vector<std::string> Messages;
};
// A number or small sum in the locale's separators ("1,024", "2*512"); an
// empty text gives ADefault, as does text that yields no value (with the
// reason as message), and a value outside [AMin, AMax] its nearest bound.
TIntervalReading ReadIntervalText(const std::string &AText, int64_t AMin, int64_t AMax,
                                  int64_t ADefault);

// The shortcut as words for a label: Max_Threads -> "Max Threads",
// UCIOption -> "UCI Option".
std::string ShortcutInWords(const std::string &AShortcut);
// The object name of a shortcut's editing control: only letters, digits,
// underscores and characters beyond Latin-1; "N" before a leading digit.
QString EditorObjectName(const std::string &AShortcut);

// The columns and rows per column for ACount rows: at most 16 rows in a
// column to begin with, then columns are added while there is room for them
// and a column would not fit in height.
struct TOptionsGrid {
  int Columns = 1;
  int Rows = 0;
  bool operator==(const TOptionsGrid &) const = default;
};
TOptionsGrid OptionsGrid(int ACount, int AColumnsThatFit, int ARowsThatFit);

// The controls write into the arguments as they change, so the caller sees
// the edited values at once; a time field is read only when it is left (or on
// Apply and OK), so half a time typed raises no error. The working copy holds
// the values the controls were last given: those at opening or last applied,
// then those of "Default" or a template, which replace it. "Previous" goes
// back to the values at opening or last applied, undoing any template. Apply
// makes the current values the working copy and the point that Cancel and
// "Previous" return to; it is enabled while a control's value differs from
// that point. OK applies and closes. Cancel, or closing the window without
// OK, puts back the values as they were at opening (or at the last Apply);
// only a button argument's action, once fired, cannot be taken back.
class TfOptions : public TDForm {
  Q_OBJECT

public:
  // AWorkArea stands in for the work area of the screen nearest the dialog.
  TfOptions(const std::string &ACaption, TArguments &AArguments,
            const std::vector<TArgumentsTemplate> *ATemplates = nullptr, QWidget *AOwner = nullptr,
            std::optional<QRect> AWorkArea = std::nullopt);
  ~TfOptions() override;

  const std::vector<std::string> &FormValues() const { return FFormValues; }
  TOptionsGrid Grid() const { return FGrid; }
  int RowHeight() const { return S(32); }
  int Top() const;

  QComboBox *ComboBoxTemplate() const { return FComboBoxTemplate; }
  QPushButton *ButtonOk() const { return FButtonOk; }
  QPushButton *ButtonCancel() const { return FButtonCancel; }
  QPushButton *ButtonApply() const { return FButtonApply; }
  // Null where the row has none.
  QLabel *RowLabel(int AIndex) const { return FRows.at(AIndex).Label; }
  QWidget *RowEditor(int AIndex) const { return FRows.at(AIndex).Editor; }
  QToolButton *RowSetup(int AIndex) const { return FRows.at(AIndex).Setup; }
  QToolButton *RowDefault(int AIndex) const { return FRows.at(AIndex).Default; }
  bool RowInvalid(int AIndex) const { return FRows.at(AIndex).Invalid; }
  QString RowHint(int AIndex) const;
  // The widget that holds the rows, in whose coordinates they are placed.
  QWidget *RowsPanel() const { return FRowsPanel; }

  void ComboBoxTemplateChange(int AIndex);
  void ButtonApplyClick();
  void ButtonOkClick();
  void SetupClick(int AIndex);
  void DefaultClick(int AIndex);
  void done(int AResult) override;

protected:
  void showEvent(QShowEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  enum class TRowKind {
    rkSwitch,
    rkInterval,
    rkTime,
    rkCombo,
    rkButton,
    rkText,
    rkDirectory,
    rkFileName,
    rkOther
  };
  struct TRow {
    TRowKind Kind = TRowKind::rkOther;
    QLabel *Label = nullptr;
    QWidget *Editor = nullptr;
    QToolButton *Setup = nullptr;
    QToolButton *Default = nullptr;
    QString Hint;
    bool Invalid = false;
  };
  // A value kept aside to put back on Cancel, by kind, without the parsing
  // and existence tests of SetValueFromString.
  struct TSavedValue {
    bool Switch = false;
    int64_t Number = 0;
    std::string Text;
    int Index = -1;
    uint64_t Time = 0;
  };

  void CreateFixedParts(const std::string &ACaption);
  void BuildRows(std::optional<QRect> AWorkArea);
  void CreateRow(int AIndex);
  void PlaceRows();
  void PlaceBottom();
  void Relayout();
  int LabelWidth() const;
  int ColumnWidth() const;
  QRect WorkArea() const;

  void ShowValue(int AIndex, const std::string &AValue);
  void ShowAllValues();
  void ReadControl(int AIndex);
  void ReadTime(int AIndex);
  void ReadTimes();
  void SetRowHint(int AIndex, const QString &AHint);
  void SetRowInvalid(int AIndex, bool AValue);
  bool ControlDiffers(int AIndex) const;
  void ControlChanged();
  void RefreshButtons();
  void SaveValues();
  void RestoreValues();
  std::string Translate(const std::string &AText) const;

  std::string FPrefix;
  std::optional<std::vector<TArgumentsTemplate>> FTemplates;
  TArguments &FArguments;
  std::vector<std::string> FFormValues;
  std::vector<std::string> FAppliedValues;
  bool FDoOnChange = false;

  std::vector<TRow> FRows;
  std::vector<TSavedValue> FSaved;
  TOptionsGrid FGrid;
  int FLabelWidth = 0;
  int FFormPosId = 0;
  bool FBuilt = false;

  QLabel *FLabelTemplate = nullptr;
  QComboBox *FComboBoxTemplate = nullptr;
  QFrame *FBevel1 = nullptr;
  QFrame *FBevel2 = nullptr;
  QScrollArea *FScrollBox = nullptr;
  QWidget *FRowsPanel = nullptr;
  QPushButton *FButtonOk = nullptr;
  QPushButton *FButtonCancel = nullptr;
  QPushButton *FButtonApply = nullptr;
  QPushButton *FDButton1 = nullptr;
  QPushButton *FDButton2 = nullptr;
};

} // namespace rw
