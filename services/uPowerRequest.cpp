// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uPowerRequest.h"

#include "services/uExceptions.h"
#include "services/uLog.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <utility>

namespace rw {

namespace {

// A bus call never keeps the user waiting for long, even with a stuck daemon.
constexpr uint64_t BusTimeOutMicroseconds = 5'000'000;

// Logs the first failure of the process only: every search would repeat it.
void WarnOnce(const std::string &AReason) {
  static std::atomic<bool> Warned{false};
  if (!IsLoggerFor(Log(), TMessageLevel::mlWarning) || Warned.exchange(true))
    return;
  LogMessage("The computer may sleep while engines work; keeping it awake failed: " + AReason,
             TMessageLevel::mlWarning);
}

struct TBusCall {
  sd_bus *Bus = nullptr;
  sd_bus_message *Reply = nullptr;
  sd_bus_error Error = SD_BUS_ERROR_NULL;
  ~TBusCall() {
    sd_bus_error_free(&Error);
    sd_bus_message_unref(Reply);
    sd_bus_flush_close_unref(Bus);
  }
};

} // namespace

TLogindPowerRequestSystem::~TLogindPowerRequestSystem() {
  Release();
}

bool TLogindPowerRequestSystem::Acquire(const std::string &AReason, TPowerRequestType) {
  Release();
  // A connection of our own for each call: requests come from several
  // threads, and a bus connection belongs to one.
  TBusCall Call;
  if (sd_bus_open_system(&Call.Bus) < 0)
    return false;
  sd_bus_set_method_call_timeout(Call.Bus, BusTimeOutMicroseconds);
  const int Result =
      sd_bus_call_method(Call.Bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "Inhibit", &Call.Error, &Call.Reply,
                         "ssss", "sleep:idle", "Rookwell", AReason.c_str(), "block");
  if (Result < 0) {
    // No bus to talk to, or no logind on it: a system without the service.
    if (!sd_bus_error_is_set(&Call.Error) ||
        sd_bus_error_has_names(&Call.Error, SD_BUS_ERROR_SERVICE_UNKNOWN,
                               SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_UNKNOWN_OBJECT,
                               SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_UNKNOWN_METHOD))
      return false;
    throw EOSError("System Error.  Code: " + std::to_string(-Result) + ".\n" + Call.Error.message);
  }
  int Descriptor = -1;
  const int ReadResult = sd_bus_message_read(Call.Reply, "h", &Descriptor);
  if (ReadResult < 0)
    throw EOSError("System Error.  Code: " + std::to_string(-ReadResult) + ".");
  // The reply owns its descriptor; ours must outlive it.
  FDescriptor = fcntl(Descriptor, F_DUPFD_CLOEXEC, 3);
  if (FDescriptor < 0)
    throw EOSError("System Error.  Code: " + std::to_string(errno) + ".");
  return true;
}

void TLogindPowerRequestSystem::Release() {
  if (FDescriptor >= 0)
    close(FDescriptor);
  FDescriptor = -1;
}

TLogindPowerRequest::TLogindPowerRequest(std::unique_ptr<IPowerRequestSystem> ASystem)
    : FSystem(ASystem ? std::move(ASystem) : std::make_unique<TLogindPowerRequestSystem>()) {}

TLogindPowerRequest::~TLogindPowerRequest() {
  Release();
}

void TLogindPowerRequest::Increment() {
  if (!FReason)
    FReason = Title();
  if (Count() == 0)
    FHeld = Acquire();
  SetCount(Count() + 1);
}

void TLogindPowerRequest::Decrement() {
  if (Count() == 0)
    throw EInvalidOpException("Can not decrement request which hasn't been incremented.");
  SetCount(Count() - 1);
  if (Count() == 0)
    Release();
}

bool TLogindPowerRequest::Acquire() {
  try {
    return FSystem->Acquire(*FReason, RequestType());
  } catch (const std::exception &E) {
    WarnOnce(E.what());
    return false;
  }
}

void TLogindPowerRequest::Release() {
  if (!std::exchange(FHeld, false))
    return;
  try {
    FSystem->Release();
  } catch (const std::exception &E) {
    WarnOnce(E.what());
  }
}

} // namespace rw
