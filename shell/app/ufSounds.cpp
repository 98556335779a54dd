// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/ufSounds.h"

#include "services/uIniFiles.h"
#include "shell/app/uSoundSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace rw {

// Shows one check box filled from the program's sound settings; OK runs Apply and closes, while
// Cancel leaves the settings as they are.
TfSounds::TfSounds(QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("fSounds"));
  setWindowTitle(QStringLiteral("Sounds"));
  auto *Layout = new QVBoxLayout(this);
  FLongOperationEnd =
      new QCheckBox(QStringLiteral("Play a sound when a long operation ends"), this);
  FLongOperationEnd->setObjectName(QStringLiteral("LongOperationEnd"));
  FLongOperationEnd->setChecked(SoundSettings().LongOperationEnd());
  Layout->addWidget(FLongOperationEnd);
  auto *Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
    Apply();
    accept();
  });
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  Layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfSounds::Apply() {
  // The order matters: the box goes into the settings object first, RW then passes that object to
  // the ini file object, and Save comes last so that it includes the new choice.
  SoundSettings().SetLongOperationEnd(FLongOperationEnd->isChecked());
  // Saved now as well, so that a crash later in the run does not lose it.
  SoundSettings().RW(IniFile(), true);
  IniFile().Save();
}

} // namespace rw
