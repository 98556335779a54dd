// SPDX-License-Identifier: GPL-3.0-or-later
// The base of the program's own dialogs and windows: a dialog that paints its
// own background, and measures scaled to the screen it is on.
#pragma once

#include <QDialog>

class QPaintEvent;

namespace rw {

enum class TBackground { baNone, baGradient };

class TDForm : public QDialog {
  Q_OBJECT

public:
  explicit TDForm(QWidget *AParent = nullptr, Qt::WindowFlags AFlags = {});

  // baGradient: a vertical gradient drawn from the palette's window colour,
  // so that it follows light and dark themes alike.
  TBackground Background() const { return FBackground; }
  void SetBackground(TBackground AValue);

  // A length designed at 96 pixels per inch, scaled to this form's screen.
  int S(int AValue) const;
  static int ScaleTo(int AValue, int APixelsPerInch);
  // Of the screen nearest the form; 96 without a screen.
  int PixelsPerInch() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  TBackground FBackground = TBackground::baNone;
};

} // namespace rw
