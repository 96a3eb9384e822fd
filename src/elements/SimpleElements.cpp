/*
 * Keeps the open or closed state of a group of containers and announces each change with a
 * message; arranging the containers is left to the receiver. A click posts an operation to the
 * undo history when the button has a scheme, and that operation, loading and the plain click
 * without a scheme all end in SetExpanded. The state is stored only when it differs from the
 * initial one. The picture drawn also tells whether the hidden part holds data.
 */
#include "SimpleElements.h"

#include "document/Scheme.h"
#include "document/Sheet.h"
#include "document/SheetCursors.h"
#include "document/Sounds.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/SheetCanvas.h"

namespace Keyquill {

KQ_DEFINE_ELEMENT(TExpandButton, TCustomButtonElement)
KQ_DEFINE_CLASS(TExpandButtonOperation, TElementOperation)

TExpandButton::TExpandButton(const TElementContext& AContext) : inherited(AContext)
{
  IncludeOptions(eoInlineData | eoChecked);
  IncludeVisualOptions(voFocusable);
}

TExpandButton* TExpandButton::Create(TElement* AOwner, bool AInitiallyExpanded, TElement* ABefore,
                                     TVisualElement* AVisualParent, TVisualElement* AVisualBefore)
{
  auto* button = CreatePart<TExpandButton>(AOwner, ABefore, AVisualParent, AVisualBefore);
  // Both are set directly, so no state message goes out during creation. The flag stays behind as
  // the default that LoadFromFiler and SaveToFiler compare with.
  if (AInitiallyExpanded) {
    button->ButtonFlags |= bfInitiallyExpanded;
    button->Expanded = true;
  }
  return button;
}

void TExpandButton::AddContainer(TVisualElement* AContainer)
{
  Containers.append(AContainer);
  Evaluate();
}

void TExpandButton::SetExpanded(bool AValue)
{
  // Setting the same state again sends no message, so the owner does not arrange itself for
  // nothing.
  if (AValue == Expanded) return;
  Expanded = AValue;
  Message(emExpandStateChanged, 0, 0);
  Invalidate();
}

void TExpandButton::UpdateSize()
{
  // The size comes from the collapsed picture in both states, so toggling does not resize the
  // button.
  if (!Sheet || !IsVisible()) return;
  const QSize size = Sheet->Canvas->ThemeCutSize(steCollapsed);
  SetBounds(Left, Top, size.width(), size.height(), Baseline);
}

void TExpandButton::Click()
{
  // Expanded still holds the old state here, so an open button plays the collapse sound.
  PlayInterfaceSound(Expanded ? Sounds::Collapse : Sounds::Expand);
  if (!Scheme) {
    // Without a scheme there is no history and no identity to find the button by.
    SetExpanded(!Expanded);
    return;
  }
  (new TExpandButtonOperation(this, !Expanded))->Post();
}

bool TExpandButton::IsEmpty()
{
  // One container that has eoChecked and is marked not empty settles the answer. Otherwise the
  // message lets a receiver clear the bool, which starts as true.
  for (TVisualElement* container : Containers)
    if ((container->Options & eoChecked) && (container->State & esNotEmpty)) return false;
  bool empty = true;
  Message(emQueryEmpty, reinterpret_cast<intptr_t>(&empty), 0);
  return empty;
}

void TExpandButton::OptionsChanged(uint8_t AOldOptions)
{
  inherited::OptionsChanged(AOldOptions);
  UpdateSize();
}

// Loading and saving both take the name from here, so they agree on where the state is kept.
QString TExpandButton::StateAttributeName(TSchemeFiler* AFiler, TKnot* AKnot)
{
  // Stored inline, the attribute carries the part's name in its owner's knot.
  QString name;
  if (StoresInline(AFiler, AKnot)) GetKnotName(AFiler, name);
  return name.isEmpty() ? QStringLiteral("Value") : name;
}

void TExpandButton::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  // Without layout data the button keeps the state it has.
  if (AFiler->Options & TSchemeFiler::foNoLayout) return;
  SetExpanded(AKnot->ReadBool(StateAttributeName(AFiler, AKnot), InitiallyExpanded()));
}

void TExpandButton::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::SaveToFiler(AFiler, AKnot);
  if (AFiler->Options & TSchemeFiler::foNoLayout) return;
  // A button created expanded writes false once collapsed and nothing while open; on loading, the
  // missing attribute then yields true again.
  if (Expanded != InitiallyExpanded()) AKnot->WriteBool(StateAttributeName(AFiler, AKnot), Expanded);
}

void TExpandButton::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  UpdateSize();
}

void TExpandButton::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  inherited::Paint(ACanvas, AFlags);
  const bool data = State & esNotEmpty;
  TSheetThemeElement element;
  if (Expanded)
    element = data ? steExpandedData : steExpanded;
  else
    element = data ? steCollapsedData : steCollapsed;
  ACanvas->DrawThemeElementAt(element, QPoint(0, 0));
}

void TExpandButton::GetHint(QString& AHint)
{
  AHint = LoadStr(sid::ExpandButtonHint);
}

void TExpandButton::GetMargins(QMargins& ARect)
{
  ARect = Sheet ? Sheet->Canvas->ThemeMargins(steCollapsed) : QMargins();
}

void TExpandButton::FocusChanged()
{
  inherited::FocusChanged();
  Invalidate();
}

void TExpandButton::VisibilityChanged()
{
  inherited::VisibilityChanged();
  Invalidate();
}

void TExpandButton::EffectivelyDisabledChanged()
{
  inherited::EffectivelyDisabledChanged();
  Invalidate();
}

int16_t TExpandButton::GetCursor(const QPoint&)
{
  RegisterCursor();
  return crExpandButton;
}

// The initializer of a local static runs once, so later calls cost nothing and register nothing.
void TExpandButton::RegisterCursor()
{
  // The desktop's pointing hand: the button is pressed like a link.
  static const bool registered = (RegisterSheetCursor(crExpandButton, QCursor(Qt::PointingHandCursor)), true);
  (void)registered;
}

TExpandButtonOperation::TExpandButtonOperation(TExpandButton* AButton, bool ANewState)
    : TElementOperation(AButton, false), NewState(ANewState)
{
}

void TExpandButtonOperation::DoOnElement(TElement* AElement)
{
  inherited::DoOnElement(AElement);
  auto* button = dynamic_cast<TExpandButton*>(AElement);
  if (!button) return;
  // Read when the change is made, not when the operation is built, so undo returns to the state
  // that was really replaced.
  OldState = button->Expanded;
  button->SetExpanded(NewState);
  button->ValueChanged();
}

void TExpandButtonOperation::UndoOnElement(TElement* AElement)
{
  inherited::UndoOnElement(AElement);
  auto* button = dynamic_cast<TExpandButton*>(AElement);
  if (!button) return;
  button->SetExpanded(OldState);
  button->ValueChanged();
}

uint32_t TExpandButtonOperation::GetFlags()
{
  return inherited::GetFlags() & ~ofChangesContent;
}

} // namespace Keyquill
