// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uSingleInstance.h"

#include "services/uAppFolders.h"
#include "services/uLog.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <algorithm>
#include <memory>

namespace rw {

namespace {

// Room left in a socket path for the folder; the rest is the name.
constexpr int LongestName = 60;

} // namespace

TSingleInstance::TSingleInstance(const QString &AName, const QString &AFolder, QObject *AParent)
    : QObject(AParent), FName(AName), FFolder(AFolder) {
  if (!FFolder.endsWith(QLatin1Char('/')))
    FFolder += QLatin1Char('/');
}

TSingleInstance::~TSingleInstance() {
  if (FServer)
    FServer->close();
  FServer.reset();
  if (FLock)
    FLock->unlock();
}

QString TSingleInstance::InstanceName(const QString &AProgramPath) {
  QString Name = AProgramPath;
  Name.remove(QLatin1Char('/'));
  if (Name.size() > LongestName) {
    const QByteArray Hash =
        QCryptographicHash::hash(AProgramPath.toUtf8(), QCryptographicHash::Sha1).toHex();
    Name = Name.right(LongestName - 17) + QLatin1Char('-') + QString::fromLatin1(Hash.left(16));
  }
  return Name;
}

QString TSingleInstance::DefaultFolder() {
  // The parent of the process's own temporary folder is the per-user folder,
  // which is checked to be ours alone.
  QDir Folder(QString::fromStdString(ProcessTempFolder()));
  Folder.cdUp();
  return Folder.absolutePath() + QLatin1Char('/');
}

QString TSingleInstance::LockFileName() const {
  return FFolder + FName + QStringLiteral(".lock");
}

QString TSingleInstance::ServerName() const {
  return FFolder + FName;
}

bool TSingleInstance::Acquire() {
  FLock = std::make_unique<QLockFile>(LockFileName());
  // The lock stays valid however long we run; only a lock whose process
  // has gone counts as stale.
  FLock->setStaleLockTime(0);
  if (!FLock->tryLock(0)) {
    if (FLock->error() == QLockFile::LockFailedError) {
      FLock.reset();
      return false;
    }
    LogMessage("Single instance lock not available: " + LockFileName().toStdString(),
               TMessageLevel::mlWarning);
    FLock.reset();
    return true;
  }
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left by a run that crashed would block the name; the lock says
  // that nobody listens on it any more.
  QLocalServer::removeServer(ServerName());
  if (!FServer->listen(ServerName())) {
    LogMessage("Single instance server not available: " + FServer->errorString().toStdString(),
               TMessageLevel::mlWarning);
    FServer.reset();
    return true;
  }
  connect(FServer.get(), &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnection);
  return true;
}

void TSingleInstance::AcceptConnection() {
  while (QLocalSocket *Socket = FServer->nextPendingConnection()) {
    struct TReceived {
      QByteArray Data;
      bool Done = false;
    };
    auto Received = std::make_shared<TReceived>();
    // The command line is complete once the sender has gone.
    auto Finish = [this, Socket, Received] {
      if (Received->Done)
        return;
      Received->Done = true;
      Received->Data.append(Socket->readAll());
      Socket->deleteLater();
      emit CommandLineReceived(QString::fromUtf8(Received->Data));
    };
    connect(Socket, &QLocalSocket::readyRead, Socket,
            [Socket, Received] { Received->Data.append(Socket->readAll()); });
    connect(Socket, &QLocalSocket::disconnected, this, Finish);
    // The sender may have written and gone before we looked.
    if (Socket->state() == QLocalSocket::UnconnectedState)
      Finish();
  }
}

bool TSingleInstance::SendToFirst(const QString &ACommandLine, int ATimeOutMs) {
  QDeadlineTimer Deadline(ATimeOutMs);
  QLocalSocket Socket;
  // The first instance takes its lock before it listens, so for a moment it
  // cannot be reached yet.
  for (;;) {
    Socket.connectToServer(ServerName());
    if (Socket.waitForConnected(static_cast<int>(std::max<qint64>(Deadline.remainingTime(), 0))))
      break;
    if (Deadline.hasExpired())
      return false;
    QThread::msleep(50);
  }
  Socket.write(ACommandLine.toUtf8());
  bool Sent = true;
  while (Socket.bytesToWrite() > 0 && Sent)
    Sent =
        Socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(Deadline.remainingTime(), 1)));
  Socket.disconnectFromServer();
  if (Socket.state() != QLocalSocket::UnconnectedState)
    Socket.waitForDisconnected(static_cast<int>(std::max<qint64>(Deadline.remainingTime(), 1)));
  return Sent;
}

} // namespace rw
