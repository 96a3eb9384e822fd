#include "DocumentRoot.h"

#include "CommonElements.h"
#include "DataElement.h"
#include "MacroElements.h"
#include "document/ClassesGroups.h"
#include "document/Sheet.h"
#include "document/UndoRedo.h"
#include "render/SheetCanvas.h"

namespace Keyquill {

KQ_DEFINE_ELEMENT(TKeyquillRoot, TTextorElement)

TKeyquillRoot::TKeyquillRoot(const TElementContext& AContext) : inherited(AContext)
{
  // Its accepted classes come from the group the registration fills.
  RegisterMacroElements();
  RegisterCommonElements();
  // Comments in the document take pictures.
  RegisterDataElements();
  ValueOptions = voAnyText;
  TextOptions |=
      toElements | toFixedFont | toFillHeight | toNoMaxWidth | toParentMinWidth | toParentMinHeight;
}

void TKeyquillRoot::GetAcceptedClasses(TElementClassList& AList)
{
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgDocument)) AList += *group;
  inherited::GetAcceptedClasses(AList);
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgText2)) AList += *group;
  // Snippets are flat: no logic frames inside the document's text.
  AList.removeIf(
      [](const TElementClass* AClass) { return qstrcmp(AClass->Name, "TElement_LogicFrame") == 0; });
}

void TKeyquillRoot::SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline)
{
  inherited::SubBoundsChanged(ASub, AOldBounds, AOldBaseline);
  // A comment that grows or shrinks moves the text after it.
  RelayoutEmbeddedElement(this, ASub, AOldBounds, AOldBaseline);
}

void TKeyquillRoot::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  RefitRootText(this, AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
}

void RefitRootText(TTextorElement* ARoot, bool AAttached, bool AStyleChanged, bool AWidthChanged,
                   bool AHeightChanged)
{
  // A style change or an attachment lays the rows out again, which sizes the element anyway.
  if (AAttached || AStyleChanged || !ARoot->Sheet) return;
  const bool width = AWidthChanged && (ARoot->TextOptions & TTextorElement::toParentMinWidth);
  const bool height = AHeightChanged && (ARoot->TextOptions & TTextorElement::toParentMinHeight);
  if (width || height) ARoot->AfterLayout();
}

void TKeyquillRoot::GetMargins(QMargins& ARect)
{
  if (Sheet && Sheet->Canvas)
    ARect = Sheet->Canvas->Theme().GetElements(steSheet).MarginsScaled;
  else
    inherited::GetMargins(ARect);
}

TTrayAppDocument::TTrayAppDocument() : UndoRedo(std::make_unique<TUndoRedo>()) {}

TTrayAppDocument::~TTrayAppDocument()
{
  if (UndoRedo) UndoRedo->Clear();
  Scheme.reset();
}

void TTrayAppDocument::Create(TElementMessages* AMessages)
{
  Scheme = CreateScheme();
  Scheme->Messages = AMessages;
  Scheme->UndoRedo = UndoRedo.get();
}

std::unique_ptr<TScheme> TKeyquillDocument::CreateScheme()
{
  return std::make_unique<TScheme>(TKeyquillRoot::StaticClass(), RootName());
}

} // namespace Keyquill
