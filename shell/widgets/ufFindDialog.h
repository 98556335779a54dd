// SPDX-License-Identifier: GPL-3.0-or-later
// The find dialog of the lists: edits a text filter, which the list applies
// while the user types.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace rw {

class TTextFilter;

class TfFindDialog : public QDialog {
  Q_OBJECT
public:
  TfFindDialog(TTextFilter &AFilter, QWidget *AParent = nullptr);

  QLineEdit *PatternEdit() const { return FPatternEdit; }

private:
  void PatternChanged();
  void ModesChanged();

  TTextFilter &FFilter;
  QLineEdit *FPatternEdit;
  QCheckBox *FIgnoreCase;
  QCheckBox *FIgnoreDiacritics;
  QCheckBox *FIntelligent;
};

} // namespace rw
