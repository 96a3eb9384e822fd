/*
 * Gives the document tests a miniature element tree and the scheme, sheet and theme it runs in.
 * Loading starts at the root, which drops its current content, builds a sub element from each knot
 * and stacks the visual ones; saving walks the sub elements again and leaves out the inner ones.
 * Items note their checks in one log shared by the whole process, so entries stay until a test
 * clears them. TDocumentFixture ties the pieces together through plain pointers, which is why its
 * order of building and tearing down matters.
 */
#include "TestElements.h"

#include "foundation/Exceptions.h"
#include "foundation/Localization.h"
#include "markup/Knot.h"

#include <gtest/gtest.h>

namespace Keyquill::Test {

KQ_DEFINE_ELEMENT(TElement_TestPart, TElement)
KQ_DEFINE_ELEMENT(TElement_TestItem, TVisualElement)
KQ_DEFINE_ELEMENT(TElement_TestBad, TVisualElement)
KQ_DEFINE_ELEMENT(TElement_TestRoot, TPanelElement)

QStringList& CheckLog()
{
  static QStringList log;
  return log;
}

void TElement_TestPart::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  Text = AKnot->ReadString(QStringLiteral("Text"));
  Evaluate();
}

void TElement_TestPart::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::SaveToFiler(AFiler, AKnot);
  // A part holding "abc" with StoresNothing set writes no attribute at all, just like an empty
  // part, so the saved knot alone cannot tell the two apart.
  if (!Text.isEmpty() && !StoresNothing) AKnot->WriteString(QStringLiteral("Text"), Text);
}

TElement_TestItem::TElement_TestItem(const TElementContext& AContext) : inherited(AContext)
{
  IncludeOptions(eoChecked);
  IncludeVisualOptions(voDisablable | voFocusable | voClickFocus);
  Part = CreatePart<TElement_TestPart>(this);
  // Arrange stacks by these sizes: three untouched items land at top 0, 20 and 40.
  Width = 50;
  Height = 20;
}

void TElement_TestItem::SetValue(const QString& AValue)
{
  Value = AValue;
  ValueChanged();
}

void TElement_TestItem::Check()
{
  ++Checks;
  CheckLog().append(Name);
  if (Value == QStringLiteral("bad"))
    EnsureMessages().AddWithReference(TElementMessage::mkInvalidValue, QStringLiteral("[Bad] value"),
                                      QString::number(ID));
}

void TElement_TestItem::GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName)
{
  if (ASub == Part)
    AName = QStringLiteral("Part");
  else
    inherited::GetSubKnotName(ASub, AFiler, AName);
}

void TElement_TestItem::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  Name = AKnot->ReadString(QStringLiteral("Name"));
  Value = AKnot->ReadString(QStringLiteral("Value"));
  ValueChanged();
}

void TElement_TestItem::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  // Thrown before the base class writes, so a failing item has put nothing of its own into AKnot.
  if (FailSave) throw EKeyquillError(QStringLiteral("This element cannot be written"));
  inherited::SaveToFiler(AFiler, AKnot);
  if (!Name.isEmpty()) AKnot->WriteString(QStringLiteral("Name"), Name);
  if (!Value.isEmpty()) AKnot->WriteString(QStringLiteral("Value"), Value);
}

void TElement_TestItem::GetFocusFrame(int& AStyle, QRect& ARect)
{
  AStyle = IsFocused() ? ffFrame : ffNone;
  ARect = IsFocused() ? ClientRect() : QRect();
}

void TElement_TestBad::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  throw EKeyquillError(QStringLiteral("This element cannot be read"));
}

TElement_TestItem* TElement_TestRoot::AddItem(const QString& AName, const QString& AValue)
{
  auto* item = TElement::Create<TElement_TestItem>(Scheme, nullptr, this);
  item->Name = AName;
  item->SetVisualParent(this, nullptr);
  if (!AValue.isEmpty()) item->SetValue(AValue);
  Arrange();
  return item;
}

void TElement_TestRoot::Arrange()
{
  int top = 0;
  for (TVisualElement* child = FirstVisual; child; child = child->NextVisual) {
    child->SetBounds(0, top, child->Width, child->Height, child->Baseline);
    top += child->Height;
  }
}

TElement_TestItem* TElement_TestRoot::Item(int AIndex) const
{
  // The index counts only items that are not inner, because the decrement runs only after both
  // tests pass. For AIndex 1 the first item compares 1 with 0 and lowers it, and the second
  // matches. An index past the end, or a negative one, gives null.
  for (TElement* sub = FirstSubElement(); sub; sub = sub->NextElement())
    if (!sub->IsInner())
      if (auto* item = dynamic_cast<TElement_TestItem*>(sub); item && AIndex-- == 0) return item;
  return nullptr;
}

void TElement_TestRoot::GetAcceptedClasses(TElementClassList& AList)
{
  AList.append(TElement_TestItem::StaticClass());
  AList.append(TElement_TestBad::StaticClass());
}

void TElement_TestRoot::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  // The root replaces its content while it reads.
  while (TElement* sub = static_cast<TElement*>(LastSub))
    delete sub;
  std::unique_ptr<TElementClassList> classes;
  for (TKnot* knot = AKnot->FirstKnot(); knot; knot = knot->NextKnot()) {
    TElement* sub = CreateSubFromKnot(AFiler, knot, nullptr, classes);
    // The cast also filters out a null result, so a knot that yields no element is passed over.
    if (auto* visual = dynamic_cast<TVisualElement*>(sub)) visual->SetVisualParent(this, nullptr);
  }
  Arrange();
}

void TElement_TestRoot::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::SaveToFiler(AFiler, AKnot);
  for (TElement* sub = FirstSubElement(); sub; sub = sub->NextElement())
    if (auto* visual = dynamic_cast<TVisualElement*>(sub); visual && !sub->IsInner())
      SaveSubToKnot(visual, AFiler, AKnot);
}

void SetUpTestTheme(TSheetTheme& ATheme)
{
  // The picture must cover the cuts below, which reach x 84 and y 64. A new QImage has undefined
  // pixels, hence the fill.
  ATheme.Picture = QImage(150, 129, QImage::Format_ARGB32_Premultiplied);
  ATheme.Picture.fill(Qt::transparent);
  ATheme.GetElements(steErrorSign).Cut = QRect(71, 51, 13, 13);
  ATheme.GetElements(steNeedValueSign).Cut = QRect(56, 51, 13, 13);
  ATheme.GetElements(steUnaccepted).Padding = QMargins(3, 1, 3, 1);
  ATheme.ApplySizeStep(0, 100);
}

TDocumentFixture::TDocumentFixture()
{
  SetUpTestTheme(Theme);
  Sheet = std::make_unique<TSheet>(&Theme);
  Scheme = std::make_unique<TScheme>(TElement_TestRoot::StaticClass(), QStringLiteral("Keyquill"));
  Scheme->Messages = &Messages;
  Root()->SetVisualParent(Sheet->Root, nullptr);
}

TDocumentFixture::~TDocumentFixture()
{
  // The host takes the document off the sheet before either goes.
  Root()->SetVisualParent(nullptr, nullptr);
  // The explicit reset matters: Messages is declared last and would otherwise be destroyed first,
  // while the scheme still points to it.
  Scheme.reset();
  Sheet.reset();
}

} // namespace Keyquill::Test

namespace {

// Every test runs with the English texts, as the program does before the settings are read.
class TLocalizationEnvironment : public testing::Environment
{
public:
  void SetUp() override { Keyquill::Localization().StartUp(); }
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const GLocalization =
    testing::AddGlobalTestEnvironment(new TLocalizationEnvironment);

} // namespace
