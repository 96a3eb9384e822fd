#include "Platform.h"

#include "x11/X11Platform.h"

#include <QCoreApplication>
#include <QThread>

namespace Keyquill {

void IPlatform::Sleep(int AMilliseconds)
{
  if (AMilliseconds > 0) QThread::msleep(AMilliseconds);
}

void IPlatform::ProcessMessages()
{
  QCoreApplication::processEvents();
}

std::unique_ptr<IPlatform> CreateDesktopPlatform()
{
  return std::make_unique<TX11Platform>();
}

} // namespace Keyquill
