// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ufConfirmProbe.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace rw {

namespace {

// Keeps the singular apart: 1 gives "1 program", 12 gives "12 programs".
QString Programs(size_t ACount) {
  return ACount == 1 ? QStringLiteral("1 program") : QStringLiteral("%1 programs").arg(ACount);
}

} // namespace

QString TfConfirmProbe::QuestionText(const std::string &ARoot, size_t ACount, bool ASystemFolder) {
  // The question is shown as rich text, so a folder name that holds "<" or "&" must be escaped or
  // it would be read as markup.
  const QString Root = QString::fromStdString(ARoot).toHtmlEscaped();
  if (ASystemFolder)
    return QStringLiteral("<b>%1 is a system program folder.</b><br><br>Probing it would start "
                          "every program in it, %2, with your rights: among them may be "
                          "programs that shut the machine down or change it. Engines do not "
                          "belong here.<br><br>Start them anyway?")
        .arg(Root, Programs(ACount));
  // Both values go into one arg call, which replaces the markers in a single pass: a folder whose
  // name holds "%2" keeps it, where chained calls would put the count there.
  return QStringLiteral("The probe of %1 starts %2 to ask each what it is. Start only programs "
                        "you trust.<br><br>Start them?")
      .arg(Root, Programs(ACount));
}

// Builds the question above the full list of programs and the two buttons below. The widgets have
// the dialog as parent and are deleted with it, so the pointers kept for the accessors are valid
// as long as the dialog is.
TfConfirmProbe::TfConfirmProbe(const std::string &ARoot, const std::vector<std::string> &AEngines,
                               bool ASystemFolder, QWidget *AParent)
    : QDialog(AParent) {
  setObjectName(QStringLiteral("fConfirmProbe"));
  setWindowTitle(ASystemFolder ? QStringLiteral("Start system programs?")
                               : QStringLiteral("Start the engines?"));
  auto *Icon = new QLabel(this);
  const int IconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  Icon->setPixmap(style()
                      ->standardIcon(ASystemFolder ? QStyle::SP_MessageBoxWarning
                                                   : QStyle::SP_MessageBoxQuestion,
                                     nullptr, this)
                      .pixmap(IconSize, IconSize));
  Icon->setAlignment(Qt::AlignTop);
  FQuestion = new QLabel(QuestionText(ARoot, AEngines.size(), ASystemFolder), this);
  FQuestion->setObjectName(QStringLiteral("Question"));
  // Set outright, so that Qt does not have to guess from the text whether it is markup;
  // QuestionText has escaped the folder name for it.
  FQuestion->setTextFormat(Qt::RichText);
  FQuestion->setWordWrap(true);

  QStringList Paths;
  for (const std::string &Engine : AEngines)
    Paths << QString::fromStdString(Engine);
  // One path per line, as plain text: unlike the question, the paths need no escaping here.
  FList = new QPlainTextEdit(Paths.join(QLatin1Char('\n')), this);
  FList->setObjectName(QStringLiteral("Programs"));
  FList->setReadOnly(true);
  // A long path scrolls sideways instead of breaking over lines, so one path is not mistaken for
  // two.
  FList->setLineWrapMode(QPlainTextEdit::NoWrap);
  FList->setMinimumSize(520, 200);

  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
  FYes = Buttons->button(QDialogButtonBox::Yes);
  FNo = Buttons->button(QDialogButtonBox::No);
  // A slip of the Enter key must not start what a system folder holds.
  QPushButton *Default = ASystemFolder ? FNo : FYes;
  Default->setDefault(true);
  // The focus goes to the same button, because a dialog button that has the focus takes Enter in
  // place of the default one, and Space as well.
  Default->setFocus();
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // Escape and closing the window end in reject too, so leaving the question without an answer
  // counts as No.
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto *Top = new QHBoxLayout;
  Top->addWidget(Icon);
  Top->addWidget(FQuestion, 1);
  auto *Layout = new QVBoxLayout(this);
  Layout->addLayout(Top);
  Layout->addWidget(FList, 1);
  Layout->addWidget(Buttons);
}

bool ConfirmProbe(const std::string &ARoot, const std::vector<std::string> &AEngines,
                  bool ASystemFolder, QWidget *AOwner) {
  // The owner may go while the question is open (the program ends), and
  // takes the dialog with it.
  QPointer<TfConfirmProbe> Dialog = new TfConfirmProbe(ARoot, AEngines, ASystemFolder, AOwner);
  // exec runs an event loop of its own, in which the owner may be destroyed; it then returns
  // Rejected, which reads as No.
  const bool Yes = Dialog->exec() == QDialog::Accepted;
  // The QPointer is null when the owner has taken the dialog with it, and deleting null does
  // nothing; otherwise the dialog is freed here.
  delete Dialog.data();
  return Yes;
}

} // namespace rw
