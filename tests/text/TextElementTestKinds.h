#pragma once
// Element kinds of the text element tests: an inline key, one that cannot be read, and a text that
// embeds them as the document root does.
#include "markup/Knot.h"
#include "text/TextorElement.h"

namespace Keyquill {

// An inline element that stands for a key.
class TElement_TestKey : public TVisualElement
{
  KQ_ELEMENT(TElement_TestKey, TVisualElement)
public:
  QString Key;
  bool* Freed = nullptr;

  ~TElement_TestKey() override
  {
    if (Freed) *Freed = true;
  }
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override
  {
    inherited::LoadFromFiler(AFiler, AKnot);
    Key = AKnot->ReadString("Key");
  }
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override
  {
    inherited::SaveToFiler(AFiler, AKnot);
    if (!Key.isEmpty()) AKnot->WriteString("Key", Key);
  }
  void WriteText(QString& ABuilder) override { ABuilder += "[" + Key + "]"; }
};

// An inline element whose knot cannot be read.
class TElement_TestBroken : public TVisualElement
{
  KQ_ELEMENT(TElement_TestBroken, TVisualElement)
public:
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
};

// A text that embeds keys, as the document root does.
class TElement_TestDoc : public TTextorElement
{
  KQ_ELEMENT(TElement_TestDoc, TTextorElement)
public:
  explicit TElement_TestDoc(const TElementContext& AContext) : inherited(AContext)
  {
    TextOptions = toElements;
    ValueOptions = voAnyText;
  }
  void GetAcceptedClasses(TElementClassList& AList) override
  {
    inherited::GetAcceptedClasses(AList);
    AList.append(TElement_TestKey::StaticClass());
    AList.append(TElement_TestBroken::StaticClass());
  }
};

} // namespace Keyquill
