// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uGUIOutputInfo.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>

namespace rw {

namespace {

// Shows messages and yes/no questions as modal boxes on the main thread, whichever thread asks.
// Calls on the main thread open the box directly. Calls from other threads are queued to
// FReceiver: a message without waiting, a question through a shared TPendingQuestion on whose
// condition variable the asking thread sleeps. FLock guards the list of these questions and the
// closing flag, so that the destructor can answer the open ones No and wait until their askers
// have left.
QMessageBox::Icon IconOf(TMessageLevel ALevel) {
  switch (ALevel) {
  case TMessageLevel::mlConfirmation:
    return QMessageBox::Question;
  case TMessageLevel::mlDebug:
  case TMessageLevel::mlInformation:
    return QMessageBox::Information;
  case TMessageLevel::mlWarning:
    return QMessageBox::Warning;
  case TMessageLevel::mlError:
  case TMessageLevel::mlFatalError:
    return QMessageBox::Critical;
  case TMessageLevel::mlNone:
    break;
  }
  return QMessageBox::NoIcon;
}

QString BoxTitle() {
  const QString Name = QGuiApplication::applicationDisplayName();
  return Name.isEmpty() ? QCoreApplication::applicationName() : Name;
}

} // namespace

void ShowMessageBox(TMessageLevel ALevel, const QString &AText) {
  QMessageBox Box(IconOf(ALevel), BoxTitle(), AText, QMessageBox::Ok, QApplication::activeWindow());
  Box.setObjectName(QStringLiteral("MessageBox"));
  Box.exec();
}

bool AskYesNoBox(const QString &AQuestion) {
  QMessageBox Box(QMessageBox::Question, BoxTitle(), AQuestion, QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  Box.setObjectName(QStringLiteral("MessageBox"));
  Box.setDefaultButton(QMessageBox::Yes);
  // Whatever closes the box, only the Yes button gives true.
  return Box.exec() == QMessageBox::Yes;
}

// The first answer stands: once the destructor has answered No, a later Yes from the box finds
// Done set and changes nothing.
void TGUIOutputInfo::TPendingQuestion::Finish(bool AAnswer) {
  {
    std::lock_guard Guard(Lock);
    if (Done)
      return;
    Done = true;
    Answer = AAnswer;
  }
  Answered.notify_all();
}

TGUIOutputInfo::TGUIOutputInfo() : FReceiver(std::make_unique<QObject>()) {}

TGUIOutputInfo::~TGUIOutputInfo() {
  std::vector<std::shared_ptr<TPendingQuestion>> Pending;
  {
    // Flag and copy are taken under one lock, so a question is either in the copy or sees FClosing
    // and returns No. The loop below needs a copy because askers woken by Finish erase their
    // entries from FPending meanwhile.
    std::lock_guard Guard(FLock);
    FClosing = true;
    Pending = FPending;
  }
  for (const auto &Question : Pending)
    Question->Finish(false);
  std::unique_lock Guard(FLock);
  FLeft.wait(Guard, [this] { return FPending.empty(); });
}

size_t TGUIOutputInfo::PendingQuestions() {
  std::lock_guard Guard(FLock);
  return FPending.size();
}

bool TGUIOutputInfo::OnMainThread() {
  const QCoreApplication *Application = QCoreApplication::instance();
  return Application != nullptr && QThread::currentThread() == Application->thread();
}

void TGUIOutputInfo::OutputCaption(const std::string &ACaption) {
  (void)ACaption;
}

void TGUIOutputInfo::OutputTable(const std::vector<std::vector<std::string>> &ARows) {
  (void)ARows;
}

void TGUIOutputInfo::OutputMessage(TMessageLevel ALevel, const std::string &AText) {
  if (QCoreApplication::instance() == nullptr)
    return;
  const QString Text = QString::fromStdString(AText);
  if (OnMainThread()) {
    ShowMessageBox(ALevel, Text);
    return;
  }
  // The sender goes on at once; the box opens when the main thread next
  // handles events. The program log already has the text.
  QMetaObject::invokeMethod(
      FReceiver.get(), [ALevel, Text] { ShowMessageBox(ALevel, Text); }, Qt::QueuedConnection);
}

bool TGUIOutputInfo::AskYesNo(const std::string &AQuestion) {
  if (QCoreApplication::instance() == nullptr)
    return false;
  const QString Question = QString::fromStdString(AQuestion);
  if (OnMainThread())
    return AskYesNoBox(Question);

  // Shared with the list and the queued call, since the asker may return on the destructor's No
  // while that call still holds the question.
  auto Pending = std::make_shared<TPendingQuestion>();
  {
    std::lock_guard Guard(FLock);
    if (FClosing)
      return false;
    FPending.push_back(Pending);
  }
  QMetaObject::invokeMethod(
      FReceiver.get(), [Pending, Question] { Pending->Finish(AskYesNoBox(Question)); },
      Qt::QueuedConnection);
  bool Answer;
  {
    std::unique_lock Guard(Pending->Lock);
    // Done is tested before sleeping, so an answer given before this wait is not missed, and a
    // spurious wake-up goes back to sleep.
    Pending->Answered.wait(Guard, [&] { return Pending->Done; });
    Answer = Pending->Answer;
  }
  std::lock_guard Guard(FLock);
  FPending.erase(std::remove(FPending.begin(), FPending.end(), Pending), FPending.end());
  // Nothing of this object is touched after the lock is given back.
  FLeft.notify_all();
  return Answer;
}

} // namespace rw
