#pragma once
// A textor with switchable options and counters, an element double, and a compact picture of a
// text's structure, shared by the text tests.
#include "document/VisualElement.h"
#include "text/RichAttributes.h"
#include "text/Textor.h"

#include <QColor>
#include <QStringList>

#include <map>

namespace KqTest {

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

// A free inline element of a given size that tells when it leaves its parent and when it goes.
class TTestElement : public TVisualElement
{
  KQ_ELEMENT(TTestElement, TVisualElement)
public:
  bool* Freed = nullptr;
  bool* Detached = nullptr;

  static TTestElement* Make(int AWidth = 20, int AHeight = 16, int ABaseline = 3)
  {
    auto* e = TElement::Create<TTestElement>(nullptr, nullptr, nullptr);
    e->SetBounds(0, 0, AWidth, AHeight, ABaseline);
    return e;
  }
  ~TTestElement() override
  {
    if (Freed) *Freed = true;
  }
  void ParentChanged() override
  {
    inherited::ParentChanged();
    // Seen while the element is still whole.
    if (!Parent && Detached) *Detached = !(State & esDestroying);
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

} // namespace KqTest
