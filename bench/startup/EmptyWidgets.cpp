// The peer of the start-up benchmark: an empty Qt Widgets window, marked ready the same way.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  QWidget window;
  window.resize(480, 320);
  window.show();
  QTimer::singleShot(0, &window, [] {
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
  });
  return app.exec();
}
