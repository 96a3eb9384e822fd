#pragma once
// The model of a drop-down list: rows in a tree (a row's sub rows show while it is expanded, at
// most one expanded row per level), the current row, and the handler that takes the choice.
#include "foundation/Method.h"
#include "foundation/Node.h"

#include <QRect>
#include <QString>

class QPainter;

namespace Keyquill {

class TDropDownList;
class TSheet;
class TSheetCanvas;

class TDropDownItem : public TNode
{
  KQ_OBJECT(TDropDownItem, TNode)
public:
  static constexpr int ExpandWidth = 20;
  static constexpr int CharImageSize = 12;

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

  // Virtual operations, in slot order (after those of the node)
  virtual void DrawImage(QPainter* ACanvas, const QRect& ARect, int& AX);
  virtual void Paint(QPainter* ACanvas, const QRect& ARect, bool ASelected);

  // A row of AClass (a plain row when null) appended as the last sub.
  TDropDownItem* AddChild(const TClass* AClass = nullptr);
  TDropDownItem* Add(int AImageIndex, const QString& ACaption, const QString& AValue, int AData = 0);

  void SetExpanded(bool AValue);
  bool HasSubs() const { return FirstSub != nullptr; }
  TDropDownItem* FirstItem() const { return static_cast<TDropDownItem*>(FirstSub); }
  TDropDownItem* NextItem() const { return static_cast<TDropDownItem*>(Next); }
  TDropDownItem* ParentItem() const { return static_cast<TDropDownItem*>(Parent); }

  int Indent() const { return (Level() - 1) * ExpandWidth; }
  int RowHeight() const;
  int RowWidth() const;
  QString DisplayText() const { return Caption.isEmpty() ? Value : Caption; }
};

class TDropDownList : public TObject
{
  KQ_OBJECT(TDropDownList, TObject)
public:
  using TChooseEvent = TMethod<void(TDropDownList* AList)>;

  TSheet* Sheet = nullptr;
  TDropDownItem* Root = nullptr;
  int32_t ItemHeight = 13;
  TDropDownItem* Current = nullptr;
  QRect Anchor;
  int32_t Width = 0;
  bool Opened = false;
  int32_t UpdateCount = 0;
  int32_t ExpandGuard = 0;
  TChooseEvent OnChoose;

  TDropDownList() : TDropDownList(nullptr, TChooseEvent()) {}
  TDropDownList(TSheet* ASheet, TChooseEvent AOnChoose);
  ~TDropDownList() override;

  void SetCurrent(TDropDownItem* AItem);
  void SetAnchor(const QRect& ARect) { Anchor = ARect; }
  void SetItemHeight(int AValue);
  void SetWidth(int AValue);
  void UpdateItemHeight();
  void UpdateWidth();
  // Notification 9 of the sheet, while the list is open and not inside an update.
  void Changed();
  void Choose();

  void BeginUpdate() { ++UpdateCount; }
  // The outermost end notifies once.
  void EndUpdate();

  // The rows shown, in order: the subs of Root and, below each expanded row, its sub rows.
  QList<TDropDownItem*> ShownRows() const;
  // The canvas that measures rows (the sheet's), or null.
  TSheetCanvas* Canvas() const;

private:
  friend class TDropDownItem;
  // Raises the update count for a scope without notifying at its end.
  struct TUpdate
  {
    TDropDownList* List;
    explicit TUpdate(TDropDownList* AList) : List(AList) { ++List->UpdateCount; }
    ~TUpdate() { --List->UpdateCount; }
  };
  void ExpandedChanged(TDropDownItem* AItem);
};

} // namespace Keyquill
