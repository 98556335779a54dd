// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/widgets/uDForm.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace rw {

TDForm::TDForm(QWidget *AParent, Qt::WindowFlags AFlags) : QDialog(AParent, AFlags) {}

void TDForm::SetBackground(TBackground AValue) {
  if (FBackground == AValue)
    return;
  FBackground = AValue;
  update();
}

// Rounds to the nearest pixel: 32 at 120 pixels per inch gives 40. A density of zero or less
// leaves the length unscaled.
int TDForm::ScaleTo(int AValue, int APixelsPerInch) {
  if (APixelsPerInch == 96 || APixelsPerInch <= 0)
    return AValue;
  return static_cast<int>(std::lround(static_cast<double>(AValue) * APixelsPerInch / 96.0));
}

// Asked afresh on each call, so lengths from S follow the form to another screen, but values a
// caller has kept do not.
int TDForm::PixelsPerInch() const {
  const QScreen *Screen = screen();
  if (Screen == nullptr)
    Screen = QGuiApplication::primaryScreen();
  return Screen != nullptr ? static_cast<int>(std::lround(Screen->logicalDotsPerInch())) : 96;
}

int TDForm::S(int AValue) const {
  return ScaleTo(AValue, PixelsPerInch());
}

void TDForm::paintEvent(QPaintEvent *AEvent) {
  // Without a gradient the normal dialog painting does the work; with one, the fill covers the
  // whole form and the base painting is skipped.
  if (FBackground != TBackground::baGradient) {
    QDialog::paintEvent(AEvent);
    return;
  }
  // Lighter above, darker below, both close to the window colour: dark
  // themes stay dark and text keeps its contrast.
  const QColor Window = palette().color(QPalette::Window);
  // Spans the current height, so the end colours stay at the top and bottom edges at any size.
  QLinearGradient Gradient(0, 0, 0, height());
  Gradient.setColorAt(0, Window.lighter(112));
  Gradient.setColorAt(1, Window.darker(112));
  QPainter Painter(this);
  Painter.fillRect(rect(), Gradient);
}

} // namespace rw
