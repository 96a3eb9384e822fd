/*
 * Default pauses through Qt; negative times are skipped because msleep takes an unsigned count.
 */
#include "Platform.h"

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

} // namespace Keyquill
