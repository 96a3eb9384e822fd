#pragma once
// The program's web pages and the update check. The pages have no addresses of their own: each
// request downloads the small information file from the update server and takes the address
// from it, so the pages can move without a new build.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Keyquill {

class TKnot;

struct TProgramIdentity
{
  QString ProductName;
  QString Version;
  // The program's knot under "Applications" in the information file.
  QString AppKey() const;
};
// The name and version the build was made with.
TProgramIdentity BuildIdentity();
// The information file's address the build was made with; empty when it names no update server.
QUrl BuildInfoUrl();

// Opens a web address in the desktop's browser; false when nothing could be started.
bool OpenInBrowser(const QUrl& AUrl);
// Replaces the desktop's browser, for tests; null restores it.
using TBrowserHandler = std::function<bool(const QUrl& AUrl)>;
void SetBrowserHandler(TBrowserHandler AHandler);

// Only these schemes are handed to the browser from the downloaded file.
bool IsWebAddress(const QUrl& AUrl);
// Whether ARunning needs no update, given the versions the server lists as current: it equals one
// of them or is newer than all of them.
bool IsCurrentVersion(const QString& ARunning, const QStringList& AListed);

// Page keys of the application's knot and of "Resources".
namespace pg {
inline constexpr QLatin1String OnlineHelp{"OnlineHelpPage"};
inline constexpr QLatin1String Home{"HomePage"};
inline constexpr QLatin1String Community{"CommunityPage"};
inline constexpr QLatin1String Forum{"ForumPage"};
inline constexpr QLatin1String Download{"DownloadPage"};
inline constexpr QLatin1String Themes{"ThemesPage"};
} // namespace pg

// One request at a time, downloaded asynchronously: the call returns at once and the result
// (browser, message box, or the error through the guard's sink) follows from the event loop.
// While one runs, further requests are ignored, so a slow server never stacks up checks.
class TWeb : public QObject
{
  Q_OBJECT
public:
  static constexpr int DefaultTimeoutMs = 6000;
  // The file is a few KB; anything much larger is not it.
  static constexpr qint64 MaxInfoBytes = 64 * 1024;

  explicit TWeb(QObject* AParent = nullptr);
  ~TWeb() override;

  QUrl InfoUrl() const { return FInfoUrl; }
  void SetInfoUrl(const QUrl& AUrl) { FInfoUrl = AUrl; }
  const TProgramIdentity& Identity() const { return FIdentity; }
  void SetIdentity(const TProgramIdentity& AIdentity) { FIdentity = AIdentity; }
  // Time without any data from the server after which the download gives up.
  int Timeout() const { return FTimeoutMs; }
  void SetTimeout(int AMs) { FTimeoutMs = AMs; }

  bool Busy() const { return FBusy; }

  // Each answers false when it was ignored because a request is still running. ALanguage is the
  // "Language" setting's code.
  // APageKey: pg::OnlineHelp, pg::Home, pg::Community, pg::Forum.
  bool OpenWebPage(const QString& APageKey, const QString& ALanguage);
  // AResourceKey: pg::Themes.
  bool OpenResourcePage(const QString& AResourceKey, const QString& ALanguage);
  bool CheckForUpdates(const QString& ALanguage);

signals:
  // A request has ended, whatever its outcome, and every message it showed is closed.
  void Finished();

private:
  using TAction = std::function<void(TKnot& AInfo)>;
  bool Start(TAction AAction);
  void ReadAvailable();
  void ReplyFinished();
  void Complete();
  // The address of APageKey in the application's knot, or of AResourceKey in "Resources", with
  // the web language put in; raises when it is missing or not a web address.
  QUrl PageUrl(TKnot& AInfo, const QString& AKey, bool AResource, const QString& ALanguage) const;
  void OpenPage(TKnot& AInfo, const QString& AKey, bool AResource, const QString& ALanguage);
  void CompareVersions(TKnot& AInfo, const QString& ALanguage);

  QNetworkAccessManager* FManager;
  QUrl FInfoUrl;
  TProgramIdentity FIdentity;
  int FTimeoutMs = DefaultTimeoutMs;

  bool FBusy = false;
  bool FBusyCursor = false;
  TAction FAction;
  QNetworkReply* FReply = nullptr;
  QByteArray FData;
  bool FTooLarge = false;
  // Empty when the download succeeded.
  QString FError;
};

} // namespace Keyquill
