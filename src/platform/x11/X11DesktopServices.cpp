// The X11 backend's bundle: every X service on one connection, the instance check and autostart
// of the freedesktop desktop.
#include "platform/DesktopServices.h"

#include "X11Connection.h"
#include "X11ForegroundWatch.h"
#include "X11HotKeys.h"
#include "X11KeyReceiver.h"
#include "X11Platform.h"
#include "platform/xdg/XdgAutoStart.h"
#include "platform/xdg/XdgSingleInstance.h"

#include <QFileInfo>

namespace Keyquill {

TDesktopServices CreateDesktopServices(const QString& AExecutable)
{
  // Without a display the connection says so once; every X service then answers false.
  auto connection = std::make_shared<TX11Connection>();
  TDesktopServices services;
  services.Backend = QStringLiteral("x11");
  services.Platform = std::make_unique<TX11Platform>(connection);
  services.ForegroundWatch = std::make_unique<TX11ForegroundWatch>(connection);
  services.HotKeys = std::make_unique<TX11HotKeys>(connection);
  services.KeyReceiver = std::make_unique<TX11KeyReceiver>(connection);
  services.SingleInstance = std::make_unique<TXdgSingleInstance>(AExecutable);
  services.DetectionMutexes =
      std::make_unique<TXdgDetectionMutexes>(QFileInfo(AExecutable).completeBaseName());
  services.AutoStart = std::make_unique<TXdgAutoStart>(AExecutable);
  return services;
}

} // namespace Keyquill
