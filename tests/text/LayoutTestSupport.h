#pragma once
// A text that lays itself out at a chosen width in DejaVu Sans, and a compact picture of its rows.
#include "TextTestSupport.h"
#include "text/Rows.h"

#include <QStringList>

namespace KqTest {

using namespace Keyquill;

class TLayoutTextor : public TTextor
{
public:
  int Width = 0;
  QMargins Margins;
  QPoint Offset;
  TTextAttributesRef Font{SharedFont(10)};

  // Locked until the test has set it up and calls Start.
  TLayoutTextor() : TTextor(true) {}
  void Start()
  {
    UnlockLayout();
    RequestLayout(false);
  }
  bool MultiLine() const override { return true; }
  bool TabStops() const override { return true; }
  int LayoutWidth() const override { return Width; }
  void GetMargins(QMargins& AMargins) const override { AMargins = Margins; }
  QPoint ContentOffset() const override { return Offset; }
  TTextAttributes* DefaultTextAttributes() const override { return Font.Get(); }

  void SetWidth(int AWidth)
  {
    Width = AWidth;
    InvalidateAllLayout();
  }
  int TextWidth(QStringView AText) const { return Font->TextWidth(AText); }
};

inline QString RowText(const TTextor& ATextor, const TRow* ARow)
{
  return ATextor.RangeText({ARow->StartPosition(), ARow->EndPosition()});
}

// Rows joined by "|", paragraphs by " / "; an element shows as nothing, so "E" stands for it.
inline QString Rows(const TTextor& ATextor)
{
  QStringList paragraphs;
  for (TParagraph* p = ATextor.FirstParagraph(); p; p = p->Next()) {
    QStringList rows;
    for (TRow* r = p->FirstRow(); r; r = r->NextRow()) {
      QString s;
      TTextPosition pos = r->StartPosition();
      while (pos != r->EndPosition() && pos.Portion) {
        const int c = pos.Portion->CharAt(pos.Offset);
        s += c == -1 ? QStringLiteral("E") : QString(QChar(char16_t(c)));
        pos = TTextor::Normalize({pos.Paragraph, pos.Portion, pos.Offset + 1});
      }
      rows << s;
    }
    paragraphs << rows.join(u'|');
  }
  return paragraphs.join(QStringLiteral(" / "));
}

} // namespace KqTest
