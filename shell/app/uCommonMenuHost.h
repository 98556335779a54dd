// SPDX-License-Identifier: GPL-3.0-or-later
// What the common menu needs of the application it serves: a parent for
// its dialogs, and a way to end the program or start it again.
#pragma once

class QWidget;

namespace rw {

class ICommonMenuHost {
public:
  virtual ~ICommonMenuHost() = default;
  // The parent of the menu's dialogs; null before there is one.
  virtual QWidget *MainForm() const = 0;
  virtual void Terminate() = 0;
  // Ends the program and starts it again, without arguments.
  virtual void Restart() = 0;
};

} // namespace rw
