#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace Keyquill {

namespace {

int GBusyCount = 0;
bool GCursorSet = false;

} // namespace

void BeginBusy()
{
  if (GBusyCount++ > 0) return;
  // Without a graphical application there is no cursor to change.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    GCursorSet = true;
  }
}

void EndBusy()
{
  if (GBusyCount <= 0 || --GBusyCount > 0) return;
  if (GCursorSet) {
    GCursorSet = false;
    QGuiApplication::restoreOverrideCursor();
  }
}

} // namespace Keyquill
