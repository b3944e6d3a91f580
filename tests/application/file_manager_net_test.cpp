// The file manager against real peers on 127.0.0.1: an HTTP and an HTTPS server with gated and
// failing responses, and an FTP server whose downloads can be held back.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app_test_support.h"
#include "application/file_manager.h"
#include "application/file_manager_http.h"
#include "application/ini_configuration.h"
#include "application/net_clients.h"
#include "framework/core_test_support.h"
#include "file_manager_fixtures.h"
#include "net_peers.h"

namespace velora {
namespace {

using test::PumpUntil;
using test::ReadWhole;
using test::TPythonPeer;

// /file: 300000 bytes with their length; /chunked and /unannounced: the same without one (the
// latter ends by closing); /gated: a first part at once, the rest when <dir>/release exists;
// /stall: the headers, then nothing until the release; /short: announces more than it sends;
// /missing: 404. Authorization headers are recorded.
const char* kHttpServer = R"PY(
import http.server as hs, os, ssl, sys, time
d, tls = sys.argv[1], len(sys.argv) > 2
body = bytes((i * 13 + i // 1000) & 0xff for i in range(300000))
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        with open(d + "/auth", "a") as f: f.write(self.path + " " + (self.headers.get("Authorization") or "-") + "\n")
        p = self.path.split("?")[0]
        if p in ("/file", "/auth"):
            self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
            self.wfile.write(body)
        elif p == "/chunked":
            self.send_response(200); self.send_header("Transfer-Encoding", "chunked"); self.end_headers()
            for i in range(0, len(body), 65536):
                part = body[i:i + 65536]; self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
        elif p == "/unannounced":
            self.send_response(200); self.send_header("Connection", "close"); self.end_headers()
            self.wfile.write(body); self.wfile.flush(); self.close_connection = True
        elif p == "/gated":
            self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
            self.wfile.write(body[:100000]); self.wfile.flush()
            while not os.path.exists(d + "/release"): time.sleep(0.02)
            self.wfile.write(body[100000:])
        elif p == "/stall":
            self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
            self.wfile.flush()
            while not os.path.exists(d + "/release"): time.sleep(0.02)
        elif p == "/short":
            self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
            self.wfile.write(body[:50000]); self.wfile.flush()
            while not os.path.exists(d + "/release"): time.sleep(0.02)
            self.close_connection = True
        else:
            self.send_response(404); self.send_header("Content-Length", "2"); self.end_headers(); self.wfile.write(b"no")
)PY";

// Records every RETR in <root>/retr; a file whose name holds "gated" is sent only once
// <root>/release exists. Each connection has its own thread, so a held download holds no other.
const char* kFtpServer = R"PY(
import os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer
root = sys.argv[1]
class H(FTPHandler):
    def ftp_RETR(self, file):
        with open(root + "/retr", "a") as f: f.write(os.path.basename(file) + "\n")
        if "gated" in file:
            while not os.path.exists(root + "/release"): time.sleep(0.02)
        return super().ftp_RETR(file)
a = DummyAuthorizer(); a.add_anonymous(root + "/pub")
a.add_user("studio", "s3cret", root + "/home", perm="elr")
H.authorizer = a
srv = ThreadedFTPServer(("127.0.0.1", 0), H)
print(srv.socket.getsockname()[1], flush=True)
srv.serve_forever()
)PY";

QByteArray Body() {
  QByteArray data(300000, Qt::Uninitialized);
  for (int i = 0; i < data.size(); ++i) data[i] = char((i * 13 + i / 1000) & 0xff);
  return data;
}




QString ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& error) {
    return error.Message();
  }
  return QStringLiteral("(no error)");
}

class FileManagerNetTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    ASSERT_TRUE(test::MakeTestCertificate(dir_->path()));
    http_ = new TPythonPeer();
    ASSERT_TRUE(http_->Start(dir_->path(), test::ServeHttpScript(kHttpServer), {dir_->path()}));
    https_ = new TPythonPeer();
    ASSERT_TRUE(https_->Start(dir_->path(), test::ServeHttpScript(kHttpServer), {dir_->path(), QStringLiteral("tls")}));
  }
  static void TearDownTestSuite() {
    delete http_;
    delete https_;
    delete dir_;
  }
  void SetUp() override {
    QFile::remove(dir_->path() + QStringLiteral("/release"));
    QFile::remove(dir_->path() + QStringLiteral("/auth"));
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("temp")));
    config_ = CreateIniFileConfiguration(root_.path() + QStringLiteral("/config/"));
  }
  void TearDown() override { Release(); }
  static void Release() { test::WriteFileBytes(dir_->path() + QStringLiteral("/release"), "go"); }

  Ref<IFileManager> NewManager() {
    TFileManagerContext context;
    context.Configuration = config_;
    context.GetTempFilename = [this](const QString& extension) {
      std::lock_guard lock(namesMutex_);
      const QString name = root_.path() + QStringLiteral("/temp/Velora-%1%2").arg(names_.size()).arg(extension);
      names_ << name;
      return name;
    };
    return CreateFileManager(env_.instance, std::move(context));
  }
  QStringList TempFiles() const { return QDir(root_.path() + QStringLiteral("/temp")).entryList(QDir::Files); }
  static QString Http(const QString& path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(http_->Port()).arg(path); }
  static QString Https(const QString& path) { return QStringLiteral("https://127.0.0.1:%1%2").arg(https_->Port()).arg(path); }
  static std::shared_ptr<TCachedHTTPFileData> Download(const Ref<IFileData>& data) {
    auto wrapper = std::dynamic_pointer_cast<TFileManagerFileData>(data);
    return wrapper ? std::dynamic_pointer_cast<TCachedHTTPFileData>(wrapper->GetChildFileData()) : nullptr;
  }

  static QTemporaryDir* dir_;
  static TPythonPeer* http_;
  static TPythonPeer* https_;
  test::TAppTestEnvironment env_;
  test::TErrorCapture errors_;
  QTemporaryDir root_;
  Ref<IConfiguration> config_;
  std::mutex namesMutex_;
  QStringList names_;
};

QTemporaryDir* FileManagerNetTest::dir_ = nullptr;
TPythonPeer* FileManagerNetTest::http_ = nullptr;
TPythonPeer* FileManagerNetTest::https_ = nullptr;

// Every body goes to a temporary file: with a length (the file manager keeps no HTTP body in
// memory) and without one, so a body that never ends cannot fill the memory.
TEST_F(FileManagerNetTest, HttpBodiesStreamIntoATemporaryFileThatGoesWithTheFileData) {
  config_->WriteString(ccMain, "FileManagement", "TrustedCertificate", dir_->path() + "/cert.pem");
  Ref<IFileManager> manager = NewManager();
  for (const QString& url : {Http("/file"), Http("/chunked"), Http("/unannounced"), Https("/file")}) {
    SCOPED_TRACE(url.toStdString());
    Ref<IFileData> data = manager->CreateFileDataForFile(url);
    data->WaitForPosition(INT64_MAX);
    EXPECT_FALSE(data->IsIncomplete());
    ASSERT_EQ(data->GetSize(), 300000);
    EXPECT_EQ(data->GetDownloadPosition(), 300000);
    EXPECT_EQ(ReadWhole(*data, 300000), Body());
    char byte = 0;
    EXPECT_EQ(data->Read(300000, &byte, 1), 0);
    const QString temp = Download(data)->GetTempFilename();
    EXPECT_TRUE(temp.endsWith(".tmp")) << temp.toStdString();
    EXPECT_EQ(QFileInfo(temp).size(), 300000);
    data.reset();
    EXPECT_FALSE(QFileInfo::exists(temp));
  }
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(" ").toStdString();
}

// A body whose announced length fits the store's memory limit stays in memory.
TEST_F(FileManagerNetTest, AnnouncedBodyWithinTheMemoryLimitStaysInMemory) {
  TCachedHTTPFileData::TSettings settings;
  settings.MemoryLimit = 300000;
  settings.GetTempFilename = [](const QString&) -> QString { throw EMessage("no temporary file expected"); };
  TCachedHTTPFileData data(Http("/file"), settings);
  data.WaitForPosition(INT64_MAX);
  EXPECT_EQ(data.GetState(), csReady);
  EXPECT_TRUE(data.GetTempFilename().isEmpty());
  EXPECT_EQ(ReadWhole(data, data.GetSize()), Body());
}

TEST_F(FileManagerNetTest, ReadsWaitForTheBytesTheyNeed) {
  Ref<IFileManager> manager = NewManager();
  Ref<IFileData> data = manager->CreateFileDataForFile(Http("/gated"));
  data->WaitForPosition(100000);
  EXPECT_GE(data->GetDownloadPosition(), 100000);
  EXPECT_TRUE(data->IsIncomplete());
  EXPECT_EQ(data->GetSize(), -1);  // known once the download is complete
  // A read within what has arrived returns at once, one beyond it waits for the rest.
  char head[1000];
  ASSERT_EQ(data->Read(99000, head, 1000), 1000);
  EXPECT_EQ(QByteArray(head, 1000), Body().mid(99000, 1000));
  auto later = std::async(std::launch::async, [&] {
    QByteArray part(50000, '\0');
    const int n = data->Read(120000, part.data(), 50000);
    part.truncate(n);
    return part;
  });
  Release();
  EXPECT_EQ(later.get(), Body().mid(120000, 50000));
  // The read may return before the rest of the body has arrived: the size is known at the end.
  data->WaitForPosition(INT64_MAX);
  EXPECT_EQ(data->GetSize(), 300000);
}

TEST_F(FileManagerNetTest, FailedDownloadsRaiseTheirMessageFromTheFileData) {
  Ref<IFileManager> manager = NewManager();
  Ref<IFileData> missing = manager->CreateFileDataForFile(Http("/missing"));
  const QString notFound = QStringLiteral("HTTP error 404 (%1)").arg(Http("/missing"));
  EXPECT_EQ(ErrorOf([&] { missing->WaitForPosition(1); }), notFound);
  EXPECT_EQ(ErrorOf([&] { missing->GetSize(); }), notFound);
  char buffer[10];
  EXPECT_EQ(ErrorOf([&] { missing->Read(0, buffer, 10); }), notFound);
  EXPECT_FALSE(missing->IsIncomplete());

  // The transfer breaks off: what arrived is readable until the failure is known, a read past it
  // waits and then raises.
  Ref<IFileData> cut = manager->CreateFileDataForFile(Http("/short"));
  cut->WaitForPosition(50000);
  ASSERT_EQ(cut->Read(0, buffer, 10), 10);
  auto beyond = std::async(std::launch::async, [&] { return ErrorOf([&] { cut->Read(60000, buffer, 10); }); });
  Release();
  const QString failure = beyond.get();
  EXPECT_NE(failure, "(no error)");
  EXPECT_TRUE(failure.contains(Http("/short"))) << failure.toStdString();
  EXPECT_FALSE(cut->IsIncomplete());

  // Without trusting the studio server's own certificate the TLS peer is refused.
  Ref<IFileData> untrusted = manager->CreateFileDataForFile(Https("/file"));
  EXPECT_NE(ErrorOf([&] { untrusted->WaitForPosition(1); }), "(no error)");
}

// Credentials of an address travel as protocol fields and never appear in an error text.
TEST_F(FileManagerNetTest, CredentialsLeaveAsHeadersAndStayOutOfMessages) {
  Ref<IFileManager> manager = NewManager();
  const QString base = QStringLiteral("http://%1@127.0.0.1:%2");
  Ref<IFileData> basic = manager->CreateFileDataForFile(base.arg("studio:s3cret").arg(http_->Port()) + "/auth");
  Ref<IFileData> bearer = manager->CreateFileDataForFile(
      base.arg("___BEARER___:" + QString::fromLatin1(QByteArray("tok-123").toBase64())).arg(http_->Port()) + "/auth?b");
  basic->WaitForPosition(INT64_MAX);
  bearer->WaitForPosition(INT64_MAX);
  const QString log = QString::fromUtf8(test::ReadFileBytes(dir_->path() + "/auth"));
  EXPECT_TRUE(log.contains("/auth Basic " + QString::fromLatin1(QByteArray("studio:s3cret").toBase64()))) << log.toStdString();
  EXPECT_TRUE(log.contains("/auth?b Bearer tok-123")) << log.toStdString();
  Ref<IFileData> missing = manager->CreateFileDataForFile(base.arg("studio:s3cret").arg(http_->Port()) + "/missing");
  const QString message = ErrorOf([&] { missing->WaitForPosition(1); });
  EXPECT_TRUE(message.startsWith("HTTP error 404")) << message.toStdString();
  EXPECT_FALSE(message.contains("s3cret")) << message.toStdString();
}

// Releasing the last holder of a running download stops it and deletes its temporary file.
TEST_F(FileManagerNetTest, ReleasingAStalledDownloadStopsIt) {
  Ref<IFileManager> manager = NewManager();
  Ref<IFileData> data = manager->CreateFileDataForFile(Http("/gated"));
  data->WaitForPosition(100000);
  const QString temp = Download(data)->GetTempFilename();
  EXPECT_TRUE(QFileInfo::exists(temp));
  data.reset();  // returns although the server sends nothing more
  EXPECT_FALSE(QFileInfo::exists(temp));
}

// A server that stops sending ends the download after the configured read time-out; readers then
// get the failure instead of waiting for ever.
TEST_F(FileManagerNetTest, StalledDownloadEndsAfterTheReadTimeout) {
  config_->WriteInteger(ccMain, "Options", "HTTPTimeout", 1000);
  Ref<IFileManager> manager = NewManager();
  Ref<IFileData> data = manager->CreateFileDataForFile(Http("/stall"));
  const QString failure = ErrorOf([&] { data->WaitForPosition(1); });
  EXPECT_TRUE(failure.contains(Http("/stall"))) << failure.toStdString();
  EXPECT_FALSE(data->IsIncomplete());
  EXPECT_EQ(data->GetDownloadPosition(), 0);
}

class FileManagerFtpTest : public FileManagerNetTest {
protected:
  void SetUp() override {
    FileManagerNetTest::SetUp();
    ASSERT_TRUE(QDir(ftpRoot_.path()).mkpath("pub"));
    ASSERT_TRUE(QDir(ftpRoot_.path()).mkpath("home"));
    ASSERT_TRUE(test::WriteFileBytes(ftpRoot_.path() + "/pub/jingle.bin", Body()));
    ASSERT_TRUE(test::WriteFileBytes(ftpRoot_.path() + "/pub/gated.bin", Body().left(1000)));
    ASSERT_TRUE(test::WriteFileBytes(ftpRoot_.path() + "/home/news 1.bin", Body().left(5000)));
    ASSERT_TRUE(ftp_.Start(ftpRoot_.path(), QString::fromUtf8(kFtpServer), {ftpRoot_.path()}));
  }
  void TearDown() override { ReleaseFtp(); }
  void ReleaseFtp() { test::WriteFileBytes(ftpRoot_.path() + "/release", "go"); }
  QString Ftp(const QString& path, const QString& user = {}) const {
    return QStringLiteral("ftp://") + (user.isEmpty() ? QString() : user + "@") +
           QStringLiteral("127.0.0.1:%1").arg(ftp_.Port()) + path;
  }
  QStringList Retrieved() const {
    return QString::fromUtf8(test::ReadFileBytes(ftpRoot_.path() + "/retr")).split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir ftpRoot_;
  TPythonPeer ftp_;
};

TEST_F(FileManagerFtpTest, FtpFilesAreFetchedFirstAndReadFromATemporaryFile) {
  Ref<IFileManager> manager = NewManager();
  Ref<IFileData> data = manager->CreateFileDataForFile(Ftp("/jingle.bin"));
  EXPECT_FALSE(data->IsIncomplete());
  ASSERT_EQ(data->GetSize(), 300000);
  EXPECT_EQ(ReadWhole(*data, 300000), Body());
  ASSERT_EQ(TempFiles().size(), 1);
  EXPECT_TRUE(TempFiles().first().endsWith(".tmp"));
  Ref<IFileData> account = manager->CreateFileDataForFile(Ftp("/news%201.bin", "studio:s3cret"));
  EXPECT_EQ(ReadWhole(*account, account->GetSize()), Body().left(5000));
  data.reset();
  account.reset();
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(" ").toStdString();

  // A failed download raises from the request and leaves no file behind.
  const QString missing = ErrorOf([&] { manager->CreateFileDataForFile(Ftp("/nothing.bin", "studio:s3cret")); });
  EXPECT_NE(missing, "(no error)");
  EXPECT_FALSE(missing.contains("s3cret")) << missing.toStdString();
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(" ").toStdString();
}

// Two requests for one locator share one transfer; a held transfer blocks no other locator.
TEST_F(FileManagerFtpTest, ConcurrentRequestsShareOneTransferAndBlockNoOtherLocator) {
  Ref<IFileManager> manager = NewManager();
  const QString gated = Ftp("/gated.bin");
  auto first = std::async(std::launch::async, [&] { return manager->CreateFileDataForFile(gated); });
  ASSERT_TRUE(PumpUntil([&] { return Retrieved().contains("gated.bin"); }, std::chrono::minutes(2)));
  auto second = std::async(std::launch::async, [&] { return manager->CreateFileDataForFile(gated); });

  // While the download is held: other locators are served at once.
  QTemporaryDir local;
  ASSERT_TRUE(test::WriteFileBytes(local.path() + "/spot.wav", "spot"));
  EXPECT_EQ(manager->CreateFileDataForFile(local.path() + "/spot.wav")->GetSize(), 4);
  EXPECT_EQ(manager->CreateFileDataForFile(Ftp("/jingle.bin"))->GetSize(), 300000);
  EXPECT_EQ(manager->CreateFileDataForFile(Http("/file"))->GetDownloadPosition() >= 0, true);
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  ReleaseFtp();
  Ref<IFileData> a = first.get();
  Ref<IFileData> b = second.get();
  EXPECT_EQ(a, b);
  EXPECT_EQ(ReadWhole(*a, a->GetSize()), Body().left(1000));
  EXPECT_EQ(Retrieved().count("gated.bin"), 1);
}

}  // namespace
}  // namespace velora
