// SPDX-License-Identifier: GPL-3.0-or-later
// The sounds dialog: whether the end of a long operation is heard.
#pragma once

#include <QDialog>

class QCheckBox;

namespace rw {

class TfSounds : public QDialog {
  Q_OBJECT

public:
  explicit TfSounds(QWidget *AParent = nullptr);

  QCheckBox *LongOperationEndCheckBox() const { return FLongOperationEnd; }
  // Takes the box into the sound settings and saves them.
  void Apply();

private:
  QCheckBox *FLongOperationEnd;
};

} // namespace rw
