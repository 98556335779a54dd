// SPDX-License-Identifier: GPL-3.0-or-later
// The window side of long operations: the busy cursor, a progress indicator
// with the operation's title in the main window's status bar, and the event
// sound at the end. Installing it fills the hooks that new long operations
// take.
#pragma once

#include "services/uLongOperation.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace rw {

class TLongOperationUI : public QObject {
  Q_OBJECT

public:
  // Plays a freedesktop sound event ("dialog-information").
  using TSoundPlayer = std::function<void(const std::string &AEventId)>;

  // AStatusBar may be null: then only the cursor and the sound are shown.
  // The indicator lives in the status bar, which may go first.
  explicit TLongOperationUI(QStatusBar *AStatusBar = nullptr, QObject *AParent = nullptr);
  // Takes its hooks back out of LongOperationHooks() and restores the cursor.
  ~TLongOperationUI() override;

  // The hooks that show through this object.
  TLongOperationHooks Hooks();
  // Puts Hooks() into LongOperationHooks(), for operations created from now on.
  void Install();

  void SetCursor(TCursor ACursor);
  void SetProgressState(TTaskbarProgressState AState);
  void SetProgressTitle(const std::string &ATitle);
  // Plays the event's sound when the user's sound settings allow it.
  void PlaySystemSound(const std::string &ASystemEvent);

  // libcanberra by default.
  void SetSoundPlayer(TSoundPlayer AValue) { FSoundPlayer = std::move(AValue); }
  QLabel *ProgressLabel() const;
  QProgressBar *ProgressBar() const;
  // The cursor set through SetCursor; crDefault when none is.
  TCursor Cursor() const { return FCursor; }

private:
  QPointer<QLabel> FLabel;
  QPointer<QProgressBar> FBar;
  TSoundPlayer FSoundPlayer;
  TCursor FCursor = crDefault;
  bool FInstalled = false;
};

} // namespace rw
