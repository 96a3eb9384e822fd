/*
 * Keeps a tree of drop-down rows: which are expanded, which one is current, how wide the list is
 * and how a row is painted. Expanding a row goes through the owning list, which closes its
 * siblings and measures the shown rows again. Changes of the current row, size or expansion end in
 * Changed, which tells the sheet only while the list is open and no update is running, so
 * preparing a list before it opens is silent.
 */
#include "DropDownList.h"

#include "SchemeImages.h"
#include "Sheet.h"
#include "render/SheetCanvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace Keyquill {

KQ_DEFINE_CLASS(TDropDownItem, TNode)
KQ_DEFINE_CLASS(TDropDownList, TObject)

namespace {

const QColor GreyText(128, 128, 128);

QPalette SystemPalette()
{
  return QGuiApplication::palette();
}

QFont CodeFont(TSheetCanvas* ACanvas)
{
  return ACanvas ? ACanvas->Font(stfValue) : QGuiApplication::font();
}

} // namespace

// --- rows ---

void TDropDownItem::DrawImage(QPainter* ACanvas, const QRect& ARect, int& AX)
{
  if (ImageIndex < 0) return;
  SchemeCharImages().Draw(ACanvas, AX, ARect.top() + (ARect.height() - CharImageSize) / 2, ImageIndex,
                          Enabled);
  // RowWidth adds the same 12 + 4 = 16 pixels for an image, so the two must change together.
  AX += CharImageSize + 4;
}

void TDropDownItem::Paint(QPainter* ACanvas, const QRect& ARect, bool ASelected)
{
  const QPalette palette = SystemPalette();
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor plain = palette.color(QPalette::Base);
  const bool lit = ASelected && Selectable;
  int x = ARect.left() + Indent();
  // A row with subs is filled in two parts: the left one, with the expander, is highlighted even
  // when the row is not selectable. QRect::right() is left + width - 1, hence the + 1: left 0,
  // width 100 and split 20 give a right part of 80.
  if (HasSubs()) {
    const int split = x + ExpandWidth;
    ACanvas->fillRect(QRect(ARect.left(), ARect.top(), split - ARect.left(), ARect.height()),
                      ASelected ? highlight : plain);
    ACanvas->fillRect(QRect(split, ARect.top(), ARect.right() + 1 - split, ARect.height()),
                      lit ? highlight : plain);
    const int cell = ClassesImageBases().Char + (Expanded ? 1 : 0);
    SchemeCharImages().Draw(ACanvas, x + (ExpandWidth - CharImageSize) / 2,
                            ARect.top() + (ARect.height() - CharImageSize) / 2, cell);
  } else {
    ACanvas->fillRect(ARect, lit ? highlight : plain);
  }
  x += ExpandWidth;
  DrawImage(ACanvas, ARect, x);
  QColor colour;
  if (lit)
    colour = Enabled ? palette.color(QPalette::HighlightedText) : GreyText;
  else
    colour = Enabled ? palette.color(QPalette::Text) : GreyText;
  const QFont font = CodeFont(List ? List->Canvas() : nullptr);
  const QFontMetrics metrics(font);
  ACanvas->save();
  ACanvas->setFont(font);
  ACanvas->setPen(colour);
  // Centres the text line: a 14-pixel font in a row of 20 starts 3 down. drawText takes the
  // baseline, hence the added ascent.
  const int top = ARect.top() + (ARect.height() - metrics.height()) / 2;
  ACanvas->drawText(QPoint(x, top + metrics.ascent()), DisplayText());
  ACanvas->restore();
}

TDropDownItem* TDropDownItem::AddChild(const TClass* AClass)
{
  TObject* object = (AClass ? AClass : TDropDownItem::StaticClass())->Create();
  auto* item = dynamic_cast<TDropDownItem*>(object);
  // An object of a class that is no drop-down row is discarded and a plain row takes its place.
  if (!item) {
    delete object;
    item = new TDropDownItem();
  }
  item->List = List;
  item->SetParent(this);
  return item;
}

TDropDownItem* TDropDownItem::Add(int AImageIndex, const QString& ACaption, const QString& AValue, int AData)
{
  TDropDownItem* item = AddChild(nullptr);
  item->ImageIndex = AImageIndex;
  item->Caption = ACaption;
  item->Value = AValue;
  item->Data = AData;
  return item;
}

void TDropDownItem::SetExpanded(bool AValue)
{
  if (AValue == Expanded) return;
  Expanded = AValue;
  if (List) List->ExpandedChanged(this);
}

int TDropDownItem::RowHeight() const
{
  TSheetCanvas* canvas = List ? List->Canvas() : nullptr;
  const int line = canvas ? canvas->LineHeight(stfValue) : QFontMetrics(CodeFont(nullptr)).height();
  return std::max(CharImageSize, line + 6);
}

int TDropDownItem::RowWidth() const
{
  TSheetCanvas* canvas = List ? List->Canvas() : nullptr;
  const int text = canvas ? canvas->TextWidth(stfValue, DisplayText())
                          : QFontMetrics(CodeFont(nullptr)).horizontalAdvance(DisplayText());
  // At level 2 with 50 pixels of text this gives 20 + 50 + 32 = 102, or 118 with an image.
  int width = Indent() + text + 32;
  if (ImageIndex >= 0) width += CharImageSize + 4;
  return width;
}

// --- the list ---

TDropDownList::TDropDownList(TSheet* ASheet, TChooseEvent AOnChoose) : Sheet(ASheet), OnChoose(AOnChoose)
{
  Root = new TDropDownItem();
  // AddChild copies this pointer from parent to child, so rows added below Root reach the list
  // through it.
  Root->List = this;
}

TDropDownList::~TDropDownList()
{
  // The rows go with the list; nothing may notify about them any more.
  Opened = false;
  Current = nullptr;
  delete Root;
}

TSheetCanvas* TDropDownList::Canvas() const
{
  return Sheet ? Sheet->Canvas.get() : nullptr;
}

void TDropDownList::SetCurrent(TDropDownItem* AItem)
{
  if (AItem == Current) return;
  Current = AItem;
  {
    // The way to the new row opens, which closes the rows beside it; one notification at the end.
    TUpdate update(this);
    QList<TDropDownItem*> ancestors;
    for (TDropDownItem* p = AItem ? AItem->ParentItem() : nullptr; p && p != Root; p = p->ParentItem())
      ancestors.prepend(p);
    for (TDropDownItem* p : ancestors)
      p->SetExpanded(true);
  }
  Changed();
}

void TDropDownList::SetItemHeight(int AValue)
{
  if (AValue == ItemHeight) return;
  ItemHeight = AValue;
  Changed();
}

void TDropDownList::SetWidth(int AValue)
{
  if (AValue == Width) return;
  Width = AValue;
  Changed();
}

void TDropDownList::UpdateItemHeight()
{
  // The height depends on the font and not on a row's text, so Root, which is not shown itself,
  // can stand for the rows.
  SetItemHeight(Root->RowHeight());
}

QList<TDropDownItem*> TDropDownList::ShownRows() const
{
  QList<TDropDownItem*> rows;
  // Depth first without recursion: a row, then its sub rows while it is expanded.
  TDropDownItem* item = Root->FirstItem();
  while (item) {
    rows.append(item);
    if (item->Expanded && item->FirstItem()) {
      item = item->FirstItem();
      continue;
    }
    // Climbs until a row with a next sibling is found; reaching Root ends the walk. With A
    // expanded over A1 and A2, followed by B, the result is A, A1, A2, B: from A2 it climbs to A
    // and moves on to B.
    while (item && item != Root && !item->NextItem())
      item = item->ParentItem();
    item = (item && item != Root) ? item->NextItem() : nullptr;
  }
  return rows;
}

void TDropDownList::UpdateWidth()
{
  int width = 0;
  for (TDropDownItem* row : ShownRows())
    width = std::max(width, row->RowWidth());
  SetWidth(width);
}

void TDropDownList::Changed()
{
  if (Opened && UpdateCount == 0 && Sheet) Sheet->Notify(TSheet::snDropDownChanged);
}

void TDropDownList::Choose()
{
  if (OnChoose) OnChoose(this);
}

void TDropDownList::EndUpdate()
{
  if (UpdateCount <= 0) return;
  if (--UpdateCount == 0) Changed();
}

void TDropDownList::ExpandedChanged(TDropDownItem* AItem)
{
  // Closing a sibling below calls back into here; the guard ends that call at once, so the width
  // is measured once for the whole change.
  if (ExpandGuard > 0) return;
  {
    // Ends before Changed runs below. Within SetCurrent an outer TUpdate still holds the count up,
    // so the sheet hears nothing until SetCurrent notifies at its end.
    TUpdate update(this);
    ++ExpandGuard;
    struct TGuardEnd
    {
      int32_t& Guard;
      ~TGuardEnd() { --Guard; }
    } guardEnd{ExpandGuard};
    // Collapsing a row leaves its siblings alone. Rows inside a closed sibling keep their own
    // expanded state.
    if (AItem->Expanded)
      for (TDropDownItem* sibling = AItem->ParentItem() ? AItem->ParentItem()->FirstItem() : nullptr; sibling;
           sibling = sibling->NextItem())
        if (sibling != AItem) sibling->SetExpanded(false);
    UpdateWidth();
  }
  Changed();
}

} // namespace Keyquill
