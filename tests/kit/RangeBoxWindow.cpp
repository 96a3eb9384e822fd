// A real window with a range box over a labelled grid, for the X11 tier. It reports on stdout:
// "ready <x> <y> <w> <h>" (the viewport on the screen), "focus", "pos <x> <y>" after each scroll,
// "paint <x> <y> <w> <h>" for each paint (content coordinates), "pan <0|1>" when panning starts or
// ends, "action" when the window's shortcut on Down fired, "grabbed" after a picture was written.
// It reads commands on stdin: "grab <file>" (the window as PNG), "where" (the position), "quit".
#include "foundation/Guard.h"
#include "kit/RangeBox.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

using namespace Keyquill;

namespace {

void Say(const QString& ALine)
{
  std::fputs(qPrintable(ALine + '\n'), stdout);
  std::fflush(stdout);
}

void PaintGrid(QPainter* ADC, const QRect& ARect, const QSize& ARange)
{
  const int cell = 100;
  ADC->fillRect(ARect, QColor(250, 250, 245));
  const int x0 = std::max(0, ARect.left() / cell),
            x1 = std::min(ARange.width() / cell, ARect.right() / cell + 1);
  const int y0 = std::max(0, ARect.top() / cell),
            y1 = std::min(ARange.height() / cell, ARect.bottom() / cell + 1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const QRect r(x * cell, y * cell, cell, cell);
      ADC->fillRect(r.adjusted(1, 1, -1, -1), (x + y) % 2 ? QColor(200, 220, 255) : QColor(255, 230, 200));
      ADC->setPen(Qt::black);
      ADC->drawText(r, Qt::AlignCenter, QStringLiteral("%1,%2").arg(x).arg(y));
    }
}

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  SetErrorSink([](const std::exception& AError) { Say(QStringLiteral("error %1").arg(AError.what())); });
  QWidget window;
  window.setWindowTitle("Range box");
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* box = new TRangeBox(&window);
  layout->addWidget(box);
  box->SetClipping(TRangeBox::rbcTopLeft);
  box->SetOptions(TRangeBox::rboLeftBtnMove | TRangeBox::rboKeysMove | TRangeBox::rboShowPageRect);
  box->SetScrollBars(TRangeBox::ssBoth);
  box->SetSpacing(4);
  box->SetRange(2000, 3000);
  box->OnPaintDC = [box](TPlaceBox*, QPainter* ADC, const QRect& ARect) {
    Say(QStringLiteral("paint %1 %2 %3 %4")
            .arg(ARect.x())
            .arg(ARect.y())
            .arg(ARect.width())
            .arg(ARect.height()));
    PaintGrid(ADC, ARect, box->Range());
  };
  box->OnScrolled = [box](TPlaceBox*) {
    Say(QStringLiteral("pos %1 %2").arg(box->Position().x()).arg(box->Position().y()));
  };
  // A window shortcut on a key the box wants: the box keeps the key.
  auto* down = new QAction(&window);
  down->setShortcut(Qt::Key_Down);
  window.addAction(down);
  QObject::connect(down, &QAction::triggered, [] { Say("action"); });
  window.resize(440, 340);
  window.show();
  box->setFocus();

  bool pan = false, focus = false, ready = false;
  QTimer poll;
  poll.callOnTimeout([&] {
    // Ready once the scroll bars the range needs are laid out: the viewport has its final size.
    if (!ready && box->viewport()->isVisible() && window.isActiveWindow() &&
        box->horizontalScrollBar()->isVisible() && box->verticalScrollBar()->isVisible()) {
      ready = true;
      const QRect vp(box->viewport()->mapToGlobal(QPoint(0, 0)), box->viewport()->size());
      Say(QStringLiteral("ready %1 %2 %3 %4").arg(vp.x()).arg(vp.y()).arg(vp.width()).arg(vp.height()));
    }
    if (ready && box->hasFocus() != focus) {
      focus = box->hasFocus();
      if (focus) Say("focus");
    }
    if (box->PanMode() != pan) {
      pan = box->PanMode();
      Say(QStringLiteral("pan %1").arg(pan ? 1 : 0));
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
        window.grab().save(line.mid(5), "PNG");
        Say("grabbed");
      } else if (line == "where") {
        Say(QStringLiteral("pos %1 %2").arg(box->Position().x()).arg(box->Position().y()));
      } else if (line == "quit") {
        app.quit();
      }
    }
  });
  return app.exec();
}
