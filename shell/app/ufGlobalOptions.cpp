// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/ufGlobalOptions.h"

#include "platform/uVersion.h"
#include "services/uLog.h"
#include "shell/app/uDesktopEntry.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace rw {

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
  const struct {
    QCheckBox *Box;
    std::string FileName;
    const char *Arguments;
  } Entries[] = {
      {FDesktopEntry, DesktopEntryFileName(), ""},
      {FAutostartEntry, AutostartEntryFileName(), AutostartArguments},
  };
  for (const auto &Entry : Entries) {
    try {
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
