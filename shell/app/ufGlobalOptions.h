// SPDX-License-Identifier: GPL-3.0-or-later
// Global options: whether the program has an entry in the desktop's
// applications menu, whether it starts with the desktop session, and the
// folders engines may also read in the sandbox.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QPlainTextEdit;

namespace rw {

class TfGlobalOptions : public QDialog {
  Q_OBJECT

public:
  // AProgramPath: the program file the entries start, absolute. Nothing is
  // written until Apply, and then only what a box asks for.
  explicit TfGlobalOptions(std::string AProgramPath, QWidget *AParent = nullptr);

  QCheckBox *DesktopEntryCheckBox() const { return FDesktopEntry; }
  QCheckBox *AutostartEntryCheckBox() const { return FAutostartEntry; }
  QPlainTextEdit *SharesEdit() const { return FShares; }
  // Makes or removes the entries as the boxes say (failures are shown) and
  // takes the shared folders.
  void Apply();

  // The autostart entry starts the program minimized.
  static constexpr const char *AutostartArguments = "-minimized";

private:
  std::string FProgramPath;
  QCheckBox *FDesktopEntry;
  QCheckBox *FAutostartEntry;
  QPlainTextEdit *FShares;
};

} // namespace rw
