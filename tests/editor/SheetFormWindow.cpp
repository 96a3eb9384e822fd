// The sheet form in a program of its own, for the X11 tier's cases that need their own process
// (an input method, a scale factor): it opens the data file named by KQ_SHEETFORM_DATA. It says
// "ready" once the sheet has the keyboard and "text <percent-encoded UTF-8>" after every change
// of the document; it reads "grab <file>" (answered by "grabbed") and "quit".
#include "SheetFormDocument.h"
#include "foundation/Guard.h"
#include "kit/RangeBox.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

using namespace Keyquill;

namespace {

void Say(const QString& ALine)
{
  std::fputs(qPrintable(ALine + '\n'), stdout);
  std::fflush(stdout);
}

struct TTextReporter
{
  KqTest::TSheetFormDocument* Doc;
  void Changed(TItfObject*, int, intptr_t, intptr_t)
  {
    Say("text " + QString::fromLatin1(QUrl::toPercentEncoding(Doc->Text())));
  }
};

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  SetErrorSink([](const std::exception& AError) { Say(QStringLiteral("error %1").arg(AError.what())); });
  KqTest::TSheetFormDocument doc;
  doc.LoadFile(qEnvironmentVariable("KQ_SHEETFORM_DATA"));
  TSheetForm* form = doc.Show(QSize(520, 300));
  TTextReporter reporter{&doc};
  doc.Document.UndoRedo->AddNotifyEvent(TItfNotifyEvent::Of<&TTextReporter::Changed>(&reporter));
  bool ready = false;
  QTimer poll;
  poll.callOnTimeout([&] {
    if (!ready && form->isActiveWindow() && form->RangeBox()->hasFocus()) {
      ready = true;
      Say("ready");
    }
  });
  poll.start(5);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer) - 1);
    if (n <= 0) {
      app.quit();
      return;
    }
    for (const QString& line : QString::fromUtf8(buffer, int(n)).split('\n', Qt::SkipEmptyParts)) {
      if (line.startsWith("grab ")) {
        form->grab().save(line.mid(5), "PNG");
        Say("grabbed");
      } else if (line == "quit") {
        app.quit();
      }
    }
  });
  const int code = app.exec();
  doc.Document.UndoRedo->RemoveNotifyEvent(TItfNotifyEvent::Of<&TTextReporter::Changed>(&reporter));
  return code;
}
