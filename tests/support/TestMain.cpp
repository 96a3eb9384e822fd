// Test entry point: the Qt application object the tier needs, fixed locale and DPI.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QtGlobal>

#if KQ_TEST_APP == 4
#include "kit/Hooker.h"
using TTestApp = Keyquill::TKitApplication;
#elif KQ_TEST_APP == 3
#include <QApplication>
using TTestApp = QApplication;
#elif KQ_TEST_APP == 2
#include <QGuiApplication>
using TTestApp = QGuiApplication;
#else
#include <QCoreApplication>
using TTestApp = QCoreApplication;
#endif

#if defined(__SANITIZE_ADDRESS__)
// Qt keeps the touch gesture's recognizer for the life of the process and never frees it.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:QScroller::grabGesture\n";
}
#endif

int main(int argc, char** argv)
{
  // Widget tests of the X11 tier show real windows on the fixture's display, once it is up (the
  // tests are listed before it starts).
  if (qEnvironmentVariableIsSet("KQ_X11_WIDGETS")) {
    QFile display(qEnvironmentVariable("KQ_X11_FIXTURE") + "/display");
    const QByteArray name = display.open(QIODevice::ReadOnly) ? display.readAll().trimmed() : QByteArray();
    // A name left by a display that is gone would make the listing fail.
    if (name.startsWith(':') && QFile::exists("/tmp/.X11-unix/X" + name.mid(1))) {
      qputenv("DISPLAY", name);
      qputenv("QT_QPA_PLATFORM", "xcb");
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_FONT_DPI", "96");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QLocale::setDefault(QLocale::c());
  testing::InitGoogleTest(&argc, argv);
  TTestApp app(argc, argv);
  return RUN_ALL_TESTS();
}
