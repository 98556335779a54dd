// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/ufAbout.h"

#include "platform/uVersion.h"
#include "shell/app/uSystemInfo.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

namespace rw {

// Shows the product, its version and licence, and the machine in a small modal-style dialog with
// one rich-text label and an OK button. This constructor reads the real machine and delegates to
// the other, which takes any TSystemInfo; AboutText turns that into HTML without needing a dialog.
TfAbout::TfAbout(QWidget *AParent) : TfAbout(ReadSystemInfo(), AParent) {}

TfAbout::TfAbout(const TSystemInfo &ASystemInfo, QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("fAbout"));
  setWindowTitle(QStringLiteral("About %1").arg(QString::fromUtf8(ProgramProductName)));
  auto *Layout = new QVBoxLayout(this);
  FText = new QLabel(AboutText(ASystemInfo), this);
  FText->setObjectName(QStringLiteral("AboutText"));
  FText->setTextFormat(Qt::RichText);
  FText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  FText->setOpenExternalLinks(true);
  Layout->addWidget(FText);
  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  Layout->addWidget(Buttons);
  // Keeps the dialog at the size its content asks for; the user cannot resize it.
  Layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TfAbout::AboutText(const TSystemInfo &ASystemInfo) {
  // The label renders rich text, so characters such as "<" and "&" in outside values must be
  // escaped to show as written.
  const auto Html = [](const std::string &AText) {
    return QString::fromStdString(AText).toHtmlEscaped();
  };
  // Falls back to the architecture when the model name is unknown, for example "x86_64 (8 logical
  // processors, 3600 MHz)"; a frequency of 0 is left out.
  QString Processor = Html(ASystemInfo.CPUName.empty() ? ASystemInfo.CPU : ASystemInfo.CPUName);
  QStringList Details;
  Details << QStringLiteral("%1 logical processors").arg(ASystemInfo.LogicalProcessorCount);
  if (ASystemInfo.CPUFrequency > 0)
    Details << QStringLiteral("%1 MHz").arg(ASystemInfo.CPUFrequency);
  Processor += QStringLiteral(" (%1)").arg(Details.join(QStringLiteral(", ")));
  // The numbers follow the order of the arguments, not their place in the text, hence %7 near the
  // top. One arg() call fills them all in a single pass, so a "%1" inside a value is not replaced
  // again. Processor is already escaped and goes in as it is.
  return QStringLiteral("<h2>%1</h2>"
                        "<p>Version %2</p>"
                        "<p>License: <a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">%7</a>"
                        " (GNU GPL version 3 or later). There is no warranty.</p>"
                        "<table cellspacing=\"0\" cellpadding=\"1\">"
                        "<tr><td>Qt version:&nbsp;&nbsp;</td><td>%3</td></tr>"
                        "<tr><td>System:</td><td>%4</td></tr>"
                        "<tr><td>Processor:</td><td>%5</td></tr>"
                        "<tr><td>Memory:</td><td>%6</td></tr>"
                        "</table>")
      .arg(Html(ProgramProductName), Html(ProgramVersion), QString::fromLatin1(qVersion()),
           Html(ASystemInfo.OSName), Processor, Html(FormatMemorySize(ASystemInfo.MemoryTotalPhys)),
           Html(ProgramLicense));
}

} // namespace rw
