// An edit in the document repaints only what it changed: the area the sheet asks the window to
// repaint, painted by the sheet form over the picture it showed before, gives the picture of a
// whole repaint, and a keystroke in a row asks for little more than that row.
#include "SheetFormDocument.h"
#include "kit/RangeBox.h"
#include "text/Rows.h"
#include "text/TextorElement.h"
#include "text/TextorInteractive.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <functional>

using namespace Keyquill;
using KqTest::DocumentText;

namespace {

// The snippets: plain rows, inline keys, and a long one that wraps when the text wraps.
QString Document()
{
  QString content = "<Chars Value=\"Dear colleague, thank you for the figures.\"/><Br/>"
                    "<Chars Value=\"Keys \"/><Return/><Chars Value=\" and \"/><Tab/>"
                    "<Chars Value=\" inline, then more.\"/><Br/>"
                    "<Chars Value=\"A long snippet of many words that takes two or three rows of the view "
                    "where the rows wrap at its width, and one row where they do not.\"/>";
  for (int i = 3; i < 14; ++i)
    content += QString("<Br/><Chars Value=\"Snippet %1: kind regards, the team\"/>").arg(i);
  // A key taller than the text makes its row taller.
  content += "<Br/><Chars Value=\"One key \"/><Home/><Chars Value=\" in the row, and the rest.\"/>";
  return DocumentText(content);
}

class SheetRepaint : public testing::Test
{
public:
  std::unique_ptr<KqTest::TSheetFormDocument> Doc;
  TSheetForm* Form = nullptr;
  TRangeBox* Box = nullptr;
  // What the sheet asked to repaint since the last picture, in sheet coordinates.
  QRegion Asked;
  bool AskedAll = false;
  QImage Shown;

  void SheetNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
  {
    if (ANotify != TSheet::snRepaint) return;
    if (AParam1)
      Asked += *reinterpret_cast<const QRect*>(AParam1);
    else
      AskedAll = true;
  }

  void Open(bool AWrap)
  {
    Close();
    Doc = std::make_unique<KqTest::TSheetFormDocument>();
    Doc->LoadText(Document());
    Form = Doc->Show(QSize(420, 330));
    Box = Form->RangeBox();
    if (AWrap)
      Text()->SetTextOptions((Text()->TextOptions & ~TTextorElement::toNoMaxWidth) |
                             TTextorElement::toMaxWidth240);
    ASSERT_EQ(Doc->Sheet->Focused, Text());
    // The caret shows while the sheet is active, as it is with the keyboard focus.
    Doc->Sheet->SetActive(true);
    Doc->Sheet->AddNotifyEvent(TItfNotifyEvent::Of<&SheetRepaint::SheetNotify>(this));
  }
  void Close()
  {
    if (Doc && Doc->Sheet)
      Doc->Sheet->RemoveNotifyEvent(TItfNotifyEvent::Of<&SheetRepaint::SheetNotify>(this));
    Doc.reset();
  }
  void TearDown() override { Close(); }

  TTextorElement* Text() const { return Doc->Root(); }
  // The text with the number of units of each paragraph, so that removed elements count.
  QString Content() const
  {
    QString s = Doc->Text();
    for (const TParagraph* p = Text()->Textor->FirstParagraph(); p; p = p->Next())
      s += QString(" %1").arg(p->UnitCount());
    return s;
  }
  TTextPosition At(int AParagraph, int AUnit) const
  {
    TTextPosition p;
    EXPECT_TRUE(Text()->Textor->IndexToPosition({AParagraph, 0}, p));
    if (AUnit < 0) return p.Paragraph->EndPosition();
    EXPECT_TRUE(Text()->Textor->IndexToPosition({AParagraph, AUnit}, p));
    return p;
  }
  void Select(int AParagraph, int AUnit, int AAnchorParagraph = -1, int AAnchorUnit = 0)
  {
    const TTextPosition caret = At(AParagraph, AUnit);
    const TTextPosition anchor = AAnchorParagraph < 0 ? caret : At(AAnchorParagraph, AAnchorUnit);
    Text()->Interactive->MoveCaretTo(anchor, Text()->Textor->RowOfPosition(anchor, false), false, false);
    Text()->Interactive->MoveCaretTo(caret, Text()->Textor->RowOfPosition(caret, false), true, false);
  }
  void Key(int AKey, Qt::KeyboardModifiers AMods = {}, const QString& AText = {})
  {
    QKeyEvent press(QEvent::KeyPress, AKey, AMods, AText);
    QCoreApplication::sendEvent(Box, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, AMods, AText);
    QCoreApplication::sendEvent(Box, &release);
  }
  void Type(const QString& AText)
  {
    for (QChar c : AText)
      Key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, {}, QString(c));
  }
  // A press at one unit, a drag to another and the release, in the window.
  void Drag(int AParagraph, int AUnit, int AToParagraph, int AToUnit)
  {
    auto point = [&](int P, int U) {
      const TTextPosition pos = At(P, U);
      const QRect caret = Text()->Textor->CaretRect(Text()->Textor->RowOfPosition(pos, false), pos, 1);
      const QPoint sheet = Text()->ToSheet(caret.center() + Text()->Textor->ContentOffset());
      return QPointF(Box->ContentToClient(sheet));
    };
    QWidget* viewport = Box->viewport();
    const QPointF from = point(AParagraph, AUnit), to = point(AToParagraph, AToUnit);
    QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &press);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &release);
  }

  // The window's picture through its own paint, of all of it or only of ARegion (window pixels).
  QImage Picture() const
  {
    QImage image(Box->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    Box->viewport()->render(&image);
    return image;
  }
  void ShowAll()
  {
    Shown = Picture();
    Asked = QRegion();
    AskedAll = false;
  }
  // Paints what the sheet asked for over the picture shown; answers that area in the window.
  QRegion Repaint()
  {
    const QRect window(QPoint(), Box->viewport()->size());
    const QRegion area = AskedAll ? QRegion(window) : Asked.translated(-Box->Position()) & window;
    if (!area.isEmpty()) Box->viewport()->render(&Shown, area.boundingRect().topLeft(), area);
    Asked = QRegion();
    AskedAll = false;
    return area;
  }
};

// The rectangle of the pixels in which two pictures differ.
QRect Difference(const QImage& A, const QImage& B)
{
  QRect d;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      if (A.pixel(x, y) != B.pixel(x, y)) d |= QRect(x, y, 1, 1);
  return d;
}

} // namespace

TEST_F(SheetRepaint, AnEditRepaintsWhatItChangedAndAKeystrokeOnlyItsRow)
{
  using F = SheetRepaint;
  struct TCase
  {
    const char* Name;
    bool Wrap;
    std::function<void(F&)> Setup;
    std::function<void(F&)> Act;
    // Only the caret's row (or rows, in a wrapped paragraph) may be repainted.
    bool Small;
  };
  const TCase cases[] = {
      {"a character at the end of a middle snippet", false, [](F& f) { f.Select(7, -1); },
       [](F& f) { f.Type("x"); }, true},
      {"a word in the middle of a row", false, [](F& f) { f.Select(6, 8); }, [](F& f) { f.Type("abc"); },
       true},
      {"backspace in a row", false, [](F& f) { f.Select(8, 5); }, [](F& f) { f.Key(Qt::Key_Backspace); },
       true},
      {"backspace joins two snippets", false, [](F& f) { f.Select(5, 0); },
       [](F& f) { f.Key(Qt::Key_Backspace); }, false},
      {"enter splits a snippet", false, [](F& f) { f.Select(4, 7); },
       [](F& f) { f.Key(Qt::Key_Return, {}, "\r"); }, false},
      {"the caret moves down", false, [](F& f) { f.Select(3, 4); }, [](F& f) { f.Key(Qt::Key_Down); }, false},
      {"shift and arrows extend the selection", false, [](F& f) { f.Select(6, 3); },
       [](F& f) {
         for (int i = 0; i < 4; ++i)
           f.Key(Qt::Key_Right, Qt::ShiftModifier);
         f.Key(Qt::Key_Down, Qt::ShiftModifier);
       },
       false},
      {"shift and right within a row", false, [](F& f) { f.Select(8, 3); },
       [](F& f) {
         for (int i = 0; i < 3; ++i)
           f.Key(Qt::Key_Right, Qt::ShiftModifier);
       },
       true},
      {"shift and arrows shrink the selection", false, [](F& f) { f.Select(6, 3, 9, 2); },
       [](F& f) { f.Key(Qt::Key_Up, Qt::ShiftModifier); }, false},
      {"an arrow collapses the selection", false, [](F& f) { f.Select(8, 3, 6, 2); },
       [](F& f) { f.Key(Qt::Key_Right); }, false},
      {"typing over a selection", false, [](F& f) { f.Select(9, 6, 7, 3); }, [](F& f) { f.Type("q"); },
       false},
      {"select all", false, [](F& f) { f.Select(3, 2); }, [](F& f) { f.Key(Qt::Key_A, Qt::ControlModifier); },
       false},
      {"a mouse drag selects", false, [](F& f) { f.Select(0, 0); }, [](F& f) { f.Drag(4, 2, 6, 9); }, false},
      {"typing after an inline key", false, [](F& f) { f.Select(1, 6); }, [](F& f) { f.Type("z"); }, true},
      {"backspace deletes an inline key", false, [](F& f) { f.Select(1, 6); },
       [](F& f) { f.Key(Qt::Key_Backspace); }, true},
      {"the row of a deleted key gets lower", false, [](F& f) { f.Select(14, 9); },
       [](F& f) { f.Key(Qt::Key_Backspace); }, false},
      {"a character of a taller font makes a row taller", false, [](F& f) { f.Select(10, 8); },
       [](F& f) { f.Key(0, {}, QString(QChar(0x4E2D))); }, false},
      {"a pasted key makes a row taller", false,
       [](F& f) {
         f.Select(14, 9, 14, 8);
         f.Key(Qt::Key_C, Qt::ControlModifier);
         f.Select(12, 5);
       },
       [](F& f) { f.Key(Qt::Key_V, Qt::ControlModifier); }, false},
      {"typing in a wrapped row", true, [](F& f) { f.Select(2, 30); }, [](F& f) { f.Type("wwwwwwwwww"); },
       false},
      {"a character at the end of a wrapped snippet", true, [](F& f) { f.Select(2, -1); },
       [](F& f) { f.Type("x"); }, true},
      {"undo of typing", false,
       [](F& f) {
         f.Select(6, 8);
         f.Type("abc");
       },
       [](F& f) { f.Key(Qt::Key_Z, Qt::ControlModifier); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(c.Wrap);
    c.Setup(*this);
    const QPoint scrolled = Box->Position();
    const QString before = Content();
    ShowAll();
    const TRow* row = Text()->Interactive->CaretRow;
    ASSERT_TRUE(row);
    const int rowHeight = row->Height();
    c.Act(*this);
    ASSERT_EQ(Box->Position(), scrolled) << "the view must stay for the comparison";
    const bool edited = Content() != before;
    const QRegion area = Repaint();
    EXPECT_FALSE(area.isEmpty());
    const QImage whole = Picture();
    if (Shown != whole) {
      const QRect d = Difference(Shown, whole), r = area.boundingRect();
      ADD_FAILURE() << "differs in " << d.x() << "," << d.y() << " " << d.width() << "x" << d.height()
                    << ", repainted " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
    if (c.Small) {
      EXPECT_TRUE(edited || Text()->Interactive->HasSelection());
      const QRect r = area.boundingRect();
      // The caret's row, and in a wrapped snippet the rows after it, but not the view.
      EXPECT_LE(r.height(), (c.Wrap ? 4 : 2) * rowHeight) << r.y() << "+" << r.height();
      EXPECT_LT(r.height(), Box->viewport()->height() / 3);
    }
    if (testing::Test::HasFailure()) {
      Shown.save(QString("sheet-repaint-%1-partial.png").arg(&c - cases));
      whole.save(QString("sheet-repaint-%1-whole.png").arg(&c - cases));
    }
  }
}
