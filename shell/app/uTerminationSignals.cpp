// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uTerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace rw {

namespace {

// What the handler may touch: a descriptor and a number, both lock-free.
std::atomic<int> GWakeUp{-1};
std::atomic<int> GLastSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnTerminationSignal(int ASignal) {
  const int SavedErrno = errno;
  GLastSignal.store(ASignal);
  const int WakeUp = GWakeUp.load();
  if (WakeUp >= 0) {
    const uint64_t One = 1;
    // Non-blocking: a counter that is full already wakes the loop anyway.
    [[maybe_unused]] const ssize_t Written = write(WakeUp, &One, sizeof(One));
  }
  errno = SavedErrno;
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject *AParent)
    : QObject(AParent), FWakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!FWakeUp.Valid())
    throw std::system_error(errno, std::generic_category(), "eventfd");
  FNotifier = std::make_unique<QSocketNotifier>(FWakeUp.Handle(), QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] { Take(); });
  GLastSignal.store(0);
  GWakeUp.store(FWakeUp.Handle());
  struct sigaction Action {};
  Action.sa_handler = OnTerminationSignal;
  // Other threads' blocking calls go on; those that poll see EINTR and retry.
  Action.sa_flags = SA_RESTART;
  sigemptyset(&Action.sa_mask);
  for (size_t I = 0; I < Handled.size(); ++I)
    sigaction(Handled[I], &Action, &FPrevious[I]);
}

TTerminationSignals::~TTerminationSignals() {
  for (size_t I = 0; I < Handled.size(); ++I)
    sigaction(Handled[I], &FPrevious[I], nullptr);
  GWakeUp.store(-1);
}

void TTerminationSignals::Take() {
  uint64_t Count = 0;
  if (read(FWakeUp.Handle(), &Count, sizeof(Count)) != sizeof(Count))
    return;
  emit Received(GLastSignal.load());
}

} // namespace rw
