// SPDX-License-Identifier: GPL-3.0-or-later
// Window placement kept in the local settings store, in the section named
// after the window's object name: state, size, position and the work area
// they were saved on. A placement saved on another screen is scaled to the
// current one and always ends up inside it.
#pragma once

#include "services/uDIniFile.h"

class QWidget;

namespace rw {

struct TFormPlacement {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TFormPlacement &) const = default;
};

// Scales a placement saved on AStoredWorkArea to AWorkArea (position always,
// size only when ASizeable; a stored side of 0 leaves its axis alone), then
// moves it into AWorkArea and cuts it to it where it is larger.
TFormPlacement FitToWorkArea(TFormPlacement APlacement, const TRect &AStoredWorkArea,
                             const TRect &AWorkArea, bool ASizeable);

// Loads (ASave false) or saves the window's placement in LocalIniFile();
// saving also removes the window's section from IniFile(), where older
// versions kept it.
void RWFormPos(QWidget &AForm, bool ASave);
// The same, and whether the window is visible (shown by default).
void RWFormPosV(QWidget &AForm, bool ASave);
// On given stores; AIniFile may be null.
void RWFormPos(TDIniFile &ALocalIniFile, TDIniFile *AIniFile, QWidget &AForm, bool ASave,
               bool AVisible = false);

// The section of a window: its object name, else its class name.
std::string FormSectionName(const QWidget &AForm);
// Whether the user can resize the window.
bool FormSizeable(const QWidget &AForm);

} // namespace rw
