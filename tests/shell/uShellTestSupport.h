// SPDX-License-Identifier: GPL-3.0-or-later
// What the application and window tests share (the one Qt application of
// the test program comes from uQtTestSupport.h): settings and folders in a temporary home, an
// output sink that writes down what reaches it, and a hand for modal dialogs.
#pragma once

#include "support/uProcessesBelow.h"

#include "services/uAppFolders.h"
#include "services/uIniFiles.h"
#include "services/uLog.h"
#include "services/uOutputInfo.h"
#include "support/uTempDir.h"
#include "uQtTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace rw::test {

// A scripted engine that speaks both protocols and answers the probe's
// searches.
inline constexpr const char *BothScript = R"(
on uci
  say id name Both Engine 2.0
  say option name Style type combo default Solid var Solid var Risky
  say option name Ponder type check default false
  say uciok
on isready
  say readyok
on go depth 1
  say info depth 1 nodes 20 pv e2e4
  say bestmove e2e4
on go depth 2
  say info depth 2 nodes 400 pv d2d4
  say bestmove d2d4
on protover 2
  say feature myname="Both Engine" done=1
on go
  say move g1f3
)";

// Runs the event loop until APredicate holds or the time is up; returns
// whether it holds.
inline bool WaitUntil(const std::function<bool()> &APredicate, int ATimeOutMs = 10000) {
  QDeadlineTimer Deadline(ATimeOutMs);
  while (!APredicate()) {
    if (Deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline std::string ReadText(const std::string &AFileName) {
  std::string Text;
  TTempDir::ReadFile(AFileName, Text);
  return Text;
}

// Grabs a window into a picture when RW_SHELL_SCREENSHOTS names a folder, so
// that a person can look at it.
inline void Screenshot(QWidget &AWindow, const char *AName) {
  if (const char *Folder = std::getenv("RW_SHELL_SCREENSHOTS"))
    AWindow.grab().save(QString::fromUtf8(Folder) + QLatin1Char('/') + QLatin1String(AName) +
                        QStringLiteral(".png"));
}

// HOME and the XDG folders in a temporary folder; the program's global
// stores, log and temporary folder start afresh and are taken down after.
class TShellEnvironment : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    for (const char *Name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME",
                             "XDG_RUNTIME_DIR", "LoggingLevel"}) {
      const char *Old = std::getenv(Name);
      FOldEnvironment.emplace_back(Name,
                                   Old != nullptr ? std::optional<std::string>(Old) : std::nullopt);
    }
    setenv("HOME", FHome.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", FHome.MakeDir("config").c_str(), 1);
    setenv("XDG_STATE_HOME", FHome.MakeDir("state").c_str(), 1);
    setenv("XDG_DATA_HOME", FHome.MakeDir("data").c_str(), 1);
    const std::string Runtime = FHome.MakeDir("runtime");
    chmod(Runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
    setenv("LoggingLevel", "Debug", 1);
    Reset();
  }

  void TearDown() override {
    Reset();
    for (const auto &[Name, Value] : FOldEnvironment) {
      if (Value)
        setenv(Name.c_str(), Value->c_str(), 1);
      else
        unsetenv(Name.c_str());
    }
  }

  static void Reset() {
    SetCommonOutput(nullptr);
    FreeIniFiles();
    FreeLog();
    RemoveProcessTempFolder();
  }

  const TTempDir &Home() const { return FHome; }
  std::string ConfigHome() const { return FHome / "config/"; }
  std::string StateHome() const { return FHome / "state/"; }
  std::string DataHome() const { return FHome / "data/"; }

private:
  TTempDir FHome;
  std::vector<std::pair<std::string, std::optional<std::string>>> FOldEnvironment;
};

// Writes down what reaches it and answers questions from a list (then No).
// Safe to call from any thread.
class TRecordingOutput : public IOutputInfo {
public:
  void OutputCaption(const std::string &) override {}
  void OutputMessage(TMessageLevel ALevel, const std::string &AText) override {
    std::lock_guard Guard(FLock);
    Messages.emplace_back(ALevel, AText);
  }
  bool AskYesNo(const std::string &AQuestion) override {
    std::lock_guard Guard(FLock);
    Questions.push_back(AQuestion);
    const bool Answer = !Answers.empty() && Answers.front();
    if (!Answers.empty())
      Answers.erase(Answers.begin());
    return Answer;
  }
  void OutputTable(const std::vector<std::vector<std::string>> &ARows) override {
    std::lock_guard Guard(FLock);
    Tables.push_back(ARows);
  }

  std::vector<std::pair<TMessageLevel, std::string>> Messages;
  std::vector<std::string> Questions;
  std::vector<std::vector<std::vector<std::string>>> Tables;
  std::vector<bool> Answers;

private:
  std::mutex FLock;
};

// Deals with every modal dialog that opens while it lives: AHandler gets the
// dialog and must close it.
class TModalHand {
public:
  explicit TModalHand(std::function<void(QWidget &)> AHandler) : FHandler(std::move(AHandler)) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (QWidget *Modal = QApplication::activeModalWidget();
          Modal != nullptr && Modal->isVisible())
        FHandler(*Modal);
    });
    FTimer.start();
  }

private:
  std::function<void(QWidget &)> FHandler;
  QTimer FTimer;
};

} // namespace rw::test
