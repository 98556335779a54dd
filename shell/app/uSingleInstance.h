// SPDX-License-Identifier: GPL-3.0-or-later
// One running instance per program file: the first start holds a lock file
// and listens on a local socket of the same name; a later start finds the
// lock, hands its command line to the first over the socket and ends.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace rw {

class TSingleInstance : public QObject {
  Q_OBJECT

public:
  // AName: the instance name; AFolder: where the lock file and the socket
  // are made, a folder private to the user.
  TSingleInstance(const QString &AName, const QString &AFolder, QObject *AParent = nullptr);
  // Stops listening and gives up the lock.
  ~TSingleInstance() override;

  // The program path without its separators. A name too long for a socket
  // path is cut and ends in a hash of the whole.
  static QString InstanceName(const QString &AProgramPath);
  // The user's private runtime folder of the program.
  static QString DefaultFolder();

  QString LockFileName() const;
  QString ServerName() const;

  // True when no other instance holds the lock: the lock is then ours and
  // other starts can reach us. Also true, with a warning in the log, when
  // the lock cannot be made at all: the start must not fail over it.
  bool Acquire();
  // Hands a command line to the instance that holds the lock; false when it
  // cannot be reached within ATimeOutMs (it may be starting or stuck).
  bool SendToFirst(const QString &ACommandLine, int ATimeOutMs = 3000);

signals:
  // Another start handed over its command line.
  void CommandLineReceived(const QString &ACommandLine);

private:
  void AcceptConnection();

  QString FName;
  QString FFolder;
  std::unique_ptr<QLockFile> FLock;
  std::unique_ptr<QLocalServer> FServer;
};

} // namespace rw
