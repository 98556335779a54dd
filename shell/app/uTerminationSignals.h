// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that ask a program to end: SIGTERM (kill, the end of the
// desktop session, a shutdown), SIGHUP (its terminal or session went) and
// SIGINT (Ctrl+C in the terminal that started it). Their default action ends
// the process on the spot, which loses the settings and leaves the engines of
// a running scan behind; here they only wake the event loop, and the program
// ends from there the way its Exit command ends it.
//
// SIGQUIT keeps its default: Ctrl+\ stays the way out (with a core dump) when
// an orderly end hangs.
#pragma once

#include "platform/uProcess.h"

#include <QObject>

#include <array>
#include <csignal>
#include <memory>

class QSocketNotifier;

namespace rw {

class TTerminationSignals : public QObject {
  Q_OBJECT

public:
  static constexpr std::array<int, 3> Handled = {SIGTERM, SIGHUP, SIGINT};

  // Installs the handlers; one object at a time per process. Needs Qt's
  // application object. std::system_error when the wake-up descriptor
  // cannot be made.
  explicit TTerminationSignals(QObject *AParent = nullptr);
  // Puts back the handlers there were before.
  ~TTerminationSignals() override;
  TTerminationSignals(const TTerminationSignals &) = delete;
  TTerminationSignals &operator=(const TTerminationSignals &) = delete;

signals:
  // In the thread of the event loop, once for the signals that came since
  // the last time; ASignal is the latest of them.
  void Received(int ASignal);

private:
  void Take();

  TDescriptor FWakeUp;
  std::unique_ptr<QSocketNotifier> FNotifier;
  std::array<struct sigaction, Handled.size()> FPrevious{};
};

} // namespace rw
