// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/widgets/ufFindDialog.h"

#include "shell/widgets/uTextFilter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rw {

// Edits the caller's filter directly, without an apply step: each change of the text or of a box
// goes straight to FFilter, whose change event lets the list filter anew. The widgets start from
// the filter's present state. The dialog keeps only a reference, so the filter must outlive it.
TfFindDialog::TfFindDialog(TTextFilter &AFilter, QWidget *AParent)
    : QDialog(AParent), FFilter(AFilter) {
  setObjectName("fFindDialog");
  setWindowTitle(tr("Find"));

  FPatternEdit = new QLineEdit(QString::fromStdString(AFilter.Pattern()), this);
  FPatternEdit->setClearButtonEnabled(true);
  FPatternEdit->setMinimumWidth(260);
  FIgnoreCase = new QCheckBox(tr("Ignore &case"), this);
  FIgnoreCase->setChecked(AFilter.IgnoreCase());
  FIgnoreDiacritics = new QCheckBox(tr("Ignore &diacritics"), this);
  FIgnoreDiacritics->setChecked(AFilter.IgnoreDiacritics());
  FIntelligent = new QCheckBox(tr("&Intelligent search (word beginnings)"), this);
  FIntelligent->setChecked(AFilter.Intelligent());

  auto *Form = new QFormLayout;
  Form->addRow(tr("&Show rows with:"), FPatternEdit);
  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Close | QDialogButtonBox::Reset, this);
  Buttons->button(QDialogButtonBox::Reset)->setText(tr("C&lear"));
  Buttons->button(QDialogButtonBox::Close)->setDefault(true);

  auto *Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addWidget(FIgnoreCase);
  Layout->addWidget(FIgnoreDiacritics);
  Layout->addWidget(FIntelligent);
  Layout->addWidget(Buttons);

  // Connected only after the widgets have their first values, so filling them in does not touch
  // the filter.
  connect(FPatternEdit, &QLineEdit::textChanged, this, &TfFindDialog::PatternChanged);
  for (QCheckBox *Box : {FIgnoreCase, FIgnoreDiacritics, FIntelligent})
    connect(Box, &QCheckBox::toggled, this, &TfFindDialog::ModesChanged);
  // The Close button reports rejected; taken as accept, since there is nothing to undo.
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  // Clearing the edit emits textChanged, so PatternChanged() empties the filter too; the boxes
  // stay as they are.
  connect(Buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, FPatternEdit,
          &QLineEdit::clear);
  // Enter in the pattern closes the dialog: the rows are already filtered.
  connect(FPatternEdit, &QLineEdit::returnPressed, this, &QDialog::accept);
}

void TfFindDialog::PatternChanged() {
  FFilter.SetPattern(FPatternEdit->text().toStdString());
}

void TfFindDialog::ModesChanged() {
  // Any box sends all three modes; the setters ignore the two that did not change, so one click
  // filters once.
  FFilter.SetIgnoreCase(FIgnoreCase->isChecked());
  FFilter.SetIgnoreDiacritics(FIgnoreDiacritics->isChecked());
  FFilter.SetIntelligent(FIntelligent->isChecked());
}

} // namespace rw
