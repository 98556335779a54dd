// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uWindowSystem.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace rw {

namespace {

bool IsSet(const char *AVariable) {
  const char *Value = std::getenv(AVariable);
  return Value != nullptr && Value[0] != '\0';
}

struct TWaitingMessage {
  QtMsgType Type;
  // Qt's categories, files and functions are literals: the pointers stay good.
  const char *Category;
  const char *File;
  int Line;
  const char *Function;
  QString Text;
};

// Only one start of the toolkit holds them, on the main thread.
std::vector<TWaitingMessage> WaitingMessages;

std::string FirstLine(const QString &AText) {
  std::string Line = AText.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
  while (!Line.empty() && Line.back() == '.')
    Line.pop_back();
  return Line;
}

void HoldMessage(QtMsgType AType, const QMessageLogContext &AContext, const QString &AText) {
  if (AType != QtFatalMsg) {
    WaitingMessages.push_back(
        {AType, AContext.category, AContext.file, AContext.line, AContext.function, AText});
    return;
  }
  // "could not connect to display :1" says more than the fatal message's
  // advice to reinstall.
  const std::string Reason = FirstLine(WaitingMessages.empty() ? AText : WaitingMessages[0].Text);
  std::fputs(NoWindowMessage(Reason).c_str(), stderr);
  // Nothing but Qt's half-made application exists yet; ending here is what
  // keeps Qt from aborting once the handler returns.
  std::_Exit(1);
}

} // namespace

std::string MissingDisplay(const std::vector<std::string> &ACommandLine) {
  // A named platform may need no display (offscreen, vnc, eglfs): Qt is
  // left to try it.
  for (const std::string &Argument : ACommandLine)
    if (Argument == "-platform")
      return {};
  if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
    return {};
  return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

std::string NoWindowMessage(const std::string &AReason) {
  return "rookwell: cannot open a window: " + AReason +
         "; in a terminal, use rookwell-cli (rookwell-cli scan FOLDER, rookwell-cli --help)\n";
}

TWindowSystemStart::TWindowSystemStart() : FPrevious(qInstallMessageHandler(HoldMessage)) {}

TWindowSystemStart::~TWindowSystemStart() {
  qInstallMessageHandler(FPrevious);
  std::vector<TWaitingMessage> Messages;
  Messages.swap(WaitingMessages);
  for (const TWaitingMessage &Message : Messages) {
    const QMessageLogContext Context(Message.File, Message.Line, Message.Function,
                                     Message.Category);
    FPrevious(Message.Type, Context, Message.Text);
  }
}

} // namespace rw
