// The first layout of a text of many paragraphs, and a keystroke at the end of a middle paragraph
// followed by the relayout and the repaint of the visible rows, beside QTextDocument and
// QPlainTextEdit doing the same under the offscreen platform; and the same keystroke in the editor
// (the document's text on its sheet in a sheet form), from the key event to the paint of what it
// changed. Names: <subject>/<operation>/<paragraphs>.
#include "../editor/DocumentOnSheet.h"
#include "document/ElementMessages.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/UndoRedo.h"
#include "editor/SheetForm.h"
#include "elements/DocumentRoot.h"
#include "foundation/Localization.h"
#include "kit/RangeBox.h"
#include "render/DeviceContextManager.h"
#include "render/SheetCanvas.h"
#include "text/RichAttributes.h"
#include "text/Rows.h"
#include "text/Textor.h"
#include "text/TextorInteractive.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

using namespace Keyquill;

namespace {

constexpr int ViewWidth = 600;
constexpr int ViewHeight = 600;

TRichTextAttributes* BenchFont()
{
  static TTextAttributesRef Font([] {
    auto a = TAttributes::Create<TRichTextAttributes>();
    a->SetFontName(QStringLiteral("DejaVu Sans"));
    a->SetSize(10);
    return static_cast<TRichTextAttributes*>(a->GetShared());
  }());
  return static_cast<TRichTextAttributes*>(Font.Get());
}

class TBenchTextor : public TTextor
{
public:
  TBenchTextor() : TTextor(true) {}
  bool MultiLine() const override { return true; }
  bool TabStops() const override { return true; }
  int LayoutWidth() const override { return ViewWidth; }
  TTextAttributes* DefaultTextAttributes() const override { return BenchFont(); }
};

TParagraph* MiddleParagraph(const TTextor& AText)
{
  TParagraph* p = AText.FirstParagraph();
  for (int i = AText.ParagraphCount() / 2; i > 0; --i)
    p = p->Next();
  return p;
}

// Snippets of one to three rows at the view's width.
QString Snippets(int ACount)
{
  QString s;
  s.reserve(qsizetype(ACount) * 90);
  for (int i = 0; i < ACount; ++i) {
    if (i) s += QStringLiteral("\r\n");
    s += QStringLiteral("Snippet %1: Dear colleague,\tthank you for your message about the meeting").arg(i);
    if (i % 3 == 0)
      s += QStringLiteral(" on Thursday; I will bring the figures and the new plan for the next quarter.");
  }
  return s;
}

void TextorFirstLayout(benchmark::State& AState)
{
  const int n = int(AState.range(0));
  const QString text = Snippets(n);
  for (auto _ : AState) {
    AState.PauseTiming();
    auto t = std::make_unique<TBenchTextor>();
    t->SetText(text);
    AState.ResumeTiming();
    t->UnlockLayout();
    benchmark::DoNotOptimize(t->ContentHeight());
    AState.PauseTiming();
    t.reset();
    AState.ResumeTiming();
  }
}

void DocumentFirstLayout(benchmark::State& AState)
{
  const int n = int(AState.range(0));
  const QString text = Snippets(n);
  for (auto _ : AState) {
    AState.PauseTiming();
    auto d = std::make_unique<QTextDocument>();
    d->setDefaultFont(BenchFont()->EnsureFont().Font);
    d->setPlainText(text);
    AState.ResumeTiming();
    // A new width lays every block out again, and the size waits for all of them.
    d->setTextWidth(ViewWidth);
    benchmark::DoNotOptimize(d->documentLayout()->documentSize());
    AState.PauseTiming();
    d.reset();
    AState.ResumeTiming();
  }
}

enum TRepaint { rpNone, rpView, rpParagraph };

// The window surface a pass ends on, as the sheet's passes end on the widget: QPlainTextEdit's
// repaint ends in its backing store, so ours must end on a surface too, not in the pass image.
struct TWindowSurface
{
  QImage Image{ViewWidth, ViewHeight, QImage::Format_ARGB32_Premultiplied};
  QPainter Painter;
  explicit TWindowSurface(int ATop)
  {
    Image.fill(Qt::white);
    Painter.begin(&Image);
    Painter.translate(0, -ATop);
  }
};

// Odd rounds type a character at the end of the middle paragraph, even rounds take it back, so
// the text keeps its size. The repaint covers the whole view, or only the edited paragraph's rows
// (what an editor invalidates after a keystroke that keeps the height).
void TextorKeystroke(benchmark::State& AState, TRepaint ARepaint)
{
  const int n = int(AState.range(0));
  TBenchTextor t;
  t.SetText(Snippets(n));
  t.UnlockLayout();
  TParagraph* middle = MiddleParagraph(t);
  TCustomSheetCanvas canvas;
  const int top = qMax(0, middle->FirstRow()->Top() - ViewHeight / 2);
  const QRect view(0, top, ViewWidth, ViewHeight);
  TWindowSurface window(top);
  bool typed = false;
  for (auto _ : AState) {
    if (!typed) {
      t.InsertText(middle->EndPosition(), u"x", nullptr);
    } else {
      TTextPosition end = middle->EndPosition(), before = t.PrevPosition(end);
      t.DeleteRange({before, end});
    }
    typed = !typed;
    if (ARepaint != rpNone) {
      const QRect rows(0, middle->FirstRow()->Top(), ViewWidth,
                       middle->LastRow()->Bottom - middle->FirstRow()->Top());
      canvas.BeginPass(ARepaint == rpView ? view : rows);
      t.PaintParagraphBackgrounds(&canvas);
      t.Paint(&canvas, 0, false, t.WholeRange());
      canvas.EndPass(&window.Painter);
    }
  }
}

// The same keystroke as the user makes it: a key press and a Backspace through the interactive
// layer, which asks its owner for the edit; the owner edits, the layer takes the new caret row, and
// what the edit changed (the layout's damage) and the caret's old and new place are painted with
// the selection pass and the caret, as an editor invalidates them.
struct TTypingOwner
{
  TBenchTextor* Textor;
  TTextorInteractive* Layer;
  void OnNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
  {
    if (ANotify != TTextorInteractive::tnReplaceSelection) return;
    const auto* text = reinterpret_cast<const QString*>(AParam1);
    TTextPosition at = Textor->DeleteRange(Layer->Selection());
    if (text) at = Textor->InsertText(at, *text, nullptr).EndPos;
    Layer->SetCaret(at);
  }
};

void TextorTypedKeystroke(benchmark::State& AState)
{
  const int n = int(AState.range(0));
  TBenchTextor t;
  t.SetText(Snippets(n));
  t.UnlockLayout();
  TParagraph* middle = MiddleParagraph(t);
  TTextorInteractive layer(&t);
  TTypingOwner owner{&t, &layer};
  layer.AddNotifyEvent(TItfNotifyEvent::Of<&TTypingOwner::OnNotify>(&owner));
  layer.SetCaret(middle->EndPosition());
  TCustomSheetCanvas canvas;
  TWindowSurface window(qMax(0, middle->FirstRow()->Top() - ViewHeight / 2));
  t.TakeDamage();
  QRect oldCaret = layer.CaretRect();
  bool typed = false;
  for (auto _ : AState) {
    if (!typed) {
      QChar c(u'x');
      layer.KeyPress(c);
    } else {
      int key = Qt::Key_Backspace;
      layer.KeyDown(key, {});
    }
    typed = !typed;
    const QRect caret = layer.CaretRect();
    canvas.BeginPass(t.TakeDamage() | oldCaret | caret);
    layer.Paint(&canvas, TTextorInteractive::pfSelection);
    canvas.FilledRect(caret, Qt::black);
    canvas.EndPass(&window.Painter);
    oldCaret = caret;
  }
}

// One paragraph of AChars characters with a space now and then: a keystroke at its end wraps it
// again as a whole.
void TextorLongParagraphKeystroke(benchmark::State& AState)
{
  const int n = int(AState.range(0));
  QString text(n, Qt::Uninitialized);
  for (int i = 0; i < n; ++i)
    text[i] = QChar(i % 7 == 6 ? u' ' : char16_t(u'a' + i % 26));
  TBenchTextor t;
  t.SetText(text);
  t.UnlockLayout();
  bool typed = false;
  for (auto _ : AState) {
    TParagraph* p = t.FirstParagraph();
    if (!typed) {
      t.InsertText(p->EndPosition(), u"x", nullptr);
    } else {
      TTextPosition end = p->EndPosition(), before = t.PrevPosition(end);
      t.DeleteRange({before, end});
    }
    typed = !typed;
  }
}

void DocumentLongParagraphKeystroke(benchmark::State& AState)
{
  const int n = int(AState.range(0));
  QString text(n, Qt::Uninitialized);
  for (int i = 0; i < n; ++i)
    text[i] = QChar(i % 7 == 6 ? u' ' : char16_t(u'a' + i % 26));
  QTextDocument d;
  d.setDefaultFont(BenchFont()->EnsureFont().Font);
  d.setPlainText(text);
  d.setTextWidth(ViewWidth);
  d.documentLayout()->documentSize();
  QTextCursor c(&d);
  c.movePosition(QTextCursor::End);
  bool typed = false;
  for (auto _ : AState) {
    if (!typed)
      c.insertText(QStringLiteral("x"));
    else
      c.deletePreviousChar();
    typed = !typed;
    benchmark::DoNotOptimize(d.documentLayout()->documentSize());
  }
}

void DocumentKeystroke(benchmark::State& AState)
{
  const int n = int(AState.range(0));
  QTextDocument d;
  d.setDefaultFont(BenchFont()->EnsureFont().Font);
  d.setPlainText(Snippets(n));
  d.setTextWidth(ViewWidth);
  d.documentLayout()->documentSize();
  QTextCursor c(d.findBlockByNumber(n / 2));
  c.movePosition(QTextCursor::EndOfBlock);
  bool typed = false;
  for (auto _ : AState) {
    if (!typed)
      c.insertText(QStringLiteral("x"));
    else
      c.deletePreviousChar();
    typed = !typed;
    benchmark::DoNotOptimize(d.documentLayout()->documentSize());
  }
}

// Opens the geometry of a block, which an editor invalidates after an edit.
class TPlainTextEdit : public QPlainTextEdit
{
public:
  QRect BlockRect(const QTextBlock& ABlock) const
  {
    return blockBoundingGeometry(ABlock).translated(contentOffset()).toAlignedRect();
  }
};

// Shown with snippets, the cursor at the end of the middle one, in the middle of the view.
void ShowAtMiddleParagraph(TPlainTextEdit& AEdit, int AParagraphs, QPlainTextEdit::LineWrapMode AWrap)
{
  AEdit.setFont(BenchFont()->EnsureFont().Font);
  AEdit.setFrameShape(QFrame::NoFrame);
  AEdit.setLineWrapMode(AWrap);
  AEdit.resize(ViewWidth, ViewHeight);
  AEdit.setPlainText(Snippets(AParagraphs));
  AEdit.show();
  QTextCursor c(AEdit.document()->findBlockByNumber(AParagraphs / 2));
  c.movePosition(QTextCursor::EndOfBlock);
  AEdit.setTextCursor(c);
  AEdit.centerCursor();
  AEdit.ensureCursorVisible();
  QCoreApplication::processEvents();
}

void PlainTextEditKeystroke(benchmark::State& AState, TRepaint ARepaint)
{
  const int n = int(AState.range(0));
  TPlainTextEdit edit;
  ShowAtMiddleParagraph(edit, n, QPlainTextEdit::WidgetWidth);
  bool typed = false;
  for (auto _ : AState) {
    if (!typed)
      edit.textCursor().insertText(QStringLiteral("x"));
    else
      edit.textCursor().deletePreviousChar();
    typed = !typed;
    if (ARepaint == rpView) {
      edit.viewport()->repaint();
    } else {
      edit.viewport()->repaint(edit.BlockRect(edit.textCursor().block()));
    }
  }
}

// Counts the paint events of a window and the area they painted.
struct TPaintCounter : QObject
{
  int Paints = 0;
  qint64 Area = 0;
  bool eventFilter(QObject*, QEvent* AEvent) override
  {
    if (AEvent->type() == QEvent::Paint) {
      ++Paints;
      for (const QRect& r : static_cast<QPaintEvent*>(AEvent)->region())
        Area += qint64(r.width()) * r.height();
    }
    return false;
  }
};

// The window is shown and has painted once: from now on it paints when asked.
void WaitForPaint(QWidget* AViewport, TPaintCounter& ACounter)
{
  QElapsedTimer limit;
  limit.start();
  while (ACounter.Paints == 0 && limit.elapsed() < 5000) {
    AViewport->update();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ACounter.Paints = 0;
  ACounter.Area = 0;
}

void SendKey(QWidget* ATarget, int AKey, const QString& AText)
{
  QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
  QCoreApplication::sendEvent(ATarget, &press);
  QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
  QCoreApplication::sendEvent(ATarget, &release);
}

// The document of the program: one text element of AParagraphs snippets on its sheet, shown by a
// sheet form, the caret at the end of the middle snippet in the middle of the view.
struct TEditorDocument
{
  TElementMessages Messages;
  TKeyquillDocument Document;
  TSheetSettings Settings;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TSheetForm> Form;
  // What the sheet asked to repaint since the last paint, in sheet coordinates.
  QRegion Asked;

  explicit TEditorDocument(int AParagraphs)
  {
    Localization().StartUp();
    Document.Create(&Messages);
    Document.Root()->SetTextDirect(Snippets(AParagraphs));
    Sheet = std::make_unique<TSheet>(&Settings);
    PutOnSheet(Document, *Sheet, QSize(ViewWidth, ViewHeight));
    Form = std::make_unique<TSheetForm>();
    Form->Attach(Document.Scheme.get(), Sheet.get());
    Form->resize(ViewWidth, ViewHeight);
    Form->show();
    TTextorElement* text = Document.Root();
    const TParagraph* middle = MiddleParagraph(*text->Textor);
    text->SetSelection({middle->EndPosition(), middle->EndPosition()});
    Sheet->SetActive(true);
    const QPoint caret = text->ToSheet(text->Interactive->CaretRect().topLeft());
    Form->RangeBox()->SetPosition(QPoint(qMax(0, caret.x() - ViewWidth / 2), caret.y() - ViewHeight / 2));
    QCoreApplication::processEvents();
    Sheet->AddNotifyEvent(TItfNotifyEvent::Of<&TEditorDocument::SheetNotify>(this));
  }
  ~TEditorDocument()
  {
    Sheet->RemoveNotifyEvent(TItfNotifyEvent::Of<&TEditorDocument::SheetNotify>(this));
    Form->Attach(nullptr, nullptr);
    Form.reset();
    Document.Root()->SetVisualParent(nullptr, nullptr);
    Sheet.reset();
    Document.UndoRedo->Clear();
    Document.Scheme.reset();
  }
  void SheetNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
  {
    if (ANotify != TSheet::snRepaint) return;
    Asked +=
        AParam1 ? *reinterpret_cast<const QRect*>(AParam1) : QRect(0, 0, Sheet->Width(), Sheet->Height());
  }
};

// A key press in the editor's window, from the key event to the end of the paint of what it
// changed: odd rounds type "x" at the end of the middle snippet, even rounds take it back with
// Backspace, so the text keeps its size. The paint is forced at once for the area the sheet asked
// for (Qt paints every pending area of the window with it).
void EditorKeystroke(benchmark::State& AState)
{
  const int n = int(AState.range(0));
  TEditorDocument doc(n);
  TRangeBox* box = doc.Form->RangeBox();
  TPaintCounter counter;
  box->viewport()->installEventFilter(&counter);
  WaitForPaint(box->viewport(), counter);
  const QPoint scrolled = box->Position();
  const TTextor& textor = *doc.Document.Root()->Textor;
  auto middleText = [&] {
    const TParagraph* p = MiddleParagraph(textor);
    return textor.RangeText({p->StartPosition(), p->EndPosition()});
  };
  const QString middle = middleText();
  bool typed = false;
  int64_t rounds = 0;
  for (auto _ : AState) {
    if (!typed)
      SendKey(box, Qt::Key_X, QStringLiteral("x"));
    else
      SendKey(box, Qt::Key_Backspace, QString());
    typed = !typed;
    box->viewport()->repaint(doc.Asked.translated(-box->Position()));
    doc.Asked = QRegion();
    ++rounds;
  }
  box->viewport()->removeEventFilter(&counter);
  const QString now = middleText();
  if (now != (typed ? middle + u'x' : middle) || box->Position() != scrolled || counter.Paints < rounds) {
    std::fprintf(stderr, "the editor did not type, stay or paint (%d paints in %lld rounds)\n",
                 counter.Paints, static_cast<long long>(rounds));
    std::exit(1);
  }
  // A label, not a counter: the CSV report wants the same counters in every benchmark.
  AState.SetLabel(QStringLiteral("%1 px painted per keystroke")
                      .arg(double(counter.Area) / double(qMax<int64_t>(1, counter.Paints)), 0, 'f', 0)
                      .toStdString());
}

void PlainTextEditEditorKeystroke(benchmark::State& AState)
{
  const int n = int(AState.range(0));
  TPlainTextEdit edit;
  // The document's rows do not wrap either.
  ShowAtMiddleParagraph(edit, n, QPlainTextEdit::NoWrap);
  TPaintCounter counter;
  edit.viewport()->installEventFilter(&counter);
  WaitForPaint(edit.viewport(), counter);
  bool typed = false;
  int64_t rounds = 0;
  for (auto _ : AState) {
    if (!typed)
      SendKey(&edit, Qt::Key_X, QStringLiteral("x"));
    else
      SendKey(&edit, Qt::Key_Backspace, QString());
    typed = !typed;
    edit.viewport()->repaint(edit.BlockRect(edit.textCursor().block()));
    ++rounds;
  }
  edit.viewport()->removeEventFilter(&counter);
  if (counter.Paints < rounds) {
    std::fprintf(stderr, "QPlainTextEdit did not paint\n");
    std::exit(1);
  }
  // A label, not a counter: the CSV report wants the same counters in every benchmark.
  AState.SetLabel(QStringLiteral("%1 px painted per keystroke")
                      .arg(double(counter.Area) / double(qMax<int64_t>(1, counter.Paints)), 0, 'f', 0)
                      .toStdString());
}

void Register()
{
  benchmark::RegisterBenchmark("Textor/FirstLayout", TextorFirstLayout)
      ->Arg(10000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("QTextDocument/FirstLayout", DocumentFirstLayout)
      ->Arg(10000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Textor/LongParagraphKeystroke", TextorLongParagraphKeystroke)
      ->Arg(100000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("QTextDocument/LongParagraphKeystroke", DocumentLongParagraphKeystroke)
      ->Arg(100000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond);
  for (int n : {10000, 100000}) {
    benchmark::RegisterBenchmark("Textor/EditorKeystroke", EditorKeystroke)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QPlainTextEdit/EditorKeystroke", PlainTextEditEditorKeystroke)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
  }
  for (int n : {1000, 10000, 100000}) {
    benchmark::RegisterBenchmark("Textor/KeystrokeRelayout", TextorKeystroke, rpNone)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QTextDocument/KeystrokeRelayout", DocumentKeystroke)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Textor/KeystrokeRepaintView", TextorKeystroke, rpView)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QPlainTextEdit/KeystrokeRepaintView", PlainTextEditKeystroke, rpView)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Textor/KeystrokeRepaintRows", TextorKeystroke, rpParagraph)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QPlainTextEdit/KeystrokeRepaintRows", PlainTextEditKeystroke, rpParagraph)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Textor/KeystrokeTypedRows", TextorTypedKeystroke)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("QPlainTextEdit/KeystrokeTypedRows", PlainTextEditKeystroke, rpParagraph)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
  }
}

} // namespace

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
