// SPDX-License-Identifier: GPL-3.0-or-later
// The user's sound settings, kept in the roaming store.
#pragma once

#include <atomic>

namespace rw {

class TDIniFile;

class TSoundSettings {
public:
  static constexpr const char *SectionName = "Sounds";

  // The sound at the end of a long operation; on by default.
  bool LongOperationEnd() const { return FLongOperationEnd.load(); }
  void SetLongOperationEnd(bool AValue) { FLongOperationEnd.store(AValue); }

  void RW(TDIniFile &AIniFile, bool ASave);

private:
  std::atomic<bool> FLongOperationEnd{true};
};

// The program's sound settings.
TSoundSettings &SoundSettings();

} // namespace rw
