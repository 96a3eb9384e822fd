#pragma once
// A textor with switchable options and counters, an element double, and a compact picture of a
// text's structure, shared by the text tests.
#include "text/EmbeddedElement.h"
#include "text/RichAttributes.h"
#include "text/Textor.h"

#include <QColor>
#include <QStringList>

#include <map>

namespace KeyquillTest {

using namespace Keyquill;

class TTestTextor : public TTextor
{
public:
  bool FMultiLine = true;
  bool FTabStops = true;
  QMargins FMargins;
  int ChangedCount = 0;
  int LayoutCount = 0;

  using TTextor::TTextor;
  bool MultiLine() const override { return FMultiLine; }
  bool TabStops() const override { return FTabStops; }
  void Changed() override { ++ChangedCount; }
  void Layout(bool) override { ++LayoutCount; }
  void GetMargins(QMargins& AMargins) const override { AMargins = FMargins; }
};

class TTestElement : public TEmbeddedElement
{
public:
  int W, H, B;
  int Left = 0, Top = 0;
  bool* Freed = nullptr;
  bool* Detached = nullptr;

  TTestElement(int AWidth = 20, int AHeight = 16, int ABaseline = 3) : W(AWidth), H(AHeight), B(ABaseline) {}
  ~TTestElement() override
  {
    if (Freed) *Freed = true;
  }
  int Width() const override { return W; }
  int Height() const override { return H; }
  int Baseline() const override { return B; }
  void MoveBy(int ADX, int ADY) override
  {
    Left += ADX;
    Top += ADY;
  }
  void DetachFromParent() override
  {
    if (Detached) *Detached = true;
  }
};

// A shared rich text attributes instance in DejaVu Sans, distinguished by colour.
inline TRichTextAttributes* SharedFont(int ASize = 10, QColor AColor = Qt::black, uint8_t AStyle = 0)
{
  auto a = TAttributes::Create<TRichTextAttributes>();
  a->SetFontName(QStringLiteral("DejaVu Sans"));
  a->SetSize(ASize);
  a->SetColor(AColor);
  a->SetStyle(AStyle);
  return static_cast<TRichTextAttributes*>(a->GetShared());
}

// Paragraphs joined by " / ", portions by "|": characters as they are, tab stops as "T<n>",
// elements as "E"; a portion with attributes gets the name given to them in braces.
inline QString Describe(const TTextor& ATextor, const std::map<const TTextAttributes*, QString>& ANames = {})
{
  QStringList paragraphs;
  for (TParagraph* p = ATextor.FirstParagraph(); p; p = p->Next()) {
    QStringList portions;
    for (TPortion* q = p->FirstPortion(); q; q = q->Next()) {
      QString s;
      if (auto* t = dynamic_cast<TTextPortion*>(q))
        s = t->Chars().toString();
      else if (dynamic_cast<TTabStopsPortion*>(q))
        s = QStringLiteral("T%1").arg(q->Length());
      else
        s = QStringLiteral("E");
      if (q->Attributes()) {
        auto it = ANames.find(q->Attributes());
        s += QStringLiteral("{%1}").arg(it != ANames.end() ? it->second : QStringLiteral("?"));
      }
      portions << s;
    }
    paragraphs << portions.join(u'|');
  }
  return paragraphs.join(QStringLiteral(" / "));
}

} // namespace KeyquillTest
