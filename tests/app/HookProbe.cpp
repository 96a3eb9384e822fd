// Loads the hook library given as argument, hooks the keys, says "hooked" and ends (still hooked)
// when its standard input closes.
#include "app/KeyHookLibrary.h"
#include "platform/x11/X11KeyReceiver.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  Keyquill::TKeyHookLibrary library(QString::fromLocal8Bit(argv[1]));
  Keyquill::TX11KeyReceiver receiver;
  if (!library.Load() || !library.HookKeys(receiver.Handle(), 0)) return 3;
  std::printf("hooked\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[16];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
      std::exit(0); // no unhooking: the library must clean up after itself
  });
  return app.exec();
}
