#pragma once
// The interactive surface that shows a tree of visual elements: focus, hot and captured element,
// marks, update brackets whose notifications go out once at the end, input routing, the open
// drop-down list and the two timers (delayed activation, reveal of the focus).
#include "foundation/Bracket.h"
#include "foundation/ItfObject.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QVariant>

#include <memory>

class QInputMethodEvent;
class QPainter;
class QTimer;

namespace Keyquill {

class TDropDownList;
class TKnot;
class TSheetCanvas;
class TSheetElement;
class TSheetSettings;
class TSheetTheme;
class TVisualElement;

class TSheet : public TItfObject
{
  KQ_OBJECT(TSheet, TItfObject)
public:
  // Notifications
  static constexpr int snSizeChanged = 1;
  static constexpr int snRepaint = 2;
  static constexpr int snFocusedChanged = 3;
  static constexpr int snEditStateChanged = 4;
  static constexpr int snCursorChanged = 5;
  static constexpr int snFocusFrameChanged = 6;
  static constexpr int snHotChanged = 7;
  static constexpr int snDropDownOpened = 8;
  static constexpr int snDropDownChanged = 9;
  static constexpr int snDropDownClosed = 10;
  static constexpr int snStructureChanged = 20;
  static constexpr int snStateChanged = 21;
  static constexpr int snRevealFocus = 24;
  static constexpr int snReadOnlyChanged = 25;
  static constexpr int snActiveChanged = 26;
  static constexpr int snScreenPosChanged = 27;
  // Deferred work
  static constexpr uint16_t sdRepaint = 1;
  static constexpr uint16_t sdFocusFrame = 2;
  static constexpr uint16_t sdSize = 4;
  static constexpr uint16_t sdRevealFocus = 8;
  static constexpr uint16_t sdStructure = 16;
  static constexpr uint16_t sdFocused = 32;
  static constexpr uint16_t sdEditState = 64;
  static constexpr uint16_t sdState = 128;
  static constexpr uint16_t sdViewWidth = 256;
  static constexpr uint16_t sdViewHeight = 512;
  // Only the rectangles gathered in DeferredRegion are to be repainted.
  static constexpr uint16_t sdRepaintRegion = 1024;
  static constexpr int UnknownViewExtent = 1073741823;
  // Both timers wait this long.
  static constexpr int TimerInterval = 300;

  TSheetSettings* Settings = nullptr;
  std::unique_ptr<TSheetCanvas> Canvas;
  TSheetElement* Root = nullptr;
  bool ReadOnly = false;
  bool Active = false;
  uint8_t FocusFrameStyle = 0;
  QRect FocusFrameRect;
  int16_t Cursor = 0;
  TVisualElement* Capture = nullptr;
  TDropDownList* DropDown = nullptr;
  TVisualElement* Focused = nullptr;
  TVisualElement* Hot = nullptr;
  QPoint MousePos;
  QList<TVisualElement*> Marked;
  bool RevealOnFocus = true;
  bool ClearMarksOnFocus = true;
  int UpdateCount = 0;
  QPoint ScreenPos;
  QSize ViewSize{UnknownViewExtent, UnknownViewExtent};
  uint16_t Deferred = 0;
  // What the bracket's repaint requests cover, in sheet coordinates; sent at its end as one
  // notification per rectangle, unless everything is to be repainted.
  QRegion DeferredRegion;
  TVisualElement* DelayedElement = nullptr;
  std::unique_ptr<QTimer> DelayTimer;
  std::unique_ptr<QTimer> RevealTimer;

  // Whether the left mouse button is down now; the reveal waits while it is. Tests replace it.
  static bool (*LeftButtonDown)();

  // Listens to ASettings (not owned; may be null) until the sheet goes; the canvas paints with the
  // theme the settings name, or with ATheme when given (not owned).
  explicit TSheet(TSheetSettings* ASettings, TSheetTheme* ATheme = nullptr);
  explicit TSheet(TSheetTheme* ATheme = nullptr);
  ~TSheet() override;

  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate();
  bool IsUpdating() const { return UpdateCount > 0; }

  int Width() const;
  int Height() const;
  void SetViewSize(const QSize& ASize);
  void SetScreenPos(const QPoint& APos);
  // In sheet coordinates; inside a bracket the rectangles are gathered and repainted at its end.
  void InvalidateRect(const QRect& ARect);
  void Invalidate();
  // The paint pass of the window: ARect in sheet coordinates.
  void Paint(QPainter* ATarget, const QRect& ARect, int AFlags);
  void PaintCaret(QPainter* ADC);

  void SetFocused(TVisualElement* AElement);
  void ActivateFirst();
  void Navigate(bool AHorizontal, bool AForward);
  void UpdateFocusFrame();
  void MakeFocusVisible();
  // The view follows the focus 300 ms after the last change, and not while the left button is held.
  void StartReveal();
  void CommitFocused();
  // AElement gets Activate 300 ms from now; while one element waits, another call only postpones it.
  void DelayActivate(TVisualElement* AElement);
  void CancelDelayedActivation();

  void MouseDown(const QPoint& APoint, bool ALeft, bool ADoubleClick, bool ATripleClick, bool AQuadrupleClick,
                 bool AShift, bool ACtrl, bool AAlt);
  void MouseMove(const QPoint& APoint, bool AShift, bool ACtrl, bool AAlt);
  void MouseUp(const QPoint& APoint, bool ALeft, bool AShift, bool ACtrl, bool AAlt);
  TVisualElement* ElementAt(const QPoint& APoint, bool AInSelection, bool AHitTestOnly);
  void SetHot(TVisualElement* AElement);
  void SetCapture(TVisualElement* AElement);
  void UpdateCursor();
  void CancelMode();
  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift);
  void KeyPress(QChar& AChar);
  void KeyUp(int& AKey, Qt::KeyboardModifiers AShift);
  // An input method's event for the focused element; accepted when an element took it.
  void InputMethod(QInputMethodEvent* AEvent);
  // What an input method asks of the focus; rectangles in sheet coordinates. Invalid: no answer.
  QVariant InputMethodQuery(Qt::InputMethodQuery AQuery) const;

  void ClearMarks();
  void SetMarkState(TVisualElement* AElement, bool AOn);

  // The sheet takes AList (and owns it until it is closed).
  void OpenDropDown(TDropDownList* AList);
  void CloseDropDown(bool AChoose);

  void SetReadOnly(bool AValue);
  void SetActive(bool AValue);
  void SaveFocusState(TKnot* AKnot);
  void LoadFocusState(TKnot* AKnot);

  // Reports from the elements
  void ElementGone(TVisualElement* AElement);
  // The element became invisible: it can no longer be hot or focused.
  void ElementHidden(TVisualElement* AElement);
  void MarkChanged(TVisualElement* AElement);
  void CursorChanged(TVisualElement* AElement);
  void StructureChanged(TVisualElement* AElement);
  void EditStateChanged(TVisualElement* AElement);
  void StateChanged(TVisualElement* AElement);
  void SizeChanged();
  void RevealFocus(TVisualElement* AElement);

private:
  void Defer(uint16_t ABits, int ANotify);
  void RunDeferred();
  void SettingsNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void RevealTimerFired();
  void DelayTimerFired();
};

// The update bracket of a sheet, closed on every exit; a null sheet opens nothing.
using TSheetUpdate = TBracket<TSheet, &TSheet::BeginUpdate, &TSheet::EndUpdate>;

} // namespace Keyquill
