// The sheet form, and the edit form around it (palette, document, log), with a document of
// snippets against QPlainTextEdit with the same text: the time from show() to the end of the
// document's first paint, and from a wheel turn of one page to the end of the repaint, 50 times
// each; median and worst in milliseconds, for several document lengths.
#include "DocumentOnSheet.h"
#include "document/ElementMessages.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/UndoRedo.h"
#include "editor/EditForm.h"
#include "editor/SheetForm.h"
#include "elements/DocumentRoot.h"
#include "elements/LogRoot.h"
#include "foundation/Localization.h"
#include "kit/RangeBox.h"
#include "markup/Knot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace Keyquill;
using namespace Qt::StringLiterals;

namespace {

// Generates a document for each length, loads it once and times it in a bare sheet form, in a
// QPlainTextEdit holding the same plain text, and in the whole edit form. A round builds a new
// window, waits until its paint hook sets a flag, and then sends one wheel event worth a page. The
// sheet forms borrow the one document and sheet owned by TLoaded, so a round ends by detaching
// them and moving the sheet back to the top for the next. A wheel turn that moves less than half a
// page ends the program, since its time would mean nothing.
constexpr int Repetitions = 50;
const QSize WindowSize(800, 600);

// Snippets as a user's file has them: words, keys, carets and dates.
QString GenerateDocument(int ACount)
{
  static const QString Words[] = {u"Dear"_s,     u"regards"_s, u"invoice"_s, u"the"_s,    u"and"_s,
                                  u"meeting"_s,  u"please"_s,  u"find"_s,    u"Monday"_s, u"order"_s,
                                  u"attached"_s, u"Grüße"_s,   u"Привет"_s,  u"café"_s,   u"€"_s};
  static const QString Keys[] = {u"<Return/>"_s, u"<Tab/>"_s, u"<Caret/>"_s, u"<Home/>"_s,
                                 u"<DateTime Value=\"dd.mm.yyyy hh:nn\"/>"_s};
  // The fixed seed yields the same document in every run, and a longer document begins with the
  // snippets of a shorter one.
  std::mt19937 random(20261218);
  QString text = u"<Keyquill FormatVersion=\"1.1\">"_s;
  for (int i = 0; i < ACount; ++i) {
    // Breaks stand between snippets, so 1000 snippets have 999 of them.
    if (i) text += u"<Br/>"_s;
    // A snippet has 2 to 5 pieces; about a third are keys, the others texts of 3 to 14 words.
    const int pieces = 2 + int(random() % 4);
    for (int p = 0; p < pieces; ++p) {
      if (random() % 3 == 0) {
        text += Keys[random() % std::size(Keys)];
        continue;
      }
      QString chars;
      const int words = 3 + int(random() % 12);
      for (int w = 0; w < words; ++w)
        chars += (w ? u" "_s : QString()) + Words[random() % std::size(Words)];
      // The words enter the attribute unescaped, which works because none of them contains &, < or
      // a quote. A new word with one of these would need escaping.
      text += u"<Chars Value=\""_s + chars + u"\"/>"_s;
    }
  }
  return text + u"</Keyquill>"_s;
}

struct TFigures
{
  double Median = 0, Worst = 0;
};

// ATimes must not be empty. It is a copy, sorted here; of 50 times the median is the one at index
// 25, the upper of the middle two.
TFigures Summarize(std::vector<double> ATimes)
{
  std::sort(ATimes.begin(), ATimes.end());
  return {ATimes[ATimes.size() / 2], ATimes.back()};
}

// Gives up after 10 seconds without telling the caller, so a paint that never came shows up as a
// time of about 10000 ms. The loop does not sleep between passes, which keeps polling delay out of
// the measured times.
void WaitFor(const std::function<bool()>& ADone)
{
  QElapsedTimer limit;
  limit.start();
  while (!ADone() && limit.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double Ms(const QElapsedTimer& ATimer)
{
  return double(ATimer.nsecsElapsed()) / 1e6;
}

// The document on its sheet, as the program holds it.
struct TLoaded
{
  // Declared before Document, which receives a pointer to it, and therefore destroyed after it.
  // Settings stands before Sheet for the same reason.
  TElementMessages Messages;
  TKeyquillDocument Document;
  TSheetSettings Settings;
  std::unique_ptr<TSheet> Sheet;
  QString PlainText;

  explicit TLoaded(const QString& AText)
  {
    Document.Create(&Messages);
    TKnot knot;
    knot.SetText(AText);
    Document.Scheme->LoadFromKnot(Document.Root(), TSchemeFiler::fmFile, &knot);
    // Read back from the loaded document, so that QPlainTextEdit gets the text the elements really
    // hold.
    PlainText = Document.Root()->GetText();
    Sheet = std::make_unique<TSheet>(&Settings);
    PutOnSheet(Document, *Sheet, WindowSize);
  }
  ~TLoaded()
  {
    // The order matters: the root leaves the sheet while the sheet still exists, and the undo
    // records are cleared before the scheme is freed.
    Document.Root()->SetVisualParent(nullptr, nullptr);
    Sheet.reset();
    Document.UndoRedo->Clear();
    Document.Scheme.reset();
  }
};

class TPeerEdit : public QPlainTextEdit
{
public:
  std::function<void()> OnPainted;

protected:
  void paintEvent(QPaintEvent* AEvent) override
  {
    QPlainTextEdit::paintEvent(AEvent);
    // Called after the base class has painted, so the time taken includes the whole paint.
    if (OnPainted) OnPainted();
  }
};

// Packs all notches into a single event at the middle of the viewport. Qt counts 120 units for a
// notch, and a negative value scrolls down: 5 notches make -600.
QWheelEvent PageWheel(QWidget* AViewport, int ANotches)
{
  const QPointF at(AViewport->width() / 2.0, AViewport->height() / 2.0);
  return QWheelEvent(at, AViewport->mapToGlobal(at), QPoint(), QPoint(0, -120 * ANotches), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
}

struct TResult
{
  TFigures Show, Scroll, PeerShow, PeerScroll, EditShow, EditScroll;
  // Median time of TSheetForm::Attach alone, which the Show figures leave out.
  double Attach = 0;
};

// A page down by the wheel in ABox and its repaint, in milliseconds.
double ScrollPage(TRangeBox* ABox)
{
  // As many whole steps as fit the visible height, but at least one: with a step of 60, a height
  // of 590 would give 9 notches.
  const int notches = std::max(1, ABox->ClientSize().height() / TRangeBox::WheelStep);
  QWheelEvent wheel = PageWheel(ABox->viewport(), notches);
  QElapsedTimer timer;
  timer.start();
  QCoreApplication::sendEvent(ABox->viewport(), &wheel);
  // repaint() paints before it returns, whereas update() would leave the work to a later event,
  // outside the timing.
  ABox->viewport()->repaint();
  const double ms = Ms(timer);
  // This compares an absolute position, so it holds only if the box started at the top; both
  // callers reset the sheet after each round for that.
  if (ABox->Position().y() < ABox->ClientSize().height() / 2) {
    std::fprintf(stderr, "the wheel did not scroll the sheet (%d px)\n", ABox->Position().y());
    std::exit(1);
  }
  return ms;
}

// The edit form as the main window holds it: the palette serving the document, the log below.
void MeasureEditForm(TLoaded& ALoaded, std::vector<double>& AShow, std::vector<double>& AScroll)
{
  TScheme logScheme(TLogRoot::StaticClass(), QString());
  logScheme.SetReadOnly(true);
  auto* logRoot = static_cast<TLogRoot*>(logScheme.Root);
  TSheet logSheet(&ALoaded.Settings);
  logSheet.SetViewSize(QSize(WindowSize.width(), TEditForm::DefaultLogHeight));
  logRoot->SetVisualParent(logSheet.Root, nullptr);
  for (int i = 0; i < Repetitions; ++i) {
    // Building the form, with document and log handed over, lies outside the timing, which runs
    // from show() to the paint.
    TEditForm form(nullptr, ALoaded.Document.Scheme.get(), ALoaded.Sheet.get(), &logSheet, logRoot);
    form.resize(WindowSize);
    bool painted = false;
    TRangeBox* box = form.DocumentForm()->RangeBox();
    // Watches the document's box alone; the palette and the log may paint before or after it.
    box->OnPaint = [&](TPlaceBox*, QPainter*, const QRect&) { painted = true; };
    QElapsedTimer timer;
    timer.start();
    form.show();
    WaitFor([&] { return painted; });
    AShow.push_back(Ms(timer));
    AScroll.push_back(ScrollPage(box));
    // Detaches the document and both sheets before this form is destroyed, because the next round
    // gives the same objects to a new one.
    form.Attach(nullptr, nullptr, nullptr, nullptr);
    ALoaded.Sheet->SetScreenPos(QPoint(0, 0));
  }
  // logRoot belongs to logScheme, and logSheet is destroyed first, so the root is taken off the
  // sheet beforehand.
  logRoot->SetVisualParent(nullptr, nullptr);
}

TResult Measure(int ASnippets)
{
  TResult result;
  TLoaded loaded(GenerateDocument(ASnippets));
  std::vector<double> show, scroll, peerShow, peerScroll, attach, editShow, editScroll;

  for (int i = 0; i < Repetitions; ++i) {
    TSheetForm form;
    form.resize(WindowSize);
    bool painted = false;
    QElapsedTimer timer;
    form.RangeBox()->OnPaint = [&](TPlaceBox*, QPainter*, const QRect&) { painted = true; };
    timer.start();
    form.Attach(loaded.Document.Scheme.get(), loaded.Sheet.get());
    attach.push_back(Ms(timer));
    // Restarted, so that attaching and showing are two separate figures.
    timer.start();
    form.show();
    WaitFor([&] { return painted; });
    show.push_back(Ms(timer));
    // One page down, then back to the top for the next form.
    scroll.push_back(ScrollPage(form.RangeBox()));
    form.Attach(nullptr, nullptr);
    loaded.Sheet->SetScreenPos(QPoint(0, 0));
  }

  for (int i = 0; i < Repetitions; ++i) {
    TPeerEdit edit;
    edit.resize(WindowSize);
    // The text is set before the timer starts, just as the sheet form is attached before its
    // show() is timed.
    edit.setPlainText(loaded.PlainText);
    bool painted = false;
    edit.OnPainted = [&] { painted = true; };
    QElapsedTimer timer;
    timer.start();
    edit.show();
    WaitFor([&] { return painted; });
    peerShow.push_back(Ms(timer));
    // Its wheel moves lines; as many notches as make one page.
    const int lines = std::max(1, edit.viewport()->height() / edit.fontMetrics().lineSpacing());
    // A viewport of 600 pixels with 17-pixel lines shows 35 lines; at 3 lines a notch that makes
    // 11 notches, or 33 lines.
    const int notches = std::max(1, lines / QApplication::wheelScrollLines());
    QWheelEvent wheel = PageWheel(edit.viewport(), notches);
    timer.start();
    QCoreApplication::sendEvent(edit.viewport(), &wheel);
    edit.viewport()->repaint();
    peerScroll.push_back(Ms(timer));
    // The scroll bar of QPlainTextEdit counts lines, not pixels, so half a page is lines / 2: 17
    // in the example above.
    if (edit.verticalScrollBar()->value() < lines / 2) {
      std::fprintf(stderr, "the wheel did not scroll QPlainTextEdit (%d lines)\n",
                   edit.verticalScrollBar()->value());
      std::exit(1);
    }
  }
  MeasureEditForm(loaded, editShow, editScroll);
  result.EditShow = Summarize(editShow);
  result.EditScroll = Summarize(editScroll);
  result.Show = Summarize(show);
  result.Scroll = Summarize(scroll);
  result.PeerShow = Summarize(peerShow);
  result.PeerScroll = Summarize(peerScroll);
  result.Attach = Summarize(attach).Median;
  return result;
}

} // namespace

int main(int argc, char** argv)
{
  // Must be set before QApplication is constructed. It fixes the font resolution, so texts take up
  // the same room whatever the screen reports.
  qputenv("QT_FONT_DPI", "96");
  QApplication app(argc, argv);
  Localization().StartUp();
  std::vector<int> lengths = {1000, 10000, 100000};
  if (argc > 1) {
    lengths.clear();
    for (int i = 1; i < argc; ++i)
      lengths.push_back(std::atoi(argv[i]));
  }
  std::printf("%d repetitions, %dx%d window, milliseconds (median / worst)\n", Repetitions,
              WindowSize.width(), WindowSize.height());
  std::printf("%9s  %-23s %-23s %-23s %-23s %-23s %-23s %s\n", "snippets", "edit form first paint",
              "sheet form first paint", "QPlainTextEdit", "edit form page scroll", "sheet form page scroll",
              "QPlainTextEdit", "attach");
  for (int n : lengths) {
    const TResult r = Measure(n);
    std::printf("%9d  %8.2f / %-12.2f %8.2f / %-12.2f %8.2f / %-12.2f %8.3f / %-12.3f %8.3f / %-12.3f "
                "%8.3f / %-12.3f %.2f\n",
                n, r.EditShow.Median, r.EditShow.Worst, r.Show.Median, r.Show.Worst, r.PeerShow.Median,
                r.PeerShow.Worst, r.EditScroll.Median, r.EditScroll.Worst, r.Scroll.Median, r.Scroll.Worst,
                r.PeerScroll.Median, r.PeerScroll.Worst, r.Attach);
    // Shows a finished row at once even when the output goes to a pipe or file, which stdio
    // buffers in blocks; the longer documents can take a while.
    std::fflush(stdout);
  }
  return 0;
}
