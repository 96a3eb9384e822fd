#pragma once
// An element that can be shown on a sheet: a second, visual tree with positions and sizes,
// visibility, the disabled state, focus, painting, keyboard and mouse entry points.
#include "Element.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QInputMethodEvent;
class QMimeData;
class QObject;
class QPainter;

namespace Keyquill {

class TCustomSheetCanvas;
class TElementPortion;
class TMessagesSignElement;
class TSheet;
class TVisualElement;

// What the palette shows for an entry on an element.
struct TPaletteItemState
{
  bool Enabled = true;
  bool Checked = false;
};

// The search parameters of find and replace.
class TFindData : public TObject
{
  KQ_OBJECT(TFindData, TObject)
public:
  TVisualElement* Scope = nullptr;
  QString Text;
  bool MatchCase = false;
  bool EnabledOnly = false;
  bool VisibleOnly = false;
  // Shows a text to the user; the host sets it (this layer has no message boxes).
  TMethod<void(const QString& AText)> OnShowInformation;

  TFindData() = default;
  virtual bool Matches(const QString& AText) const;
  virtual void NotFound();
  QString NotFoundText() const;
};

class TVisualElement : public TElement
{
  KQ_ELEMENT(TVisualElement, TElement)
public:
  // Visual state
  static constexpr uint16_t vsVisible = 1;
  static constexpr uint16_t vsDisabled = 2;
  static constexpr uint16_t vsEffectivelyDisabled = 4;
  static constexpr uint16_t vsSelected = 8;
  static constexpr uint16_t vsInSelection = 16;
  static constexpr uint16_t vsChangeLocked = 32;
  static constexpr uint16_t vsChangePending = 64;
  static constexpr uint16_t vsExternalEditing = 128;
  static constexpr uint16_t vsFocusing = 256;
  static constexpr uint16_t vsFocusRefresh = 512;
  // Visual options
  static constexpr uint16_t voDisablable = 1;
  static constexpr uint16_t voClickFocus = 2;
  static constexpr uint16_t voFocusable = 4;
  static constexpr uint16_t voPastable = 8;
  static constexpr uint16_t voSelectAll = 16;
  static constexpr uint16_t voPositioned = 32;
  static constexpr uint16_t voNoHitTest = 64;
  static constexpr uint16_t voReadOnly = 128;
  static constexpr uint16_t voStructureTracked = 2048;
  static constexpr uint16_t voShowWhenNeeded = 8192;
  // Hit test flags
  static constexpr int htSelf = 1;
  static constexpr int htChildren = 2;
  static constexpr int htDeep = 4;
  static constexpr int htInSelection = 8;
  static constexpr int htNoHitTest = 16;
  // Paint flags
  static constexpr int pfInactive = 1;
  static constexpr int pfNoMarks = 4;
  static constexpr int pfNoSelection = 8;
  static constexpr int pfNoFocusFrame = 16;
  static constexpr int pfNoCaret = 64;
  // Focus frame styles
  static constexpr int ffNone = 0;
  static constexpr int ffFrame = 1;
  static constexpr int ffDoubleFrame = 2;
  static constexpr int ffCaret = 3;

  TSheet* Sheet = nullptr;
  TVisualElement* VisualParent = nullptr;
  TVisualElement* FirstVisual = nullptr;
  TVisualElement* LastVisual = nullptr;
  TVisualElement* NextVisual = nullptr;
  TVisualElement* PrevVisual = nullptr;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Baseline = 3;
  uint16_t VisualState = vsVisible;
  uint16_t VisualOptions = 0;
  TMessagesSignElement* MessagesSign = nullptr;

  explicit TVisualElement(const TElementContext& AContext);
  ~TVisualElement() override;

  // An inner part shown under AVisualParent.
  static TElement* CreatePart(const TElementClass* AClass, TElement* AParent, TElement* ABefore,
                              TVisualElement* AVisualParent, TVisualElement* AVisualBefore);
  template <class T>
  static T* CreatePart(TElement* AParent, TElement* ABefore, TVisualElement* AVisualParent,
                       TVisualElement* AVisualBefore = nullptr)
  {
    return static_cast<T*>(CreatePart(T::StaticClass(), AParent, ABefore, AVisualParent, AVisualBefore));
  }
  using TElement::CreatePart;

  // Overrides of the element's operations
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override;
  bool IsActive() override;
  void GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName) override;
  void HasValueChanged() override;
  void ErrorStateChanged() override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Virtual operations, in slot order
  virtual void BoundsChanged(const QRect& AOldBounds, int AOldBaseline);
  virtual bool IsSubVisible(TVisualElement* ASub);
  virtual bool ComputeEffectivelyDisabled();
  virtual bool ComputeInSelection();
  virtual bool ComputeVisible();
  virtual void CaptureChanged();
  virtual void SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline);
  virtual void SubDisabledChanged(TVisualElement* ASub);
  virtual void SubVisibilityChanged(TVisualElement* ASub);
  virtual void SubContentChanged(TVisualElement* ASub);
  virtual void DisabledChanged();
  virtual bool ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam);
  virtual void GetPaletteItems(TPaletteItemList& AList);
  virtual void GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState);
  // Never true outside the client rectangle: hit tests ask only the children whose bounds hold the point.
  virtual bool ContainsPoint(const QPoint& APoint);
  virtual bool Paste();
  virtual void ExternalEditingChanged();
  virtual void FocusChanged();
  virtual void BeforeFocusChange();
  virtual void GetFocusFrame(int& AStyle, QRect& ARect);
  virtual bool HasSelection();
  virtual void GetFieldMargins(QMargins& ARect);
  virtual void GetHitMargins(QMargins& ARect);
  virtual void GetMargins(QMargins& ARect);
  virtual void GetPaintRect(QRect& ARect);
  virtual TVisualElement* NextVisualChild(TVisualElement* APrev, bool AHorizontal, bool AForward);
  virtual TVisualElement* NavigationParent();
  virtual void InsertVisualChild(TVisualElement* AChild, TVisualElement* ABefore);
  virtual void EffectivelyDisabledChanged();
  virtual void InSelectionChanged();
  virtual void VisibilityChanged();
  virtual void RevealSub(TVisualElement* ASub);
  virtual void MoveVisualChild(TVisualElement* AChild, TVisualElement* ABefore);
  virtual bool ShouldSaveVisualSub(TSchemeFiler* AFiler, TVisualElement* ASub);
  virtual void PaintSub(TCustomSheetCanvas* ACanvas, int AFlags, TVisualElement* ASub);
  virtual void PaintSubs(TCustomSheetCanvas* ACanvas, int AFlags);
  virtual void Paint(TCustomSheetCanvas* ACanvas, int AFlags);
  virtual void PaintDisabled(TCustomSheetCanvas* ACanvas);
  virtual void PaintExternalEditing(TCustomSheetCanvas* ACanvas);
  virtual void PaintMark(TCustomSheetCanvas* ACanvas);
  virtual void PositionChanged();
  virtual void RefreshFocusState();
  virtual bool VisualSubMessage(TVisualElement* ASub, int AMsg, intptr_t AParam1, intptr_t AParam2);
  virtual void RemoveVisualChild(TVisualElement* AChild);
  virtual void SelectedChanged();
  virtual void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged);
  virtual void DetachFromSheet();
  virtual void FilterPaletteItems(TPaletteItemList& AList);
  virtual void UpdateChildrenDisabled();
  virtual void UpdateChildrenInSelection();
  virtual void UpdateChildrenVisible();
  virtual void VisualParentChanged();
  virtual void CancelMode();
  virtual bool CanDelete();
  virtual bool CanCopyText();
  virtual bool CanCopy();
  virtual bool CanPaste();
  virtual void Delete();
  virtual bool ContextPopup(QObject* AWindow, const QPoint& APoint);
  virtual void CopyText();
  virtual void Copy();
  virtual int16_t GetCursor(const QPoint& APoint);
  virtual bool DropFiles(const QStringList& AFiles);
  virtual bool FindNext(int AMode, TFindData* AFindData, bool AForward, TVisualElement*& ANext,
                        TVisualElement*& AFrom);
  virtual void Activate();
  static const TElementClass* ClassUnacceptedClass(const TElementClass* ASelf);
  virtual bool FindFocusable(bool AHorizontal, bool AForward, bool AVisibleOnly, bool ASkipDisabled,
                             TVisualElement*& AResult);
  virtual void GetHint(QString& AHint);
  virtual void GetAvailableSize(TVisualElement* ASub, QSize& ASize);
  virtual TVisualElement* FindNeighbour(bool AHorizontal, bool AForward, bool AVisibleOnly,
                                        bool ASkipDisabled, TVisualElement*& AFrom);
  virtual void KeyDown(int& AKey, Qt::KeyboardModifiers AShift);
  virtual void KeyPress(QChar& AKey);
  virtual void KeyUp(int& AKey, Qt::KeyboardModifiers AShift);
  virtual void MapKnotName(TSchemeFiler* AFiler, TKnot* AKnot, QString& AName);
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(const QPoint& APoint, bool ALeft, bool ADoubleClick, bool ATripleClick,
                         bool AQuadrupleClick, bool AShift, bool ACtrl, bool AAlt);
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void MouseMove(const QPoint& APoint, bool AShift, bool ACtrl, bool AAlt);
  virtual void MouseUp(const QPoint& APoint, bool ALeft, bool AShift, bool ACtrl, bool AAlt);
  virtual void PaintFocus(QPainter* ADC);
  virtual void GetFocusData(QString& AText);
  virtual void SelectAll();
  virtual void Focus(bool AHorizontal, bool AForward, std::optional<QPoint> APoint, TVisualElement* AFrom,
                     const QString& AFocusData);
  virtual void SetVisualParent(TVisualElement* AParent, TVisualElement* ABefore);
  virtual void TunePaletteItem(TPaletteItem* AItem, TPaletteItemTune& ATune);
  // An input method's composition or commit while the element has the focus; false: not taken.
  virtual bool InputMethod(const QInputMethodEvent&) { return false; }
  // A new element, before it is inserted, takes its content from clipboard data (a picture pasted
  // into a text); no undo record. False: nothing in AData fits this element.
  virtual bool TakeClipboardData(const QMimeData*) { return false; }

  // Geometry
  bool SetBounds(int ALeft, int ATop, int AWidth, int AHeight, int ABaseline);
  QRect BoundsRect() const { return QRect(Left, Top, Width, Height); }
  QRect ClientRect() const { return QRect(0, 0, Width, Height); }
  QPoint ToParent(const QPoint& APoint) const { return APoint + QPoint(Left, Top); }
  QPoint ToSheet(const QPoint& APoint) const;
  QPoint FromSheet(const QPoint& APoint) const;

  // Repainting
  void Invalidate();
  void InvalidateRect(const QRect& ARect);

  // State
  bool IsVisible() const { return VisualState & vsVisible; }
  bool IsDisabled() const { return VisualState & vsDisabled; }
  bool IsEffectivelyDisabled() const { return VisualState & vsEffectivelyDisabled; }
  bool IsInSelection() const { return VisualState & vsInSelection; }
  void SetDisabled(bool AValue);
  void ToggleDisabled(bool AValue);
  void SetSelected(bool AValue);
  void SetExternalEditing(bool AValue);
  void SetFocusRefresh(bool AValue);
  void SetMarked(bool AValue);
  void SetVisualOptions(uint16_t AOptions);
  void SetSheet(TSheet* ASheet);

  // Queries
  bool IsReadOnly() const;
  bool IsFocused() const;
  bool IsHot() const;
  bool HasCapture() const;
  bool IsVisualAncestorOf(const TVisualElement* AElement) const;
  TVisualElement* FirstVisibleChild() const;
  TVisualElement* NextVisibleSibling() const;

  // Focus
  void FocusSelf();
  void SetCapture(bool AOn);
  void MakeVisible();

  TVisualElement* ElementAt(const QPoint& APoint, int AFlags);
  // The visible visual children whose bounds meet ARect (in this element's coordinates), in the
  // order of the visual chain. A container with many children answers from an index of their
  // bounds, so the cost follows the children that meet ARect, not the number of children.
  void VisibleChildrenIn(const QRect& ARect, std::vector<TVisualElement*>& AResult) const;
  int VisualCount() const { return FVisualCount; }
  // The element through which paint and mouse see this one (paint routine of the sheet).
  void PaintElement(TCustomSheetCanvas* ACanvas, int AFlags);

  // Storage of independent subs
  TElement* CreateSubFromKnot(TSchemeFiler* AFiler, TKnot* AKnot, TElement* ABefore,
                              std::unique_ptr<TElementClassList>& AClasses);
  TKnot* SaveSubToKnot(TVisualElement* ASub, TSchemeFiler* AFiler, TKnot* AKnot);

  // The portion of a text that embeds the element inline; set and cleared by that portion.
  TElementPortion* Portion() const { return FPortion; }

  void UpdateMessagesSign();
  // Places the messages sign by its owner (above the owner's top left corner).
  void PlaceMessagesSign();

  // Recomputation of the three computed bits
  void UpdateEffectivelyDisabled();
  void UpdateInSelection();
  void UpdateVisible();

protected:
  // A constructor adds its class's visual options with this.
  void IncludeVisualOptions(uint16_t AOptions) { VisualOptions |= AOptions; }
  void SetVisualStateBit(uint16_t ABit, bool AOn);
  // The sheet's root: the element whose visual parent is null and which the sheet owns.
  bool IsSheetRoot() const;

private:
  friend class TElementPortion;
  TElementPortion* FPortion = nullptr;
  // Children's bounds sorted along one axis; made on first use, made again after a child moved,
  // was resized, came or went.
  struct TChildIndex;
  mutable std::unique_ptr<TChildIndex> FChildIndex;
  mutable bool FChildIndexStale = true;
  int32_t FVisualCount = 0;
  const TChildIndex& ChildIndex() const;

  void LinkVisual(TVisualElement* AChild, TVisualElement* ABefore);
  void UnlinkVisual(TVisualElement* AChild);
};

using TVisualLinks = TMemberLinks<TVisualElement, &TVisualElement::NextVisual, &TVisualElement::PrevVisual>;

} // namespace Keyquill
