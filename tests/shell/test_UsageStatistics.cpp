// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/uDIniFile.h"
#include "services/uFile.h"
#include "shell/app/uRunStatistics.h"
#include "shell/app/uUsageStatistics.h"
#include "uShellTestSupport.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QXmlStreamReader>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace rw {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One HTTP request as the server saw it.
struct TRequest {
  QByteArray Method;
  // A repeated header keeps just its last value, since each line assigns into the map.
  QMap<QByteArray, QByteArray> Headers; // names in lower case
  QByteArray Body;
};

// A small HTTP server on 127.0.0.1 that answers every request with one body.
class THttpServer {
public:
  // The server works on the test's own thread, so it accepts and answers only while an event loop
  // runs there, for example inside WaitForUpload. One signal may stand for several connections,
  // hence the loop over the pending ones.
  explicit THttpServer(QByteArray AReply) : FReply(std::move(AReply)) {
    QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *Socket = FServer.nextPendingConnection())
        Serve(Socket);
    });
    // No port is given, so the system picks a free one and tests running side by side do not
    // collide. Address() asks for that port afterwards.
    FServer.listen(QHostAddress::LocalHost);
  }
  std::string Address() const {
    return "http://127.0.0.1:" + std::to_string(FServer.serverPort()) + "/usage";
  }
  // A request is added once its whole body has arrived, before the reply is written.
  std::vector<TRequest> Requests;

private:
  void Serve(QTcpSocket *ASocket) {
    // The bytes of one connection, held by the lambda across its calls, because a request may
    // arrive in several pieces. Each call parses the collected data again from the start.
    auto Data = std::make_shared<QByteArray>();
    QObject::connect(ASocket, &QTcpSocket::readyRead, ASocket, [this, ASocket, Data] {
      Data->append(ASocket->readAll());
      const qsizetype HeaderEnd = Data->indexOf("\r\n\r\n");
      if (HeaderEnd < 0)
        return;
      TRequest Request;
      // Splitting at the line feed leaves a carriage return at the end of each line but the last;
      // trimmed() below removes it from the values. The first line is the request line, whose
      // first word is the method.
      const QList<QByteArray> Lines = Data->left(HeaderEnd).split('\n');
      Request.Method = Lines.front().split(' ').front();
      for (qsizetype I = 1; I < Lines.size(); ++I) {
        const qsizetype Colon = Lines[I].indexOf(':');
        if (Colon > 0)
          Request.Headers[Lines[I].left(Colon).trimmed().toLower()] =
              Lines[I].mid(Colon + 1).trimmed();
      }
      // Without a Content-Length header the value is empty and converts to 0, so the request
      // counts as complete right after its headers.
      const qsizetype Length = Request.Headers.value("content-length").toLongLong();
      // The 4 is the blank line's "\r\n\r\n". With the headers ending at 200 and a length of 50,
      // nothing is answered before 254 bytes are there.
      if (Data->size() < HeaderEnd + 4 + Length)
        return;
      Request.Body = Data->mid(HeaderEnd + 4, Length);
      Requests.push_back(Request);
      ASocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                     "Content-Length: " +
                     QByteArray::number(FReply.size()) + "\r\n\r\n" + FReply);
      // Qt first sends what is still waiting to be written and closes then, so the reply is not
      // cut off.
      ASocket->disconnectFromHost();
    });
    // The socket is the sender of this signal, so it is deleted later from the event loop and not
    // inside its own call.
    QObject::connect(ASocket, &QTcpSocket::disconnected, ASocket, &QObject::deleteLater);
  }

  QTcpServer FServer;
  QByteArray FReply;
};

// The parts of a multipart form body, by field name: headers and content.
std::map<std::string, std::pair<std::string, QByteArray>> FormFields(const TRequest &ARequest) {
  // A field name that occurs twice keeps its last part. Without a boundary in the content type the
  // map stays empty.
  std::map<std::string, std::pair<std::string, QByteArray>> Result;
  const QByteArray Type = ARequest.Headers.value("content-type");
  const qsizetype At = Type.indexOf("boundary=");
  if (At < 0)
    return Result;
  QByteArray Boundary = "--" + Type.mid(At + 9);
  // The boundary may be quoted in the header but is bare in the body. For --"abc", 7 characters
  // long, mid(3, 3) takes abc and the dashes are put back in front.
  if (Boundary.startsWith("--\"") && Boundary.endsWith('"'))
    Boundary = "--" + Boundary.mid(3, Boundary.size() - 4);
  qsizetype Start = ARequest.Body.indexOf(Boundary);
  while (Start >= 0) {
    // Skips the delimiter and its line end, to the first header of the part.
    const qsizetype HeadStart = Start + Boundary.size() + 2;
    const qsizetype Next = ARequest.Body.indexOf(Boundary, HeadStart);
    // The closing delimiter has no other after it, which ends the loop without making a part of
    // what follows.
    if (Next < 0)
      break;
    // The line end before the next delimiter belongs to the delimiter, so its 2 bytes are left out
    // of the content.
    const QByteArray Part = ARequest.Body.mid(HeadStart, Next - HeadStart - 2);
    const qsizetype Split = Part.indexOf("\r\n\r\n");
    const QByteArray Head = Part.left(Split);
    const qsizetype NameAt = Head.indexOf("name=\"");
    // The 6 is the length of name=" and the name runs to the next quote: name="data" gives the 4
    // characters of data.
    const QByteArray Name = Head.mid(NameAt + 6, Head.indexOf('"', NameAt + 6) - NameAt - 6);
    Result[Name.toStdString()] = {Head.toStdString(), Part.mid(Split + 4)};
    Start = Next;
  }
  return Result;
}

// Lists the root's name with a slash in front, then its children in document order, and puts each
// child's text into AValues. The order is kept so that a test can compare the whole layout at
// once.
std::vector<std::string> ElementNames(const QByteArray &AXml,
                                      std::map<std::string, std::string> &AValues) {
  std::vector<std::string> Names;
  QXmlStreamReader Reader(AXml);
  int Depth = 0;
  while (!Reader.atEnd()) {
    Reader.readNext();
    if (Reader.isStartElement()) {
      ++Depth;
      if (Depth == 1) {
        Names.push_back("/" + Reader.name().toString().toStdString());
      } else if (Depth == 2) {
        const std::string Name = Reader.name().toString().toStdString();
        Names.push_back(Name);
        AValues[Name] = Reader.readElementText().toStdString();
        // readElementText has already consumed the child's end tag, so the branch for end elements
        // never sees it and the depth is taken back here. A child with elements of its own makes
        // readElementText raise an error, which the check after the loop reports.
        --Depth;
      }
    } else if (Reader.isEndElement()) {
      --Depth;
    }
  }
  // The loop also ends on malformed XML, so the names alone would not show that the document was
  // read to its end.
  EXPECT_FALSE(Reader.hasError()) << Reader.errorString().toStdString();
  return Names;
}

// Gives each test a local store, a log file, a recording output and a server that replies "Done.",
// the reply an upload accepts as success.
class UsageStatistics : public test::TShellEnvironment {
protected:
  // The base class goes first: its reset drops the common output and the log, and would undo the
  // lines below if it ran after them.
  void SetUp() override {
    TShellEnvironment::SetUp();
    SetFileCounters({});
    CreateLog(Home() / "test.log");
    SetCommonOutput(&Output);
    Server = std::make_unique<THttpServer>("Done.");
  }
  void TearDown() override {
    // The output is a member of this fixture, so the global pointer to it is withdrawn before the
    // fixture goes.
    SetCommonOutput(nullptr);
    Server.reset();
    FreeLog();
    SetFileCounters({});
    TShellEnvironment::TearDown();
  }

  // The statistics of a run after ARuns earlier runs of ARunTimeMs in all.
  std::unique_ptr<TApplicationStatistics> Statistics(uint64_t ARuns, uint64_t ARunTimeMs) {
    // The current run is counted on top of ARuns: 25 stored here is reported as 26.
    Local.WriteNum("Statistics", "RunCount", ARuns);
    Local.WriteNum("Statistics", "RunTime", ARunTimeMs);
    return std::make_unique<TApplicationStatistics>(nullptr, &Local);
  }

  // Waits for the upload's end; its success.
  static bool WaitForUpload(TUsageStatistics &AUpload) {
    // Empty means not finished yet, which a plain bool could not tell from a failed upload. Call
    // this right after Execute returned true and before events are processed, or the signal could
    // be missed.
    std::optional<bool> Result;
    QObject::connect(&AUpload, &TUsageStatistics::Finished,
                     [&](bool ASuccess) { Result = ASuccess; });
    // Waiting processes events, which drives both the upload and the test server on this thread.
    EXPECT_TRUE(test::WaitUntil([&] { return Result.has_value(); }, 30000));
    return Result.value_or(false);
  }

  std::string LogText() const { return test::ReadText(Home() / "test.log"); }

  test::TRecordingOutput Output;
  TDIniFile Local{Home() / "local.ini"};
  std::unique_ptr<THttpServer> Server;
};

TEST_F(UsageStatistics, NothingBeforeTheThresholds) {
  // 19 runs and 29 minutes since the last upload.
  Local.WriteNum("Upload", "LastUploadCount", uint64_t(100));
  // With this run the count is 119, and 119 - 100 = 19 runs. The run time is 1799999 ms past the
  // last upload, one millisecond short of 30 minutes.
  Local.WriteNum("Upload", "LastUploadTime", uint64_t(1000000));
  auto Stats = Statistics(118, 1000000 + 1799999);
  TUsageStatistics Upload(*Stats, Local);
  Upload.SetEndpoint(Server->Address());
  EXPECT_FALSE(Upload.Execute(false));
  EXPECT_FALSE(Upload.Busy());
  EXPECT_TRUE(Output.Questions.empty());
  EXPECT_FALSE(Local.ValueExists("Upload", "AskedForUpload"));
}

TEST_F(UsageStatistics, EitherThresholdMakesTheUploadDue) {
  // Each case reaches one threshold exactly: 19 earlier runs and this one make 20, and 1800000 ms
  // are 30 minutes on a first run.
  const struct {
    uint64_t Runs;
    uint64_t RunTime;
  } Cases[] = {{19, 0}, {0, 1800000}};
  for (const auto &Case : Cases) {
    Output.Questions.clear();
    // The first case leaves its question recorded as asked, and the second would then ask nothing.
    Local.DeleteSection("Upload");
    auto Stats = Statistics(Case.Runs, Case.RunTime);
    TUsageStatistics Upload(*Stats, Local);
    Upload.SetEndpoint(Server->Address());
    Upload.Execute(false);
    EXPECT_EQ(Output.Questions.size(), 1u) << Case.Runs << " runs";
  }
}

TEST_F(UsageStatistics, WithoutAnEndpointNothingIsAskedOrSent) {
  // Both thresholds are far exceeded, so the missing endpoint is what holds the upload back.
  auto Stats = Statistics(100, 10000000);
  TUsageStatistics Upload(*Stats, Local);
  EXPECT_EQ(Upload.Endpoint(), "");
  EXPECT_FALSE(Upload.Execute(true));
  EXPECT_TRUE(Output.Questions.empty());
}

TEST_F(UsageStatistics, AfterNoNeverAskedAgain) {
  auto Stats = Statistics(100, 10000000);
  Output.Answers = {false};
  {
    TUsageStatistics Upload(*Stats, Local);
    Upload.SetEndpoint(Server->Address());
    EXPECT_FALSE(Upload.Execute(false));
  }
  // The text below is read by index, so the test has to stop here if no question came.
  ASSERT_EQ(Output.Questions.size(), 1u);
  EXPECT_EQ(Output.Questions[0],
            "To improve future versions of Rookwell, we can collect statistics on which "
            "application features you use. No sensitive information will be collected.\r\n"
            "Do you wish to contribute your usage statistics?");
  EXPECT_EQ(Local.ReadString("Upload", "AskedForUpload", ""), "1");
  EXPECT_EQ(Local.ReadString("Upload", "UploadInfo", ""), "0");
  for (int Run = 0; Run < 2; ++Run) {
    TUsageStatistics Upload(*Stats, Local);
    EXPECT_FALSE(Upload.Execute(true));
  }
  EXPECT_EQ(Output.Questions.size(), 1u);
  EXPECT_TRUE(Server->Requests.empty());
}

TEST_F(UsageStatistics, WithConsentOneMultipartPostOfTheDocument) {
  auto Stats = Statistics(25, 4000000);
  Output.Answers = {true};
  TUsageStatistics Upload(*Stats, Local);
  Upload.SetEndpoint(Server->Address());
  // Stops at once if no upload started; waiting for one would run into the 30 second limit.
  ASSERT_TRUE(Upload.Execute(false));
  EXPECT_TRUE(WaitForUpload(Upload));

  ASSERT_EQ(Server->Requests.size(), 1u);
  const TRequest &Request = Server->Requests[0];
  EXPECT_EQ(Request.Method, "POST");
  EXPECT_EQ(Request.Headers.value("user-agent"), "Rookwell");
  EXPECT_TRUE(Request.Headers.value("content-type").startsWith("multipart/form-data"));
  const auto Fields = FormFields(Request);
  ASSERT_EQ(Fields.size(), 1u);
  ASSERT_EQ(Fields.count("data"), 1u);
  EXPECT_THAT(Fields.at("data").first, HasSubstr("charset=UTF-8"));
  std::map<std::string, std::string> Values;
  EXPECT_THAT(ElementNames(Fields.at("data").second, Values),
              ElementsAre("/root", "GUID", "ProjectName", "ProjectVersion", "RunCount", "RunTime",
                          "ReadCount", "WriteCount", "ReadBytes", "WriteBytes", "OSName", "OSMajor",
                          "OSMinor", "OSBuild", "CPU", "CPUName", "CPUFrequency",
                          "LogicalProcessorCount", "MemoryTotalPhys", "MemoryTotalPageFile"));
  EXPECT_EQ(Values["ProjectName"], "Rookwell");
  EXPECT_EQ(Values["RunCount"], "26");
  EXPECT_EQ(Values["RunTime"], "4000000");
  // The computer's identity is kept in the program's local folder; the
  // computer's name is no part of the report.
  TDIniFile Main(StateHome() + "Rookwell/Main.ini");
  // The default "?" keeps a missing entry from matching an empty GUID in the report.
  EXPECT_EQ(Values["GUID"], Main.ReadString("Computer", "GUID", "?"));
  // 32 hexadecimal digits, 4 hyphens and 2 braces.
  EXPECT_EQ(Values["GUID"].size(), 38u);
  // One byte less than the buffer is offered, so a zero remains at the end even if the name is
  // cut.
  char Host[256] = {};
  ASSERT_EQ(gethostname(Host, sizeof(Host) - 1), 0);
  // Looks for the name as the full text of an element; a short host name may well occur inside
  // another value.
  EXPECT_THAT(Fields.at("data").second.toStdString(),
              ::testing::Not(HasSubstr(std::string(">") + Host + "<")));

  // Recorded, so the next upload is 20 runs or 30 minutes away.
  EXPECT_EQ(Local.ReadString("Upload", "LastUploadCount", ""), "26");
  EXPECT_EQ(Local.ReadString("Upload", "LastUploadTime", ""), "4000000");
  EXPECT_THAT(LogText(), HasSubstr("\tD\tDownload time: "));
  TUsageStatistics Next(*Stats, Local);
  EXPECT_FALSE(Next.Execute(false));
  EXPECT_EQ(Output.Questions.size(), 1u);
}

// An identity an earlier version kept at the top of $XDG_STATE_HOME moves
// into the program's folder; the old file goes only when it was ours alone.
TEST_F(UsageStatistics, AnIdentityInTheOldPlaceIsTakenOver) {
  const std::string Old = StateHome() + "Main.ini";
  const std::string Mine = "{0F0F0F0F-0000-4000-8000-000000000001}";
  // The first file holds nothing but the identity and is removed. The second starts with a byte
  // order mark, has Windows line ends and a foreign section, and must stay byte for byte.
  struct {
    std::string Text;
    bool OldFileStays;
  } const Cases[] = {
      {"[Computer]\nGUID=" + Mine + "\n", false},
      {"\xEF\xBB\xBF[Computer]\r\nGUID=" + Mine + "\r\n[Other]\r\nKey=1\r\n", true},
  };
  for (const auto &Case : Cases) {
    // Without this the second case would find the identity the first one moved, and the old file
    // would not be needed.
    std::filesystem::remove(StateHome() + "Rookwell/Main.ini");
    std::filesystem::create_directories(StateHome());
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the identity is read.
    std::ofstream(Old, std::ios::binary | std::ios::trunc) << Case.Text;
    EXPECT_EQ(TUsageStatistics::ComputerIdentity(), Mine);
    EXPECT_EQ(TDIniFile(StateHome() + "Rookwell/Main.ini").ReadString("Computer", "GUID", "?"),
              Mine);
    EXPECT_EQ(std::filesystem::exists(Old), Case.OldFileStays);
    if (Case.OldFileStays) {
      std::string Text;
      ASSERT_TRUE(TFile::ReadAll(Old, Text));
      EXPECT_EQ(Text, Case.Text) << "another program's file is left as it was";
    }
    // A second call gives the same identity, whether the old file is gone or still there.
    EXPECT_EQ(TUsageStatistics::ComputerIdentity(), Mine);
  }
}

TEST_F(UsageStatistics, OtherReplyIsLoggedAndRecordsNothing) {
  // A server of its own, because the fixture's replies with the accepted text.
  THttpServer Refusing("Try later");
  auto Stats = Statistics(25, 0);
  // Consent is already on record, so the upload starts without a question.
  Local.WriteBool("Upload", "AskedForUpload", true);
  Local.WriteBool("Upload", "UploadInfo", true);
  TUsageStatistics Upload(*Stats, Local);
  Upload.SetEndpoint(Refusing.Address());
  ASSERT_TRUE(Upload.Execute(false));
  EXPECT_FALSE(WaitForUpload(Upload));
  EXPECT_EQ(Refusing.Requests.size(), 1u);
  EXPECT_TRUE(Output.Questions.empty());
  EXPECT_THAT(LogText(), HasSubstr("\tE\tInvalid response: Try later"));
  // With no count recorded the upload stays due for a later run.
  EXPECT_FALSE(Local.ValueExists("Upload", "LastUploadCount"));
  EXPECT_TRUE(Output.Messages.empty());
}

TEST_F(UsageStatistics, AskedWithoutARecordedAnswerSendsNothing) {
  auto Stats = Statistics(25, 0);
  // UploadInfo is left out on purpose: a missing answer counts as No, and the question is not
  // repeated.
  Local.WriteBool("Upload", "AskedForUpload", true);
  TUsageStatistics Upload(*Stats, Local);
  Upload.SetEndpoint(Server->Address());
  EXPECT_FALSE(Upload.Execute(true));
  EXPECT_TRUE(Output.Questions.empty());
}

TEST_F(UsageStatistics, UnreachableEndpointIsOnlyLogged) {
  auto Stats = Statistics(25, 0);
  Local.WriteBool("Upload", "AskedForUpload", true);
  Local.WriteBool("Upload", "UploadInfo", true);
  TUsageStatistics Upload(*Stats, Local);
  // A port nobody listens on.
  QTcpServer Closed;
  Closed.listen(QHostAddress::LocalHost);
  // Read before closing, since a closed server reports port 0. The port was free a moment ago, so
  // a connection to it is refused.
  const quint16 Port = Closed.serverPort();
  Closed.close();
  Upload.SetEndpoint("http://127.0.0.1:" + std::to_string(Port) + "/");
  // Execute still returns true, because the upload has started; the failure arrives later through
  // Finished.
  ASSERT_TRUE(Upload.Execute(false));
  EXPECT_FALSE(WaitForUpload(Upload));
  EXPECT_THAT(LogText(), HasSubstr("\tE\tUsage statistics upload failed: "));
  EXPECT_FALSE(Local.ValueExists("Upload", "LastUploadCount"));
  // The failure goes to the log and the user sees no message.
  EXPECT_TRUE(Output.Messages.empty());
}

} // namespace
} // namespace rw
