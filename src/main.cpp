// The program's main block: the global data module, the single-instance check, the main window,
// the drop-down window and the message loop; the close path saves what changed.
#include "app/AppDocument.h"
#include "app/AppMainForm.h"
#include "app/AutoSave.h"
#include "app/DropDownForm.h"
#include "app/Global.h"
#include "app/SessionEnd.h"
#include "app/SettingsForm.h"
#include "foundation/FileReplace.h"
#include "foundation/Guard.h"
#include "kit/Hooker.h"
#include "kit/MessageBox.h"
#include "platform/DesktopServices.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#ifdef KQ_TEST_SEAMS
#include "elements/LogRoot.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QSystemTrayIcon>
#endif

using namespace Keyquill;

namespace {

#ifdef KQ_TEST_SEAMS
// Test builds only: the end-to-end tests shorten the autosave interval, make edits and look at the
// window and the tray icon through a local socket.
void StartTestSeams(TAppMainForm* AWindow)
{
  const QByteArray interval = qgetenv("KEYQUILL_AUTOSAVE_INTERVAL");
  if (!interval.isEmpty()) AWindow->AutoSave()->SetInterval(interval.toInt());
  const QString name = qEnvironmentVariable("KEYQUILL_TEST_CONTROL");
  if (name.isEmpty()) return;
  auto* server = new QLocalServer(AWindow);
  QLocalServer::removeServer(name);
  server->listen(name);
  QObject::connect(server, &QLocalServer::newConnection, server, [server, AWindow] {
    QLocalSocket* socket = server->nextPendingConnection();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, AWindow] {
      Guarded([socket, AWindow] {
        while (socket->canReadLine()) {
          const QString line = QString::fromUtf8(socket->readLine()).trimmed();
          QString answer = QStringLiteral("ok");
          if (line.startsWith(QStringLiteral("append "))) {
            AWindow->Document->Root()->ReplaceText(TTextorElement::rtEnd, {}, false, u'\n' + line.mid(7));
          } else if (line == QStringLiteral("save")) {
            AWindow->SaveNow();
          } else if (line == QStringLiteral("log")) {
            answer = AWindow->Document->LogRoot()->GetText().replace(QStringLiteral("\r\n"),
                                                                     QStringLiteral(" | "));
          } else if (line == QStringLiteral("hide")) {
            AWindow->hide();
          } else if (line == QStringLiteral("visible")) {
            answer = QString::number(int(AWindow->isVisible()));
          } else if (line == QStringLiteral("tray")) {
            const QRect place = AWindow->TrayIcon()->geometry();
            answer = QStringLiteral("available=%1 shown=%2 x=%3 y=%4 w=%5 h=%6")
                         .arg(int(QSystemTrayIcon::isSystemTrayAvailable()))
                         .arg(int(AWindow->TrayIconShown()))
                         .arg(place.x())
                         .arg(place.y())
                         .arg(place.width())
                         .arg(place.height());
          } else if (line == QStringLiteral("traymenu")) {
            // Whether it is open, and where its Exit item is on the screen.
            QMenu* menu = AWindow->TrayMenu();
            const QRect item = menu->actionGeometry(AWindow->Action(QStringLiteral("FileExit")));
            const QPoint centre = menu->mapToGlobal(item.center());
            answer = QStringLiteral("%1 %2 %3").arg(int(menu->isVisible())).arg(centre.x()).arg(centre.y());
          } else if (line == QStringLiteral("close")) {
            AWindow->close();
          } else if (line == QStringLiteral("active")) {
            answer = QString::number(int(AWindow->isActiveWindow()));
          } else if (line == QStringLiteral("tip")) {
            answer = AWindow->TrayIcon()->toolTip().replace(u'\n', QStringLiteral(" | "));
          } else if (line == QStringLiteral("autostart")) {
            // As the settings dialog's check box does: the window writes the entry.
            TGlobal::Instance()->Settings->General->AutoStart->SetValue(true);
          } else if (line == QStringLiteral("state")) {
            answer = QStringLiteral("modified=%1 pending=%2")
                         .arg(int(AWindow->AutoSave()->DocumentModified))
                         .arg(int(AWindow->AutoSave()->Pending()));
          } else {
            answer = QStringLiteral("unknown");
          }
          socket->write(answer.toUtf8() + '\n');
          socket->flush();
        }
      });
    });
  });
}
#endif

} // namespace

int main(int argc, char* argv[])
{
  const TFontConfigWarmUp fonts;
  TKitApplication app(argc, argv);
  QGuiApplication::setApplicationDisplayName(QString());
  RouteErrorsToMessageBox();
  InstallProgramStyle();
  // The picture formats are decided on their first use (render/GDIPlusImage.h): asking at start
  // would load every image plugin.

  const QString executable = QCoreApplication::applicationFilePath();
  TGlobal global(executable);

  TDesktopServices services = CreateDesktopServices(executable);
  // A later start shows the running instance and ends; the settings it read are not written back.
  if (services.SingleInstance->Claim() == ISingleInstance::icOther) return 0;

  // Temporary files of a replacement that died (a crash, a power cut) go before anything is read.
  RemoveStaleTemporaries(global.Paths.ConfigFolder);
  RemoveStaleTemporaries(QFileInfo(global.Settings->General->DataFileName->Value).absolutePath());

  // The program ends through Exit (or the close button without the tray icon), not when its last
  // window hides.
  app.setQuitOnLastWindowClosed(false);
  int result = 0;
  {
    TAppMainForm window(&global, &services);
    services.DetectionMutexes->Hold();
    services.SingleInstance->OnShowRequest = TMethod<void()>::Of<&TMainForm::ShowRequested>(&window);
    window.Create();
    if (global.SettingsModified()) global.SaveSettings();
    // The snippet list that the drop-down hotkey opens.
    TDropDownForm dropDown(window.Document.get(), services, global.Settings.get(), global.SessionFile.get());
    window.OnDropDownHotKey = [&dropDown] { dropDown.DropDown(); };
    window.DropDownVisible = [&dropDown] { return dropDown.isVisible(); };
    window.OnShowSettings = [&window, &global, &services] {
      TSettingsEnvironment environment;
      environment.SessionFile = global.SessionFile.get();
      environment.Web = window.Web();
      environment.ThemesFolder = global.Themes.ThemesFolder;
      ShowSettings(global.Settings.get(), services, &window, environment);
    };

    TSessionEnd sessionEnd;
    sessionEnd.OnCommitData = [&window, &global] {
      if (window.AutoSave()->DocumentModified) window.SaveNow();
      global.SaveSession();
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window] { Guarded([&] { window.Finish(); }); });
#ifdef KQ_TEST_SEAMS
    StartTestSeams(&window);
#endif
    if (!window.StartsHidden()) window.show();
#ifdef __GLIBC__
    // Loading freed the data file's markup tree; give those pages back rather than keep them all run.
    QTimer::singleShot(0, &window, [] { malloc_trim(0); });
#endif
    // The start-up benchmark's mark: the document is loaded and the event loop has gone idle.
    if (qEnvironmentVariableIsSet("KEYQUILL_REPORT_READY"))
      QTimer::singleShot(0, &window, [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
      });
    result = app.exec();
    Guarded([&] { window.Finish(); });
    services.SingleInstance->OnShowRequest = {};
  }
  return result;
}
