// SPDX-License-Identifier: GPL-3.0-or-later
// The usage-statistics upload at the end of start-up: every 20 runs or 30
// minutes of run time, and only with the user's consent, the run statistics
// and a description of the machine go to the maker's endpoint. Without an
// endpoint in the settings nothing is ever asked or sent.
#pragma once

#include "shell/app/uSystemInfo.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

namespace rw {

class TApplicationStatistics;
class TDIniFile;

// What the document holds, in its order.
struct TUsageDocument {
  std::string GUID;
  std::string ProjectName;
  std::string ProjectVersion;
  uint64_t RunCount = 0;
  uint64_t RunTime = 0;
  uint64_t ReadCount = 0;
  uint64_t WriteCount = 0;
  uint64_t ReadBytes = 0;
  uint64_t WriteBytes = 0;
  TSystemInfo System;
};

// The upload state in the local store.
struct TUploadState {
  bool AskedForUpload = false;
  // Off unless the user said yes: an edited file that lacks the answer
  // sends nothing.
  bool UploadInfo = false;
  uint64_t LastUploadCount = 0;
  uint64_t LastUploadTime = 0;
};

class TUsageStatistics : public QObject {
  Q_OBJECT

public:
  static constexpr const char *SectionName = "Upload";
  // Run time in ms and runs since the last upload before the next one is due.
  static constexpr uint64_t UploadTimeInterval = 1800000;
  static constexpr uint64_t UploadCountInterval = 20;

  // AStatistics and ALocalIniFile must outlive the object.
  TUsageStatistics(const TApplicationStatistics &AStatistics, TDIniFile &ALocalIniFile,
                   QObject *AParent = nullptr);
  // An upload still on its way is abandoned and records nothing.
  ~TUsageStatistics() override;

  // The address the document goes to; empty (the default) switches the
  // upload off.
  std::string Endpoint() const;
  void SetEndpoint(const std::string &AValue);

  // Checks the thresholds (unless AForce), asks once for consent and sends
  // the document. True when an upload was sent off; Finished tells its end.
  // Failures are only logged.
  bool Execute(bool AForce);
  bool Busy() const { return FReply != nullptr; }

  TUploadState ReadState();
  void WriteState(const TUploadState &AState);

  // The question asked once for consent.
  static std::string ConsentQuestion();
  // The document as XML, UTF-8.
  static QByteArray BuildDocument(const TUsageDocument &ADocument);
  TUsageDocument CollectDocument() const;
  // The computer's identity (a random GUID) in "Main.ini" in the program's
  // local folder, made and stored on first use, or taken over from where an
  // earlier version kept it.
  static std::string ComputerIdentity();

signals:
  // The upload has ended; ASuccess when the endpoint took it.
  void Finished(bool ASuccess);

private:
  void ReplyFinished();

  const TApplicationStatistics &FStatistics;
  TDIniFile &FLocalIniFile;
  std::unique_ptr<QNetworkAccessManager> FNetwork;
  QNetworkReply *FReply = nullptr;
  QElapsedTimer FUploadTime;
  // What a successful upload records.
  uint64_t FSentRunCount = 0;
  uint64_t FSentRunTime = 0;
};

} // namespace rw
