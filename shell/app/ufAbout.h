// SPDX-License-Identifier: GPL-3.0-or-later
// The about box: the program's name and version, the Qt version, and the
// machine's system, processor and memory.
#pragma once

#include <QDialog>

class QLabel;

namespace rw {

struct TSystemInfo;

class TfAbout : public QDialog {
  Q_OBJECT

public:
  explicit TfAbout(QWidget *AParent = nullptr);
  // With given machine facts, so that the text does not depend on the machine.
  TfAbout(const TSystemInfo &ASystemInfo, QWidget *AParent);

  // The text shown, as rich text.
  static QString AboutText(const TSystemInfo &ASystemInfo);
  QLabel *TextLabel() const { return FText; }

private:
  QLabel *FText;
};

} // namespace rw
