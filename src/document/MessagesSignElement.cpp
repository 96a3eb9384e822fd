/*
 * Draws a small sign for the messages of its owner element and lists their texts in its hint. The
 * size comes from the theme, while the choice of picture and the hint are read from the owner's
 * messages at each call, so nothing is cached here.
 */
#include "MessagesSignElement.h"

#include "Sheet.h"
#include "render/SheetCanvas.h"

namespace Keyquill {

KQ_DEFINE_ELEMENT(TMessagesSignElement, TVisualElement)

TMessagesSignElement::TMessagesSignElement(const TElementContext& AContext) : inherited(AContext)
{
  IncludeOptions(eoSnapshotOnly);
  IncludeVisualOptions(voNoHitTest);
}

void TMessagesSignElement::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged,
                                        bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  if ((AAttached || AStyleChanged) && Sheet && Sheet->Canvas) {
    const QSize size = Sheet->Canvas->Theme().CutSize(steErrorSign);
    // The owner places the sign again only if the bounds changed and this is its current sign.
    if (SetBounds(Left, Top, size.width(), size.height(), Baseline) && Owner && Owner->MessagesSign == this)
      Owner->PlaceMessagesSign();
  }
}

void TMessagesSignElement::Paint(TCustomSheetCanvas* ACanvas, int)
{
  // Without an owner, messages or an invalid value, the need-value sign is drawn.
  const bool invalid =
      Owner && Owner->Messages && Owner->Messages->HasKinds(1u << TElementMessage::mkInvalidValue);
  ACanvas->DrawThemeElementAt(invalid ? steErrorSign : steNeedValueSign, QPoint(0, 0));
}

void TMessagesSignElement::GetHint(QString& AHint)
{
  inherited::GetHint(AHint);
  // A hint from the inherited method takes precedence over the message list.
  if (!AHint.isEmpty() || !Owner || !Owner->Messages) return;
  QStringList lines;
  for (int i = 0; i < Owner->Messages->Count(); ++i)
    lines.append(QStringLiteral("\u2022 ") + Owner->Messages->GetItems(i)->Text());
  AHint = lines.join(QStringLiteral("\r\n"));
}

} // namespace Keyquill
