// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uSplashScreen.h"

#include "platform/uVersion.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSplashScreen>

namespace rw {

namespace {

// Paints the splash picture from the application's palette and font and shows it in a
// QSplashScreen that the class owns. The picture is made once, in the constructor, so later
// palette changes do not reach it. The application object must exist by then.
QPixmap SplashPicture() {
  QPixmap Picture(400, 200);
  const QPalette Palette = QApplication::palette();
  Picture.fill(Palette.color(QPalette::Window));
  QPainter Painter(&Picture);
  Painter.setPen(Palette.color(QPalette::Mid));
  // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's size, so 400 by
  // 200 shrinks to 399 by 199 to keep the right and bottom edges inside.
  Painter.drawRect(Picture.rect().adjusted(0, 0, -1, -1));
  Painter.setPen(Palette.color(QPalette::WindowText));
  QFont Title = QApplication::font();
  Title.setPointSizeF(Title.pointSizeF() * 2.5);
  Title.setBold(true);
  Painter.setFont(Title);
  Painter.drawText(QRect(0, 40, Picture.width(), 60), Qt::AlignCenter,
                   QString::fromUtf8(ProgramProductName));
  Painter.setFont(QApplication::font());
  Painter.drawText(QRect(0, 100, Picture.width(), 30), Qt::AlignCenter,
                   QStringLiteral("Version %1").arg(QString::fromUtf8(ProgramVersion)));
  return Picture;
}

} // namespace

TGUISplashScreen::TGUISplashScreen() : FWindow(std::make_unique<QSplashScreen>(SplashPicture())) {
  FWindow->setObjectName(QStringLiteral("SplashScreen"));
}

TGUISplashScreen::~TGUISplashScreen() = default;

void TGUISplashScreen::Show() {
  FWindow->show();
  // Lets the window paint now, before the main event loop runs; clicks and keys stay queued for
  // later.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TGUISplashScreen::AddMessage(const std::string &AText) {
  FWindow->showMessage(QString::fromStdString(AText), Qt::AlignBottom | Qt::AlignHCenter,
                       QApplication::palette().color(QPalette::WindowText));
}

void TGUISplashScreen::Close() {
  FWindow->close();
}

} // namespace rw
