// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the window can open at all. Qt aborts the process when no
// platform plugin starts (a core dump and advice to reinstall); started
// from a terminal or a service without a display, the program says instead
// that the command-line front is the way there, and ends with exit code 1.
#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

namespace rw {

// Why no window can open before Qt even tries, or "" when Qt may try: no
// platform is named (-platform in ACommandLine, QT_QPA_PLATFORM) and
// neither DISPLAY nor WAYLAND_DISPLAY is set.
std::string MissingDisplay(const std::vector<std::string> &ACommandLine);

// The one line that says so, naming rookwell-cli.
std::string NoWindowMessage(const std::string &AReason);

// Held while Qt starts its platform plugin: Qt's messages wait, and the
// fatal one that would abort ends the program with NoWindowMessage (the
// first message that waited being the reason) and exit code 1. When the
// start succeeds, the messages go on to the handler that was in place.
class TWindowSystemStart {
public:
  TWindowSystemStart();
  ~TWindowSystemStart();
  TWindowSystemStart(const TWindowSystemStart &) = delete;
  TWindowSystemStart &operator=(const TWindowSystemStart &) = delete;

private:
  QtMessageHandler FPrevious;
};

} // namespace rw
