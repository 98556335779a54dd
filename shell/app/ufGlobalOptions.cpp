// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/ufGlobalOptions.h"

#include "platform/uVersion.h"
#include "services/uLog.h"
#include "services/uSandbox.h"
#include "services/uSandboxShares.h"
#include "shell/app/uDesktopEntry.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace rw {

// Shows the desktop entries and the sandbox's shared folders in a dialog of fixed size, and puts
// the user's changes into effect on OK. The constructor ticks each box according to whether its
// entry file exists at that moment, and lists the current shares in the edit. OK runs Apply and
// then closes the dialog; Cancel closes it without touching files or settings. Apply hands over
// the shares first and then brings each entry file in line with its box.
TfGlobalOptions::TfGlobalOptions(std::string AProgramPath, QWidget *AParent)
    : QDialog(AParent), FProgramPath(std::move(AProgramPath)) {
  setObjectName(QStringLiteral("fGlobalOptions"));
  setWindowTitle(QStringLiteral("Global Options"));
  const QString Product = QString::fromUtf8(ProgramProductName);
  auto *Layout = new QVBoxLayout(this);
  auto *Shortcuts = new QGroupBox(QStringLiteral("Shortcuts"), this);
  auto *ShortcutsLayout = new QVBoxLayout(Shortcuts);
  FDesktopEntry =
      new QCheckBox(QStringLiteral("Show %1 in the applications menu").arg(Product), Shortcuts);
  FDesktopEntry->setObjectName(QStringLiteral("DesktopEntry"));
  FDesktopEntry->setChecked(DesktopEntryExists(DesktopEntryFileName()));
  ShortcutsLayout->addWidget(FDesktopEntry);
  FAutostartEntry =
      new QCheckBox(QStringLiteral("Start %1 minimized when I log in").arg(Product), Shortcuts);
  FAutostartEntry->setObjectName(QStringLiteral("AutostartEntry"));
  FAutostartEntry->setChecked(DesktopEntryExists(AutostartEntryFileName()));
  ShortcutsLayout->addWidget(FAutostartEntry);
  Layout->addWidget(Shortcuts);
  auto *Sandbox = new QGroupBox(QStringLiteral("Sandbox"), this);
  auto *SandboxLayout = new QVBoxLayout(Sandbox);
  auto *SharesLabel =
      new QLabel(QStringLiteral("Folders engines may also read, one a line (keys, keyrings and "
                                "credentials stay hidden):"),
                 Sandbox);
  SharesLabel->setWordWrap(true);
  SandboxLayout->addWidget(SharesLabel);
  FShares = new QPlainTextEdit(Sandbox);
  FShares->setObjectName(QStringLiteral("SandboxShares"));
  FShares->setTabChangesFocus(true);
  QString Shares;
  // Each folder ends its line, so the text finishes with an empty line. Apply skips blank lines,
  // so opening the dialog and pressing OK adds no empty share.
  for (const std::string &Share : SandboxSettings().Shares)
    Shares += QString::fromStdString(Share) + QLatin1Char('\n');
  FShares->setPlainText(Shares);
  FShares->setFixedHeight(FShares->fontMetrics().lineSpacing() * 5);
  SharesLabel->setBuddy(FShares);
  SandboxLayout->addWidget(FShares);
  Layout->addWidget(Sandbox);
  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
    Apply();
    accept();
  });
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  Layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfGlobalOptions::Apply() {
  // The settings file takes them when the program saves its settings.
  TSandboxSettings Settings = SandboxSettings();
  // Only the shares are replaced; the other sandbox settings go back as they were read.
  Settings.Shares.clear();
  for (const QString &Line : FShares->toPlainText().split(QLatin1Char('\n'))) {
    // "  /data  " becomes "/data", and a line of blanks alone is dropped.
    const QString Folder = Line.trimmed();
    if (!Folder.isEmpty())
      Settings.Shares.push_back(SharePath(Folder.toStdString()));
  }
  SetSandboxSettings(Settings);
  const struct {
    QCheckBox *Box;
    std::string FileName;
    const char *Arguments;
  } Entries[] = {
      {FDesktopEntry, DesktopEntryFileName(), ""},
      {FAutostartEntry, AutostartEntryFileName(), AutostartArguments},
  };
  for (const auto &Entry : Entries) {
    // The try sits inside the loop so that a failure with the first entry still lets the second be
    // handled, and OK still closes the dialog.
    try {
      // The box is compared with the disk as it is now, not as it was when the dialog opened.
      // Where the two agree nothing is written, so an existing entry keeps its content.
      if (Entry.Box->isChecked() == DesktopEntryExists(Entry.FileName))
        continue;
      if (Entry.Box->isChecked())
        WriteDesktopEntry(Entry.FileName, FProgramPath, Entry.Arguments);
      else
        RemoveDesktopEntry(Entry.FileName);
    } catch (const std::exception &E) {
      OutputMessage(TMessageLevel::mlError, E.what());
    }
  }
}

} // namespace rw
