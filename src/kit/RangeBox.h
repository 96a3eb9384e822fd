#pragma once
// The scrolling surface a sheet is shown on. TRangeBox shows a range (a content area in content
// coordinates) through its viewport, scrolls it with the scroll bars, the wheel, keys, a dragging
// mouse button and touch panning, and hands painting and mouse input to its owner in content
// coordinates. It keeps the owner's caret rectangle where the input method can ask for it.
//
// TPlaceBox is its base: a framed control that never erases its background and paints only
// through its two paint events. TPanelEx is a framed panel that paints a configurable background.
#include <QAbstractScrollArea>
#include <QColor>
#include <QCursor>
#include <QFrame>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>

class QMenu;
class QPainter;
class QScrollBar;

namespace Keyquill {

class TPlaceBox;
class TRangeBox;

// One mouse event as the owner sees it. Point is in the box's coordinates (content coordinates
// for a range box); Global is on the screen.
struct TRBMouse
{
  Qt::MouseButton Button = Qt::NoButton; // the button pressed or released; none for a move
  Qt::MouseButtons Buttons;              // the buttons held
  Qt::KeyboardModifiers Modifiers;
  QPoint Point;
  QPoint Global;
  bool DoubleClick = false; // the press came as the platform's double click
};

// What a hint handler may fill in: Point and CursorRect are content coordinates for a range box.
struct TRBHintInfo
{
  QPoint Point;
  QString Text;
  QRect CursorRect; // the hint stays while the mouse is in it; empty: until it moves
  bool Show = true;
};

using TPBPaintDCEvent = std::function<void(TPlaceBox* ASender, QPainter* ADC, const QRect& ARect)>;
using TPBPaintEvent = std::function<void(TPlaceBox* ASender, QPainter* ACanvas, const QRect& ARect)>;
using TPBMouseEvent = std::function<void(TPlaceBox* ASender, const TRBMouse& AMouse)>;
// AKey (a Qt::Key) set to 0 consumes the key.
using TPBKeyEvent = std::function<void(TPlaceBox* ASender, int& AKey, Qt::KeyboardModifiers AShift)>;
// AKey set to 0 consumes the character.
using TPBKeyPressEvent = std::function<void(TPlaceBox* ASender, QChar& AKey)>;
using TPBNotifyEvent = std::function<void(TPlaceBox* ASender)>;
// APoint in the box's coordinates, or (-1, -1) when the keyboard asked for the menu.
using TPBContextPopupEvent =
    std::function<void(TPlaceBox* ASender, const QPoint& APoint, const QPoint& AGlobal, bool& AHandled)>;
using TPBHintEvent = std::function<void(TPlaceBox* ASender, TRBHintInfo& AInfo)>;
using TPBWheelEvent = std::function<void(TPlaceBox* ASender, const QPoint& AAngleDelta, bool& AHandled)>;
using TRBCancelModeEvent = std::function<void(TRangeBox* ASender, QObject* ACancelModeSender)>;

class TPlaceBox : public QAbstractScrollArea
{
  Q_OBJECT
public:
  explicit TPlaceBox(QWidget* AParent = nullptr);
  ~TPlaceBox() override;

  TPBPaintDCEvent OnPaintDC; // first
  TPBPaintEvent OnPaint;     // second, with the box's font
  TPBMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;
  TPBNotifyEvent OnMouseLeave;
  TPBKeyEvent OnKeyDown, OnKeyUp;
  TPBKeyPressEvent OnKeyPress; // the characters of a key and the text an input method commits
  TPBContextPopupEvent OnContextPopup;
  TPBHintEvent OnShowHint;
  TPBWheelEvent OnMouseWheel; // AHandled keeps the box from scrolling
  TPBNotifyEvent OnResize;

  // Shown when the context popup handler leaves the event unhandled.
  QMenu* PopupMenu = nullptr;
  bool ShowHint = false;

  // The cursor over the painted area.
  void SetContentCursor(const QCursor& ACursor);

protected:
  // Hooks of the range box; the defaults hand the event to the owner unchanged.
  virtual void Paint(QPainter* APainter, const QRect& AClientRect);
  virtual void DoMouseDown(TRBMouse& AMouse);
  virtual void DoMouseMove(TRBMouse& AMouse);
  virtual void DoMouseUp(TRBMouse& AMouse);
  virtual void DoKeyDown(int& AKey, Qt::KeyboardModifiers AShift);
  virtual void DoContextPopup(const QPoint& AClientPoint, const QPoint& AGlobal, bool AByMouse);
  virtual QPoint HintPointToOwner(const QPoint& AClientPoint) const { return AClientPoint; }
  virtual QRect HintRectFromOwner(const QRect& ARect) const { return ARect; }
  virtual void DoWheel(QWheelEvent* AEvent);
  virtual void ViewportResized(const QSize& AOld, const QSize& ANew);

  void FirePaint(QPainter* APainter, const QRect& ARect);
  void FireContextPopup(const QPoint& APoint, const QPoint& AGlobal);

  bool viewportEvent(QEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void keyReleaseEvent(QKeyEvent* AEvent) override;
  void inputMethodEvent(QInputMethodEvent* AEvent) override;
  void contextMenuEvent(QContextMenuEvent* AEvent) override;
  void scrollContentsBy(int, int) override {}

private:
  void FireKeyPress(const QString& AText);
};

class TRangeBox : public TPlaceBox
{
  Q_OBJECT
public:
  enum TRangeBoxClipping { rbcCenter, rbcTopLeft, rbcClip, rbcFree };
  enum TScrollBars { ssNone, ssHorizontal, ssVertical, ssBoth };
  // Option bits, in the order of the set.
  static constexpr uint32_t rboLeftBtnMove = 1u << 0;
  static constexpr uint32_t rboRightBtnMove = 1u << 1;
  static constexpr uint32_t rboWantArrows = 1u << 2;
  static constexpr uint32_t rboWantTab = 1u << 3;
  static constexpr uint32_t rboResizeCenter = 1u << 4;
  static constexpr uint32_t rboKeysMove = 1u << 5;
  static constexpr uint32_t rboCtrlKeysMove = 1u << 6;
  static constexpr uint32_t rboNotBuffered = 1u << 7;
  static constexpr uint32_t rboScrollFullRepaint = 1u << 8;
  static constexpr uint32_t rboShowPageRect = 1u << 9;
  static constexpr uint32_t rboDisableNoScrollHorz = 1u << 10;
  static constexpr uint32_t rboDisableNoScrollVert = 1u << 11;

  // Range and spacing beyond this are cut to it, so that every position and content coordinate
  // stays far from the integer limits.
  static constexpr int MaxExtent = 1 << 28;
  static constexpr int WheelStep = 26; // pixels per wheel notch
  static constexpr int KeyStep = 12;   // pixels per arrow key
  static constexpr int LineStep = 10;  // pixels per scroll bar arrow
  static constexpr int PanThreshold = 4;

  explicit TRangeBox(QWidget* AParent = nullptr);
  ~TRangeBox() override;

  TPBNotifyEvent OnScrolling; // before the position changes
  TPBNotifyEvent OnScrolled;  // after it changed
  TRBCancelModeEvent OnCancelMode;

  TRangeBoxClipping Clipping() const { return FClipping; }
  void SetClipping(TRangeBoxClipping AValue);
  uint32_t Options() const { return FOptions; }
  void SetOptions(uint32_t AValue);
  TScrollBars ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollBars AValue);
  int Spacing() const { return FSpacing; }
  void SetSpacing(int AValue);

  QSize Range() const { return FRange; }
  void SetRange(int AWidth, int AHeight);
  QPoint Position() const { return FPosition; }
  void SetPosition(int AX, int AY);
  void SetPosition(const QPoint& APosition) { SetPosition(APosition.x(), APosition.y()); }
  void ScrollBy(int ADx, int ADy);
  void ScrollInView(const QRect& AContentRect);
  QSize ClientSize() const;
  // The interval the position may take along each axis (left/top the minimum, right/bottom the maximum).
  QRect PositionBounds() const;

  QPoint ClientToContent(const QPoint& AClient) const;
  QPoint ContentToClient(const QPoint& AContent) const;
  QRect ClientToContent(const QRect& AClient) const;
  QRect ContentToClient(const QRect& AContent) const;
  void InvalidateContent(const QRect& AContentRect);

  QRect CaretRect() const { return FCaretRect; }
  void SetCaretRect(const QRect& AContentRect);
  // Where the caret is in the viewport's coordinates; empty while there is none to show.
  QRect SystemCaretRect() const { return FSystemCaret; }

  // For owners painting on their own: moves the painter's origin so that content coordinates
  // can be drawn, and back.
  void ToContent(QPainter* APainter) const;
  void FromContent(QPainter* APainter) const;

  bool PanMode() const { return FPanMode; }
  // Ends every mouse mode (pending presses, panning) and tells the owner who caused it.
  void CancelMode(QObject* ACancelModeSender);

  QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;

protected:
  void Paint(QPainter* APainter, const QRect& AClientRect) override;
  void DoMouseDown(TRBMouse& AMouse) override;
  void DoMouseMove(TRBMouse& AMouse) override;
  void DoMouseUp(TRBMouse& AMouse) override;
  void DoKeyDown(int& AKey, Qt::KeyboardModifiers AShift) override;
  void DoContextPopup(const QPoint& AClientPoint, const QPoint& AGlobal, bool AByMouse) override;
  QPoint HintPointToOwner(const QPoint& AClientPoint) const override { return ClientToContent(AClientPoint); }
  QRect HintRectFromOwner(const QRect& ARect) const override { return ContentToClient(ARect); }
  void DoWheel(QWheelEvent* AEvent) override;
  void ViewportResized(const QSize& AOld, const QSize& ANew) override;

  bool event(QEvent* AEvent) override;
  bool viewportEvent(QEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

private:
  struct TAxis
  {
    int64_t Min, Max;
  };
  TAxis AllowedAxis(int64_t ARange, int64_t AClient) const;
  static int ClampTo(int64_t AValue, const TAxis& AAxis);
  void ApplyPosition(int64_t AX, int64_t AY);
  void UpdateScrollBars();
  void SetupBar(QScrollBar* ABar, bool AIncluded, bool ADisableNoScroll, const TAxis& AAxis, int APage,
                int AValue);
  void BarAction(QScrollBar* ABar, int AAction);
  void BarMoved();
  void UpdateCaret();
  void EndPan();
  void TakeFocus();
  bool WantsArrows() const;

  TRangeBoxClipping FClipping = rbcCenter;
  uint32_t FOptions = 0;
  TScrollBars FScrollBars = ssNone;
  int FSpacing = 0;
  QSize FRange{100, 100};
  QPoint FPosition;
  QRect FCaretRect;
  QRect FSystemCaret;
  bool FPanMode = false;
  QPoint FPanSavedCursor;
  QPoint FPanCenter;
  bool FLeftPending = false, FRightPending = false;
  QPoint FPendingPoint;
  bool FContextMenuDeferred = false;
  bool FSuppressContextMenu = false;
  bool FPanCursorWasSet = false;
  QCursor FPanSavedShape;
  int FSyncingBars = 0;
  int64_t FWheelRestX = 0, FWheelRestY = 0;
};

// A framed panel that paints a background across its client area, on its palette's window colour.
class TPanelEx : public QFrame
{
  Q_OBJECT
public:
  enum TFillKind { fkNone, fkSolid, fkStretch, fkTile };

  struct TBackground
  {
    QColor FillColor; // fkSolid
    TFillKind FillKind = fkNone;
    QImage Bitmap;   // fkStretch: nine zones; fkTile: repeated
    QMargins Zones;  // the unscaled borders of the bitmap for fkStretch
    Qt::Edges Edges; // sides that get an etched line
    bool operator==(const TBackground& AOther) const;
  };

  explicit TPanelEx(QWidget* AParent = nullptr);
  ~TPanelEx() override;

  const TBackground& Background() const { return FBackground; }
  void SetBackground(const TBackground& ABackground);

  // Paints ABackground into ARect, for other controls of the kit that draw the same.
  static void PaintBackground(QPainter* APainter, const QRect& ARect, const TBackground& ABackground,
                              const QPalette& APalette, const QColor& ABase);

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  TBackground FBackground;
};

} // namespace Keyquill
