// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uUsageStatistics.h"

#include "platform/uVersion.h"
#include "services/uAppFolders.h"
#include "services/uDIniFile.h"
#include "services/uLog.h"
#include "services/uOutputInfo.h"
#include "shell/app/uRunStatistics.h"

#include <QHttpMultiPart>
#include <QHttpPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamWriter>

#include <filesystem>

namespace rw {

namespace {

// Decides whether a usage upload is due and permitted, builds an XML document from the run
// statistics and the machine's description, and posts it. Execute passes its checks in turn and
// starts an asynchronous request; ReplyFinished later judges the answer and emits Finished. FReply
// links the two: while it is set, Busy holds and Execute refuses a second upload. The counters
// noted at sending reach the local store only after a confirmed success, so a failed upload stays
// due. Consent and counters live in the "Upload" section, the computer's identity in a separate
// "Main.ini".
void LogError(const std::string &AText) {
  LogMessage(AText, TMessageLevel::mlError);
}

QString Number(uint64_t AValue) {
  return QString::number(static_cast<qulonglong>(AValue));
}

} // namespace

TUsageStatistics::TUsageStatistics(const TApplicationStatistics &AStatistics,
                                   TDIniFile &ALocalIniFile, QObject *AParent)
    : QObject(AParent), FStatistics(AStatistics), FLocalIniFile(ALocalIniFile) {}

TUsageStatistics::~TUsageStatistics() {
  if (FReply != nullptr) {
    // Disconnecting comes first because abort() emits finished, which would otherwise run
    // ReplyFinished and emit Finished from an object being destroyed.
    FReply->disconnect(this);
    FReply->abort();
    FReply->deleteLater();
    FReply = nullptr;
  }
}

std::string TUsageStatistics::Endpoint() const {
  return FLocalIniFile.ReadString(SectionName, "Endpoint", "");
}

void TUsageStatistics::SetEndpoint(const std::string &AValue) {
  FLocalIniFile.WriteString(SectionName, "Endpoint", AValue);
}

// The last argument of the RW calls gives the direction: false reads into State, true in
// WriteState stores from it. The key names in both methods must stay the same.
TUploadState TUsageStatistics::ReadState() {
  TUploadState State;
  FLocalIniFile.RWBool(SectionName, "AskedForUpload", State.AskedForUpload, false);
  FLocalIniFile.RWBool(SectionName, "UploadInfo", State.UploadInfo, false);
  FLocalIniFile.RWNum(SectionName, "LastUploadCount", State.LastUploadCount, false);
  FLocalIniFile.RWNum(SectionName, "LastUploadTime", State.LastUploadTime, false);
  return State;
}

void TUsageStatistics::WriteState(const TUploadState &AState) {
  // The RW calls take a variable they could also fill, so the const argument is copied first.
  TUploadState State = AState;
  FLocalIniFile.RWBool(SectionName, "AskedForUpload", State.AskedForUpload, true);
  FLocalIniFile.RWBool(SectionName, "UploadInfo", State.UploadInfo, true);
  FLocalIniFile.RWNum(SectionName, "LastUploadCount", State.LastUploadCount, true);
  FLocalIniFile.RWNum(SectionName, "LastUploadTime", State.LastUploadTime, true);
}

std::string TUsageStatistics::ConsentQuestion() {
  return std::string("To improve future versions of ") + ProgramProductName +
         ", we can collect statistics on which application features you use. No sensitive "
         "information will be collected.\r\nDo you wish to contribute your usage statistics?";
}

namespace {

// An earlier version kept the identity in "Main.ini" at the top of
// $XDG_STATE_HOME, among other programs' files. It moves into our own
// folder; the old file goes only when it holds nothing but the identity,
// since another program may have a file of that name too.
std::string OldIdentity() {
  // LocalFolder() ends in a separator, so the first parent_path() only strips that and the second
  // goes up a folder: "/state/app/" becomes "/state/app", then "/state", giving "/state/Main.ini".
  const std::string OldName =
      std::filesystem::path(LocalFolder()).parent_path().parent_path() / "Main.ini";
  if (!std::filesystem::exists(OldName))
    return {};
  std::string Identity;
  bool OnlyOurs = false;
  {
    // Read into a store without a file of its own: another program's file
    // is never written.
    TDIniFile Old;
    if (!Old.LoadFromFile(OldName))
      return {};
    Identity = Old.ReadString("Computer", "GUID", "");
    // A non-empty GUID in a file with one section of one key means that this key is the GUID, so
    // nothing else is lost with the file.
    OnlyOurs = !Identity.empty() && Old.SectionCount() == 1 && Old.Sections()[0].KeyCount() == 1;
  }
  if (OnlyOurs) {
    // With an error code remove does not throw, so a file that cannot be deleted does not keep the
    // identity from being returned.
    std::error_code Ignored;
    std::filesystem::remove(OldName, Ignored);
    std::filesystem::remove(OldName + ".lock", Ignored);
  }
  return Identity;
}

} // namespace

// Looks in the program's own file, then in the old place, and makes a new GUID only when both have
// none. Whatever the last two give is stored, so that later calls find it in the first place.
std::string TUsageStatistics::ComputerIdentity() {
  TDIniFile Main(LocalFolder() + "Main.ini");
  std::string Identity = Main.ReadString("Computer", "GUID", "");
  if (Identity.empty()) {
    Identity = OldIdentity();
    if (Identity.empty())
      Identity = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
    ForceFolders(LocalFolder());
    Main.WriteString("Computer", "GUID", Identity);
  }
  return Identity;
}

TUsageDocument TUsageStatistics::CollectDocument() const {
  TUsageDocument Document;
  // One copy of the section supplies all four read and write counters.
  const TApplicationStatisticsSection Section = FStatistics.Section();
  Document.GUID = ComputerIdentity();
  Document.System = ReadSystemInfo();
  Document.ProjectName = ProgramInternalName;
  Document.ProjectVersion = ProgramVersion;
  Document.RunCount = FStatistics.RunCount();
  Document.RunTime = FStatistics.TotalElapsedTimeInMs();
  Document.ReadCount = Section.ReadCount;
  Document.WriteCount = Section.WriteCount;
  Document.ReadBytes = Section.ReadBytes;
  Document.WriteBytes = Section.WriteBytes;
  return Document;
}

QByteArray TUsageStatistics::BuildDocument(const TUsageDocument &ADocument) {
  const TSystemInfo &System = ADocument.System;
  // The array's order is the order of the elements in the XML. The names are part of the
  // document's format: MemoryTotalPageFile carries memory and swap together. The writer escapes
  // markup characters in the values.
  const std::pair<const char *, QString> Elements[] = {
      {"GUID", QString::fromStdString(ADocument.GUID)},
      {"ProjectName", QString::fromStdString(ADocument.ProjectName)},
      {"ProjectVersion", QString::fromStdString(ADocument.ProjectVersion)},
      {"RunCount", Number(ADocument.RunCount)},
      {"RunTime", Number(ADocument.RunTime)},
      {"ReadCount", Number(ADocument.ReadCount)},
      {"WriteCount", Number(ADocument.WriteCount)},
      {"ReadBytes", Number(ADocument.ReadBytes)},
      {"WriteBytes", Number(ADocument.WriteBytes)},
      {"OSName", QString::fromStdString(System.OSName)},
      {"OSMajor", Number(System.OSMajor)},
      {"OSMinor", Number(System.OSMinor)},
      {"OSBuild", QString::fromStdString(System.OSBuild)},
      {"CPU", QString::fromStdString(System.CPU)},
      {"CPUName", QString::fromStdString(System.CPUName)},
      {"CPUFrequency", Number(System.CPUFrequency)},
      {"LogicalProcessorCount", Number(System.LogicalProcessorCount)},
      {"MemoryTotalPhys", Number(System.MemoryTotalPhys)},
      {"MemoryTotalPageFile", Number(System.MemoryAndSwapTotal)},
  };
  QByteArray Result;
  QXmlStreamWriter Writer(&Result);
  Writer.writeStartDocument();
  Writer.writeStartElement(QStringLiteral("root"));
  for (const auto &[Name, Value] : Elements)
    Writer.writeTextElement(QString::fromLatin1(Name), Value);
  Writer.writeEndElement();
  Writer.writeEndDocument();
  return Result;
}

bool TUsageStatistics::Execute(bool AForce) {
  if (Busy())
    return false;
  try {
    const std::string Address = Endpoint();
    if (Address.empty())
      return false;
    TUploadState State = ReadState();
    const uint64_t RunTime = FStatistics.TotalElapsedTimeInMs();
    const uint64_t RunCount = FStatistics.RunCount();
    // Either limit is enough. With the last upload at 3600000 ms and 40 runs, the next is due at
    // 5400000 ms or 60 runs. Adding to the stored value, instead of subtracting it from the
    // current one, avoids unsigned wrap-around when the statistics have dropped below it.
    const bool Due = RunTime >= State.LastUploadTime + UploadTimeInterval ||
                     RunCount >= State.LastUploadCount + UploadCountInterval;
    if (!Due && !AForce)
      return false;
    // AForce skips the thresholds only, never the consent. The answer is stored before anything is
    // sent, so a refusal also counts as asked and the question does not return.
    if (!State.AskedForUpload) {
      IOutputInfo *Output = CommonOutput();
      // Nobody to ask: the question waits for a run that can ask it.
      if (Output == nullptr)
        return false;
      State.UploadInfo = Output->AskYesNo(ConsentQuestion());
      State.AskedForUpload = true;
      WriteState(State);
    }
    if (!State.UploadInfo)
      return false;

    const QUrl Url(QString::fromStdString(Address));
    // An address without a scheme, such as "host/path", can still parse as a valid relative URL,
    // so the scheme is checked separately.
    if (!Url.isValid() || Url.scheme().isEmpty()) {
      LogError("Invalid usage statistics endpoint: " + Address);
      return false;
    }
    const QByteArray Document = BuildDocument(CollectDocument());
    auto *Multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart Data;
    Data.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"data\""));
    Data.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=UTF-8"));
    Data.setBody(Document);
    Multipart->append(Data);

    QNetworkRequest Request(Url);
    Request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromUtf8(ProgramInternalName));
    // In milliseconds. A stalled transfer is aborted and ends as an error in ReplyFinished, which
    // clears Busy.
    Request.setTransferTimeout(30000);
    if (!FNetwork)
      FNetwork = std::make_unique<QNetworkAccessManager>();
    // The values from the threshold check are kept, so run time that passes during the transfer
    // counts towards the next interval.
    FSentRunCount = RunCount;
    FSentRunTime = RunTime;
    FUploadTime.start();
    FReply = FNetwork->post(Request, Multipart);
    // The request body must live as long as the transfer; as a child of the reply it is deleted
    // together with it.
    Multipart->setParent(FReply);
    connect(FReply, &QNetworkReply::finished, this, &TUsageStatistics::ReplyFinished);
    return true;
  } catch (const std::exception &E) {
    LogError(std::string("Usage statistics: ") + E.what());
    return false;
  }
}

void TUsageStatistics::ReplyFinished() {
  QNetworkReply *Reply = FReply;
  // Cleared before Finished is emitted, so a slot on that signal already sees Busy() false and may
  // call Execute again.
  FReply = nullptr;
  if (Reply == nullptr)
    return;
  // The reply is still emitting its own signal here, so it may only be deleted later, from the
  // event loop.
  Reply->deleteLater();
  bool Success = false;
  try {
    LogMessage("Download time: " +
                   QString::number(static_cast<double>(FUploadTime.elapsed()) / 1000.0, 'f', 3)
                       .toStdString() +
                   "s",
               TMessageLevel::mlDebug);
    const QString Response = QString::fromUtf8(Reply->readAll());
    if (Reply->error() != QNetworkReply::NoError) {
      LogError("Usage statistics upload failed: " + Reply->errorString().toStdString());
    } else if (Response != QStringLiteral("Done.")) {
      LogError("Invalid response: " + Response.toStdString());
    } else {
      // Read again rather than kept from Execute, so that consent changed during the transfer is
      // not overwritten; only the two counters are replaced.
      TUploadState State = ReadState();
      State.LastUploadCount = FSentRunCount;
      State.LastUploadTime = FSentRunTime;
      WriteState(State);
      Success = true;
    }
  } catch (const std::exception &E) {
    LogError(std::string("Usage statistics: ") + E.what());
  }
  // Reached after failures and caught exceptions too, so a listener hears the end of an upload
  // either way.
  emit Finished(Success);
}

} // namespace rw
