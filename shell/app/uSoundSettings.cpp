// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uSoundSettings.h"

#include "services/uDIniFile.h"

namespace rw {

// Passes the current value through RWBool and sets back what comes out, for loading and saving
// alike.
void TSoundSettings::RW(TDIniFile &AIniFile, bool ASave) {
  bool Value = LongOperationEnd();
  AIniFile.RWBool(SectionName, "LongOperationEnd", Value, ASave);
  SetLongOperationEnd(Value);
}

TSoundSettings &SoundSettings() {
  static TSoundSettings Settings;
  return Settings;
}

} // namespace rw
