/*
 * Provides a scroll area whose content the owner paints through callbacks, in two layers, and a
 * separate frame that paints a background. The base box receives the viewport's events and routes
 * them through virtual Do methods to the owner's handlers. The ranged box overrides those methods
 * to add a content range, limits and panning: a content point is the client point plus FPosition.
 * Keys, wheel, touch, drags and scroll bars all lead to ApplyPosition, which clamps the position
 * and then brings pixels, bars and caret into line with it.
 */
#include "kit/RangeBox.h"

#include "foundation/Guard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QScroller>
#include <QScrollerProperties>
#include <QToolTip>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <algorithm>

namespace Keyquill {

namespace {

// Clamps in 64 bits before the cast, so a sum beyond the int range is cut rather than wrapped.
// ALow must not exceed AHigh, as std::clamp requires, and both must fit an int.
int ClampInt(int64_t AValue, int64_t ALow, int64_t AHigh)
{
  return static_cast<int>(std::clamp(AValue, ALow, AHigh));
}

// Content coordinates stay within this; every position is far inside it.
constexpr int64_t CoordLimit = int64_t(1) << 30;

TRBMouse MouseOf(const QMouseEvent* AEvent)
{
  TRBMouse mouse;
  mouse.Button = AEvent->button();
  mouse.Buttons = AEvent->buttons();
  mouse.Modifiers = AEvent->modifiers();
  mouse.Point = AEvent->position().toPoint();
  mouse.Global = AEvent->globalPosition().toPoint();
  mouse.DoubleClick = AEvent->type() == QEvent::MouseButtonDblClick;
  return mouse;
}

bool IsArrow(int AKey)
{
  return AKey == Qt::Key_Left || AKey == Qt::Key_Right || AKey == Qt::Key_Up || AKey == Qt::Key_Down;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPlaceBox

TPlaceBox::TPlaceBox(QWidget* AParent) : QAbstractScrollArea(AParent)
{
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The owner paints every pixel; erasing first would only flicker.
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves would arrive only while a button is held.
  viewport()->setMouseTracking(true);
  resize(105, 185);
}

TPlaceBox::~TPlaceBox() = default;

void TPlaceBox::SetContentCursor(const QCursor& ACursor)
{
  viewport()->setCursor(ACursor);
}

void TPlaceBox::Paint(QPainter* APainter, const QRect& AClientRect)
{
  FirePaint(APainter, AClientRect);
}

namespace {

// Gives the painter back as it was, also when the owner's painting raised.
struct TSavedPainter
{
  explicit TSavedPainter(QPainter* APainter) : Painter(APainter) { Painter->save(); }
  ~TSavedPainter() { Painter->restore(); }
  QPainter* Painter;
};

} // namespace

// Runs OnPaintDC first and OnPaint over it. Each gets its own saved painter, so a pen, clip or
// transform left by the first does not reach the second; only OnPaint finds the widget's font and
// text colour already set.
void TPlaceBox::FirePaint(QPainter* APainter, const QRect& ARect)
{
  if (OnPaintDC) {
    TSavedPainter saved(APainter);
    OnPaintDC(this, APainter, ARect);
  }
  if (OnPaint) {
    TSavedPainter saved(APainter);
    APainter->setFont(font());
    APainter->setPen(palette().color(QPalette::Text));
    OnPaint(this, APainter, ARect);
  }
}

void TPlaceBox::DoMouseDown(TRBMouse& AMouse)
{
  if (OnMouseDown) OnMouseDown(this, AMouse);
}

void TPlaceBox::DoMouseMove(TRBMouse& AMouse)
{
  if (OnMouseMove) OnMouseMove(this, AMouse);
}

void TPlaceBox::DoMouseUp(TRBMouse& AMouse)
{
  if (OnMouseUp) OnMouseUp(this, AMouse);
}

void TPlaceBox::DoKeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  if (OnKeyDown) OnKeyDown(this, AKey, AShift);
}

// A point of (-1, -1) tells the owner that the request came from the keyboard and has no mouse
// position.
void TPlaceBox::DoContextPopup(const QPoint& AClientPoint, const QPoint& AGlobal, bool AByMouse)
{
  FireContextPopup(AByMouse ? AClientPoint : QPoint(-1, -1), AGlobal);
}

void TPlaceBox::DoWheel(QWheelEvent* AEvent)
{
  // Takes back the accept made in viewportEvent, so Qt can offer the wheel to a parent widget.
  // TRangeBox overrides this to scroll.
  AEvent->ignore();
}

void TPlaceBox::ViewportResized(const QSize&, const QSize&)
{
  if (OnResize) OnResize(this);
}

void TPlaceBox::FireContextPopup(const QPoint& APoint, const QPoint& AGlobal)
{
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, APoint, AGlobal, handled);
  if (!handled && PopupMenu) PopupMenu->popup(AGlobal);
}

// Receives the viewport's events ahead of the viewport itself; returning true ends the handling
// there. Paint, mouse, wheel, menu and hint events stop here, while Leave and Resize also continue
// to the base class.
bool TPlaceBox::viewportEvent(QEvent* AEvent)
{
  switch (AEvent->type()) {
  case QEvent::Paint: {
    QPainter painter(viewport());
    const QRect rect = static_cast<QPaintEvent*>(AEvent)->rect();
    Guarded([&] { Paint(&painter, rect); });
    return true;
  }
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::MouseButtonRelease: {
    TRBMouse mouse = MouseOf(static_cast<QMouseEvent*>(AEvent));
    const QEvent::Type type = AEvent->type();
    Guarded([&] {
      if (type == QEvent::MouseMove)
        DoMouseMove(mouse);
      else if (type == QEvent::MouseButtonRelease)
        DoMouseUp(mouse);
      else
        DoMouseDown(mouse);
    });
    AEvent->accept();
    return true;
  }
  case QEvent::Leave:
    Guarded([&] {
      if (OnMouseLeave) OnMouseLeave(this);
    });
    return QAbstractScrollArea::viewportEvent(AEvent);
  case QEvent::Wheel: {
    auto* wheel = static_cast<QWheelEvent*>(AEvent);
    wheel->accept();
    Guarded([&] {
      bool handled = false;
      if (OnMouseWheel) OnMouseWheel(this, wheel->angleDelta(), handled);
      if (!handled) DoWheel(wheel);
    });
    return true;
  }
  case QEvent::ContextMenu: {
    auto* menu = static_cast<QContextMenuEvent*>(AEvent);
    Guarded([&] {
      DoContextPopup(menu->pos(), menu->globalPos(), menu->reason() != QContextMenuEvent::Keyboard);
    });
    return true;
  }
  case QEvent::ToolTip: {
    auto* help = static_cast<QHelpEvent*>(AEvent);
    Guarded([&] {
      TRBHintInfo info;
      info.Point = HintPointToOwner(help->pos());
      if (ShowHint && OnShowHint) OnShowHint(this, info);
      if (ShowHint && info.Show && !info.Text.isEmpty()) {
        const QRect stay = info.CursorRect.isEmpty() ? QRect() : HintRectFromOwner(info.CursorRect);
        QToolTip::showText(help->globalPos(), info.Text, viewport(), stay);
      } else {
        QToolTip::hideText();
      }
    });
    return true;
  }
  case QEvent::Resize: {
    auto* resize = static_cast<QResizeEvent*>(AEvent);
    Guarded([&] { ViewportResized(resize->oldSize(), resize->size()); });
    return QAbstractScrollArea::viewportEvent(AEvent);
  }
  default:
    return QAbstractScrollArea::viewportEvent(AEvent);
  }
}

// Offers the key to DoKeyDown and then its characters to OnKeyPress. A handler consumes a key by
// setting it to 0 and a character by making it null; if neither happens the event stays unaccepted
// and Qt passes it to the parent.
void TPlaceBox::keyPressEvent(QKeyEvent* AEvent)
{
  bool consumed = false;
  Guarded([&] {
    int key = AEvent->key();
    DoKeyDown(key, AEvent->modifiers());
    consumed = key == 0;
    // As on the desktop this model comes from: the characters follow the key even when its
    // key-down was consumed; the owner decides per character.
    const QString text = AEvent->text();
    for (QChar ch : text) {
      // A null character would look consumed after the handler, so it is skipped beforehand.
      if (ch.isNull()) continue;
      if (OnKeyPress) OnKeyPress(this, ch);
      if (ch.isNull()) consumed = true;
    }
  });
  AEvent->setAccepted(consumed);
}

void TPlaceBox::keyReleaseEvent(QKeyEvent* AEvent)
{
  // X11 repeats a held key as release and press pairs; only the last release is the key's.
  if (AEvent->isAutoRepeat()) {
    AEvent->ignore();
    return;
  }
  bool consumed = false;
  Guarded([&] {
    int key = AEvent->key();
    if (OnKeyUp) OnKeyUp(this, key, AEvent->modifiers());
    consumed = key == 0;
  });
  AEvent->setAccepted(consumed);
}

void TPlaceBox::inputMethodEvent(QInputMethodEvent* AEvent)
{
  const QString text = AEvent->commitString();
  Guarded([&] { FireKeyPress(text); });
  AEvent->accept();
}

// Calls OnKeyPress once per UTF-16 unit, so a character outside the basic plane arrives as two
// surrogates. What the handler does to ch is dropped here.
void TPlaceBox::FireKeyPress(const QString& AText)
{
  for (QChar ch : AText)
    if (OnKeyPress) OnKeyPress(this, ch);
}

void TPlaceBox::contextMenuEvent(QContextMenuEvent* AEvent)
{
  // Only the keyboard's menu requests reach the box itself; the mouse's go through the viewport.
  Guarded([&] { DoContextPopup(QPoint(-1, -1), AEvent->globalPos(), false); });
  AEvent->accept();
}

// ---------------------------------------------------------------------------------------------
// TRangeBox

TRangeBox::TRangeBox(QWidget* AParent) : TPlaceBox(AParent)
{
  setAttribute(Qt::WA_InputMethodEnabled);
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setSingleStep(LineStep);
    bar->installEventFilter(this);
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, bar](int AAction) { Guarded([&] { BarAction(bar, AAction); }); });
    connect(bar, &QAbstractSlider::valueChanged, this, [this] { Guarded([&] { BarMoved(); }); });
  }
  // Touch scrolling goes through a QScroller on the viewport, which asks for the limits with
  // ScrollPrepare and delivers positions with Scroll, both answered in event(). Overshoot is off
  // because ApplyPosition clamps and could not show a position past the end.
  QScroller::grabGesture(viewport(), QScroller::TouchGesture);
  QScrollerProperties touch = QScroller::scroller(viewport())->scrollerProperties();
  touch.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                        QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
  touch.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                        QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
  QScroller::scroller(viewport())->setScrollerProperties(touch);
  UpdateScrollBars();
  ApplyPosition(FPosition.x(), FPosition.y());
}

TRangeBox::~TRangeBox()
{
  QScroller::ungrabGesture(viewport());
}

void TRangeBox::SetClipping(TRangeBoxClipping AValue)
{
  if (AValue == FClipping) return;
  FClipping = AValue;
  // The bars are updated first because ApplyPosition returns early when the clamped position is
  // unchanged, and the bars would then keep their old limits. The second call moves a position
  // that the new limits no longer allow. The other setters follow the same order.
  UpdateScrollBars();
  ApplyPosition(FPosition.x(), FPosition.y());
}

void TRangeBox::SetOptions(uint32_t AValue)
{
  if (AValue == FOptions) return;
  const uint32_t changed = AValue ^ FOptions;
  FOptions = AValue;
  if (changed & (rboDisableNoScrollHorz | rboDisableNoScrollVert)) {
    UpdateScrollBars();
    ApplyPosition(FPosition.x(), FPosition.y());
  }
  if (changed & (rboNotBuffered | rboShowPageRect)) viewport()->update();
}

void TRangeBox::SetScrollBars(TScrollBars AValue)
{
  if (AValue == FScrollBars) return;
  FScrollBars = AValue;
  UpdateScrollBars();
  ApplyPosition(FPosition.x(), FPosition.y());
}

void TRangeBox::SetSpacing(int AValue)
{
  AValue = std::clamp(AValue, 0, MaxExtent);
  if (AValue == FSpacing) return;
  FSpacing = AValue;
  UpdateScrollBars();
  ApplyPosition(FPosition.x(), FPosition.y());
}

void TRangeBox::SetRange(int AWidth, int AHeight)
{
  const QSize range(std::clamp(AWidth, 0, MaxExtent), std::clamp(AHeight, 0, MaxExtent));
  if (range == FRange) return;
  FRange = range;
  UpdateScrollBars();
  ApplyPosition(FPosition.x(), FPosition.y());
}

QSize TRangeBox::ClientSize() const
{
  // Until the box has been laid out the viewport's size means nothing.
  if (testAttribute(Qt::WA_PendingResizeEvent) || !testAttribute(Qt::WA_WState_Created))
    return contentsRect().size().expandedTo(QSize(0, 0));
  return viewport()->size();
}

// Gives the lowest and highest position along one axis. A position is the content coordinate at
// the client's near edge, so a negative one leaves a gap before the content. With spacing 10 and a
// client of 300, a range of 1000 allows -10 to 710, which shows the spacing at either end.
TRangeBox::TAxis TRangeBox::AllowedAxis(int64_t ARange, int64_t AClient) const
{
  const int64_t s = FSpacing;
  TAxis axis{0, 0};
  if (FClipping == rbcFree) {
    // Content may be pushed almost out of view: with the same numbers, -290 to 990, where 10
    // pixels remain visible at either extreme.
    axis = {s - AClient, ARange - s};
  } else if (ARange + 2 * s >= AClient) {
    axis = {-s, ARange - AClient + s};
  } else {
    // The content and its spacing fit in the client. For a range of 100 in a client of 300 with
    // spacing 10, rbcTopLeft fixes -10, rbcClip allows -190 to -10, and the default centres the
    // content at -100.
    switch (FClipping) {
    case rbcTopLeft:
      axis = {-s, -s};
      break;
    case rbcClip:
      axis = {ARange - AClient + s, -s};
      break;
    default: // C++ division truncates toward zero, as the position must
      axis.Min = axis.Max = (ARange - AClient) / 2;
      break;
    }
  }
  // Large spacing can turn the limits round, as with rbcFree, range 0, client 20 and spacing 50:
  // 30 and -50 become 30 and 30. ClampTo needs Min not above Max.
  if (axis.Max < axis.Min) axis.Max = axis.Min;
  return axis;
}

int TRangeBox::ClampTo(int64_t AValue, const TAxis& AAxis)
{
  return ClampInt(AValue, AAxis.Min, AAxis.Max);
}

QRect TRangeBox::PositionBounds() const
{
  const QSize client = ClientSize();
  const TAxis h = AllowedAxis(FRange.width(), client.width());
  const TAxis v = AllowedAxis(FRange.height(), client.height());
  // QRect's corners are inclusive, so right() and bottom() return the highest positions exactly,
  // while width() and height() are one more than the distance to travel.
  return QRect(QPoint(int(h.Min), int(v.Min)), QPoint(int(h.Max), int(v.Max)));
}

void TRangeBox::SetPosition(int AX, int AY)
{
  ApplyPosition(AX, AY);
}

void TRangeBox::ScrollBy(int ADx, int ADy)
{
  // Added in 64 bits, so a large step ends at the limit instead of overflowing.
  ApplyPosition(int64_t(FPosition.x()) + ADx, int64_t(FPosition.y()) + ADy);
}

// Puts the position through the limits and brings what depends on it up to date. OnScrolling runs
// before anything changes; OnScrolled runs after pixels, bars and caret have followed, so its
// handler sees a consistent box. A position that clamps to the current one fires neither.
void TRangeBox::ApplyPosition(int64_t AX, int64_t AY)
{
  const QSize client = ClientSize();
  const QPoint pos(ClampTo(AX, AllowedAxis(FRange.width(), client.width())),
                   ClampTo(AY, AllowedAxis(FRange.height(), client.height())));
  if (pos == FPosition) return;
  if (OnScrolling) OnScrolling(this);
  const QPoint old = FPosition;
  FPosition = pos;
  // Otherwise scroll moves the pixels already painted and repaints the uncovered strip. Going from
  // 0 to 10 shifts them by -10, to the left.
  if ((FOptions & rboScrollFullRepaint) || !viewport()->isVisible())
    viewport()->update();
  else
    viewport()->scroll(old.x() - pos.x(), old.y() - pos.y());
  // FPosition is already set, so the bars take the new value, and FSyncingBars keeps that from
  // coming back through BarMoved.
  UpdateScrollBars();
  UpdateCaret();
  if (OnScrolled) OnScrolled(this);
}

void TRangeBox::ScrollInView(const QRect& AContentRect)
{
  const QSize client = ClientSize();
  int64_t x = FPosition.x(), y = FPosition.y();
  const int64_t right = int64_t(AContentRect.x()) + AContentRect.width();
  const int64_t bottom = int64_t(AContentRect.y()) + AContentRect.height();
  // The far edge is tested first and the near edge last, so the near edge wins for a rectangle
  // larger than the client. At position 0 with client width 300, x 100 and width 500 first give
  // 300, then 100.
  if (right > x + client.width()) x = right - client.width();
  if (AContentRect.x() < x) x = AContentRect.x();
  if (bottom > y + client.height()) y = bottom - client.height();
  if (AContentRect.y() < y) y = AContentRect.y();
  ApplyPosition(x, y);
}

QPoint TRangeBox::ClientToContent(const QPoint& AClient) const
{
  return QPoint(ClampInt(int64_t(AClient.x()) + FPosition.x(), -CoordLimit, CoordLimit),
                ClampInt(int64_t(AClient.y()) + FPosition.y(), -CoordLimit, CoordLimit));
}

QPoint TRangeBox::ContentToClient(const QPoint& AContent) const
{
  return QPoint(ClampInt(int64_t(AContent.x()) - FPosition.x(), -CoordLimit, CoordLimit),
                ClampInt(int64_t(AContent.y()) - FPosition.y(), -CoordLimit, CoordLimit));
}

QRect TRangeBox::ClientToContent(const QRect& AClient) const
{
  return QRect(ClientToContent(AClient.topLeft()), AClient.size());
}

QRect TRangeBox::ContentToClient(const QRect& AContent) const
{
  return QRect(ContentToClient(AContent.topLeft()), AContent.size());
}

void TRangeBox::InvalidateContent(const QRect& AContentRect)
{
  // Cut to the viewport before moving, so that no coordinate of a huge rectangle overflows.
  const QRect visible = QRect(FPosition, ClientSize()).intersected(AContentRect.normalized());
  if (!visible.isEmpty()) viewport()->update(ContentToClient(visible));
}

void TRangeBox::SetCaretRect(const QRect& AContentRect)
{
  FCaretRect = AContentRect;
  UpdateCaret();
}

void TRangeBox::UpdateCaret()
{
  // FSystemCaret is the caret in client coordinates, and it is empty without focus. Comparing it
  // with the last value spares the input method updates when nothing moved.
  const QRect caret = hasFocus() && !FCaretRect.isEmpty() ? ContentToClient(FCaretRect) : QRect();
  if (caret == FSystemCaret) return;
  FSystemCaret = caret;
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

QVariant TRangeBox::inputMethodQuery(Qt::InputMethodQuery AQuery) const
{
  switch (AQuery) {
  case Qt::ImEnabled:
    return true;
  case Qt::ImCursorRectangle:
  case Qt::ImAnchorRectangle:
    // The box's own coordinates: the viewport sits inside the frame.
    return FSystemCaret.isEmpty() ? QRect() : FSystemCaret.translated(viewport()->pos());
  default:
    return TPlaceBox::inputMethodQuery(AQuery);
  }
}

void TRangeBox::ToContent(QPainter* APainter) const
{
  APainter->translate(-FPosition);
}

void TRangeBox::FromContent(QPainter* APainter) const
{
  APainter->translate(FPosition);
}

void TRangeBox::UpdateScrollBars()
{
  const QSize client = ClientSize();
  // A counter rather than a flag: a change of bar policy can resize the viewport and lead back
  // here through ViewportResized, and the inner call must not end the outer one's protection.
  ++FSyncingBars;
  SetupBar(horizontalScrollBar(), FScrollBars == ssHorizontal || FScrollBars == ssBoth,
           FOptions & rboDisableNoScrollHorz, AllowedAxis(FRange.width(), client.width()), client.width(),
           FPosition.x());
  SetupBar(verticalScrollBar(), FScrollBars == ssVertical || FScrollBars == ssBoth,
           FOptions & rboDisableNoScrollVert, AllowedAxis(FRange.height(), client.height()), client.height(),
           FPosition.y());
  --FSyncingBars;
}

void TRangeBox::SetupBar(QScrollBar* ABar, bool AIncluded, bool ADisableNoScroll, const TAxis& AAxis,
                         int APage, int AValue)
{
  const Qt::ScrollBarPolicy policy = !AIncluded         ? Qt::ScrollBarAlwaysOff
                                     : ADisableNoScroll ? Qt::ScrollBarAlwaysOn
                                                        : Qt::ScrollBarAsNeeded;
  if (ABar->orientation() == Qt::Horizontal) {
    if (horizontalScrollBarPolicy() != policy) setHorizontalScrollBarPolicy(policy);
  } else if (verticalScrollBarPolicy() != policy) {
    setVerticalScrollBarPolicy(policy);
  }
  if (!AIncluded) {
    // An excluded bar holds 0 whatever the position is; BarMoved therefore reads FPosition for
    // that axis.
    ABar->setRange(0, 0);
    return;
  }
  // Qt's maximum is the last position; the page is not part of it.
  ABar->setRange(int(AAxis.Min), int(AAxis.Max));
  ABar->setPageStep(std::max(APage, 1));
  // Set after the range, because Qt clamps a value to the limits in force at that moment.
  ABar->setValue(AValue);
  ABar->setEnabled(AAxis.Max > AAxis.Min);
}

// Qt emits actionTriggered after moving the slider but before taking its position as the value, so
// setting the slider position here decides where the bar goes. With limits -10 to 710,
// SliderToMinimum gives 0; with -190 to -10, it gives -10.
void TRangeBox::BarAction(QScrollBar* ABar, int AAction)
{
  TakeFocus();
  // "To the top" means position 0 (then clamped), not the bar's minimum, which is the spacing.
  if (AAction == QAbstractSlider::SliderToMinimum)
    ABar->setSliderPosition(std::clamp(0, ABar->minimum(), ABar->maximum()));
}

void TRangeBox::BarMoved()
{
  if (FSyncingBars) return;
  const bool h = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
  const bool v = FScrollBars == ssVertical || FScrollBars == ssBoth;
  ApplyPosition(h ? horizontalScrollBar()->value() : FPosition.x(),
                v ? verticalScrollBar()->value() : FPosition.y());
}

void TRangeBox::TakeFocus()
{
  if (isEnabled() && (focusPolicy() & Qt::ClickFocus) && !hasFocus()) setFocus(Qt::MouseFocusReason);
}

void TRangeBox::Paint(QPainter* APainter, const QRect& AClientRect)
{
  TSavedPainter saved(APainter);
  ToContent(APainter);
  if (FOptions & rboShowPageRect) {
    // An inner save, so the dotted pen and empty brush do not carry over to the owner's painting.
    TSavedPainter frame(APainter);
    QPen pen(palette().color(QPalette::WindowText), 0, Qt::DotLine);
    APainter->setPen(pen);
    APainter->setBrush(Qt::NoBrush);
    // One pixel outside the range on every side.
    APainter->drawRect(QRect(-1, -1, FRange.width() + 1, FRange.height() + 1));
  }
  FirePaint(APainter, ClientToContent(AClientRect));
}

// A press of a button enabled for panning is held back from the owner, since it may become a drag;
// it sets a pending flag, which DoMouseMove and DoMouseUp resolve. Other presses go to OnMouseDown
// in content coordinates.
void TRangeBox::DoMouseDown(TRBMouse& AMouse)
{
  const bool left = AMouse.Button == Qt::LeftButton && (FOptions & rboLeftBtnMove);
  const bool right = AMouse.Button == Qt::RightButton && (FOptions & rboRightBtnMove);
  if (left || right) {
    (left ? FLeftPending : FRightPending) = true;
    FPendingPoint = AMouse.Point;
    TakeFocus();
    return;
  }
  AMouse.Point = ClientToContent(AMouse.Point);
  TPlaceBox::DoMouseDown(AMouse);
}

void TRangeBox::DoMouseMove(TRBMouse& AMouse)
{
  if (FPanMode) {
    // While panning, the cursor is put back to the centre after each move, so the screen edge does
    // not stop the drag. With the mouse 5 pixels right of the centre, delta is -5, the position
    // drops by 5 and the content follows the mouse to the right.
    const QPoint delta = FPanCenter - AMouse.Global;
    // Putting the cursor back produces a move of its own, which arrives with a zero delta and is
    // ignored.
    if (!delta.isNull()) {
      QCursor::setPos(FPanCenter);
      ScrollBy(delta.x(), delta.y());
      viewport()->repaint();
    }
    return;
  }
  const bool held = (FLeftPending && (AMouse.Buttons & Qt::LeftButton)) ||
                    (FRightPending && (AMouse.Buttons & Qt::RightButton));
  if (held) {
    const QPoint moved = AMouse.Point - FPendingPoint;
    if (std::abs(moved.x()) >= PanThreshold || std::abs(moved.y()) >= PanThreshold) {
      FPanMode = true;
      FPanSavedCursor = AMouse.Global;
      // Remembers whether the viewport had a cursor of its own, so EndPan can restore it or go
      // back to inheriting one.
      FPanCursorWasSet = viewport()->testAttribute(Qt::WA_SetCursor);
      FPanSavedShape = viewport()->cursor();
      viewport()->setCursor(Qt::BlankCursor);
      FPanCenter = viewport()->mapToGlobal(viewport()->rect().center());
      QCursor::setPos(FPanCenter);
      return;
    }
  }
  AMouse.Point = ClientToContent(AMouse.Point);
  TPlaceBox::DoMouseMove(AMouse);
}

void TRangeBox::DoMouseUp(TRBMouse& AMouse)
{
  bool& pending = AMouse.Button == Qt::LeftButton ? FLeftPending : FRightPending;
  if ((AMouse.Button == Qt::LeftButton || AMouse.Button == Qt::RightButton) && pending) {
    pending = false;
    const bool panned = FPanMode;
    // With both buttons pending, the pan lasts until the second is released.
    if (!FLeftPending && !FRightPending) EndPan();
    if (AMouse.Button == Qt::RightButton) {
      // A right click that did not pan still opens the menu, now that the press is over.
      const bool deferred = FContextMenuDeferred;
      FContextMenuDeferred = false;
      // After a pan, a menu request that the platform sends following the release is dropped by
      // DoContextPopup.
      FSuppressContextMenu = panned;
      if (deferred && !panned) {
        FSuppressContextMenu = true; // the menu is shown now, not again at a later request
        FireContextPopup(ClientToContent(AMouse.Point), AMouse.Global);
      }
    }
    return;
  }
  AMouse.Point = ClientToContent(AMouse.Point);
  TPlaceBox::DoMouseUp(AMouse);
}

void TRangeBox::EndPan()
{
  if (!FPanMode) return;
  FPanMode = false;
  QCursor::setPos(FPanSavedCursor);
  if (FPanCursorWasSet)
    viewport()->setCursor(FPanSavedShape);
  else
    viewport()->unsetCursor();
}

// Drops pending presses, a deferred menu and a running pan without showing the menu. OnCancelMode
// comes last, when the box is back in its idle state.
void TRangeBox::CancelMode(QObject* ACancelModeSender)
{
  FLeftPending = FRightPending = false;
  FContextMenuDeferred = false;
  EndPan();
  if (OnCancelMode) OnCancelMode(this, ACancelModeSender);
}

void TRangeBox::DoContextPopup(const QPoint& AClientPoint, const QPoint& AGlobal, bool AByMouse)
{
  if (AByMouse && FRightPending) {
    // The platform asks for the menu at the press; a drag may still start.
    FContextMenuDeferred = true;
    return;
  }
  if (AByMouse && FSuppressContextMenu) {
    FSuppressContextMenu = false;
    return;
  }
  if (FPanMode) return;
  FireContextPopup(AByMouse ? ClientToContent(AClientPoint) : QPoint(-1, -1), AGlobal);
}

void TRangeBox::DoKeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  TPlaceBox::DoKeyDown(AKey, AShift);
  if (AKey == 0 || FPanMode || !IsArrow(AKey)) return;
  const bool ctrl = AShift & Qt::ControlModifier;
  // Plain arrows need rboKeysMove and arrows with Ctrl need rboCtrlKeysMove; with one option set,
  // the other combination is left alone.
  if (!((FOptions & rboKeysMove) && !ctrl) && !((FOptions & rboCtrlKeysMove) && ctrl)) return;
  switch (AKey) {
  case Qt::Key_Left:
    ScrollBy(-KeyStep, 0);
    break;
  case Qt::Key_Right:
    ScrollBy(KeyStep, 0);
    break;
  case Qt::Key_Up:
    ScrollBy(0, -KeyStep);
    break;
  default:
    ScrollBy(0, KeyStep);
    break;
  }
  // Reports the key as consumed to keyPressEvent, even if the position was already at its limit.
  AKey = 0;
}

void TRangeBox::DoWheel(QWheelEvent* AEvent)
{
  const QPoint pixels = AEvent->pixelDelta();
  // Touchpads may report exact pixels, which need no step. A positive delta means scrolling
  // towards the start, hence the minus.
  if (!pixels.isNull()) {
    ScrollBy(-pixels.x(), -pixels.y());
    return;
  }
  // High-resolution wheels send parts of a notch; the rest waits for the next part.
  const QPoint angle = AEvent->angleDelta();
  FWheelRestX -= int64_t(angle.x()) * WheelStep;
  FWheelRestY -= int64_t(angle.y()) * WheelStep;
  // A notch is 120 angle units. A rest of -250 gives a step of -2 and leaves -10, since division
  // truncates toward zero and keeps the sign.
  const int64_t dx = FWheelRestX / 120, dy = FWheelRestY / 120;
  FWheelRestX -= dx * 120;
  FWheelRestY -= dy * 120;
  ScrollBy(ClampInt(dx, -MaxExtent, MaxExtent), ClampInt(dy, -MaxExtent, MaxExtent));
}

void TRangeBox::ViewportResized(const QSize& AOld, const QSize& ANew)
{
  int64_t x = FPosition.x(), y = FPosition.y();
  // Keeps the middle of the view in place: shrinking from 300 to 200 adds 50 to x, so the old x
  // plus 150 is the centre before and after. An invalid old size, as on a first resize, gives
  // nothing to centre on.
  if ((FOptions & rboResizeCenter) && AOld.isValid()) {
    x += (int64_t(AOld.width()) - ANew.width()) / 2;
    y += (int64_t(AOld.height()) - ANew.height()) / 2;
  }
  UpdateScrollBars();
  ApplyPosition(x, y);
  TPlaceBox::ViewportResized(AOld, ANew);
}

bool TRangeBox::WantsArrows() const
{
  return FOptions & (rboWantArrows | rboKeysMove | rboCtrlKeysMove);
}

bool TRangeBox::event(QEvent* AEvent)
{
  if (AEvent->type() == QEvent::ShortcutOverride || AEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(AEvent);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    const bool wanted = (tab && (FOptions & rboWantTab)) || (IsArrow(key->key()) && WantsArrows());
    if (wanted && AEvent->type() == QEvent::ShortcutOverride) {
      // No window shortcut takes a key the box asked for.
      AEvent->accept();
      return true;
    }
    if (tab && wanted) {
      // Past the focus chain, which would take Tab first; whether the owner used it or not, it
      // stays here and moves no focus.
      keyPressEvent(key);
      key->accept();
      return true;
    }
  }
  if (AEvent->type() == QEvent::ScrollPrepare) {
    auto* prepare = static_cast<QScrollPrepareEvent*>(AEvent);
    const QRect bounds = PositionBounds();
    prepare->setViewportSize(QSizeF(ClientSize()));
    // With limits -10 to 710 the content range starts at -10 and is 720 long, in the units of
    // FPosition.
    prepare->setContentPosRange(
        QRectF(bounds.left(), bounds.top(), bounds.right() - bounds.left(), bounds.bottom() - bounds.top()));
    prepare->setContentPos(QPointF(FPosition));
    prepare->accept();
    return true;
  }
  if (AEvent->type() == QEvent::Scroll) {
    const QPointF pos = static_cast<QScrollEvent*>(AEvent)->contentPos();
    Guarded([&] { ApplyPosition(qRound64(pos.x()), qRound64(pos.y())); });
    return true;
  }
  return TPlaceBox::event(AEvent);
}

bool TRangeBox::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  // The wheel over a scroll bar scrolls as it does over the content, not by the bar's own lines.
  if (AEvent->type() == QEvent::Wheel &&
      (AWatched == horizontalScrollBar() || AWatched == verticalScrollBar()))
    return viewportEvent(AEvent);
  return TPlaceBox::eventFilter(AWatched, AEvent);
}

bool TRangeBox::viewportEvent(QEvent* AEvent)
{
  // The touch scroller talks to the viewport; the box answers for it.
  if (AEvent->type() == QEvent::ScrollPrepare || AEvent->type() == QEvent::Scroll) return event(AEvent);
  return TPlaceBox::viewportEvent(AEvent);
}

void TRangeBox::focusInEvent(QFocusEvent* AEvent)
{
  TPlaceBox::focusInEvent(AEvent);
  Guarded([&] { UpdateCaret(); });
}

void TRangeBox::focusOutEvent(QFocusEvent* AEvent)
{
  TPlaceBox::focusOutEvent(AEvent);
  // Whoever takes the focus ends the mouse modes, as the model's cancel mode does.
  QObject* sender = QApplication::focusWidget();
  if (!sender) sender = QApplication::activePopupWidget();
  Guarded([&] {
    UpdateCaret();
    CancelMode(sender);
  });
}

void TRangeBox::changeEvent(QEvent* AEvent)
{
  TPlaceBox::changeEvent(AEvent);
  // A disabled widget gets no mouse release, so a press or pan under way has to be ended here.
  if (AEvent->type() == QEvent::EnabledChange && !isEnabled() && (FLeftPending || FRightPending || FPanMode))
    Guarded([&] { CancelMode(nullptr); });
}

void TRangeBox::hideEvent(QHideEvent* AEvent)
{
  TPlaceBox::hideEvent(AEvent);
  if (FLeftPending || FRightPending || FPanMode) Guarded([&] { CancelMode(nullptr); });
}

// ---------------------------------------------------------------------------------------------
// TPanelEx

bool TPanelEx::TBackground::operator==(const TBackground& AOther) const
{
  // The image is compared last, since QImage compares pixels when the data is not shared and the
  // cheaper tests can settle it first.
  return FillColor == AOther.FillColor && FillKind == AOther.FillKind && Zones == AOther.Zones &&
         Edges == AOther.Edges && Bitmap == AOther.Bitmap;
}

TPanelEx::TPanelEx(QWidget* AParent) : QFrame(AParent)
{
  resize(105, 200);
}

TPanelEx::~TPanelEx() = default;

void TPanelEx::SetBackground(const TBackground& ABackground)
{
  if (ABackground == FBackground) return;
  FBackground = ABackground;
  update();
}

void TPanelEx::PaintBackground(QPainter* APainter, const QRect& ARect, const TBackground& ABackground,
                               const QPalette& APalette, const QColor& ABase)
{
  // The base colour goes down first, so it shows through a transparent bitmap or where there is no
  // valid fill.
  APainter->fillRect(ARect, ABase);
  const QImage& bitmap = ABackground.Bitmap;
  switch (ABackground.FillKind) {
  case fkSolid:
    if (ABackground.FillColor.isValid()) APainter->fillRect(ARect, ABackground.FillColor);
    break;
  case fkStretch:
    if (!bitmap.isNull()) {
      // Zones larger than the bitmap (or negative) are cut to what it has.
      QMargins zones(std::max(0, ABackground.Zones.left()), std::max(0, ABackground.Zones.top()),
                     std::max(0, ABackground.Zones.right()), std::max(0, ABackground.Zones.bottom()));
      zones.setLeft(std::min(zones.left(), bitmap.width()));
      // A bitmap 10 wide with zones 8 and 6 keeps 8 on the left and 2 on the right, so the two
      // cannot overlap.
      zones.setRight(std::min(zones.right(), bitmap.width() - zones.left()));
      zones.setTop(std::min(zones.top(), bitmap.height()));
      zones.setBottom(std::min(zones.bottom(), bitmap.height() - zones.top()));
      qDrawBorderPixmap(APainter, ARect, zones, QPixmap::fromImage(bitmap));
    }
    break;
  case fkTile:
    if (!bitmap.isNull()) APainter->drawTiledPixmap(ARect, QPixmap::fromImage(bitmap));
    break;
  default:
    break;
  }
  // The edges are drawn after the fill, which would otherwise cover them, as sunken lines in the
  // palette's shades.
  const Qt::Edges edges = ABackground.Edges;
  const QRect r = ARect;
  if (edges & Qt::TopEdge)
    qDrawShadeLine(APainter, r.left(), r.top(), r.right(), r.top(), APalette, true, 1, 0);
  if (edges & Qt::BottomEdge)
    qDrawShadeLine(APainter, r.left(), r.bottom() - 1, r.right(), r.bottom() - 1, APalette, true, 1, 0);
  if (edges & Qt::LeftEdge)
    qDrawShadeLine(APainter, r.left(), r.top(), r.left(), r.bottom(), APalette, true, 1, 0);
  if (edges & Qt::RightEdge)
    qDrawShadeLine(APainter, r.right() - 1, r.top(), r.right() - 1, r.bottom(), APalette, true, 1, 0);
}

void TPanelEx::paintEvent(QPaintEvent* AEvent)
{
  {
    // The block ends this painter before QFrame opens its own, because a widget may have one
    // active painter at a time.
    QPainter painter(this);
    PaintBackground(&painter, contentsRect(), FBackground, palette(), palette().color(backgroundRole()));
  }
  QFrame::paintEvent(AEvent);
}

} // namespace Keyquill
