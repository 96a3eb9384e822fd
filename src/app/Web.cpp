/*
 * Fetches a small text over the network, reads it into a knot tree and then either opens a web
 * address found there or compares the versions listed there with the running one. A public command
 * wraps its work in an action and hands it to Start; the reply's signals gather the bytes through
 * ReadAvailable and ReplyFinished, which queues Complete, and Complete parses the text and runs
 * the action. FBusy spans the whole way, so a second command is refused until the first has ended.
 * A failed request is kept as text in FError and raised in Complete.
 */
#include "Web.h"

#include "app/ProgramIdentity.h"
#include "document/BusyCursor.h"
#include "foundation/Exceptions.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "markup/Knot.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVersionNumber>

#include <algorithm>
#include <optional>
#include <utility>

namespace Keyquill {

namespace {

TBrowserHandler& BrowserHandler()
{
  static TBrowserHandler Instance;
  return Instance;
}

// The proxy the desktop is configured with (the proxy variables on Linux), for this manager only.
class TSystemProxyFactory : public QNetworkProxyFactory
{
public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& AQuery) override
  {
    return systemProxyForQuery(AQuery);
  }
};

// A version number only when the whole text is one, so "1.3beta" is not taken for 1.3.
std::optional<QVersionNumber> VersionOf(const QString& AText)
{
  qsizetype suffix = 0;
  const QVersionNumber v = QVersionNumber::fromString(AText, &suffix);
  if (v.isNull() || suffix != AText.size()) return std::nullopt;
  // Trailing zeros are dropped, so 1.3.0 and 1.3 compare as equal; QVersionNumber would otherwise
  // put 1.3 before 1.3.0.
  return v.normalized();
}

TKnot* AppKnot(TKnot& AInfo, const TProgramIdentity& AIdentity)
{
  TKnot* apps = AInfo.FindKnot(QStringLiteral("Applications"));
  return apps ? apps->FindKnot(AIdentity.AppKey()) : nullptr;
}

// The language part of the web addresses for a program language code.
QString WebLanguage(TKnot& AInfo, const QString& ALanguage)
{
  // The first entry with exactly this code wins; a code not listed gets the default. Without the
  // map the answer is empty.
  TKnot* map = AInfo.FindKnot(QStringLiteral("AppLangToWebLang"));
  if (!map) return QString();
  for (TKnot* k = map->FirstKnot(); k; k = k->NextKnot())
    if (k->ReadString(QStringLiteral("AppLang")) == ALanguage)
      return k->ReadString(QStringLiteral("WebLang"));
  return map->ReadString(QStringLiteral("DefaultWebLang"));
}

} // namespace

QString TProgramIdentity::AppKey() const
{
  QString key = ProductName;
  key.remove(u' ');
  return key;
}

TProgramIdentity BuildIdentity()
{
  return {QString::fromUtf8(build::ProductName), QString::fromUtf8(build::ProductVersion)};
}

QUrl BuildInfoUrl()
{
  return QUrl(QString::fromUtf8(build::UpdateInfoUrl));
}

bool OpenInBrowser(const QUrl& AUrl)
{
  if (BrowserHandler()) return BrowserHandler()(AUrl);
  return QDesktopServices::openUrl(AUrl);
}

// An empty handler brings back the desktop's browser.
void SetBrowserHandler(TBrowserHandler AHandler)
{
  BrowserHandler() = std::move(AHandler);
}

// Keeps other schemes, such as file or mailto, from reaching the desktop through an address read
// from the fetched text. An address without a host is refused as well.
bool IsWebAddress(const QUrl& AUrl)
{
  const QString scheme = AUrl.scheme();
  return AUrl.isValid() && !AUrl.host().isEmpty() &&
         (scheme.compare(u"http", Qt::CaseInsensitive) == 0 ||
          scheme.compare(u"https", Qt::CaseInsensitive) == 0);
}

bool IsCurrentVersion(const QString& ARunning, const QStringList& AListed)
{
  const QString running = ARunning.trimmed();
  const std::optional<QVersionNumber> runningVersion = VersionOf(running);
  bool listed = false;
  bool allOlder = runningVersion.has_value();
  for (const QString& item : AListed) {
    const QString text = item.trimmed();
    if (text.isEmpty()) continue;
    listed = true;
    if (text.compare(running, Qt::CaseInsensitive) == 0) return true;
    const std::optional<QVersionNumber> v = VersionOf(text);
    if (v && runningVersion && *v == *runningVersion) return true;
    if (!v || !runningVersion || !(*v < *runningVersion)) allOlder = false;
  }
  return listed && allOlder;
}

TWeb::TWeb(QObject* AParent)
    : QObject(AParent), FManager(new QNetworkAccessManager(this)), FInfoUrl(BuildInfoUrl()),
      FIdentity(BuildIdentity())
{
  FManager->setProxyFactory(new TSystemProxyFactory);
}

TWeb::~TWeb()
{
  // abort emits finished, so the reply is disconnected first to keep ReplyFinished from running
  // while the object is being destroyed.
  if (QNetworkReply* reply = std::exchange(FReply, nullptr)) {
    reply->disconnect(this);
    reply->abort();
    delete reply;
  }
  if (FBusyCursor) EndBusy();
}

bool TWeb::OpenWebPage(const QString& APageKey, const QString& ALanguage)
{
  return Start([this, APageKey, ALanguage](TKnot& AInfo) { OpenPage(AInfo, APageKey, false, ALanguage); });
}

bool TWeb::OpenResourcePage(const QString& AResourceKey, const QString& ALanguage)
{
  return Start(
      [this, AResourceKey, ALanguage](TKnot& AInfo) { OpenPage(AInfo, AResourceKey, true, ALanguage); });
}

bool TWeb::CheckForUpdates(const QString& ALanguage)
{
  return Start([this, ALanguage](TKnot& AInfo) { CompareVersions(AInfo, ALanguage); });
}

// True means the command was accepted, not that it succeeded; Finished marks its end. False means
// another command is still under way.
bool TWeb::Start(TAction AAction)
{
  if (FBusy) return false;
  if (FInfoUrl.isEmpty()) {
    // Busy while the box is open, so a second command does not stack another one.
    FBusy = true;
    ShowMessageBox(LoadStr(sid::NoUpdateServer), QString(), mb::MB_ICONINFORMATION);
    FBusy = false;
    emit Finished();
    return true;
  }
  FBusy = true;
  FAction = std::move(AAction);
  FData.clear();
  FTooLarge = false;
  FError.clear();
  BeginBusy();
  FBusyCursor = true;

  QNetworkRequest request(FInfoUrl);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("AppWeb"));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setRawHeader("Cache-Control", "no-cache");
  request.setTransferTimeout(FTimeoutMs);
  FReply = FManager->get(request);
  // Qt stops reading the socket when its buffer is full, so a huge answer never piles up here.
  FReply->setReadBufferSize(MaxInfoBytes + 1);
  connect(FReply, &QNetworkReply::metaDataChanged, this, [this] {
    Guarded([this] {
      if (!FReply) return;
      const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toLongLong() > MaxInfoBytes) {
        // Set before abort, which runs ReplyFinished before it returns and so clears FReply.
        FTooLarge = true;
        FReply->abort();
      }
    });
  });
  connect(FReply, &QIODevice::readyRead, this, [this] { Guarded([this] { ReadAvailable(); }); });
  connect(FReply, &QNetworkReply::finished, this, [this] { Guarded([this] { ReplyFinished(); }); });
  return true;
}

void TWeb::ReadAvailable()
{
  if (!FReply) return;
  // One byte above the limit is enough to tell that the answer is too long: with a limit of 1000
  // and 900 bytes held, at most 101 are read, and 1001 ends the request.
  FData += FReply->read(MaxInfoBytes + 1 - FData.size());
  if (FData.size() > MaxInfoBytes) {
    FTooLarge = true;
    FReply->abort(); // finishes the reply at once
  }
}

void TWeb::ReplyFinished()
{
  // Taking the reply out of FReply makes a second call do nothing. It is deleted later because
  // this code runs inside one of its signals.
  QNetworkReply* reply = std::exchange(FReply, nullptr);
  if (!reply) return;
  reply->disconnect(this);
  reply->deleteLater();
  if (!FTooLarge && reply->error() == QNetworkReply::NoError) {
    FData += reply->read(MaxInfoBytes + 1 - FData.size());
    FTooLarge = FData.size() > MaxInfoBytes || reply->bytesAvailable() > 0;
  }
  // The size comes first, because a reply aborted for its size also reports OperationCanceledError
  // and would pass for a missing answer.
  if (FTooLarge)
    FError = FormatStr(sid::AnswerTooLarge, {QString::number(MaxInfoBytes / 1024)});
  else if (reply->error() == QNetworkReply::OperationCanceledError ||
           reply->error() == QNetworkReply::TimeoutError)
    FError = FormatStr(sid::NoAnswer, {QString::number(FTimeoutMs / 1000.0)});
  else if (reply->error() != QNetworkReply::NoError)
    FError = reply->errorString();
  // The rest runs from the event loop, outside the reply's signal, since it may show modal boxes.
  QMetaObject::invokeMethod(this, &TWeb::Complete, Qt::QueuedConnection);
}

void TWeb::Complete()
{
  Guarded([this] {
    if (FBusyCursor) {
      FBusyCursor = false;
      EndBusy();
    }
    const TAction action = std::exchange(FAction, {});
    const QByteArray data = std::exchange(FData, {});
    const QString error = std::exchange(FError, {});
    // The inner Guarded keeps a failure from skipping the lines after it, which have to run in
    // that case too. FBusy stays set while the action shows its boxes and is cleared before the
    // signal, so that a listener can start the next command.
    Guarded([&] {
      if (!error.isEmpty()) throw EKeyquillError(FormatStr(sid::CantOpenUrl, {FInfoUrl.toString(), error}));
      TKnot info;
      info.SetText(QString::fromUtf8(data));
      action(info);
    });
    FBusy = false;
    emit Finished();
  });
}

QUrl TWeb::PageUrl(TKnot& AInfo, const QString& AKey, bool AResource, const QString& ALanguage) const
{
  TKnot* owner = AResource ? AInfo.FindKnot(QStringLiteral("Resources")) : AppKnot(AInfo, FIdentity);
  QString address = owner ? owner->ReadString(AKey) : QString();
  if (address.isEmpty()) throw EKeyquillError(LoadStr(sid::InfoNotFound));
  // Replaced before parsing, since %lang% is not a valid percent escape and strict mode would
  // refuse the address.
  if (address.contains(u"%lang%")) address.replace(QStringLiteral("%lang%"), WebLanguage(AInfo, ALanguage));
  const QUrl url(address, QUrl::StrictMode);
  if (!IsWebAddress(url)) throw EKeyquillError(LoadStr(sid::NotWebAddress));
  return url;
}

void TWeb::OpenPage(TKnot& AInfo, const QString& AKey, bool AResource, const QString& ALanguage)
{
  // A desktop without a browser opens nothing; there is nothing more to tell.
  OpenInBrowser(PageUrl(AInfo, AKey, AResource, ALanguage));
}

void TWeb::CompareVersions(TKnot& AInfo, const QString& ALanguage)
{
  TKnot* app = AppKnot(AInfo, FIdentity);
  // A missing entry gives an empty text, which split turns into one blank item, so the test below
  // reports it like an empty list.
  const QStringList listed =
      (app ? app->ReadString(QStringLiteral("ActualVersions")) : QString()).split(u',');
  if (std::all_of(listed.begin(), listed.end(), [](const QString& s) { return s.trimmed().isEmpty(); }))
    throw EKeyquillError(LoadStr(sid::InfoNotFound));
  if (IsCurrentVersion(FIdentity.Version, listed)) {
    ShowMessageBox(LoadStr(sid::LatestVersion), QString(), mb::MB_ICONINFORMATION);
    return;
  }
  const QString text = FormatStr(sid::NewerVersion, {listed.join(u','), FIdentity.Version});
  if (ShowMessageBox(text, QString(), mb::MB_OKCANCEL | mb::MB_ICONINFORMATION) == mb::IDOK)
    OpenPage(AInfo, pg::Download, false, ALanguage);
}

} // namespace Keyquill
