// A program that claims its single instance the way Keyquill does and tells what happened:
// "first", "other" or "unavailable" on one line; a first instance then prints "shown" for every
// request to show itself and ends when its standard input closes.
#include "platform/xdg/XdgSingleInstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace Keyquill;

namespace {

struct TProbe
{
  void Shown()
  {
    std::printf("shown\n");
    std::fflush(stdout);
  }
};

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  TXdgSingleInstance instance(QCoreApplication::applicationFilePath());
  TProbe probe;
  instance.OnShowRequest = TMethod<void()>::Of<&TProbe::Shown>(&probe);
  const ISingleInstance::TClaim claim = instance.Claim();
  std::printf("%s\n", claim == ISingleInstance::icFirst   ? "first"
                      : claim == ISingleInstance::icOther ? "other"
                                                          : "unavailable");
  std::fflush(stdout);
  if (claim != ISingleInstance::icFirst) return 0;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) app.quit();
  });
  QTimer::singleShot(120000, &app, &QCoreApplication::quit); // never outlive a broken test
  return app.exec();
}
