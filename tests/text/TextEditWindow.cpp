// A real window with an editable text, for the X11 tier: key presses, input-method events and the
// mouse go through the interactive layer as in the editor. It reports on stdout: "ready" once
// focused, "text <percent-encoded UTF-8>" after every change of the text, "sel <start> <end>"
// after a selection change and "caret <pos>" after a caret move (positions as paragraph.unit),
// "at <x> <y>" (the screen point of a unit, halfway down its row), "grabbed" after a picture was
// written. It reads commands on stdin: "point <paragraph> <unit>", "grab <file>", "quit".
#include "foundation/Guard.h"
#include "render/SheetCanvas.h"
#include "text/RichAttributes.h"
#include "text/Rows.h"
#include "text/Textor.h"
#include "text/TextorInteractive.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

using namespace Keyquill;

namespace {

// Flushes after each line because stdout on a pipe is block buffered: a reader waiting for "ready"
// would otherwise see nothing until the buffer filled. One call must stay one line, which is why
// the text is sent percent-encoded: its "\r\n" travels as %0D%0A.
void Say(const QString& ALine)
{
  std::fputs(qPrintable(ALine + '\n'), stdout);
  std::fflush(stdout);
}

class TWindowTextor : public TTextor
{
public:
  TTextAttributesRef Font;
  // Starts with the layout locked. Font is filled in this body, and TEditView calls UnlockLayout
  // after setting the text, so attributes and text are both in place before rows are made.
  TWindowTextor() : TTextor(true)
  {
    auto a = TAttributes::Create<TRichTextAttributes>();
    a->SetFontName(QStringLiteral("DejaVu Sans"));
    a->SetSize(14);
    Font.Reset(static_cast<TTextAttributes*>(a->GetShared()));
  }
  bool MultiLine() const override { return true; }
  bool TabStops() const override { return true; }
  // A fixed width keeps the row breaks the same whatever size the window gets. From Origin at x 10
  // the rows end at 370, inside the 400 pixels main asks for.
  int LayoutWidth() const override { return 360; }
  TTextAttributes* DefaultTextAttributes() const override { return Font.Get(); }
};

class TEditView : public QWidget
{
public:
  // Declared before Layer, which keeps its address: members are destroyed in reverse order, so the
  // layer goes first.
  TWindowTextor Textor;
  TTextorInteractive Layer{&Textor};
  // Where the text's own (0, 0) lies in the widget. Mouse points have it subtracted on the way in;
  // the caret rectangle and screen points have it added on the way out.
  static constexpr QPoint Origin{10, 10};

  TEditView()
  {
    // Without this attribute Qt sends the widget no input method events, and composed letters
    // would not arrive.
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    Textor.SetText(u"Wrapped text with a tab\there, and a second paragraph\r\nthat goes on.");
    Textor.UnlockLayout();
    Layer.Options = TTextorInteractive::ioSelectBreaks | TTextorInteractive::ioTextChars |
                    TTextorInteractive::ioLineBreaks;
    Layer.SetCaret(Textor.EndPosition());
    // Added last, so the set-up above runs without the handler.
    Layer.AddNotifyEvent(TItfNotifyEvent::Of<&TEditView::OnNotify>(this));
  }
  // The layer asks for an edit and this handler carries it out. A null text pointer means plain
  // deletion; otherwise the new text goes in where the deleted range closed up, and the caret
  // moves behind it.
  void OnNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
  {
    if (ANotify == TTextorInteractive::tnReplaceSelection) {
      const auto* text = reinterpret_cast<const QString*>(AParam1);
      TTextPosition at = Textor.DeleteRange(Layer.Selection());
      if (text) at = Textor.InsertText(at, *text, nullptr).EndPos;
      Layer.SetCaret(at);
      Say("text " + QString::fromLatin1(QUrl::toPercentEncoding(Textor.GetText())));
    } else if (ANotify == TTextorInteractive::tnCaretMoved) {
      const TTextIndexPosition c = Textor.PositionToIndex(Layer.Caret);
      Say(QStringLiteral("caret %1.%2").arg(c.ParagraphIndex).arg(c.CharIndex));
    } else if (ANotify == TTextorInteractive::tnSelectionChanged) {
      const TTextIndexRange r = Textor.RangeToIndex(Layer.Selection());
      Say(QStringLiteral("sel %1.%2 %3.%4")
              .arg(r.StartPos.ParagraphIndex)
              .arg(r.StartPos.CharIndex)
              .arg(r.EndPos.ParagraphIndex)
              .arg(r.EndPos.CharIndex));
    }
    update();
  }

protected:
  void keyPressEvent(QKeyEvent* AEvent) override
  {
    Guarded([&] {
      // A variable, not a constant, because it is tested again after KeyDown: once it is 0 the
      // event's text is not typed as well.
      int key = AEvent->key();
      Layer.KeyDown(key, AEvent->modifiers());
      if (key && !AEvent->text().isEmpty())
        Layer.TypeText(AEvent->text(), AEvent->modifiers() & Qt::ControlModifier);
    });
  }
  void inputMethodEvent(QInputMethodEvent* AEvent) override
  {
    Guarded([&] {
      Layer.InputMethod(*AEvent);
      update();
    });
  }
  QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override
  {
    if (AQuery == Qt::ImEnabled) return true;
    // Qt expects this rectangle in widget coordinates, so it is moved by Origin.
    if (AQuery == Qt::ImCursorRectangle) return Layer.CaretRect().translated(Origin);
    return QWidget::inputMethodQuery(AQuery);
  }
  void mousePressEvent(QMouseEvent* AEvent) override
  {
    Guarded([&] {
      Layer.MouseDown(AEvent->position().toPoint() - Origin, AEvent->button() == Qt::LeftButton,
                      AEvent->modifiers() & Qt::ShiftModifier, false, false);
    });
  }
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override
  {
    Guarded([&] {
      // Qt sends this event in place of the second press, so the last argument, false for a plain
      // press, is what tells the layer of a double click.
      Layer.MouseDown(AEvent->position().toPoint() - Origin, AEvent->button() == Qt::LeftButton, false, false,
                      true);
    });
  }
  void mouseMoveEvent(QMouseEvent* AEvent) override
  {
    // Mouse tracking is off by default, so moves arrive only while a button is held.
    Guarded([&] { Layer.MouseMove(AEvent->position().toPoint() - Origin); });
  }
  void mouseReleaseEvent(QMouseEvent* AEvent) override
  {
    Guarded(
        [&] { Layer.MouseUp(AEvent->position().toPoint() - Origin, AEvent->button() == Qt::LeftButton); });
  }
  void paintEvent(QPaintEvent*) override
  {
    Guarded([&] {
      QPainter painter(this);
      painter.fillRect(rect(), Qt::white);
      TCustomSheetCanvas canvas;
      // The pass covers the widget as the text sees it: it starts at (-10, -10), so text point (0,
      // 0) lands on pixel (10, 10) of the image drawn at the corner.
      canvas.BeginPass(QRect(QPoint(0, 0), size()).translated(-Origin));
      Layer.Paint(&canvas, TTextorInteractive::pfSelection | TTextorInteractive::pfMarks);
      painter.drawImage(QPoint(0, 0), canvas.PassImage());
      canvas.EndPass(nullptr);
      if (hasFocus()) painter.fillRect(Layer.CaretRect().translated(Origin), Qt::black);
    });
  }
};

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  SetErrorSink([](const std::exception& AError) { Say(QStringLiteral("error %1").arg(AError.what())); });
  TEditView view;
  view.setWindowTitle("Text edit");
  view.resize(400, 200);
  view.show();
  bool ready = false;
  QTimer poll;
  // Focus arrives some time after show, so it is polled every 5 ms; the flag keeps "ready" to one
  // line.
  poll.callOnTimeout([&] {
    if (!ready && view.isActiveWindow() && view.hasFocus()) {
      ready = true;
      Say("ready");
    }
  });
  poll.start(5);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer) - 1);
    // End of input also quits, so the window does not outlive the program that started it.
    if (n <= 0) {
      app.quit();
      return;
    }
    for (const QString& line : QString::fromUtf8(buffer, int(n)).split('\n', Qt::SkipEmptyParts)) {
      if (line.startsWith("point ")) {
        const QStringList words = line.split(' ');
        TTextPosition pos;
        // A missing number reads as 0. An index that is not in the text gets no "at" line.
        if (view.Textor.IndexToPosition({words.value(1).toInt(), words.value(2).toInt()}, pos)) {
          const TRow* row = view.Textor.RowOfPosition(pos, true);
          const QRect r = view.Textor.RowRect(row);
          // Two pixels right of the unit's left edge, so the point falls inside the unit and not
          // on the border with the one before.
          const QPoint at = view.mapToGlobal(
              TEditView::Origin + QPoint(r.left() + view.Textor.XOfPosition(row, pos) + 2, r.center().y()));
          Say(QStringLiteral("at %1 %2").arg(at.x()).arg(at.y()));
        }
      } else if (line.startsWith("grab ")) {
        view.grab().save(line.mid(5), "PNG");
        Say("grabbed");
      } else if (line == "quit") {
        app.quit();
      }
    }
  });
  return app.exec();
}
