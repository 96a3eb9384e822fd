// Web pages, the update check and the About box, against a local HTTP server run by the test.
#include "app/Web.h"
#include "WaitUntil.h"
#include "app/AboutForm.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace Keyquill;

// Stays outside the unnamed namespace on purpose: gtest finds PrintTo by argument-dependent
// lookup, which for QString searches the global namespace. Failed comparisons then show readable
// text instead of a dump of bytes.
void PrintTo(const QString& AText, std::ostream* AStream)
{
  *AStream << '"' << AText.toStdString() << '"';
}

namespace {

// The English texts hold no-break spaces; '~' stands for them here.
QString Nb(const char* AText)
{
  // Since each '~' is replaced, an expected text passed through here cannot contain a real tilde.
  return QString::fromUtf8(AText).replace(u'~', QChar(0xA0));
}

// A minimal HTTP server on 127.0.0.1 with one scripted answer for every request.
class TTestServer : public QObject
{
public:
  enum class TMode {
    Answer,  // Status and Body, then close
    Silent,  // accepts and never answers
    Endless, // 200 and Huge bytes, written as fast as the client takes them
  };
  // Mode, Status and Body are read only when the header of a request is complete, so a test may
  // change them between two requests without restarting the server.
  TMode Mode = TMode::Answer;
  int Status = 200;
  QByteArray Body;
  qint64 Huge = 50 * 1024 * 1024;
  // When false, the header names no Content-Length, and the client can learn the size of the body
  // only by counting what arrives.
  bool HugeWithLength = true;

  // Counts accepted connections rather than requests, so a test can also prove that nothing tried
  // to connect at all.
  int Connections = 0;
  QList<QByteArray> Requests;
  // Body bytes handed to the socket in Endless mode. The sum runs on over all connections, so a
  // test that makes several requests has to reset it before each one.
  qint64 HugeSent = 0;
  // Set by the end of any connection, also one the server closed itself after an Answer. It tells
  // that the client hung up only in Endless mode, as long as HugeSent is still below Huge.
  bool ClientClosed = false;

  TTestServer()
  {
    // One newConnection signal may stand for several waiting connections, so the loop takes them
    // until none is left.
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = FServer.nextPendingConnection()) {
        ++Connections;
        // Takes the socket over from FServer. It then lives as long as this object, so its address
        // stays a unique key in FPending.
        s->setParent(this);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        connect(s, &QTcpSocket::disconnected, this, [this] { ClientClosed = true; });
      }
    });
    // No port is given, so the system picks a free one and Url() asks for it afterwards. EXPECT is
    // used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_TRUE(FServer.listen(QHostAddress::LocalHost));
  }
  QUrl Url() const
  {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/appinfo.xml").arg(FServer.serverPort()));
  }

private:
  // Collects the bytes of one socket until the blank line that ends a request header, since a
  // request may arrive in several pieces. Only then is it recorded and answered according to Mode.
  void Read(QTcpSocket* S)
  {
    QByteArray& r = FPending[S];
    r += S->readAll();
    if (!r.contains("\r\n\r\n")) return;
    Requests.append(r);
    // Empties the buffer so that a further request on the same connection would not be recorded
    // with the old one in front.
    r.clear();
    switch (Mode) {
    case TMode::Silent:
      break;
    case TMode::Answer:
      // Any status other than 200 is sent with the reason "Not Found", which fits 404, the one
      // other status used by the tests. Content-Length is counted in bytes of Body.
      S->write("HTTP/1.1 " + QByteArray::number(Status) + (Status == 200 ? " OK" : " Not Found") +
               "\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
      // disconnectFromHost lets the socket write out its waiting data before it closes, so the
      // answer is not cut short.
      S->disconnectFromHost();
      break;
    case TMode::Endless:
      S->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n") +
               (HugeWithLength ? "Content-Length: " + QByteArray::number(Huge) + "\r\n" : QByteArray()) +
               "\r\n");
      // Each bytesWritten signal asks for the next chunk, so the pace is set by how fast the
      // client takes the data. If the header is still waiting in the socket when Feed is called
      // directly below, that call does nothing and this signal starts the flow.
      connect(S, &QTcpSocket::bytesWritten, this, [this, S] { Feed(S); });
      Feed(S);
      break;
    }
  }
  void Feed(QTcpSocket* S)
  {
    static const QByteArray Chunk(16 * 1024, 'x');
    // Keeps at most one chunk of 16 KB in the socket's buffer. Without this test the whole 50 MB
    // could pile up there, and HugeSent would no longer show how early the client stopped.
    if (S->state() != QAbstractSocket::ConnectedState || S->bytesToWrite() > 0) return;
    if (HugeSent >= Huge) {
      S->disconnectFromHost();
      return;
    }
    HugeSent += S->write(Chunk);
  }

  QTcpServer FServer;
  // Holds the part of a request received so far for each socket; an entry is created by the first
  // read.
  QHash<QTcpSocket*, QByteArray> FPending;
};

struct TBox
{
  // What one message box was called with; the caption is not kept.
  QString Text;
  uint32_t Flags;
};

// Builds an information file around attributes that are inserted as they are, so callers pass
// finished markup. Two traps are built in: another program with version 9.0 stands before
// Keyquill, and RUS is mapped twice, where the first mapping, "ru", has to win.
QByteArray InfoFile(const QByteArray& AAppAttributes, const QByteArray& AResources = QByteArray())
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AppInfo>\r\n <Applications>\r\n"
         "  <Another ActualVersions=\"9.0\" DownloadPage=\"https://example.org/another\"/>\r\n"
         "  <Keyquill " +
         AAppAttributes + "/>\r\n </Applications>\r\n <Resources " + AResources +
         "/>\r\n <AppLangToWebLang DefaultWebLang=\"en\">\r\n"
         "  <Lang AppLang=\"DEU\" WebLang=\"de\"/>\r\n  <Lang AppLang=\"RUS\" WebLang=\"ru\"/>\r\n"
         "  <Lang AppLang=\"RUS\" WebLang=\"second\"/>\r\n </AppLangToWebLang>\r\n</AppInfo>\r\n";
}

// Replaces the message box and the browser by handlers that only record, so a test starts a
// request with Run and then looks at Boxes and Opened. Both lists grow over several requests until
// the test clears them.
class WebTest : public testing::Test
{
protected:
  void SetUp() override
  {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      qunsetenv(v);
    Localization().StartUp();
    // Errors that reach the sink are shown as message boxes, so they land in Boxes like other
    // messages and differ by their icon.
    FOldSink = SetErrorSink([](const std::exception& AError) { ShowException(AError); });
    SetMessageBoxHandler([this](const QString& AText, const QString&, uint32_t AFlags) {
      Boxes.push_back({AText, AFlags});
      return Answer;
    });
    SetBrowserHandler([this](const QUrl& AUrl) {
      Opened.append(AUrl.toString());
      return true;
    });
    Web.SetInfoUrl(Server.Url());
    // Fixes the running version at 1.30, so the expected results do not depend on the version of
    // the build.
    Web.SetIdentity({QStringLiteral("Keyquill"), QStringLiteral("1.30")});
  }
  void TearDown() override
  {
    // The handlers hold a pointer to this fixture, so they have to be gone before it is destroyed.
    SetBrowserHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    SetErrorSink(FOldSink);
  }
  // Runs one request to its end.
  void Run(const std::function<bool()>& AStart)
  {
    // A request that is refused returns false and fails here. ASSERT leaves only Run, not the
    // calling test, which goes on with its own checks.
    ASSERT_TRUE(AStart());
    // Client and server share this thread, so the wait has to keep events running or no answer
    // would ever come. The 15 seconds lie well above the default timeout of 6 seconds, so a
    // request that times out still ends inside the wait.
    ASSERT_TRUE(WaitUntil([this] { return !Web.Busy(); }, 15000));
  }
  QString OnlyBox(uint32_t AIcon)
  {
    EXPECT_EQ(Boxes.size(), 1u);
    // The count is checked with EXPECT, because ASSERT cannot be used in a function that returns a
    // value. The test therefore continues with no box at all, and this line keeps it from reading
    // Boxes[0].
    if (Boxes.empty()) return QString();
    // The mask 0xF0 keeps the icon part of the flags; the low four bits, which name the buttons,
    // are ignored here.
    EXPECT_EQ(Boxes[0].Flags & 0xF0, AIcon) << Boxes[0].Text.toStdString();
    return Boxes[0].Text;
  }
  // With an empty reason this gives the part that all such messages begin with, for use with
  // startsWith.
  QString CantOpen(const QString& AReason) const
  {
    return QStringLiteral("Can't open URL: ") + Server.Url().toString() + QStringLiteral("\r\n") + AReason;
  }

  // Declared before Web and so destroyed after it: the server outlives the client that may still
  // be connected to it.
  TTestServer Server;
  TWeb Web;
  std::vector<TBox> Boxes;
  // The button that each message box reports as pressed. With the default OK, an offered download
  // page is followed.
  int Answer = mb::IDOK;
  QStringList Opened;

private:
  TErrorSink FOldSink;
};

// Lacks the full stop that ends the message; the tests add it.
const QString Latest = Nb("Excellent! You have the latest version of~the program");

} // namespace

// A version is current if it equals a listed one or is newer than all of them. So 1.30 passes
// against "1.30, 1.31" because it is listed, but fails against "1.29, 1.31", where it is not
// listed and 1.31 is newer.
TEST(WebVersions, ComparedAsVersionNumbers)
{
  struct TCase
  {
    const char* Running;
    QStringList Listed;
    bool Current;
  };
  const TCase cases[] = {
      {"1.30", {"1.30", " 1.31"}, true},   // items are trimmed
      {"1.31", {" 1.30 ", "1.31 "}, true}, //
      {"1.30", {"1.40"}, false},           //
      {"1.31", {"1.30"}, true},            // newer than every listed one
      {"2.0", {"1.30", "1.29"}, true},     //
      {"1.30.1", {"1.30"}, true},          //
      {"1.30", {"1.30.0"}, true},          // the same number
      {"1.3", {"1.30"}, false},            // 3 < 30
      {"1.9", {"1.10"}, false},            // not compared as text
      {"1.30", {"1.29", "1.31"}, false},   // newer than one but not the other
      {"1.30beta", {"1.30"}, false},       // not a version number: only equal text is current
      {"1.3B", {"1.3b"}, true},            // text compared without case
      {"1.30", {"1.29", "next"}, false},   // an item that is no number is never older
      {"1.30", {"", " "}, false},          // nothing listed
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IsCurrentVersion(QString::fromLatin1(c.Running), c.Listed), c.Current)
        << c.Running << " against " << c.Listed.join(u'|').toStdString();
}

// The running 1.30 is listed next to 1.31, which is enough to be current, so the download page
// stays closed although the file names one.
TEST_F(WebTest, LatestVersion)
{
  Server.Body = InfoFile("ActualVersions=\"1.30, 1.31\" DownloadPage=\"https://example.org/download\"");
  Run([&] { return Web.CheckForUpdates(QStringLiteral("ENU")); });
  EXPECT_EQ(OnlyBox(mb::MB_ICONINFORMATION), Latest + u'.');
  EXPECT_TRUE(Opened.isEmpty());
  ASSERT_EQ(Server.Requests.size(), 1);
  EXPECT_TRUE(Server.Requests[0].startsWith("GET /appinfo.xml HTTP/1.1\r\n"));
}

TEST_F(WebTest, ByteOrderMarkAndNonAsciiText)
{
  // Puts the three bytes of the UTF-8 byte order mark before the XML declaration; the home page
  // holds a two-byte letter.
  Server.Body =
      "\xEF\xBB\xBF" + InfoFile("ActualVersions=\"1.30\" HomePage=\"https://example.org/\xC3\xBC/%lang%\"");
  Run([&] { return Web.CheckForUpdates(QStringLiteral("ENU")); });
  EXPECT_EQ(OnlyBox(mb::MB_ICONINFORMATION), Latest + u'.');
  Run([&] { return Web.OpenWebPage(pg::Home, QStringLiteral("DEU")); });
  ASSERT_EQ(Opened.size(), 1);
  // QUrl::path() is compared rather than the recorded string, so it does not matter whether the
  // address was written with the letter itself or percent-encoded.
  EXPECT_EQ(QUrl(Opened[0]).path(), QString::fromUtf8("/\xC3\xBC/de"));
}

TEST_F(WebTest, RunningVersionNewerThanListedIsUpToDate)
{
  Server.Body = InfoFile("ActualVersions=\"1.29,1.28\" DownloadPage=\"https://example.org/download\"");
  Run([&] { return Web.CheckForUpdates(QStringLiteral("ENU")); });
  EXPECT_EQ(OnlyBox(mb::MB_ICONINFORMATION), Latest + u'.');
  EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(WebTest, NewerVersionOffersTheDownloadPage)
{
  Server.Body =
      InfoFile("ActualVersions=\"1.40\" DownloadPage=\"https://example.org/%lang%/download?l=%lang%\"");
  // Opened is deliberately not cleared between the two answers. The single entry expected after
  // the loop thus proves both that Cancel opened nothing and that OK opened the page once.
  for (int answer : {mb::IDCANCEL, mb::IDOK}) {
    SCOPED_TRACE(answer);
    Boxes.clear();
    Answer = answer;
    Run([&] { return Web.CheckForUpdates(QStringLiteral("RUS")); });
    const QString text = OnlyBox(mb::MB_ICONINFORMATION);
    EXPECT_EQ(text, Nb("The newer version of~the program is~available: 1.40. You currently use the "
                       "version: 1.30.\r\n\r\nPress OK~to~go~on~the program download page."));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Flags & 0xF, mb::MB_OKCANCEL);
  }
  // Cancel opened nothing; OK opened the page in the first matching language, every placeholder filled.
  EXPECT_EQ(Opened, QStringList{QStringLiteral("https://example.org/ru/download?l=ru")});
}

TEST_F(WebTest, PagesInTheUsersWebLanguage)
{
  Server.Body =
      InfoFile("OnlineHelpPage=\"https://example.org/%lang%/help\" HomePage=\"https://example.org/\"",
               "ThemesPage=\"https://example.org/themes/%lang%\"");
  struct TCase
  {
    // Chooses between the attributes of the shared Resources element and those of the program's
    // own entry.
    bool Resource;
    QLatin1String Key;
    const char* Language;
    const char* Url;
  };
  const TCase cases[] = {
      {false, pg::OnlineHelp, "DEU", "https://example.org/de/help"},
      {false, pg::OnlineHelp, "FRA", "https://example.org/en/help"}, // no mapping: the default
      {false, pg::OnlineHelp, "rus", "https://example.org/en/help"}, // codes compare with case
      {false, pg::Home, "RUS", "https://example.org/"},
      {true, pg::Themes, "RUS", "https://example.org/themes/ru"},
  };
  for (const TCase& c : cases) {
    Opened.clear();
    const QString language = QString::fromLatin1(c.Language);
    Run([&] {
      return c.Resource ? Web.OpenResourcePage(c.Key, language) : Web.OpenWebPage(c.Key, language);
    });
    EXPECT_EQ(Opened, QStringList{QString::fromLatin1(c.Url)}) << c.Key.data() << ' ' << c.Language;
  }
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(WebTest, MissingInformationIsAnError)
{
  const QString notFound = Nb("The information about the program is~not found on~the website.");
  struct TCase
  {
    QByteArray Body;
    bool Check; // the update check, otherwise the forum page
  };
  // The rows remove one thing after another: the list of programs, this program's entry, its
  // versions, its forum page, and at last the markup itself. The list " , " splits into two blank
  // items and counts as no version. All end in the same message.
  const TCase cases[] = {
      {"<AppInfo><Resources ThemesPage=\"https://example.org/\"/></AppInfo>", true},
      {"<AppInfo><Applications><Another ActualVersions=\"1.30\"/></Applications></AppInfo>", true},
      {InfoFile("DownloadPage=\"https://example.org/download\""), true},
      {InfoFile("ActualVersions=\"\""), true},
      {InfoFile("ActualVersions=\" , \""), true},
      {InfoFile("ActualVersions=\"1.30\""), false},
      {InfoFile("ForumPage=\"\""), false},
      {"", true},
      {"not markup at all", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body.toStdString());
    Boxes.clear();
    Server.Body = c.Body;
    Run([&] {
      return c.Check ? Web.CheckForUpdates(QStringLiteral("ENU")) : Web.OpenWebPage(pg::Forum, {});
    });
    EXPECT_EQ(OnlyBox(mb::MB_ICONERROR), notFound);
  }
  EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(WebTest, OnlyWebAddressesAreOpened)
{
  const QString notWeb =
      QStringLiteral("The address of the page given by the website is not an http or https address.");
  // Besides foreign schemes in either case there are an https address without a host and one that
  // has no scheme even after its placeholder is filled: ENU has no mapping, so it becomes
  // "en/relative".
  for (const char* address :
       {"javascript:alert(1)", "file:///etc/passwd", "FILE:/home", "ftp://example.org/x", "https:///no-host",
        "data:text/html,<b>x</b>", "%lang%/relative"}) {
    SCOPED_TRACE(address);
    Boxes.clear();
    Server.Body = InfoFile(QByteArray("ActualVersions=\"2.0\" ForumPage=\"") + address +
                           "\" DownloadPage=\"" + address + "\"");
    Run([&] { return Web.OpenWebPage(pg::Forum, QStringLiteral("ENU")); });
    EXPECT_EQ(OnlyBox(mb::MB_ICONERROR), notWeb);
    // The download page of the update check likewise.
    Boxes.clear();
    Run([&] { return Web.CheckForUpdates(QStringLiteral("ENU")); });
    // Version 2.0 is newer than 1.30, so the first box offers the download. The handler answers
    // OK, and only then is the address examined and refused in the second box.
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Text, notWeb);
  }
  EXPECT_TRUE(Opened.isEmpty());
  // Upper-case web schemes are web addresses too.
  Server.Body = InfoFile("ForumPage=\"HTTPS://example.org/forum\"");
  Run([&] { return Web.OpenWebPage(pg::Forum, QStringLiteral("ENU")); });
  // The scheme is expected in lower case because QUrl normalizes it when it parses an address.
  EXPECT_EQ(Opened, QStringList{QStringLiteral("https://example.org/forum")});
}

TEST_F(WebTest, ServerErrorIsShownAndNothingOpens)
{
  Server.Status = 404;
  // The body would be a valid offer of version 1.40, so a client that read it despite the status
  // would show a different box and fail.
  Server.Body = InfoFile("ActualVersions=\"1.40\" DownloadPage=\"https://example.org/download\"");
  Run([&] { return Web.CheckForUpdates(QStringLiteral("ENU")); });
  const QString text = OnlyBox(mb::MB_ICONERROR);
  // Only the start and the server's reason phrase are compared, since the words between them are
  // left open.
  EXPECT_TRUE(text.startsWith(CantOpen(QString()))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Not Found"))) << text.toStdString();
  EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(WebTest, SilentServerTimesOutWhileTheProgramGoesOn)
{
  EXPECT_EQ(TWeb().Timeout(), 6000);
  Server.Mode = TTestServer::TMode::Silent;
  // The 300 milliseconds return in the expected message as 0.3 seconds.
  Web.SetTimeout(300);
  // Declared before the timer whose handler counts it up, so it still exists when the timer is
  // destroyed.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  ASSERT_TRUE(Web.CheckForUpdates(QStringLiteral("ENU")));
  // The call returned before any answer: nothing shown yet, and further requests are ignored.
  EXPECT_TRUE(Web.Busy());
  EXPECT_TRUE(Boxes.empty());
  // Makes sure the first connection has reached the server before more requests are tried, so the
  // count of one checked later covers the refused calls too.
  ASSERT_TRUE(WaitUntil([&] { return Server.Connections == 1; }));
  EXPECT_FALSE(Web.CheckForUpdates(QStringLiteral("ENU")));
  EXPECT_FALSE(Web.OpenWebPage(pg::Home, QStringLiteral("ENU")));
  // Ticks from before this point prove nothing about the wait, so only those added after it are
  // compared.
  const int ticksBefore = ticks;
  ASSERT_TRUE(WaitUntil([&] { return !Web.Busy(); }, 10000));
  // Timers of the UI thread kept running while the server kept silent.
  EXPECT_GT(ticks, ticksBefore);
  EXPECT_EQ(OnlyBox(mb::MB_ICONERROR),
            CantOpen(QStringLiteral("The server did not answer within 0.3 seconds.")));
  EXPECT_EQ(Server.Connections, 1);
  EXPECT_TRUE(Opened.isEmpty());
  // Once it is over, a new request runs again.
  Server.Mode = TTestServer::TMode::Answer;
  Server.Body = InfoFile("ActualVersions=\"1.30\"");
  Boxes.clear();
  Run([&] { return Web.CheckForUpdates(QStringLiteral("ENU")); });
  EXPECT_EQ(OnlyBox(mb::MB_ICONINFORMATION), Latest + u'.');
}

TEST_F(WebTest, HugeAnswerIsCutOff)
{
  Server.Mode = TTestServer::TMode::Endless;
  // With a length the client can see from the header that the answer is too large; without one it
  // has to notice while reading. Both must end in the same message.
  for (bool withLength : {true, false}) {
    SCOPED_TRACE(withLength);
    Boxes.clear();
    Server.HugeWithLength = withLength;
    Server.HugeSent = 0;
    // Reset for the second pass, which would otherwise accept the hang-up of the first. Each pass
    // waits for its own connection to end, so that signal cannot fall into the next pass.
    Server.ClientClosed = false;
    Run([&] { return Web.CheckForUpdates(QStringLiteral("ENU")); });
    EXPECT_EQ(OnlyBox(mb::MB_ICONERROR),
              CantOpen(QStringLiteral("The answer of the server is larger than 64 KB.")));
    // The client hung up long before the 50 MB were through.
    ASSERT_TRUE(WaitUntil([&] { return Server.ClientClosed; }));
    // The bound is far above 64 KB because HugeSent also counts bytes that sit in socket buffers
    // and were never read by the client.
    EXPECT_LT(Server.HugeSent, 4 * 1024 * 1024);
  }
  EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(WebTest, AnswerUpToTheLimitIsRead)
{
  // Padding in the markup brings the file to exactly the limit.
  QByteArray body = InfoFile("ActualVersions=\"1.30\"");
  // The 9 is the length of "<AppInfo>", so the blanks go right behind that tag, where they do not
  // change the content. Their number is what the body lacks to MaxInfoBytes, taken before the
  // insertion.
  body.insert(body.indexOf("<AppInfo>") + 9, QByteArray(TWeb::MaxInfoBytes - body.size(), ' '));
  ASSERT_EQ(body.size(), TWeb::MaxInfoBytes);
  Server.Body = body;
  Run([&] { return Web.CheckForUpdates(QStringLiteral("ENU")); });
  EXPECT_EQ(OnlyBox(mb::MB_ICONINFORMATION), Latest + u'.');
}

TEST_F(WebTest, BuildWithoutUpdateServerSaysSo)
{
  // An empty address stands for a build without an update server. Run still expects each call to
  // return true, so the message counts as a request that was started and finished.
  Web.SetInfoUrl(QUrl());
  for (int i = 0; i < 3; ++i) {
    Boxes.clear();
    Run([&] {
      return i == 0   ? Web.CheckForUpdates(QStringLiteral("ENU"))
             : i == 1 ? Web.OpenWebPage(pg::OnlineHelp, QStringLiteral("ENU"))
                      : Web.OpenResourcePage(pg::Themes, QStringLiteral("ENU"));
    });
    EXPECT_EQ(OnlyBox(mb::MB_ICONINFORMATION),
              QStringLiteral("No update server is configured in this build of the program, so it cannot "
                             "look up its web pages or check for updates."));
  }
  EXPECT_EQ(Server.Connections, 0);
  EXPECT_TRUE(Opened.isEmpty());
}

TEST(AboutForm, ShowsTheProgramAndOpensTheHomePage)
{
  Localization().StartUp();
  QStringList opened;
  // The handler refers to the local list, so it is taken out again at the end of the test.
  SetBrowserHandler([&](const QUrl& AUrl) {
    opened.append(AUrl.toString());
    return true;
  });
  TAboutForm form(nullptr,
                  QStringLiteral("Made by the Keyquill developers, 2026\nhttps://example.org/\nFree."),
                  QStringLiteral("https://example.org/"));
  form.show();
  // The window has to be on the screen before its picture is taken and mouse and key events are
  // sent to it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), Nb("About~Keyquill"));
  const TProgramIdentity identity = BuildIdentity();
  EXPECT_EQ(identity.ProductName, QStringLiteral("Keyquill"));
  EXPECT_EQ(form.edProduct->text(),
            QStringLiteral("Keyquill ") + identity.Version + QStringLiteral(" Portable"));
  EXPECT_TRUE(form.edProduct->isReadOnly());
  EXPECT_EQ(form.edProduct->font().pointSizeF(), form.font().pointSizeF() + 10);
  EXPECT_EQ(form.ubOK->text(), QStringLiteral("OK"));
  EXPECT_TRUE(form.ubOK->isDefault());
  EXPECT_EQ(form.pbLogo->toolTip(), QStringLiteral("https://example.org/"));
  EXPECT_EQ(form.pbLogo->cursor().shape(), Qt::PointingHandCursor);

  // The picture is searched below with widget coordinates, which fits as long as one widget unit
  // is one pixel. The conversion gives pixels without transparency, so colours can be compared
  // directly.
  const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QString file = QDir::current().filePath(QStringLiteral("AboutForm.png"));
  EXPECT_TRUE(shot.save(file)) << file.toStdString();
  // The white band with its silver line, and the icon's blue tile in the middle of its box.
  const QColor base = form.palette().color(QPalette::Base);
  EXPECT_EQ(shot.pixelColor(shot.width() - 4, 4), base);
  // Row 96 is the last one of the silver line and row 97 must already differ, which pins down the
  // height of the band. The column 4 pixels from the right edge is used for all three probes.
  EXPECT_EQ(shot.pixelColor(shot.width() - 4, 96), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_NE(shot.pixelColor(shot.width() - 4, 97), QColor(0xC0, 0xC0, 0xC0));
  const QPoint iconCentre = form.pbProductIcon->geometry().center();
  // Looks away from the centre, 24 pixels to the left and 20 down, and asks only for a clear
  // surplus of blue, not an exact shade.
  const QColor tile = shot.pixelColor(iconCentre.x() - 24, iconCentre.y() + 20);
  EXPECT_GT(tile.blue(), tile.red() + 60) << tile.name().toStdString();
  const QRect logo = form.pbLogo->geometry();
  // Counts the pixels in the logo's box that differ from the window colour; more than 50 show that
  // something was drawn there.
  int logoPixels = 0;
  for (int y = logo.top(); y <= logo.bottom(); ++y)
    for (int x = logo.left(); x <= logo.right(); ++x)
      if (shot.pixelColor(x, y) != form.palette().color(QPalette::Window)) ++logoPixels;
  EXPECT_GT(logoPixels, 50);

  QTest::mouseClick(form.pbLogo, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.org/")});
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(ProgramIcon().pixmap(32).isNull());
  SetBrowserHandler(nullptr);
}
