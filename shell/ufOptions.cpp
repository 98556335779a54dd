// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ufOptions.h"

#include "options/uArgumentKinds.h"
#include "options/uNumberExpression.h"
#include "options/uNumericalInterval.h"
#include "options/uTimeText.h"
#include "platform/uPath.h"
#include "services/uExceptions.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "services/uText.h"
#include "shell/app/uCommonApplication.h"
#include "shell/app/uFormPos.h"
#include "shell/app/uGUIApplication.h"
#include "shell/app/uTextDictionary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <limits>

namespace rw {

namespace {

// Margin and gap between controls. The layout uses it as plain pixels, while other designed sizes
// pass through S().
constexpr int M = 8;

// Divides rounding up, so CeilDiv(17, 3) is 19 / 3 = 6. A divisor of zero or less gives 0, which
// BuildRows relies on when there are no arguments and the grid therefore has no rows.
int CeilDiv(int A, int B) {
  return B > 0 ? (A + B - 1) / B : 0;
}

QString Q(const std::string &AText) {
  return QString::fromUtf8(AText);
}

// Any case of "true" counts, and so does exactly "1"; any other text, including an empty one,
// reads as false.
bool ReadsAsTrue(const std::string &AText) {
  return SameTextAscii(AText, "true") || AText == "1";
}

// Strips spaces and tabs only. The early return matters because a text of nothing but blanks has
// no first character to count from.
std::string Trimmed(const std::string &AText) {
  const auto First = AText.find_first_not_of(" \t");
  if (First == std::string::npos)
    return {};
  return AText.substr(First, AText.find_last_not_of(" \t") - First + 1);
}

// Reports an error from a handler to the user instead of letting it unwind
// through Qt's event loop.
template <class TAction> void Guarded(TAction AAction) {
  // Only exceptions derived from std::exception are caught. The rest of the action is skipped once
  // it throws, so steps that must not follow a failure belong inside the same action.
  try {
    AAction();
  } catch (const std::exception &E) {
    OutputMessage(TMessageLevel::mlError, E.what());
  }
}

} // namespace

// Turns typed text into a value that can be stored whatever was typed, and reports problems
// through the messages. With limits 1 and 10, "7" gives 7 without a message, while "25" gives 10
// and "Value 25 out of range 1..10". ReadControl treats an empty message list as a good reading.
// AMin must not exceed AMax, as std::clamp requires.
TIntervalReading ReadIntervalText(const std::string &AText, int64_t AMin, int64_t AMax,
                                  int64_t ADefault) {
  // A blank field is no error: it stands for the default and yields no message, unlike text that
  // cannot be parsed, which also gives the default but carries the parser's error.
  if (Trimmed(AText).empty())
    return {ADefault, {}};
  const TNumberReading Reading = ReadNumberExpression(AText, TNumberSeparators::User());
  if (!Reading.Value)
    return {ADefault, {Reading.Error}};
  const int64_t Value = *Reading.Value;
  if (Value >= AMin && Value <= AMax)
    return {Value, {}};
  const TDigitGrouping Grouping = TDigitGrouping::User();
  return {std::clamp(Value, AMin, AMax),
          {"Value " + FormatGrouped(Value, Grouping) + " out of range " +
           FormatGrouped(AMin, Grouping) + ".." + FormatGrouped(AMax, Grouping)}};
}

// Makes a readable caption from a shortcut. "MaxRowCount" becomes "Max Row Count" and "My_File"
// becomes "My File": the F follows an underscore, not a letter, so no second space is added.
std::string ShortcutInWords(const std::string &AShortcut) {
  std::string Result;
  for (size_t I = 0; I < AShortcut.size(); ++I) {
    const char C = AShortcut[I];
    if (C == '_') {
      Result += ' ';
      continue;
    }
    if (IsUpperAscii(C) && I > 0) {
      const char Previous = AShortcut[I - 1];
      const bool NextLower = I + 1 < AShortcut.size() && IsLowerAscii(AShortcut[I + 1]);
      // The second condition keeps a run of capitals together and splits before its last one when
      // a lower-case letter follows. In "HTMLFile" the T, M and L get no space, but F stands
      // between L and i, giving "HTML File".
      if (IsLowerAscii(Previous) || (IsUpperAscii(Previous) && NextLower))
        Result += ' ';
    }
    Result += C;
  }
  return Result;
}

// Builds a widget object name from a shortcut. ASCII letters, digits and underscores stay, as do
// code units above 255; everything else is dropped. "2nd-pass" becomes "N2ndpass", because a name
// that is empty or begins with a digit gets a leading N.
QString EditorObjectName(const std::string &AShortcut) {
  QString Result;
  for (const QChar C : Q(AShortcut))
    if ((C.unicode() < 128 && (C.isLetterOrNumber() || C == QLatin1Char('_'))) || C.unicode() > 255)
      Result += C;
  if (Result.isEmpty() || Result[0].isDigit())
    Result.prepend(QLatin1Char('N'));
  return Result;
}

// Chooses how many columns and rows the options fill. 40 options start with 40 / 16 + 1 = 3
// columns and 14 rows; if 5 columns and 12 rows fit, one more column gives 10 rows and the loop
// stops. Zero options give one column and no rows.
TOptionsGrid OptionsGrid(int ACount, int AColumnsThatFit, int ARowsThatFit) {
  TOptionsGrid Result;
  Result.Columns = std::max(1, ACount / 16 + 1);
  Result.Rows = CeilDiv(ACount, Result.Columns);
  // Columns are added until the rows are strictly fewer than those that fit, or the column limit
  // is reached. The starting count is not reduced when it already exceeds that limit, so the rows
  // may then need scrolling.
  while (Result.Columns < AColumnsThatFit && Result.Rows >= ARowsThatFit) {
    ++Result.Columns;
    Result.Rows = CeilDiv(ACount, Result.Columns);
  }
  return Result;
}

// --- TfOptions --------------------------------------------------------------

TfOptions::TfOptions(const std::string &ACaption, TArguments &AArguments,
                     const std::vector<TArgumentsTemplate> *ATemplates, QWidget *AOwner,
                     std::optional<QRect> AWorkArea)
    : TDForm(AOwner), FArguments(AArguments) {
  // The templates are copied, so the caller's vector need not outlive the form. A null pointer
  // leaves FTemplates unset and the combo box with its two fixed entries.
  if (ATemplates != nullptr)
    FTemplates = *ATemplates;
  // Three records of the values are kept. FFormValues is the text put into the controls,
  // FAppliedValues the text last applied, which decides whether Apply is enabled, and FSaved the
  // typed values that cancelling puts back. All start from the current arguments and must be
  // filled before a control can write to them.
  for (int I = 0; I < FArguments.DefinedCount(); ++I)
    FFormValues.push_back(FArguments.Get(I).GetValueAsString());
  FAppliedValues = FFormValues;
  SaveValues();
  CreateFixedParts(ACaption);
  // The callback captures this form, so it has to be unregistered before the form is gone; the
  // destructor does that through the stored id. Registration precedes BuildRows, which resizes the
  // form around the centre it has by then.
  FFormPosId = IniFile().RegisterRW([this](bool ASave) { RWFormPos(*this, ASave); });
  BuildRows(AWorkArea);
}

TfOptions::~TfOptions() {
  // Handlers of the editors check this flag, so clearing it keeps late change signals from reading
  // controls during teardown.
  FDoOnChange = false;
  // An exception leaving a destructor would end the program, so a failure to unregister is only
  // reported.
  Guarded([this] { IniFile().UnregisterRW(FFormPosId); });
}

// Falls back to the text itself when there is no application object or it has no dictionary, so
// the form also works without either.
std::string TfOptions::Translate(const std::string &AText) const {
  if (const TCommonApplication *App = CommonApplication(); App != nullptr && App->Dictionary())
    return App->Dictionary()->Text(AText);
  return AText;
}

// Height reserved above the rows for the template line and the first bevel. The scroll area starts
// here, and the height calculations in BuildRows and Relayout subtract it.
int TfOptions::Top() const {
  return S(42);
}

// Creates the controls that do not depend on the arguments. Sizes and positions are mostly left to
// PlaceBottom, which runs again on each relayout.
void TfOptions::CreateFixedParts(const std::string &ACaption) {
  setObjectName(QStringLiteral("fOptions"));
  setWindowTitle(Q(Translate(ACaption)));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  SetBackground(TBackground::baGradient);
  FPrefix = Translate("Default:") + " ";

  FLabelTemplate = new QLabel(tr("&Template"), this);
  FLabelTemplate->setObjectName(QStringLiteral("LabelTemplate"));
  FLabelTemplate->move(M, S(12));
  FLabelTemplate->adjustSize();
  FComboBoxTemplate = new QComboBox(this);
  FComboBoxTemplate->setObjectName(QStringLiteral("ComboBoxTemplate"));
  FLabelTemplate->setBuddy(FComboBoxTemplate);
  FLabelTemplate->installEventFilter(this);
  // The order of the entries is fixed: ComboBoxTemplateChange takes index 0 as the applied values,
  // index 1 as the defaults and index 2 onward as the templates.
  FComboBoxTemplate->addItem(Q(Translate("Previous")));
  FComboBoxTemplate->addItem(Q(Translate("Default")));
  if (FTemplates)
    for (const TArgumentsTemplate &Template : *FTemplates)
      FComboBoxTemplate->addItem(Q(Template.Name));
  FComboBoxTemplate->setCurrentIndex(-1);
  // The activated signal comes only from a choice by the user and also when the same entry is
  // picked again, so a template can be reapplied after edits, and setting the index in code
  // triggers nothing.
  connect(FComboBoxTemplate, &QComboBox::activated, this,
          [this](int AIndex) { Guarded([&] { ComboBoxTemplateChange(AIndex); }); });

  auto MakeBevel = [this](const char *AName) {
    auto *Bevel = new QFrame(this);
    Bevel->setObjectName(QLatin1String(AName));
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);
    return Bevel;
  };
  FBevel1 = MakeBevel("Bevel1");
  FBevel2 = MakeBevel("Bevel2");

  FScrollBox = new QScrollArea(this);
  FScrollBox->setObjectName(QStringLiteral("ScrollBoxRows"));
  FScrollBox->setFrameShape(QFrame::NoFrame);
  // The panel keeps the size PlaceRows gives it. When that is larger than the viewport, the scroll
  // area shows scroll bars instead of squeezing the rows.
  FScrollBox->setWidgetResizable(false);
  // Created without a parent because setWidget hands its ownership to the scroll area.
  FRowsPanel = new QWidget;
  FRowsPanel->setObjectName(QStringLiteral("PanelRows"));
  FRowsPanel->setAutoFillBackground(false);
  FScrollBox->setWidget(FRowsPanel);
  // The form's gradient shows through behind the rows.
  FScrollBox->setAutoFillBackground(false);
  FScrollBox->viewport()->setAutoFillBackground(false);

  auto MakeButton = [this](const char *AName, const QString &ACaption) {
    auto *Button = new QPushButton(ACaption, this);
    Button->setObjectName(QLatin1String(AName));
    // Without this a focused button would take over as the default one, and Enter would no longer
    // mean OK.
    Button->setAutoDefault(false);
    return Button;
  };
  FButtonOk = MakeButton("ButtonOk", tr("&OK"));
  FButtonOk->setDefault(true);
  FButtonCancel = MakeButton("ButtonCancel", tr("&Cancel"));
  FButtonApply = MakeButton("ButtonApply", tr("&Apply"));
  FButtonApply->setEnabled(false);
  connect(FButtonOk, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonOkClick(); }); });
  // Cancelling needs no handler of its own: reject ends in done, where the values are put back.
  // Closing the window takes the same way.
  connect(FButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FButtonApply, &QPushButton::clicked, this,
          [this] { Guarded([this] { ButtonApplyClick(); }); });
  FDButton1 = MakeButton("DButton1", tr("&Add"));
  FDButton2 = MakeButton("DButton2", tr("&Delete"));
  for (QPushButton *Button : {FDButton1, FDButton2}) {
    Button->setEnabled(false);
    Button->hide();
  }
}

// Builds the controls of one argument and stores them in FRows, whose entry must already exist.
// The row kind chosen here also fixes the widget class of the editor, and later methods cast the
// editor and the argument by that kind without checking, so the two switches must stay in step.
void TfOptions::CreateRow(int AIndex) {
  TCustomArgument &Argument = FArguments.Get(AIndex);
  TRow &Row = FRows[AIndex];
  const QString Words = Q(ShortcutInWords(Argument.Shortcut()));

  switch (Argument.Kind()) {
  case TArgumentKind::akSwitch:
    Row.Kind = TRowKind::rkSwitch;
    break;
  case TArgumentKind::akNumericalInterval:
    Row.Kind = TRowKind::rkInterval;
    break;
  case TArgumentKind::akTime:
    Row.Kind = TRowKind::rkTime;
    break;
  case TArgumentKind::akCombo:
    Row.Kind = TRowKind::rkCombo;
    break;
  case TArgumentKind::akButton:
    Row.Kind = TRowKind::rkButton;
    break;
  case TArgumentKind::akDirectory:
    Row.Kind = TRowKind::rkDirectory;
    break;
  case TArgumentKind::akFileName:
    Row.Kind = TRowKind::rkFileName;
    break;
  case TArgumentKind::akString:
    Row.Kind = TRowKind::rkText;
    break;
  case TArgumentKind::akNumeric:
    break;
  }

  QWidget *Parent = FRowsPanel;
  if (Row.Kind == TRowKind::rkButton) {
    // A single ampersand in button text marks a keyboard shortcut; doubling it shows the character
    // itself.
    auto *Button =
        new QPushButton(QString(Words).replace(QLatin1Char('&'), QStringLiteral("&&")), Parent);
    Button->setAutoDefault(false);
    // The row index is captured by value because the handler runs long after this method returns.
    // A button row holds no value to edit: pressing it acts on the argument at once and
    // ReadControl skips it.
    connect(Button, &QPushButton::clicked, this,
            [this, AIndex] { Guarded([&] { FArguments.Get(AIndex).SetValueFromString({}); }); });
    Row.Editor = Button;
  } else {
    Row.Label = new QLabel(Q(Translate(Words.toStdString())) + QLatin1Char(':'), Parent);
    Row.Label->setObjectName(QStringLiteral("Label%1").arg(AIndex));
    Row.Label->setTextFormat(Qt::PlainText);
    Row.Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Row.Label->adjustSize();
    Row.Label->installEventFilter(this);

    switch (Row.Kind) {
    case TRowKind::rkSwitch: {
      auto *Box = new QCheckBox(QStringLiteral(" "), Parent);
      connect(Box, &QCheckBox::toggled, this, [this] { ControlChanged(); });
      Row.Editor = Box;
      break;
    }
    case TRowKind::rkCombo: {
      auto &Combo = static_cast<TComboArgument &>(Argument);
      auto *Box = new QComboBox(Parent);
      for (const std::string &Caption : Combo.Captions())
        Box->addItem(Q(Translate(Caption)));
      Box->setMaxVisibleItems(16);
      // A default beyond the last caption selects nothing. The index is set before the signal is
      // connected, so this first selection is not taken for an edit.
      Box->setCurrentIndex(Combo.DefaultValue() < Box->count() ? Combo.DefaultValue() : -1);
      connect(Box, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(); });
      Row.Editor = Box;
      break;
    }
    case TRowKind::rkInterval:
    case TRowKind::rkTime:
    case TRowKind::rkText:
    case TRowKind::rkDirectory:
    case TRowKind::rkFileName: {
      auto *Edit = new QLineEdit(Parent);
      // Each keystroke reaches ControlChanged, which ignores it unless FDoOnChange is set. That is
      // how text set by the form itself is told apart from typing.
      connect(Edit, &QLineEdit::textChanged, this, [this] { ControlChanged(); });
      // A time half typed is no time yet: it is read once the field is left.
      if (Row.Kind == TRowKind::rkTime)
        connect(Edit, &QLineEdit::editingFinished, this, [this, AIndex] {
          // Leaving a field can also happen while the form is closing, after done has cleared the
          // flag; reading the time then would overwrite the value just restored.
          if (FDoOnChange)
            Guarded([&] {
              ReadTime(AIndex);
              RefreshButtons();
            });
        });
      Row.Editor = Edit;
      break;
    }
    default:
      break;
    }

    if (Row.Kind != TRowKind::rkSwitch) {
      Row.Setup = new QToolButton(Parent);
      Row.Setup->setObjectName(QStringLiteral("Setup%1").arg(AIndex));
      Row.Setup->setText(QStringLiteral("..."));
      Row.Setup->setAccessibleName(tr("Enter %1").arg(Words));
      connect(Row.Setup, &QToolButton::clicked, this,
              [this, AIndex] { Guarded([&] { SetupClick(AIndex); }); });
    }
    Row.Default = new QToolButton(Parent);
    Row.Default->setObjectName(QStringLiteral("Default%1").arg(AIndex));
    Row.Default->setText(QStringLiteral("<<"));
    Row.Default->setAccessibleName(tr("Back to the default of %1").arg(Words));
    connect(Row.Default, &QToolButton::clicked, this,
            [this, AIndex] { Guarded([&] { DefaultClick(AIndex); }); });
  }

  if (Row.Editor != nullptr) {
    Row.Editor->setObjectName(EditorObjectName(Argument.Shortcut()));
    // Stores the row index on the editor, and below on its buttons, so the row can be found from
    // the widget.
    Row.Editor->setProperty("Tag", AIndex);
    if (Row.Label != nullptr) {
      Row.Label->setBuddy(Row.Editor);
      Row.Editor->setAccessibleName(Words);
    }
  }
  for (QToolButton *Button : {Row.Setup, Row.Default})
    if (Button != nullptr) {
      Button->setProperty("Tag", AIndex);
      // Tool buttons take focus by Tab only unless told otherwise. With click focus as well,
      // pressing one takes focus from a time field, which is thereby read before the button's
      // handler runs.
      Button->setFocusPolicy(Qt::StrongFocus);
    }

  QString Hint;
  switch (Row.Kind) {
  case TRowKind::rkSwitch:
    Hint = Q(FPrefix + Argument.GetDefaultValueAsString());
    break;
  case TRowKind::rkInterval: {
    const auto &Interval = static_cast<TNumericalIntervalArgument &>(Argument);
    const TDigitGrouping Grouping = TDigitGrouping::User();
    // For a default of 10 between 1 and 100 this gives "Default: 10 [1..100]", with the prefix
    // translated. ReadControl builds the same text again once a wrong entry has been corrected.
    Hint = Q(FPrefix + FormatGrouped(Interval.DefaultValue(), Grouping) + " [" +
             FormatGrouped(Interval.NumericalInterval().MinimalValue(), Grouping) + ".." +
             FormatGrouped(Interval.NumericalInterval().MaximalValue(), Grouping) + "]");
    break;
  }
  case TRowKind::rkTime:
    Hint = Q(FPrefix + TimeValueText(static_cast<TTimeArgument &>(Argument).Value()));
    break;
  case TRowKind::rkCombo: {
    const auto &Combo = static_cast<TComboArgument &>(Argument);
    const int Default = Combo.DefaultValue();
    Hint = Q(FPrefix);
    // An index outside the captions leaves the prefix alone in the hint instead of reading past
    // the list.
    if (Default >= 0 && Default < static_cast<int>(Combo.Captions().size()))
      Hint += Q(Translate(Combo.Captions()[Default]));
    break;
  }
  case TRowKind::rkText:
  case TRowKind::rkDirectory:
  case TRowKind::rkFileName:
    Hint = Q(FPrefix + Argument.GetDefaultValueAsString());
    break;
  default:
    break;
  }
  SetRowHint(AIndex, Hint);
}

// Creates the rows, picks the first grid and sizes the form to it. A given work area replaces the
// screen's, so the layout can be computed for any size.
void TfOptions::BuildRows(std::optional<QRect> AWorkArea) {
  const int Count = FArguments.DefinedCount();
  // All entries are made up front, so the vector does not grow while CreateRow holds a reference
  // into it.
  FRows.assign(Count, TRow{});
  for (int I = 0; I < Count; ++I)
    CreateRow(I);
  // Chains the controls in argument order: template box, then editor, "..." and "<<" of each row,
  // then the bottom buttons. Missing controls are skipped, so the chain never breaks.
  QWidget *Previous = FComboBoxTemplate;
  for (const TRow &Row : FRows)
    for (QWidget *Control :
         {Row.Editor, static_cast<QWidget *>(Row.Setup), static_cast<QWidget *>(Row.Default)})
      if (Control != nullptr) {
        setTabOrder(Previous, Control);
        Previous = Control;
      }
  setTabOrder(Previous, FButtonOk);
  setTabOrder(FButtonOk, FButtonCancel);
  setTabOrder(FButtonCancel, FButtonApply);

  // Every column uses the width of the widest label. It has to be known before the form width is
  // computed, since ColumnWidth adds to it.
  FLabelWidth = 0;
  for (const TRow &Row : FRows)
    if (Row.Label != nullptr)
      FLabelWidth = std::max(FLabelWidth, Row.Label->width());

  const QRect Area = AWorkArea ? *AWorkArea : WorkArea();
  const QSize Frame = frameGeometry().size() - size();
  // The widest form that still fits is estimated with a nominal column of S(310) plus a margin. If
  // that is 310, a work area of 1024 without a frame gives (1024 - 8) / 318 = 3 columns.
  const int ColumnsThatFit = (Area.width() - M - Frame.width()) / (M + S(310));
  const int RowsThatFit = (Area.height() - Frame.height() - 3 * M - S(24) - Top()) / RowHeight();
  FGrid = OptionsGrid(Count, ColumnsThatFit, RowsThatFit);

  // Stays off until the first showEvent, so filling the controls here does not write anything back
  // to the arguments.
  FDoOnChange = false;
  ShowAllValues();
  PlaceRows();

  // Counts the columns that really hold rows, which can be fewer than the grid has: 9 options in 4
  // columns need 3 rows, and those fill only 3 columns. The form gets no width for the empty one.
  const int UsedColumns = CeilDiv(Count, FGrid.Rows);
  const int RowsRight = UsedColumns > 0 ? M + UsedColumns * (ColumnWidth() + 2 * M) - 2 * M : 0;
  // The minimum leaves room for the three bottom buttons with a margin on both sides and between
  // them, even if there are no rows.
  const int Width = std::max(4 * M + 3 * S(76), RowsRight + M);
  const int Height = FGrid.Rows * RowHeight() + S(24) + 3 * M + Top();
  // The placement loaded before keeps its centre.
  const QPoint Centre = geometry().center();
  resize(Width, Height);
  move(Centre - QPoint(Width / 2, Height / 2));
  PlaceBottom();
  // Set last, so that resize events arriving before the rows exist do not start a relayout.
  FBuilt = true;
}

// Takes the screen under the form's centre, then the parent's, then the primary one. The fixed
// rectangle serves only when no screen is found at all.
QRect TfOptions::WorkArea() const {
  QScreen *Screen = QGuiApplication::screenAt(frameGeometry().center());
  if (Screen == nullptr && parentWidget() != nullptr)
    Screen = parentWidget()->screen();
  if (Screen == nullptr)
    Screen = QGuiApplication::primaryScreen();
  return Screen != nullptr ? Screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

int TfOptions::ColumnWidth() const {
  return FLabelWidth + S(155);
}

// Places the rows column by column. With 5 rows per column, row 7 lands in column 7 / 5 = 1 at
// position 7 % 5 = 2. It needs FGrid and FLabelWidth, and sizes the panel that the scroll area
// shows.
void TfOptions::PlaceRows() {
  const int H = RowHeight();
  const int Small = S(20);
  const int ColumnWidth = this->ColumnWidth();
  const int EditLeft = FLabelWidth + M;
  // What remains after the label, the gaps and two small buttons. With a label of 100 and S()
  // leaving sizes unchanged, the column is 255 wide and the editor 255 - 108 - 8 - 40 = 99; "..."
  // then ends at 227, and "<<" runs from 235 to 255, the column's edge.
  const int EditWidth = std::max(Small, ColumnWidth - EditLeft - M - 2 * Small);
  int Right = 0;
  for (int I = 0; I < static_cast<int>(FRows.size()); ++I) {
    const TRow &Row = FRows[I];
    const int Column = FGrid.Rows > 0 ? I / FGrid.Rows : 0;
    const int X = M + Column * (ColumnWidth + 2 * M);
    const int Y = (FGrid.Rows > 0 ? I % FGrid.Rows : 0) * H;
    auto Centred = [Y, H](int AHeight) { return Y + (H - AHeight) / 2; };
    if (Row.Label != nullptr)
      Row.Label->setGeometry(X, Y, FLabelWidth, H);
    // This start value serves rows without an editor, whose small buttons then still line up with
    // those of the other rows.
    int ControlRight = X + EditLeft + EditWidth;
    if (Row.Editor != nullptr) {
      const int Height = Row.Editor->sizeHint().height();
      int Left = X + EditLeft;
      int Width = EditWidth;
      if (Row.Kind == TRowKind::rkButton) {
        // No label: the button takes the label's room as well.
        Left = X;
        Width = EditLeft + EditWidth + Small;
      } else if (Row.Kind == TRowKind::rkSwitch) {
        // No "..." button: the box takes its room, so the "<<" buttons align.
        Width = EditWidth + Small;
      }
      Row.Editor->setGeometry(Left, Centred(Height), Width, Height);
      ControlRight = Left + Width;
    }
    if (Row.Setup != nullptr)
      Row.Setup->setGeometry(ControlRight, Centred(Small), Small, Small);
    const int DefaultLeft = (Row.Setup != nullptr ? ControlRight + Small : ControlRight) + M;
    if (Row.Default != nullptr)
      Row.Default->setGeometry(DefaultLeft, Centred(Small), Small, Small);
    Right = std::max(Right, X + ColumnWidth);
  }
  // The extra margin keeps the last column off the edge. Without rows the panel shrinks to
  // nothing.
  FRowsPanel->resize(Right > 0 ? Right + M : 0, FGrid.Rows * H);
}

void TfOptions::PlaceBottom() {
  const int Width = width();
  const int Height = height();
  const int ButtonWidth = S(76);
  const int ButtonHeight = S(24);
  const int ButtonTop = Height - M - ButtonHeight;
  int Left = Width - M - ButtonWidth;
  // Placed from the right edge leftwards, so Apply is outermost and OK leftmost. At a width of 260
  // with buttons of 76 they start at 176, 92 and 8, which is the narrowest width BuildRows asks
  // for.
  for (QPushButton *Button : {FButtonApply, FButtonCancel, FButtonOk}) {
    Button->setGeometry(Left, ButtonTop, ButtonWidth, ButtonHeight);
    Left -= M + ButtonWidth;
  }
  const int BevelHeight = 2;
  FBevel1->setGeometry(M, S(34), std::max(0, Width - 2 * M), BevelHeight);
  FBevel2->setGeometry(M, ButtonTop - M - BevelHeight, std::max(0, Width - 2 * M), BevelHeight);
  // A translated caption may be wider than the designed room.
  const int ComboLeft = std::max(S(64), FLabelTemplate->x() + FLabelTemplate->width() + M / 2);
  FComboBoxTemplate->setGeometry(ComboLeft, S(8), std::max(0, Width - M - ComboLeft),
                                 FComboBoxTemplate->sizeHint().height());
  // Fills the space between the top part and the lower bevel, so it must come after the bevel is
  // placed. The lower limit of zero covers a window too low for both.
  FScrollBox->setGeometry(0, Top(), Width, std::max(0, FBevel2->y() - Top()));
}

// Fits the grid to the current height: with 20 options and room for 7 rows, 3 columns are needed.
// The width is not considered, so columns beyond it are reached by scrolling.
void TfOptions::Relayout() {
  const int Count = static_cast<int>(FRows.size());
  // At least one row is assumed, since zero would make CeilDiv return 0 and leave a low window
  // with a single column.
  const int RowsThatFit = std::max(1, (height() - 3 * M - S(24) - Top()) / RowHeight());
  const int ColumnsNeeded = std::max(1, CeilDiv(Count, RowsThatFit));
  FGrid = OptionsGrid(Count, ColumnsNeeded, RowsThatFit);
  PlaceRows();
  PlaceBottom();
}

void TfOptions::resizeEvent(QResizeEvent *AEvent) {
  TDForm::resizeEvent(AEvent);
  if (FBuilt)
    Relayout();
}

void TfOptions::showEvent(QShowEvent *AEvent) {
  TDForm::showEvent(AEvent);
  // Only the first showing: coming back from minimized keeps the edits.
  if (AEvent->spontaneous() || FDoOnChange)
    return;
  ShowAllValues();
  // Enabled only after the controls are filled, so the values are read back in one pass by
  // RefreshButtons instead of once per control.
  FDoOnChange = true;
  Guarded([this] { RefreshButtons(); });
}

// Makes a click on a label focus its editor, which a buddy by itself does only for the keyboard
// shortcut. The press is consumed by returning true; all other events go on to the base class.
bool TfOptions::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AEvent->type() == QEvent::MouseButtonPress) {
    if (AWatched == FLabelTemplate) {
      FComboBoxTemplate->setFocus(Qt::MouseFocusReason);
      return true;
    }
    for (const TRow &Row : FRows)
      if (AWatched == Row.Label && Row.Editor != nullptr) {
        Row.Editor->setFocus(Qt::MouseFocusReason);
        return true;
      }
  }
  return TDForm::eventFilter(AWatched, AEvent);
}

// Bounds are checked here: an index without a row throws std::out_of_range.
QString TfOptions::RowHint(int AIndex) const {
  return FRows.at(AIndex).Hint;
}

// The text is also kept in the row, because SetupClick shows it as the prompt of its number
// dialog, including any error message it holds at that time.
void TfOptions::SetRowHint(int AIndex, const QString &AHint) {
  TRow &Row = FRows[AIndex];
  Row.Hint = AHint;
  for (QWidget *Control : {static_cast<QWidget *>(Row.Label), Row.Editor,
                           static_cast<QWidget *>(Row.Setup), static_cast<QWidget *>(Row.Default)})
    if (Control != nullptr)
      Control->setToolTip(AHint);
}

void TfOptions::SetRowInvalid(int AIndex, bool AValue) {
  TRow &Row = FRows[AIndex];
  // The tint is mixed from the editor's present colours, so applying it twice would darken or
  // lighten the field further each time. Leaving early when nothing changes prevents that.
  if (Row.Invalid == AValue || Row.Editor == nullptr)
    return;
  Row.Invalid = AValue;
  if (!AValue) {
    // Back to the colours the widget inherits.
    Row.Editor->setPalette(QPalette());
    return;
  }
  QPalette Palette = Row.Editor->palette();
  const QColor Grey(128, 128, 128);
  const QColor Base = Palette.color(QPalette::Base);
  // Three parts of the field's own colour to one part grey: white becomes (255 * 3 + 128) / 4 =
  // 223 per channel and black becomes 32, so the mark shows on light and dark themes.
  const QColor Tinted((Base.red() * 3 + Grey.red()) / 4, (Base.green() * 3 + Grey.green()) / 4,
                      (Base.blue() * 3 + Grey.blue()) / 4);
  Palette.setColor(QPalette::Text, Grey);
  Palette.setColor(QPalette::Base, Tinted);
  Row.Editor->setPalette(Palette);
}

// Puts a text into the control of a row without touching the argument. Widgets signal such changes
// like edits, so both callers switch FDoOnChange off around it.
void TfOptions::ShowValue(int AIndex, const std::string &AValue) {
  const TRow &Row = FRows[AIndex];
  switch (Row.Kind) {
  case TRowKind::rkSwitch:
    static_cast<QCheckBox *>(Row.Editor)->setChecked(ReadsAsTrue(AValue));
    break;
  case TRowKind::rkCombo: {
    const auto &Combo = static_cast<const TComboArgument &>(FArguments.Get(AIndex));
    const auto &Captions = Combo.Captions();
    // Compares with the original captions, not the translated ones in the box, as values are
    // stored untranslated. Both lists have the same order, so the position can be used as index;
    // an unknown value selects nothing.
    const auto Found = std::find_if(Captions.begin(), Captions.end(),
                                    [&](const std::string &C) { return SameTextAscii(C, AValue); });
    static_cast<QComboBox *>(Row.Editor)
        ->setCurrentIndex(Found != Captions.end() ? static_cast<int>(Found - Captions.begin())
                                                  : -1);
    break;
  }
  case TRowKind::rkInterval:
  case TRowKind::rkTime:
  case TRowKind::rkText:
  case TRowKind::rkDirectory:
  case TRowKind::rkFileName:
    static_cast<QLineEdit *>(Row.Editor)->setText(Q(AValue));
    break;
  default:
    break;
  }
}

void TfOptions::ShowAllValues() {
  // The earlier state is put back rather than true, because this also runs before the form is
  // shown, when handling must stay off.
  const bool DoOnChange = FDoOnChange;
  FDoOnChange = false;
  for (int I = 0; I < static_cast<int>(FRows.size()); ++I)
    ShowValue(I, FFormValues[I]);
  FDoOnChange = DoOnChange;
}

// Copies the control into its argument at once, without waiting for Apply; that is why cancelling
// has to restore values. Bad input is marked and still leaves a value stored. Times are the
// exception: their text is taken over by ReadTime.
void TfOptions::ReadControl(int AIndex) {
  TRow &Row = FRows[AIndex];
  TCustomArgument &Argument = FArguments.Get(AIndex);
  switch (Row.Kind) {
  case TRowKind::rkSwitch:
    static_cast<TSwitchArgument &>(Argument).SetValue(
        static_cast<QCheckBox *>(Row.Editor)->isChecked());
    break;
  case TRowKind::rkInterval: {
    auto &Interval = static_cast<TNumericalIntervalArgument &>(Argument);
    const int64_t Min = Interval.NumericalInterval().MinimalValue();
    const int64_t Max = Interval.NumericalInterval().MaximalValue();
    const TIntervalReading Reading =
        ReadIntervalText(static_cast<QLineEdit *>(Row.Editor)->text().toStdString(), Min, Max,
                         Interval.DefaultValue());
    // The stored value lies within the limits or is the default, even for bad input. The field
    // keeps what was typed, and colour and hint tell the difference.
    Interval.SetValue(Reading.Value);
    SetRowInvalid(AIndex, !Reading.Messages.empty());
    if (Reading.Messages.empty()) {
      const TDigitGrouping Grouping = TDigitGrouping::User();
      SetRowHint(AIndex,
                 Q(FPrefix + FormatGrouped(Interval.DefaultValue(), Grouping) + " [" +
                   FormatGrouped(Min, Grouping) + ".." + FormatGrouped(Max, Grouping) + "]"));
    } else {
      std::string Hint;
      for (const std::string &Message : Reading.Messages)
        Hint += (Hint.empty() ? "" : "\n") + Message;
      SetRowHint(AIndex, Q(Hint));
    }
    break;
  }
  case TRowKind::rkTime:
    SetRowHint(AIndex, Q(FPrefix + TimeValueText(static_cast<TTimeArgument &>(Argument).Value())));
    break;
  case TRowKind::rkCombo:
    static_cast<TComboArgument &>(Argument).SetValue(
        static_cast<QComboBox *>(Row.Editor)->currentIndex());
    break;
  case TRowKind::rkText:
  case TRowKind::rkDirectory:
  case TRowKind::rkFileName: {
    auto &Text = static_cast<TStringArgument &>(Argument);
    const std::string Value = static_cast<QLineEdit *>(Row.Editor)->text().toStdString();
    // The text is stored even if the path turns out not to exist; the check below only colours the
    // field and does not block Apply or OK.
    Text.SetValue(Value);
    namespace fs = std::filesystem;
    // Passing an error code keeps the file checks from throwing. A path that cannot be examined
    // then counts as missing.
    std::error_code Error;
    if (Row.Kind == TRowKind::rkDirectory) {
      const auto &Directory = static_cast<TDirectoryArgument &>(Argument);
      const std::string Base =
          Directory.BaseFolder().empty() ? StartFolder() : Directory.BaseFolder();
      SetRowInvalid(AIndex,
                    Directory.MustExists() && !fs::is_directory(ResolvePath(Value, Base), Error));
    } else if (Row.Kind == TRowKind::rkFileName) {
      const auto &File = static_cast<TFileNameArgument &>(Argument);
      const std::string Base =
          File.ProgramFolder().empty() ? ExecutableFolder() : File.ProgramFolder();
      SetRowInvalid(AIndex,
                    File.MustExists() && !fs::is_regular_file(ResolvePath(Value, Base), Error));
    }
    break;
  }
  default:
    break;
  }
}

void TfOptions::ReadTime(int AIndex) {
  auto &Time = static_cast<TTimeArgument &>(FArguments.Get(AIndex));
  Time.SetValueFromString(static_cast<QLineEdit *>(FRows[AIndex].Editor)->text().toStdString());
}

// RefreshButtons does not read time fields, so this must run before it wherever a time may be
// pending: after a template is chosen and before values are applied.
void TfOptions::ReadTimes() {
  for (int I = 0; I < static_cast<int>(FRows.size()); ++I)
    if (FRows[I].Kind == TRowKind::rkTime)
      ReadTime(I);
}

// Compares a row with the values last applied, not with those the form opened with. An interval is
// judged by the value read: if 10 is applied and is the limit, typing 25 is read as 10 and makes
// no difference.
bool TfOptions::ControlDiffers(int AIndex) const {
  const TCustomArgument &Argument = FArguments.Get(AIndex);
  const std::string &Working = FAppliedValues[AIndex];
  switch (FRows[AIndex].Kind) {
  case TRowKind::rkSwitch:
    // Compared as truth values, so "1" and "true" count as equal.
    return static_cast<const TSwitchArgument &>(Argument).Value() != ReadsAsTrue(Working);
  case TRowKind::rkCombo:
    return !SameTextAscii(Argument.GetValueAsString(), Working);
  case TRowKind::rkTime:
    // Not read until the field is left, so the text tells.
    return static_cast<const QLineEdit *>(FRows[AIndex].Editor)->text().toStdString() != Working;
  case TRowKind::rkInterval:
  case TRowKind::rkText:
  case TRowKind::rkDirectory:
  case TRowKind::rkFileName:
    return Argument.GetValueAsString() != Working;
  default:
    return false;
  }
}

void TfOptions::ControlChanged() {
  if (FDoOnChange)
    Guarded([this] { RefreshButtons(); });
}

// Reads all controls into the arguments, then updates the buttons that depend on them. Reading
// comes first in the loop because both the "<<" button and the comparison look at the argument,
// not at the control.
void TfOptions::RefreshButtons() {
  bool Differs = false;
  for (int I = 0; I < static_cast<int>(FRows.size()); ++I) {
    ReadControl(I);
    if (FRows[I].Default != nullptr)
      FRows[I].Default->setVisible(!FArguments.Get(I).IsDefault());
    Differs = Differs || ControlDiffers(I);
  }
  FButtonApply->setEnabled(Differs);
}

// Changes the text record first and then shows it in the controls. Edits typed since the last
// Apply are not part of FFormValues, so picking an entry replaces them, also in rows that a short
// template does not cover.
void TfOptions::ComboBoxTemplateChange(int AIndex) {
  if (AIndex == 0) {
    FFormValues = FAppliedValues;
  } else if (AIndex == 1) {
    for (int I = 0; I < static_cast<int>(FRows.size()); ++I)
      if (FRows[I].Kind != TRowKind::rkButton && FRows[I].Kind != TRowKind::rkOther)
        FFormValues[I] = FArguments.Get(I).GetDefaultValueAsString();
  } else if (AIndex >= 2 && FTemplates && AIndex - 2 < static_cast<int>(FTemplates->size())) {
    // The first two entries of the box are fixed, so entry 2 is template 0. Values are matched to
    // arguments by position alone; surplus ones are ignored.
    const std::vector<std::string> &Given = (*FTemplates)[AIndex - 2].Values;
    // A template shorter than the list leaves the rest as they are.
    std::copy_n(Given.begin(), std::min(Given.size(), FFormValues.size()), FFormValues.begin());
  }
  ShowAllValues();
  // ShowAllValues suppresses the change handlers, so the new times must be read explicitly, before
  // the buttons are judged.
  ReadTimes();
  RefreshButtons();
}

// Makes the present input the new baseline for both the comparison and cancelling.
void TfOptions::ButtonApplyClick() {
  // A time field that still has the focus has not been read yet when Apply is reached by keyboard.
  ReadTimes();
  RefreshButtons();
  for (int I = 0; I < static_cast<int>(FRows.size()); ++I)
    if (FRows[I].Kind != TRowKind::rkButton)
      FFormValues[I] = FArguments.Get(I).GetValueAsString();
  FAppliedValues = FFormValues;
  // From here on Cancel returns to these values, not to those the form was opened with.
  SaveValues();
  // The second pass compares with the new baseline, so that Apply is switched off again where
  // nothing differs.
  RefreshButtons();
}

void TfOptions::ButtonOkClick() {
  // If applying throws, accept is not reached: the error is reported and the form stays open.
  ButtonApplyClick();
  accept();
}

void TfOptions::done(int AResult) {
  if (AResult != QDialog::Accepted) {
    // Switched off before restoring, so that a field losing focus while the form closes cannot
    // write its text over the restored value. The guard lets the form close even if restoring
    // fails.
    FDoOnChange = false;
    Guarded([this] { RestoreValues(); });
  }
  TDForm::done(AResult);
}

// Offers a separate dialog for a row's value. The result is put into the editor, not the argument;
// the resulting change signal then reads it like typing.
void TfOptions::SetupClick(int AIndex) {
  // Brings the argument and the hint up to date with the field, as both feed the dialog below.
  ReadControl(AIndex);
  TRow &Row = FRows[AIndex];
  TCustomArgument &Argument = FArguments.Get(AIndex);
  const QString Title = Q(ShortcutInWords(Argument.Shortcut()));
  switch (Row.Kind) {
  case TRowKind::rkInterval: {
    auto &Interval = static_cast<TNumericalIntervalArgument &>(Argument);
    const int64_t Min = Interval.NumericalInterval().MinimalValue();
    const int64_t Max = Interval.NumericalInterval().MaximalValue();
    QInputDialog Dialog(this);
    Dialog.setWindowTitle(Title);
    Dialog.setLabelText(Row.Hint);
    // The integer box holds 32 bits; wider intervals are typed as text and
    // read like the field.
    const bool Fits = Min >= INT_MIN && Max <= INT_MAX;
    if (Fits) {
      Dialog.setInputMode(QInputDialog::IntInput);
      // The range goes first, because the dialog forces its value into the range in force, which
      // is narrow by default. The casts lose nothing, since Fits was checked: a maximum of
      // 3000000000, for example, exceeds 2147483647 and takes the text branch.
      Dialog.setIntRange(static_cast<int>(Min), static_cast<int>(Max));
      Dialog.setIntValue(static_cast<int>(std::clamp(Interval.Value(), Min, Max)));
    } else {
      Dialog.setInputMode(QInputDialog::TextInput);
      Dialog.setTextValue(Q(Interval.GetValueAsString()));
    }
    if (Dialog.exec() == QDialog::Accepted)
      static_cast<QLineEdit *>(Row.Editor)
          ->setText(Fits ? QString::number(Dialog.intValue()) : Dialog.textValue());
    break;
  }
  case TRowKind::rkText:
  case TRowKind::rkDirectory:
  case TRowKind::rkFileName: {
    QInputDialog Dialog(this);
    Dialog.setWindowTitle(Title);
    Dialog.setLabelText(Q(FPrefix + Argument.GetDefaultValueAsString()));
    Dialog.setInputMode(QInputDialog::TextInput);
    Dialog.setTextValue(static_cast<QLineEdit *>(Row.Editor)->text());
    if (Dialog.exec() == QDialog::Accepted)
      static_cast<QLineEdit *>(Row.Editor)->setText(Dialog.textValue());
    break;
  }
  case TRowKind::rkCombo:
  case TRowKind::rkTime:
    break;
  default:
    // Reached through the click handler's guard, so it appears as a message to the user.
    throw EInvalidOpException("Invalid option type.");
  }
}

// Resets one argument and shows the result. The change signal is suppressed and RefreshButtons
// called once at the end, which works for times too, since SetDefault has already set the argument
// itself.
void TfOptions::DefaultClick(int AIndex) {
  TCustomArgument &Argument = FArguments.Get(AIndex);
  Argument.SetDefault();
  const bool DoOnChange = FDoOnChange;
  FDoOnChange = false;
  ShowValue(AIndex, Argument.GetValueAsString());
  FDoOnChange = DoOnChange;
  if (FRows[AIndex].Default != nullptr)
    FRows[AIndex].Default->hide();
  RefreshButtons();
}

// Records each argument in the field of its own type, avoiding a round trip through text.
// RestoreValues must test the same types in the same order, or a value would come back from a
// field that was never filled. Kinds not listed are not saved.
void TfOptions::SaveValues() {
  FSaved.assign(FArguments.DefinedCount(), TSavedValue{});
  for (int I = 0; I < FArguments.DefinedCount(); ++I) {
    TCustomArgument &Argument = FArguments.Get(I);
    TSavedValue &Saved = FSaved[I];
    if (auto *Switch = ArgumentAs<TSwitchArgument>(&Argument))
      Saved.Switch = Switch->Value();
    else if (auto *Number = ArgumentAs<TNumericArgument>(&Argument))
      Saved.Number = Number->Value();
    else if (auto *Text = ArgumentAs<TStringArgument>(&Argument))
      Saved.Text = Text->Value();
    else if (auto *Combo = ArgumentAs<TComboArgument>(&Argument))
      Saved.Index = Combo->Value();
    else if (auto *Time = ArgumentAs<TTimeArgument>(&Argument))
      Saved.Time = Time->Value();
  }
}

void TfOptions::RestoreValues() {
  // Stops at the shorter of the two lists, so arguments without a saved entry keep their value.
  for (int I = 0; I < FArguments.DefinedCount() && I < static_cast<int>(FSaved.size()); ++I) {
    TCustomArgument &Argument = FArguments.Get(I);
    const TSavedValue &Saved = FSaved[I];
    if (auto *Switch = ArgumentAs<TSwitchArgument>(&Argument))
      Switch->SetValue(Saved.Switch);
    else if (auto *Number = ArgumentAs<TNumericArgument>(&Argument))
      Number->SetValue(Saved.Number);
    else if (auto *Text = ArgumentAs<TStringArgument>(&Argument))
      Text->SetValue(Saved.Text);
    else if (auto *Combo = ArgumentAs<TComboArgument>(&Argument))
      Combo->SetValue(Saved.Index);
    else if (auto *Time = ArgumentAs<TTimeArgument>(&Argument))
      Time->SetValue(Saved.Time);
  }
}

bool EditArguments(const std::string &ACaption, TArguments &AArguments,
                   const std::vector<TArgumentsTemplate> *ATemplates, QWidget *AOwner) {
  QWidget *Owner = AOwner;
  // Without an owner the main form is used if the application has a graphical one. The
  // dynamic_cast also yields null for a null application, and the dialog then has no parent.
  if (Owner == nullptr)
    if (const auto *App = dynamic_cast<const TGUIApplication *>(CommonApplication()))
      Owner = App->MainForm();
  TfOptions Form(ACaption, AArguments, ATemplates, Owner);
  // True only if the form was closed with OK. After Apply followed by Cancel the result is false
  // although the applied values stay in force, so a caller cannot take false to mean that nothing
  // changed.
  return Form.exec() == QDialog::Accepted;
}

} // namespace rw
