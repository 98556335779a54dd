// SPDX-License-Identifier: GPL-3.0-or-later
// Event sounds of the desktop's sound theme, which follow the user's sound
// settings; without libcanberra or a sound server nothing is played.
#pragma once

#include <string>

namespace rw {

// The freedesktop sound event for a system event of the program
// ("SystemAsterisk" is "dialog-information"); empty when none fits.
std::string SoundEventOf(const std::string &ASystemEvent);
// Plays the event sound asynchronously; false when it cannot be played.
// ADescription is what screen readers and sound logs tell about it.
bool PlayEventSound(const std::string &AEventId, const std::string &ADescription = {});

} // namespace rw
