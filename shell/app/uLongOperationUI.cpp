// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uLongOperationUI.h"

#include "shell/app/uSoundSettings.h"
#include "shell/app/uSystemSound.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

namespace rw {

namespace {

Qt::CursorShape ShapeOf(TCursor ACursor) {
  // crAppStart: still usable while the work goes on in the background.
  return ACursor == crAppStart ? Qt::BusyCursor : Qt::WaitCursor;
}

} // namespace

TLongOperationUI::TLongOperationUI(QStatusBar *AStatusBar, QObject *AParent)
    : QObject(AParent), FSoundPlayer([](const std::string &AEventId) {
        PlayEventSound(AEventId, "Long operation finished");
      }) {
  if (AStatusBar == nullptr)
    return;
  FLabel = new QLabel(AStatusBar);
  FLabel->setObjectName(QStringLiteral("LongOperationTitle"));
  FBar = new QProgressBar(AStatusBar);
  FBar->setObjectName(QStringLiteral("LongOperationProgress"));
  // No end is known: the bar only shows that work goes on.
  FBar->setRange(0, 0);
  FBar->setMaximumWidth(160);
  FBar->setTextVisible(false);
  AStatusBar->addPermanentWidget(FLabel);
  AStatusBar->addPermanentWidget(FBar);
  FLabel->hide();
  FBar->hide();
}

TLongOperationUI::~TLongOperationUI() {
  if (FInstalled)
    LongOperationHooks() = TLongOperationHooks{};
  SetCursor(crDefault);
}

QLabel *TLongOperationUI::ProgressLabel() const {
  return FLabel.data();
}

QProgressBar *TLongOperationUI::ProgressBar() const {
  return FBar.data();
}

TLongOperationHooks TLongOperationUI::Hooks() {
  // Guarded: an operation may outlive this object.
  QPointer<TLongOperationUI> Self(this);
  TLongOperationHooks Result;
  Result.SetCursor = [Self](TCursor ACursor) {
    if (Self)
      Self->SetCursor(ACursor);
  };
  Result.SetProgressState = [Self](TTaskbarProgressState AState) {
    if (Self)
      Self->SetProgressState(AState);
  };
  Result.SetProgressTitle = [Self](const std::string &ATitle) {
    if (Self)
      Self->SetProgressTitle(ATitle);
  };
  Result.PlaySystemSound = [Self](const std::string &AEvent) {
    if (Self)
      Self->PlaySystemSound(AEvent);
  };
  return Result;
}

void TLongOperationUI::Install() {
  LongOperationHooks() = Hooks();
  FInstalled = true;
}

void TLongOperationUI::SetCursor(TCursor ACursor) {
  // The screen cursor is one value, not a stack: a later cursor replaces the
  // earlier one and the default ends ours.
  if (ACursor == crDefault) {
    if (FCursor != crDefault && QGuiApplication::overrideCursor() != nullptr)
      QGuiApplication::restoreOverrideCursor();
  } else if (FCursor == crDefault) {
    QGuiApplication::setOverrideCursor(QCursor(ShapeOf(ACursor)));
  } else {
    QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(ACursor)));
  }
  FCursor = ACursor;
}

void TLongOperationUI::SetProgressState(TTaskbarProgressState AState) {
  if (!FBar)
    return;
  const bool Busy = AState != TTaskbarProgressState::tpsNoProgress;
  FBar->setVisible(Busy);
  if (FLabel)
    FLabel->setVisible(Busy && !FLabel->text().isEmpty());
  // The operation keeps the main thread busy; paint now, not when it is over.
  FBar->repaint();
  if (FLabel)
    FLabel->repaint();
}

void TLongOperationUI::SetProgressTitle(const std::string &ATitle) {
  if (!FLabel)
    return;
  FLabel->setText(QString::fromStdString(ATitle));
  if (FBar && !FBar->isHidden())
    FLabel->setVisible(!ATitle.empty());
  FLabel->repaint();
}

void TLongOperationUI::PlaySystemSound(const std::string &ASystemEvent) {
  if (!SoundSettings().LongOperationEnd() || !FSoundPlayer)
    return;
  const std::string Event = SoundEventOf(ASystemEvent);
  if (!Event.empty())
    FSoundPlayer(Event);
}

} // namespace rw
