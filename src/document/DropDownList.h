#pragma once
// The list of choices that a drop-down element fills and the sheet shows under it: a tree of rows,
// the current row and the handler that applies a choice.
#include "foundation/Method.h"
#include "foundation/Node.h"

#include <QRect>
#include <QString>

#include <memory>

namespace Keyquill {

class TDropDownList;
class TSheet;

class TDropDownItem : public TNode
{
  KQ_OBJECT(TDropDownItem, TNode)
public:
  TDropDownList* List = nullptr;
  bool Expanded = false;
  int32_t ImageIndex = -1;
  QString Caption;
  QString Hint;
  int32_t Data = 0;
  QString Value;
  bool Enabled = true;
  bool Selectable = true;

  TDropDownItem() = default;
  explicit TDropDownItem(TDropDownList* AList) : List(AList) {}

  TDropDownItem* FirstItem() const { return static_cast<TDropDownItem*>(FirstSub); }
  TDropDownItem* NextItem() const { return static_cast<TDropDownItem*>(Next); }
  // A row of AClass (a plain row when null) appended as the last sub row.
  TDropDownItem* AddChild(const TClass* AClass = nullptr);
  TDropDownItem* Add(int32_t AImageIndex, const QString& ACaption, const QString& AValue, int32_t AData = 0);

  QString DisplayText() const { return Caption.isEmpty() ? Value : Caption; }
  int Indent() const { return (Level() - 1) * 20; }
  int RowHeight() const;
  int RowWidth() const;
};

using TDropDownChooseEvent = TMethod<void(TDropDownList* AList)>;

class TDropDownList : public TObject
{
  KQ_OBJECT(TDropDownList, TObject)
public:
  TSheet* Sheet = nullptr;
  std::unique_ptr<TDropDownItem> Root;
  int32_t ItemHeight = 13;
  TDropDownItem* Current = nullptr;
  QRect Anchor;
  int32_t Width = 0;
  bool Opened = false;
  int32_t UpdateCount = 0;
  TDropDownChooseEvent OnChoose;

  TDropDownList(TSheet* ASheet, const TDropDownChooseEvent& AOnChoose);
  ~TDropDownList() override;

  void SetCurrent(TDropDownItem* AItem);
  void SetAnchor(const QRect& ARect) { Anchor = ARect; }
  void SetItemHeight(int32_t AValue);
  void SetWidth(int32_t AValue);
  void UpdateItemHeight();
  void UpdateWidth();
  // Tells the sheet that shows the list.
  void Changed();
  void Choose();
};

} // namespace Keyquill
