// Prints where the list opens without a caret on $DISPLAY ("SCREENS X Y"), for the test of a
// desktop with several screens: it needs a Qt GUI on that display from its start.
#include "platform/ListPlacement.h"
#include "platform/x11/X11Platform.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  Keyquill::TX11Platform platform;
  const QPoint p = Keyquill::FallbackListPosition(platform, QSize(200, 100));
  std::printf("%d %d %d\n", int(QGuiApplication::screens().size()), p.x(), p.y());
  return 0;
}
