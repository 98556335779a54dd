// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uSystemSound.h"

#include "services/uLog.h"

#include <mutex>

#ifdef RW_HAVE_CANBERRA
#include <canberra.h>
#endif

namespace rw {

// Translates the program's system event names into sound theme names and plays such a sound
// through libcanberra where the build has it. PlayEventSound does no translation, so it needs a
// name of the kind SoundEventOf returns. Its calls share one lazily created context behind a
// mutex.
std::string SoundEventOf(const std::string &ASystemEvent) {
  static const struct {
    const char *SystemEvent;
    const char *SoundEvent;
  } Events[] = {
      {"SystemAsterisk", "dialog-information"},
      {"SystemExclamation", "dialog-warning"},
      {"SystemHand", "dialog-error"},
      {"SystemQuestion", "dialog-question"},
      {"SystemDefault", "bell"},
  };
  for (const auto &Event : Events)
    if (ASystemEvent == Event.SystemEvent)
      return Event.SoundEvent;
  return {};
}

bool PlayEventSound(const std::string &AEventId, const std::string &ADescription) {
  LogMessage("Play sound " + AEventId + ".", TMessageLevel::mlDebug);
#ifdef RW_HAVE_CANBERRA
  // One context for the whole run: destroying it would cut off a sound
  // that is still playing.
  static std::mutex Lock;
  static ca_context *Context = nullptr;
  std::lock_guard Guard(Lock);
  // Created on first use. After a failure the pointer is null again, so the next call retries.
  if (Context == nullptr && ca_context_create(&Context) != CA_SUCCESS) {
    Context = nullptr;
    return false;
  }
  // The property list ends at the null pointer; an empty description is left out altogether.
  const int Result =
      ADescription.empty()
          ? ca_context_play(Context, 0, CA_PROP_EVENT_ID, AEventId.c_str(), nullptr)
          : ca_context_play(Context, 0, CA_PROP_EVENT_ID, AEventId.c_str(),
                            CA_PROP_EVENT_DESCRIPTION, ADescription.c_str(), nullptr);
  if (Result != CA_SUCCESS) {
    LogMessage(std::string("Sound not played: ") + ca_strerror(Result), TMessageLevel::mlDebug);
    return false;
  }
  // The sound was accepted for playing; it need not have finished.
  return true;
#else
  (void)ADescription;
  return false;
#endif
}

} // namespace rw
