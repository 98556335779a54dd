// SPDX-License-Identifier: GPL-3.0-or-later
// The one QApplication of a widget test program, and real input events for
// widgets on the offscreen platform.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>

#include <cstdlib>

namespace rw::test {

// Every widget test calls this first; the application lives until the
// program ends.
inline QApplication &TestApplication() {
  static int Argc = 1;
  static char Name[] = "test_shell";
  static char *Argv[] = {Name, nullptr};
  static QApplication *App = [] {
    // Run directly, not through ctest: still no display needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(Argc, Argv);
  }();
  return *App;
}

inline void SendMouse(QWidget *AWidget, QEvent::Type AType, QPoint APos,
                      Qt::MouseButton AButton = Qt::LeftButton,
                      Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
  // While a button is held (press, move during a drag) it is in the state.
  Qt::MouseButtons Buttons = AType == QEvent::MouseButtonRelease ? Qt::NoButton : AButton;
  QMouseEvent Event(AType, APos, AWidget->mapToGlobal(APos), AButton, Buttons, AModifiers);
  QApplication::sendEvent(AWidget, &Event);
}

inline void Click(QWidget *AWidget, QPoint APos, Qt::MouseButton AButton = Qt::LeftButton,
                  Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
  SendMouse(AWidget, QEvent::MouseButtonPress, APos, AButton, AModifiers);
  SendMouse(AWidget, QEvent::MouseButtonRelease, APos, AButton, AModifiers);
}

// Press, release, double click, release: the order the window system sends.
inline void DoubleClick(QWidget *AWidget, QPoint APos) {
  Click(AWidget, APos);
  SendMouse(AWidget, QEvent::MouseButtonDblClick, APos);
  SendMouse(AWidget, QEvent::MouseButtonRelease, APos);
}

// Press at AFrom, move in a few steps to ATo with the button held, release.
inline void Drag(QWidget *AWidget, QPoint AFrom, QPoint ATo) {
  SendMouse(AWidget, QEvent::MouseButtonPress, AFrom);
  for (int Step = 1; Step <= 4; ++Step)
    SendMouse(AWidget, QEvent::MouseMove, AFrom + (ATo - AFrom) * Step / 4, Qt::LeftButton);
  SendMouse(AWidget, QEvent::MouseButtonRelease, ATo);
}

inline void MoveMouse(QWidget *AWidget, QPoint APos) {
  SendMouse(AWidget, QEvent::MouseMove, APos, Qt::NoButton);
}

inline void SendKey(QWidget *AWidget, int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier,
                    const QString &AText = QString()) {
  QKeyEvent Press(QEvent::KeyPress, AKey, AModifiers, AText);
  QApplication::sendEvent(AWidget, &Press);
  QKeyEvent Release(QEvent::KeyRelease, AKey, AModifiers, AText);
  QApplication::sendEvent(AWidget, &Release);
}

// One wheel notch per event: ANotches > 0 turns the wheel up (away).
inline void Wheel(QWidget *AWidget, QPoint APos, int ANotches,
                  Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
  QWheelEvent Event(APos, AWidget->mapToGlobal(APos), QPoint(), QPoint(0, 120 * ANotches),
                    Qt::NoButton, AModifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(AWidget, &Event);
}

} // namespace rw::test
