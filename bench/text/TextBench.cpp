// How the text model's editing and plain-text extraction grow with the text, beside QTextDocument
// doing the same work on the same text. Names: <subject>/<operation>/<size>.
#include "text/Textor.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace Keyquill;

namespace {

// Times edits and text extraction on the text model against QTextDocument, over two shapes of
// text: many short paragraphs (kind 0, where the size counts paragraphs) and one long paragraph
// (kind 1, where it counts characters). This subclass supplies the model with layout turned into a
// no-op, so that only the model's work is measured. Each benchmark prepares its text and a place
// in the middle outside the timed loop, and the editing ones undo their change within the round,
// so every round meets a text of the same size. Register runs each function over both shapes, and
// the size passed to SetComplexityN lets the library fit a growth curve.
class TBenchTextor : public TTextor
{
public:
  bool MultiLine() const override { return true; }
  bool TabStops() const override { return true; }
  // The model alone: laying out is the textedit benchmark's subject.
  void Layout(bool) override {}
};

QString Paragraphs(int ACount)
{
  QString s;
  // An estimate: the fixed words and the tab take 36 units and the break 2, so a paragraph with a
  // two-digit number takes exactly 40.
  s.reserve(qsizetype(ACount) * 40);
  for (int i = 0; i < ACount; ++i) {
    if (i) s += QStringLiteral("\r\n");
    s += QStringLiteral("Snippet number %1\twith a tab and words").arg(i);
  }
  return s;
}

QString LongParagraph(int AChars)
{
  // The buffer starts uninitialized, which is fine only because the loop writes every index. Each
  // seventh character is a space: indexes 0 to 5 give "abcdef", index 6 a space, and index 7 goes
  // on with "h".
  QString s(AChars, Qt::Uninitialized);
  for (int i = 0; i < AChars; ++i)
    s[i] = QChar(i % 7 == 6 ? ' ' : 'a' + i % 26);
  return s;
}

QString TextOf(int AKind, int ASize)
{
  return AKind == 0 ? Paragraphs(ASize) : LongParagraph(ASize);
}

// The middle of the text: of the middle paragraph, or of the one long paragraph.
TTextIndexPosition Middle(int AKind, int ASize)
{
  // Character 8 lies just after "Snippet ", so a paragraph is edited inside its text and not at an
  // edge.
  return AKind == 0 ? TTextIndexPosition{ASize / 2, 8} : TTextIndexPosition{0, ASize / 2};
}

// The same place as Middle, but as the single running position QTextDocument uses: the start of
// the middle block plus 8, or half the length when there is one block.
int DocumentMiddle(const QTextDocument& ADocument, int AKind, int ASize)
{
  if (AKind == 1) return ASize / 2;
  return ADocument.findBlockByNumber(ASize / 2).position() + 8;
}

// Typing one character in the middle and taking it back.
void TextorType(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  TBenchTextor t;
  t.SetText(TextOf(AKind, n));
  TTextPosition pos;
  t.IndexToPosition(Middle(AKind, n), pos);
  for (auto _ : AState) {
    const TTextRange r = t.InsertText(pos, u"x", nullptr);
    // The position for the next round comes from the deletion, so the index lookup before the loop
    // is done once and stays out of the figures.
    pos = t.DeleteRange(r);
  }
  AState.SetComplexityN(n);
}

void DocumentType(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  QTextDocument d;
  d.setPlainText(TextOf(AKind, n));
  QTextCursor c(&d);
  c.setPosition(DocumentMiddle(d, AKind, n));
  for (auto _ : AState) {
    c.insertText(QStringLiteral("x"));
    // The insertion leaves the cursor behind the new character, so deleting backwards returns it
    // to where the round began.
    c.deletePreviousChar();
  }
  AState.SetComplexityN(n);
}

// Breaking the paragraph in the middle and joining it again.
void TextorBreak(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  TBenchTextor t;
  t.SetText(TextOf(AKind, n));
  TTextPosition pos;
  t.IndexToPosition(Middle(AKind, n), pos);
  for (auto _ : AState) {
    const TTextRange r = t.InsertText(pos, u"\r\n", nullptr);
    pos = t.DeleteRange(r);
  }
  AState.SetComplexityN(n);
}

void DocumentBreak(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  QTextDocument d;
  d.setPlainText(TextOf(AKind, n));
  QTextCursor c(&d);
  c.setPosition(DocumentMiddle(d, AKind, n));
  for (auto _ : AState) {
    c.insertBlock();
    c.deletePreviousChar();
  }
  AState.SetComplexityN(n);
}

// Deleting 1,000 units (across 25 breaks in the paragraph text) and putting them back.
void TextorDeleteBlock(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  TBenchTextor t;
  t.SetText(TextOf(AKind, n));
  TTextPosition pos;
  t.IndexToPosition(Middle(AKind, n), pos);
  const TTextIndexPosition from = t.PositionToIndex(pos);
  TTextRange r;
  // With 1,000 paragraphs the range runs from character 8 of paragraph 500 to character 8 of
  // paragraph 525; with 10,000 characters it runs from 5000 to 6000. A much smaller size would put
  // the end past the text.
  t.IndexToRange({from, AKind == 0 ? TTextIndexPosition{from.ParagraphIndex + 25, 8}
                                   : TTextIndexPosition{0, from.CharIndex + 1000}},
                 r);
  // Taken before the loop, because the first deletion removes the text that must be put back.
  const QString block = t.RangeText(r);
  for (auto _ : AState) {
    pos = t.DeleteRange(r);
    // The range of the inserted block becomes the one the next round deletes.
    r = t.InsertText(pos, block, nullptr);
  }
  AState.SetComplexityN(n);
}

void DocumentDeleteBlock(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  QTextDocument d;
  d.setPlainText(TextOf(AKind, n));
  QTextCursor c(&d);
  const int from = DocumentMiddle(d, AKind, n);
  const int to = AKind == 0 ? d.findBlockByNumber(n / 2 + 25).position() + 8 : from + 1000;
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  // Qt returns paragraph breaks in a selection as U+2029, and insertText turns these into blocks
  // again, so the paragraphs are restored.
  const QString block = c.selectedText();
  for (auto _ : AState) {
    // The insertion leaves the cursor after the block with nothing selected, so the selection is
    // made anew each round. The two numbers stay valid because the text regains its length.
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.insertText(block);
  }
  AState.SetComplexityN(n);
}

// The undo path: an edit addressed by index positions.
void TextorTypeByIndex(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  TBenchTextor t;
  t.SetText(TextOf(AKind, n));
  const TTextIndexPosition at = Middle(AKind, n);
  for (auto _ : AState) {
    TTextPosition pos;
    t.IndexToPosition(at, pos);
    const TTextRange r = t.InsertText(pos, u"x", nullptr);
    TTextRange back;
    // Converting the range to indexes and back is part of the measured work, unlike in TextorType,
    // which passes the returned range straight on.
    t.IndexToRange(t.RangeToIndex(r), back);
    t.DeleteRange(back);
  }
  AState.SetComplexityN(n);
}

// The same with a paragraph break, which makes the paragraph index be rebuilt.
void TextorBreakByIndex(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  TBenchTextor t;
  t.SetText(TextOf(AKind, n));
  const TTextIndexPosition at = Middle(AKind, n);
  for (auto _ : AState) {
    TTextPosition pos;
    t.IndexToPosition(at, pos);
    const TTextRange r = t.InsertText(pos, u"\r\n", nullptr);
    TTextRange back;
    t.IndexToRange(t.RangeToIndex(r), back);
    t.DeleteRange(back);
  }
  AState.SetComplexityN(n);
}

void TextorPlainText(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  TBenchTextor t;
  t.SetText(TextOf(AKind, n));
  for (auto _ : AState)
    benchmark::DoNotOptimize(t.RangeText(t.WholeRange()));
  AState.SetComplexityN(n);
}

void DocumentPlainText(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  QTextDocument d;
  d.setPlainText(TextOf(AKind, n));
  for (auto _ : AState)
    benchmark::DoNotOptimize(d.toPlainText());
  AState.SetComplexityN(n);
}

void TextorSetText(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  // Built outside the loop, so only SetText is timed. The first round fills an empty model, and
  // later rounds replace a text of equal size.
  const QString text = TextOf(AKind, n);
  TBenchTextor t;
  for (auto _ : AState)
    t.SetText(text);
  AState.SetComplexityN(n);
}

void DocumentSetText(benchmark::State& AState, int AKind)
{
  const int n = int(AState.range(0));
  const QString text = TextOf(AKind, n);
  QTextDocument d;
  for (auto _ : AState)
    d.setPlainText(text);
  AState.SetComplexityN(n);
}

// The last argument of RegisterBenchmark is handed to the function as AKind. The ranges step by
// ten: 1,000, 10,000 and 100,000 paragraphs, or 10,000 to 1,000,000 characters.
void Register(const char* AName, void (*AFunction)(benchmark::State&, int))
{
  benchmark::RegisterBenchmark((std::string(AName) + "/Paragraphs").c_str(), AFunction, 0)
      ->RangeMultiplier(10)
      ->Range(1000, 100000)
      ->Complexity();
  benchmark::RegisterBenchmark((std::string(AName) + "/LongParagraph").c_str(), AFunction, 1)
      ->RangeMultiplier(10)
      ->Range(10000, 1000000)
      ->Complexity();
}

} // namespace

int main(int argc, char** argv)
{
  // Qt picks its platform plugin when the application object is constructed, so this must come
  // first; it lets the benchmark run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Register("Textor/Type", TextorType);
  Register("QTextDocument/Type", DocumentType);
  Register("Textor/Break", TextorBreak);
  Register("QTextDocument/Break", DocumentBreak);
  Register("Textor/DeleteBlock", TextorDeleteBlock);
  Register("QTextDocument/DeleteBlock", DocumentDeleteBlock);
  Register("Textor/TypeByIndex", TextorTypeByIndex);
  Register("Textor/BreakByIndex", TextorBreakByIndex);
  Register("Textor/PlainText", TextorPlainText);
  Register("QTextDocument/PlainText", DocumentPlainText);
  Register("Textor/SetText", TextorSetText);
  Register("QTextDocument/SetText", DocumentSetText);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
