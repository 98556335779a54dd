// SPDX-License-Identifier: GPL-3.0-or-later
// Messages for the user as message boxes. Boxes only ever open on the main
// thread: a message from another thread is handed to the main thread, and a
// question from another thread waits there until the main thread has its
// answer.
#pragma once

#include "services/uOutputInfo.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QString;

namespace rw {

// The modal message box of the level's look with an OK button.
void ShowMessageBox(TMessageLevel ALevel, const QString &AText);
// A modal question with Yes and No; true for Yes.
bool AskYesNoBox(const QString &AQuestion);

class TGUIOutputInfo : public IOutputInfo {
public:
  // Made on the main thread, with the application object in place.
  TGUIOutputInfo();
  // Questions that other threads still wait on are answered No.
  ~TGUIOutputInfo() override;

  // Captions and tables have no place in a message box.
  void OutputCaption(const std::string &ACaption) override;
  void OutputMessage(TMessageLevel ALevel, const std::string &AText) override;
  // A question from another thread blocks that thread until the user has
  // answered on the main thread. The main thread must keep handling events
  // meanwhile: one that waits for the asking thread would wait forever.
  bool AskYesNo(const std::string &AQuestion) override;
  void OutputTable(const std::vector<std::vector<std::string>> &ARows) override;

  // Questions from other threads that wait for their answer.
  size_t PendingQuestions();

private:
  struct TPendingQuestion {
    std::mutex Lock;
    std::condition_variable Answered;
    bool Done = false;
    bool Answer = false;
    void Finish(bool AAnswer);
  };

  static bool OnMainThread();

  // Lives on the main thread; what is handed over runs in its context, and
  // dies with it.
  std::unique_ptr<QObject> FReceiver;
  std::mutex FLock;
  std::vector<std::shared_ptr<TPendingQuestion>> FPending;
  // The destructor waits until every asking thread has left this object.
  std::condition_variable FLeft;
  bool FClosing = false;
};

} // namespace rw
