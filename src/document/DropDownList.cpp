#include "DropDownList.h"

#include "Sheet.h"
#include "render/SheetCanvas.h"

#include <algorithm>

namespace Keyquill {

KQ_DEFINE_CLASS(TDropDownItem, TNode)
KQ_DEFINE_CLASS(TDropDownList, TObject)

namespace {

constexpr int CharImageSize = 12;

TCustomSheetCanvas* CanvasOf(const TDropDownList* AList)
{
  return AList && AList->Sheet ? AList->Sheet->Canvas.get() : nullptr;
}

// The widest shown row below AItem: its sub rows, and those of expanded rows.
int WidestRow(const TDropDownItem* AItem)
{
  int widest = 0;
  for (TDropDownItem* row = AItem->FirstItem(); row; row = row->NextItem()) {
    widest = std::max(widest, row->RowWidth());
    if (row->Expanded) widest = std::max(widest, WidestRow(row));
  }
  return widest;
}

} // namespace

TDropDownItem* TDropDownItem::AddChild(const TClass* AClass)
{
  TDropDownItem* item = nullptr;
  if (AClass && AClass->InheritsFrom(TDropDownItem::StaticClass()))
    item = static_cast<TDropDownItem*>(AClass->Create());
  if (!item) item = new TDropDownItem();
  item->List = List;
  item->MoveTo(this, nullptr);
  return item;
}

TDropDownItem* TDropDownItem::Add(int32_t AImageIndex, const QString& ACaption, const QString& AValue,
                                  int32_t AData)
{
  TDropDownItem* item = AddChild(nullptr);
  item->ImageIndex = AImageIndex;
  item->Caption = ACaption;
  item->Value = AValue;
  item->Data = AData;
  return item;
}

int TDropDownItem::RowHeight() const
{
  TCustomSheetCanvas* canvas = CanvasOf(List);
  return std::max(CharImageSize, canvas ? canvas->LineHeight(stfValue) + 6 : 0);
}

int TDropDownItem::RowWidth() const
{
  TCustomSheetCanvas* canvas = CanvasOf(List);
  int width = Indent() + (canvas ? canvas->TextWidth(stfValue, DisplayText()) : 0) + 32;
  if (ImageIndex >= 0) width += CharImageSize + 4;
  return width;
}

TDropDownList::TDropDownList(TSheet* ASheet, const TDropDownChooseEvent& AOnChoose)
    : Sheet(ASheet), Root(std::make_unique<TDropDownItem>(this)), OnChoose(AOnChoose)
{
}

TDropDownList::~TDropDownList() = default;

void TDropDownList::SetCurrent(TDropDownItem* AItem)
{
  if (AItem == Current) return;
  Current = AItem;
  for (TNode* row = AItem ? AItem->Parent : nullptr; row && row != Root.get(); row = row->Parent)
    static_cast<TDropDownItem*>(row)->Expanded = true;
  Changed();
}

void TDropDownList::SetItemHeight(int32_t AValue)
{
  if (AValue == ItemHeight) return;
  ItemHeight = AValue;
  Changed();
}

void TDropDownList::SetWidth(int32_t AValue)
{
  if (AValue == Width) return;
  Width = AValue;
  Changed();
}

void TDropDownList::UpdateItemHeight()
{
  SetItemHeight(Root->RowHeight());
}

void TDropDownList::UpdateWidth()
{
  SetWidth(WidestRow(Root.get()));
}

void TDropDownList::Changed()
{
  if (Opened && UpdateCount == 0 && Sheet) Sheet->Notify(TSheet::snDropDownChanged);
}

void TDropDownList::Choose()
{
  if (OnChoose) OnChoose(this);
}

} // namespace Keyquill
