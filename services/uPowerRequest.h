// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the system awake while work is going on. Requests are counted, so
// that nested users can each take and give back their share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace rw {

enum class TPowerRequestType {
  PowerRequestDisplayRequired,
  PowerRequestSystemRequired,
  PowerRequestAwayModeRequired,
  PowerRequestExecutionRequired
};

class TCustomPowerRequest {
public:
  virtual ~TCustomPowerRequest() = default;

  const std::string &Title() const { return FTitle; }
  void SetTitle(const std::string &AValue) { FTitle = AValue; }
  // Outstanding increments.
  uint32_t Count() const { return FCount; }
  TPowerRequestType RequestType() const { return FRequestType; }
  void SetRequestType(TPowerRequestType AValue) { FRequestType = AValue; }

  virtual void Increment() {}
  virtual void Decrement() {}

protected:
  void SetCount(uint32_t AValue) { FCount = AValue; }

private:
  std::string FTitle = "?";
  uint32_t FCount = 0;
  TPowerRequestType FRequestType = TPowerRequestType::PowerRequestDisplayRequired;
};

// The system's side of a power request: one held inhibition at a time.
class IPowerRequestSystem {
public:
  virtual ~IPowerRequestSystem() = default;
  // Starts keeping the system awake, giving AReason to whoever asks why.
  // False when the system offers no such service (nothing is held then);
  // EOSError when it refuses.
  virtual bool Acquire(const std::string &AReason, TPowerRequestType AType) = 0;
  // Ends what Acquire started.
  virtual void Release() = 0;
};

// Through logind's inhibitor over the system bus: Inhibit("sleep:idle",
// "Rookwell", reason, "block"); the inhibition lasts while its descriptor is
// open. Without a system bus or logind, nothing is done.
class TLogindPowerRequestSystem : public IPowerRequestSystem {
public:
  ~TLogindPowerRequestSystem() override;
  bool Acquire(const std::string &AReason, TPowerRequestType AType) override;
  void Release() override;

private:
  int FDescriptor = -1;
};

// The power request of the running system: held while Count > 0. Keeping
// the computer awake is a courtesy, never a condition of the work: when the
// system refuses (logind does for callers outside a local session: over SSH,
// from cron, in a service), the first refusal of the process is logged as a
// warning and the count goes on as if the request were held.
class TLogindPowerRequest : public TCustomPowerRequest {
public:
  // Null: logind.
  explicit TLogindPowerRequest(std::unique_ptr<IPowerRequestSystem> ASystem = nullptr);
  ~TLogindPowerRequest() override;

  // The system hears of the request when the count leaves 0; the title of the
  // first increment is its reason for the object's whole life.
  void Increment() override;
  // EInvalidOpException "Can not decrement request which hasn't been
  // incremented." when Count is 0.
  void Decrement() override;

private:
  bool Acquire();
  void Release();

  std::unique_ptr<IPowerRequestSystem> FSystem;
  std::optional<std::string> FReason;
  bool FHeld = false;
};

} // namespace rw
