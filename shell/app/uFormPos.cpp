// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uFormPos.h"

#include "services/uIniFiles.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace rw {

namespace {

// Carries a window's state, size and position between the widget and an ini section named after
// it. The long RWFormPos does the work for both directions, and the two short ones call it with
// the program's own stores. Saving records the placement together with the pixel density and work
// area it was made on. Loading uses these to rescale the size, pick the screen and let
// FitToWorkArea bring the window inside that screen before the state is set. A value missing from
// the store keeps the default its variable was given before the read.
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// Under the key "WindowState", as the member's identifier.
void RWWindowState(TDIniFile &AIniFile, const std::string &ASection, TWindowState &AState,
                   bool ASave) {
  // The names stand in the order of the enum's members; keep both lists in step.
  AIniFile.RWEnum(ASection, "TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"}, AState,
                  ASave);
}

int Scaled(int AValue, double ANumerator, double ADenominator) {
  // The product is a double, so it cannot overflow an int, and halves round away from zero: 5 * 3
  // / 2 gives 8. ADenominator must not be 0, which the callers check.
  return static_cast<int>(std::lround(AValue * ANumerator / ADenominator));
}

TRect RectOf(const QRect &ARect) {
  // Right and Bottom lie one past the last pixel, unlike QRect::right(): a screen 1920 wide at 0
  // gives Right 1920, not 1919.
  return {ARect.left(), ARect.top(), ARect.left() + ARect.width(), ARect.top() + ARect.height()};
}

QScreen *ScreenNear(const QPoint &APoint, const QWidget &AForm) {
  // The point may lie on no screen at all, for example after a monitor was unplugged. The result
  // can still be null when there is no screen.
  if (QScreen *Screen = QGuiApplication::screenAt(APoint))
    return Screen;
  if (QScreen *Screen = AForm.screen())
    return Screen;
  return QGuiApplication::primaryScreen();
}

int CurrentPixelsPerInch(const QScreen *AScreen) {
  return AScreen != nullptr ? static_cast<int>(std::lround(AScreen->logicalDotsPerInch())) : 96;
}

// Fits one axis: a position and a length into [AStart, AEnd).
void FitAxis(int &APosition, int &ALength, int AStart, int AEnd) {
  // The length is cut first, so that moving the end inside cannot push the start out. In [0, 1920)
  // a position of 1800 with length 400 becomes 1520.
  ALength = std::min(ALength, AEnd - AStart);
  if (APosition + ALength > AEnd)
    APosition = AEnd - ALength;
  if (APosition < AStart)
    APosition = AStart;
}

} // namespace

std::string FormSectionName(const QWidget &AForm) {
  if (!AForm.objectName().isEmpty())
    return AForm.objectName().toStdString();
  // Without an object name, "rw::TSomeForm" gives "TSomeForm". Windows of one class then share a
  // section, and so a placement.
  std::string Name = AForm.metaObject()->className();
  const size_t Scope = Name.rfind("::");
  return Scope == std::string::npos ? Name : Name.substr(Scope + 2);
}

bool FormSizeable(const QWidget &AForm) {
  // A fixed size means equal limits in both directions; a window fixed in just one still counts as
  // sizeable.
  return AForm.minimumSize() != AForm.maximumSize();
}

TFormPlacement FitToWorkArea(TFormPlacement APlacement, const TRect &AStoredWorkArea,
                             const TRect &AWorkArea, bool ASizeable) {
  // From a work area 1920 wide to one 1280 wide, both starting at 0, Left 960 becomes 640 and
  // Width 800 becomes 533.
  if (!(AStoredWorkArea == AWorkArea)) {
    const int StoredWidth = AStoredWorkArea.Right - AStoredWorkArea.Left;
    const int StoredHeight = AStoredWorkArea.Bottom - AStoredWorkArea.Top;
    const int Width = AWorkArea.Right - AWorkArea.Left;
    const int Height = AWorkArea.Bottom - AWorkArea.Top;
    if (StoredWidth != 0) {
      APlacement.Left = Scaled(APlacement.Left, Width, StoredWidth);
      if (ASizeable)
        APlacement.Width = Scaled(APlacement.Width, Width, StoredWidth);
    }
    if (StoredHeight != 0) {
      APlacement.Top = Scaled(APlacement.Top, Height, StoredHeight);
      if (ASizeable)
        APlacement.Height = Scaled(APlacement.Height, Height, StoredHeight);
    }
  }
  // Runs for equal work areas too, so a window saved partly off the edge is moved back in.
  FitAxis(APlacement.Left, APlacement.Width, AWorkArea.Left, AWorkArea.Right);
  FitAxis(APlacement.Top, APlacement.Height, AWorkArea.Top, AWorkArea.Bottom);
  return APlacement;
}

void RWFormPos(TDIniFile &ALocalIniFile, TDIniFile *AIniFile, QWidget &AForm, bool ASave,
               bool AVisible) {
  const std::string Section = FormSectionName(AForm);
  const bool Sizeable = FormSizeable(AForm);

  if (ASave) {
    const bool Maximized = AForm.isMaximized();
    // A minimized window comes back as a normal one.
    TWindowState State = Maximized ? TWindowState::wsMaximized : TWindowState::wsNormal;
    if (Sizeable)
      RWWindowState(ALocalIniFile, Section, State, true);
    // A maximized window keeps the normal placement saved before.
    if (!Maximized) {
      // The centre of the frame decides which screen a window belongs to when it straddles two.
      QScreen *Screen = ScreenNear(AForm.frameGeometry().center(), AForm);
      int PixelsPerInch = CurrentPixelsPerInch(Screen);
      ALocalIniFile.RWNum(Section, "PixelsPerInch", PixelsPerInch, true);
      int Width = AForm.width(), Height = AForm.height();
      if (Sizeable) {
        ALocalIniFile.RWNum(Section, "Width", Width, true);
        ALocalIniFile.RWNum(Section, "Height", Height, true);
      }
      // x() and y() include the window frame, width() and height() do not. Loading hands them to
      // move() and resize(), which follow the same convention.
      int Left = AForm.x(), Top = AForm.y();
      ALocalIniFile.RWNum(Section, "Left", Left, true);
      ALocalIniFile.RWNum(Section, "Top", Top, true);
      TRect WorkArea = Screen != nullptr ? RectOf(Screen->availableGeometry()) : TRect{};
      ALocalIniFile.RWRect(Section, "WorkArea", WorkArea, true);
    }
    if (AVisible) {
      bool Visible = AForm.isVisible();
      ALocalIniFile.RWBool(Section, "Visible", Visible, true);
    }
    if (AIniFile != nullptr)
      AIniFile->DeleteSection(Section);
    return;
  }

  TWindowState State = TWindowState::wsNormal;
  if (Sizeable)
    RWWindowState(ALocalIniFile, Section, State, false);

  // The screen the window was on, where it still exists; else the one the
  // window is on now.
  QScreen *Screen = ScreenNear(AForm.frameGeometry().center(), AForm);
  const int CurrentPpi = CurrentPixelsPerInch(Screen);
  // Starting from the current density means that a section without this key causes no rescaling.
  int PixelsPerInch = CurrentPpi;
  ALocalIniFile.RWNum(Section, "PixelsPerInch", PixelsPerInch, false);
  TFormPlacement Placement{AForm.x(), AForm.y(), AForm.width(), AForm.height()};
  if (Sizeable) {
    ALocalIniFile.RWNum(Section, "Width", Placement.Width, false);
    ALocalIniFile.RWNum(Section, "Height", Placement.Height, false);
    // A width of 800 saved at 96 and loaded at 144 becomes 1200. The test for a positive value
    // keeps a stored 0 from becoming the divisor.
    if (PixelsPerInch > 0 && PixelsPerInch != CurrentPpi) {
      Placement.Width = Scaled(Placement.Width, CurrentPpi, PixelsPerInch);
      Placement.Height = Scaled(Placement.Height, CurrentPpi, PixelsPerInch);
    }
  }
  const bool HasLeft = ALocalIniFile.ValueExists(Section, "Left");
  const bool HasTop = ALocalIniFile.ValueExists(Section, "Top");
  if (HasLeft && HasTop) {
    // Looks up the screen under the centre of the stored placement, which is why the size has to
    // be loaded first: Left 2000 with Width 800 asks for x 2400.
    QScreen *Stored = QGuiApplication::screenAt(
        QPoint(ALocalIniFile.ReadNum(Section, "Left", int32_t(0)) + Placement.Width / 2,
               ALocalIniFile.ReadNum(Section, "Top", int32_t(0)) + Placement.Height / 2));
    if (Stored != nullptr)
      Screen = Stored;
  }
  const TRect WorkArea = Screen != nullptr ? RectOf(Screen->availableGeometry()) : TRect{};
  // Without a stored position the window is centred.
  Placement.Left = WorkArea.Left + (WorkArea.Right - WorkArea.Left - Placement.Width) / 2;
  Placement.Top = WorkArea.Top + (WorkArea.Bottom - WorkArea.Top - Placement.Height) / 2;
  // Each coordinate replaces its centred default separately, so with just one of them stored the
  // other stays centred.
  ALocalIniFile.RWNum(Section, "Left", Placement.Left, false);
  ALocalIniFile.RWNum(Section, "Top", Placement.Top, false);
  // Without a stored work area both are equal, and FitToWorkArea scales nothing.
  TRect StoredWorkArea = WorkArea;
  ALocalIniFile.RWRect(Section, "WorkArea", StoredWorkArea, false);

  if (Screen != nullptr)
    Placement = FitToWorkArea(Placement, StoredWorkArea, WorkArea, Sizeable);
  if (Sizeable)
    AForm.resize(Placement.Width, Placement.Height);
  // Size and position are set before the state, so that a maximized window has a normal placement
  // to return to.
  AForm.move(Placement.Left, Placement.Top);
  switch (State) {
  case TWindowState::wsMaximized:
    // Qt keeps the states as flags that can be combined, so the minimized one has to be cleared
    // here.
    AForm.setWindowState((AForm.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    break;
  case TWindowState::wsMinimized:
    // Saving never writes this state; it is honoured when the store holds it all the same.
    AForm.setWindowState(AForm.windowState() | Qt::WindowMinimized);
    break;
  case TWindowState::wsNormal:
    AForm.setWindowState(AForm.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    break;
  }
  if (AVisible) {
    bool Visible = true;
    ALocalIniFile.RWBool(Section, "Visible", Visible, false);
    // Comes last, so that the window appears with its final placement and state.
    AForm.setVisible(Visible);
  }
}

void RWFormPos(QWidget &AForm, bool ASave) {
  // With AVisible false the key "Visible" is neither read nor written, and showing the window is
  // left to the caller.
  RWFormPos(LocalIniFile(), &IniFile(), AForm, ASave, false);
}

void RWFormPosV(QWidget &AForm, bool ASave) {
  RWFormPos(LocalIniFile(), &IniFile(), AForm, ASave, true);
}

} // namespace rw
