/*
 * Keeps the interactive state of a tree of visual elements and notifies listeners when it changes.
 * Mouse input is routed by capture and hit test, and keys go to the focused element once the sheet
 * has taken its own. Elements report back through methods such as StateChanged and ElementGone.
 * Inside an update bracket, repaints, layout and focus news are kept as bits in Deferred, and the
 * outermost EndUpdate works them off in a fixed order. Focused, Hot, Capture, Marked and
 * DelayedElement are plain pointers into the tree, so an element has to report through ElementGone
 * before it is destroyed.
 */
#include "Sheet.h"

#include "DropDownList.h"
#include "PanelElement.h"
#include "Scheme.h"
#include "SheetSettings.h"
#include "Sounds.h"
#include "VisualElement.h"
#include "foundation/Guard.h"
#include "markup/Knot.h"
#include "render/SheetCanvas.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <QTimer>

#include <functional>
#include <utility>

namespace Keyquill {

KQ_DEFINE_CLASS(TSheet, TItfObject)

namespace {

// More rectangles than this in a bracket's repaint are sent as their bounding rectangle.
constexpr int MaxRepaintRects = 8;
// More than this are merged while they are gathered.
constexpr int MaxGatheredRects = 64;

// KeyDown receives Windows virtual-key codes, not Qt::Key values.
constexpr int VkReturn = 13;
constexpr int VkEscape = 27;
constexpr int VkLeft = 37;
constexpr int VkUp = 38;
constexpr int VkRight = 39;
constexpr int VkDown = 40;

bool QtLeftButtonDown()
{
  return QGuiApplication::instance() && (QGuiApplication::mouseButtons() & Qt::LeftButton);
}

// A timer may be dropped from inside its own timeout: it goes once control is back in the loop.
void DropTimer(std::unique_ptr<QTimer>& ATimer)
{
  // The pointer is empty afterwards, so the next start makes a new timer while the old one waits
  // for the event loop to delete it.
  if (!ATimer) return;
  ATimer->stop();
  ATimer.release()->deleteLater();
}

std::unique_ptr<QTimer> MakeTimer(bool ASingleShot, std::function<void()> AFired)
{
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(TSheet::TimerInterval);
  timer->setSingleShot(ASingleShot);
  // The connection has no context object and lasts as long as the timer. The callbacks passed in
  // hold the sheet, so the timer must not fire after the sheet is gone.
  QObject::connect(timer.get(), &QTimer::timeout, [fired = std::move(AFired)] { Guarded(fired); });
  return timer;
}

} // namespace

bool (*TSheet::LeftButtonDown)() = &QtLeftButtonDown;

// A given ATheme wins over the theme of the settings. With neither, the canvas is built with a
// null theme.
TSheet::TSheet(TSheetSettings* ASettings, TSheetTheme* ATheme)
    : Settings(ASettings),
      Canvas(ASettings && !ATheme ? std::make_unique<TSheetCanvas>(&ASettings->ThemeHolder())
                                  : std::make_unique<TSheetCanvas>(ATheme))
{
  Root = TElement::Create<TSheetElement>(nullptr, nullptr, nullptr);
  Root->InitNew();
  Root->SetSheet(this);
  // Listening starts last because SettingsNotify uses both Canvas and Root.
  if (Settings) Settings->AddNotifyEvent(TItfNotifyEvent::Of<&TSheet::SettingsNotify>(this));
}

TSheet::TSheet(TSheetTheme* ATheme) : TSheet(static_cast<TSheetSettings*>(nullptr), ATheme) {}

TSheet::~TSheet()
{
  // Stops listening first, so that no settings change reaches a sheet whose tree is half gone.
  if (Settings) Settings->RemoveNotifyEvent(TItfNotifyEvent::Of<&TSheet::SettingsNotify>(this));
  // The list's handler belongs to an element that is about to go: it is not asked.
  Guarded([this] { CloseDropDown(false); });
  DelayedElement = nullptr;
  DelayTimer.reset();
  RevealTimer.reset();
  TSheetElement* root = Root;
  // Elements that leave while the tree goes report to a sheet that no longer tracks anything.
  Focused = nullptr;
  // These are cleared directly, not through SetHot or SetCapture, which would call the elements
  // and send notifications during teardown.
  Hot = nullptr;
  Capture = nullptr;
  Marked.clear();
  delete root;
  Root = nullptr;
}

// --- brackets ---

void TSheet::EndUpdate()
{
  // A surplus EndUpdate is ignored, so the count never drops below zero.
  if (UpdateCount <= 0) return;
  // The count is already zero when the deferred work runs. A handler that opens its own bracket
  // therefore gets a nested RunDeferred at the end of it.
  if (--UpdateCount == 0) RunDeferred();
}

// Inside a bracket repeated reports fold into one bit. ANotify is used only outside one, where the
// notification goes out at once.
void TSheet::Defer(uint16_t ABits, int ANotify)
{
  if (IsUpdating())
    Deferred |= ABits;
  else
    Notify(ANotify);
}

// Each bit is cleared before its notification goes out, because a handler may open a bracket whose
// end runs this method again and would send the same news twice. Example: sdFocused, sdState and
// sdRepaint together are 32 + 128 + 1 = 161. The focus step sends snFocusedChanged and clears 32
// and 128, which leaves 1, so one full repaint follows and no snStateChanged.
void TSheet::RunDeferred()
{
  if (Deferred & (sdViewWidth | sdViewHeight)) {
    const bool width = Deferred & sdViewWidth;
    const bool height = Deferred & sdViewHeight;
    Deferred &= ~(sdViewWidth | sdViewHeight);
    // Layout comes first because it can add more deferred bits. This bracket gathers them, and its
    // end calls RunDeferred again with the view bits already cleared.
    TSheetUpdate update(this);
    Root->UpdateLayout(false, false, width, height);
    return; // the end of the inner bracket did the rest
  }
  if (Deferred & sdSize) {
    Deferred &= ~sdSize;
    Notify(snSizeChanged);
  }
  if (Deferred & sdFocused) {
    // News of a new focus implies that structure, state and edit state differ too, so their
    // separate notifications are dropped.
    Deferred &= ~(sdFocused | sdStructure | sdState | sdEditState);
    Notify(snFocusedChanged);
  }
  if (Deferred & sdFocusFrame) {
    Deferred &= ~sdFocusFrame;
    UpdateFocusFrame();
  }
  if (Deferred & sdRevealFocus) {
    Deferred &= ~sdRevealFocus;
    Notify(snRevealFocus, 0);
  }
  if (Deferred & sdStructure) {
    // A structure change covers the state change but not the edit state, which is still sent
    // below.
    Deferred &= ~(sdStructure | sdState);
    Notify(snStructureChanged);
  }
  if (Deferred & sdState) {
    Deferred &= ~sdState;
    Notify(snStateChanged);
  }
  if (Deferred & sdEditState) {
    Deferred &= ~sdEditState;
    Notify(snEditStateChanged);
  }
  if (Deferred & sdRepaint) {
    // A full repaint makes the gathered rectangles redundant, so they are discarded with it.
    Deferred &= ~(sdRepaint | sdRepaintRegion);
    DeferredRegion = QRegion();
    Notify(snRepaint, 0);
  }
  if (Deferred & sdRepaintRegion) {
    Deferred &= ~sdRepaintRegion;
    // The region is taken out before anything is sent, so a handler that invalidates again starts
    // with an empty one.
    const QRegion region = std::exchange(DeferredRegion, QRegion());
    // A scatter of small pieces is repainted as the rectangle around them.
    if (region.rectCount() > MaxRepaintRects) {
      const QRect bounds = region.boundingRect();
      // The rectangle travels as the address of a local, so listeners must read it during the
      // call. A parameter of 0 means the whole sheet. Nine rectangles give one notification here,
      // while eight give eight below.
      Notify(snRepaint, reinterpret_cast<intptr_t>(&bounds));
      return;
    }
    for (const QRect& r : region)
      Notify(snRepaint, reinterpret_cast<intptr_t>(&r));
  }
}

// --- geometry and painting ---

int TSheet::Width() const
{
  // The root's offset counts as part of the extent: Left 10 and Width 200 give 210.
  return Root->Left + Root->Width;
}

int TSheet::Height() const
{
  return Root->Top + Root->Height;
}

void TSheet::SetViewSize(const QSize& ASize)
{
  if (ASize == ViewSize) return;
  const bool width = ASize.width() != ViewSize.width();
  const bool height = ASize.height() != ViewSize.height();
  ViewSize = ASize;
  // The new size is stored at once and only the layout waits. Going from 800 x 600 to 800 x 500
  // sets the height bit alone, so the width is not laid out again.
  if (IsUpdating()) {
    if (width) Deferred |= sdViewWidth;
    if (height) Deferred |= sdViewHeight;
    return;
  }
  TSheetUpdate update(this);
  Root->UpdateLayout(false, false, width, height);
}

void TSheet::SetScreenPos(const QPoint& APos)
{
  if (APos == ScreenPos) return;
  ScreenPos = APos;
  // Sent at once even inside a bracket, as no deferred bit exists for it.
  Notify(snScreenPosChanged);
}

void TSheet::InvalidateRect(const QRect& ARect)
{
  if (ARect.isEmpty()) return;
  if (IsUpdating()) {
    // A full repaint is already due and covers this rectangle.
    if (Deferred & sdRepaint) return;
    DeferredRegion += ARect;
    // Thousands of elements moving in one bracket make one rectangle, not a region to merge into.
    if (DeferredRegion.rectCount() > MaxGatheredRects) DeferredRegion = DeferredRegion.boundingRect();
    Deferred |= sdRepaintRegion;
    return;
  }
  Notify(snRepaint, reinterpret_cast<intptr_t>(&ARect));
}

void TSheet::Invalidate()
{
  if (IsUpdating()) {
    Deferred |= sdRepaint;
    return;
  }
  Notify(snRepaint, 0);
}

void TSheet::Paint(QPainter* ATarget, const QRect& ARect, int AFlags)
{
  if (ARect.isEmpty()) return;
  if (!Active) AFlags |= TVisualElement::pfInactive;
  // Sharp on scaled screens: the pass draws at the target's pixel ratio.
  const qreal ratio = ATarget && ATarget->device() ? ATarget->device()->devicePixelRatioF() : 1.0;
  Canvas->BeginPass(ARect, ratio);
  // Ends the pass on every way out, even when an element throws while painting.
  struct TPassEnd
  {
    TSheetCanvas* Canvas;
    QPainter* Target;
    ~TPassEnd() { Canvas->EndPass(Target); }
  } end{Canvas.get(), ATarget};
  Root->PaintElement(Canvas.get(), AFlags);
  // Frames are drawn after the tree, so they lie on top of the elements.
  if (!(AFlags & TVisualElement::pfNoFocusFrame)) {
    if (FocusFrameStyle == TVisualElement::ffFrame)
      Canvas->FocusFrame(FocusFrameRect);
    else if (FocusFrameStyle == TVisualElement::ffDoubleFrame)
      Canvas->DoubleFocusFrame(FocusFrameRect);
  }
  if (!(AFlags & TVisualElement::pfNoCaret)) PaintCaret(Canvas->Painter());
}

void TSheet::PaintCaret(QPainter* ADC)
{
  if (!Focused || !ADC) return;
  const QPoint origin = Focused->ToSheet(QPoint(0, 0));
  ADC->save();
  struct TRestore
  {
    QPainter* DC;
    ~TRestore() { DC->restore(); }
  } restore{ADC};
  // From here the element's own coordinates apply. The translation must precede the clip, since
  // ClientRect is given in those coordinates, and intersecting keeps the clip the painter already
  // had.
  ADC->translate(origin);
  ADC->setClipRect(Focused->ClientRect(), Qt::IntersectClip);
  Focused->PaintFocus(ADC);
}

// --- focus ---

void TSheet::SetFocused(TVisualElement* AElement)
{
  if (AElement == Focused) return;
  // The bracket holds back the focus frame and the notification until the switch is complete. It
  // also sends the sdFocused bit that is set directly at the end.
  TSheetUpdate update(this);
  CloseDropDown(false);
  if (AElement && RevealOnFocus) {
    // The flag tells the element that it is being shown in order to receive the focus. The guard
    // below clears it when this block is left.
    AElement->VisualState |= TVisualElement::vsFocusing;
    struct TFocusing
    {
      TVisualElement* Element;
      ~TFocusing() { Element->VisualState &= ~TVisualElement::vsFocusing; }
    } focusing{AElement};
    if (AElement->VisualOptions & TVisualElement::voShowWhenNeeded) AElement->UpdateVisible();
    // Opening the containers that hide the element is one undo step.
    TSchemeGroup group(AElement->Scheme, QString(), false);
    AElement->MakeVisible();
  }
  // An element that still cannot be shown is replaced by null, so the old element loses the focus
  // all the same. With RevealOnFocus off this is not checked.
  if (AElement && RevealOnFocus && !AElement->IsVisible()) AElement = nullptr;
  // Tested again because the target may just have become null, or revealing it may already have
  // moved the focus.
  if (AElement == Focused) return;
  TVisualElement* old = Focused;
  // Both elements hear BeforeFocusChange while Focused still names the old one, and FocusChanged
  // after it names the new one.
  if (old) old->BeforeFocusChange();
  if (AElement) AElement->BeforeFocusChange();
  Focused = AElement;
  if (old) old->FocusChanged();
  // The old element's FocusChanged may move the focus elsewhere. The intended element is then not
  // told that it has it.
  if (AElement && Focused == AElement) AElement->FocusChanged();
  // Marks survive when the focus moves to an element that is itself marked.
  if (ClearMarksOnFocus && (!Focused || !Marked.contains(Focused))) ClearMarks();
  UpdateFocusFrame();
  if (Focused) StartReveal();
  Deferred |= sdFocused;
}

void TSheet::ActivateFirst()
{
  TVisualElement* found = nullptr;
  // Nothing happens when the element found already has the focus.
  if (Root->FindFocusable(true, true, true, false, found) && found && !found->IsFocused())
    found->Focus(true, true, std::nullopt, nullptr, QString());
}

void TSheet::Navigate(bool AHorizontal, bool AForward)
{
  if (!Focused) return;
  TVisualElement* from = nullptr;
  if (TVisualElement* next = Focused->FindNeighbour(AHorizontal, AForward, true, false, from))
    next->Focus(AHorizontal, AForward, std::nullopt, from, QString());
}

// Compares the frame the focused element wants with the stored one and returns if they are equal.
// Otherwise the old area is repainted, the new frame stored and its area repainted. Without a
// visible focused element the style is ffNone and the rectangle empty.
void TSheet::UpdateFocusFrame()
{
  if (IsUpdating()) {
    Deferred |= sdFocusFrame;
    return;
  }
  int style = TVisualElement::ffNone;
  QRect rect;
  if (Focused && Focused->IsVisible()) {
    Focused->GetFocusFrame(style, rect);
    // GetFocusFrame answers in the element's coordinates, while FocusFrameRect is kept in sheet
    // coordinates.
    if (style != TVisualElement::ffNone)
      rect.translate(Focused->ToSheet(QPoint(0, 0)));
    else
      rect = QRect();
  }
  if (style == FocusFrameStyle && rect == FocusFrameRect) return;
  // The paint pass draws frames; the caret is the focused element's own overlay.
  auto repaintFrame = [this] {
    if (FocusFrameStyle == TVisualElement::ffFrame || FocusFrameStyle == TVisualElement::ffDoubleFrame)
      InvalidateRect(FocusFrameRect);
  };
  // The lambda reads the fields at the moment of the call: the old frame here, the new one after
  // the assignments.
  repaintFrame();
  FocusFrameStyle = uint8_t(style);
  FocusFrameRect = rect;
  repaintFrame();
  Notify(snFocusFrameChanged);
}

void TSheet::MakeFocusVisible()
{
  if (IsUpdating())
    Deferred |= sdRevealFocus;
  else
    Notify(snRevealFocus, 0);
}

void TSheet::StartReveal()
{
  // Starting a running timer begins its wait anew. Focus changes at 0 and 200 ms lead to one
  // reveal at 500 ms.
  if (!RevealTimer) RevealTimer = MakeTimer(false, [this] { RevealTimerFired(); });
  RevealTimer->start();
}

void TSheet::RevealTimerFired()
{
  // A drag in progress keeps the view where it is.
  if (LeftButtonDown && LeftButtonDown()) {
    // Looks at the button again after another full interval.
    RevealTimer->start();
    return;
  }
  // Dropped before the notification, so a handler that moves the focus gets a fresh timer that is
  // not lost here.
  DropTimer(RevealTimer);
  // The 1 marks the timed reveal; MakeFocusVisible sends 0.
  Notify(snRevealFocus, 1);
}

void TSheet::CommitFocused()
{
  if (Focused && (Focused->VisualState & TVisualElement::vsFocusRefresh)) Focused->RefreshFocusState();
}

void TSheet::DelayActivate(TVisualElement* AElement)
{
  // The first element keeps its place. With A asked for at 0 ms and B at 200 ms, A is activated at
  // 500 ms and B not at all.
  if (DelayedElement) {
    if (DelayTimer) DelayTimer->start();
    return;
  }
  DelayedElement = AElement;
  if (!DelayTimer) DelayTimer = MakeTimer(true, [this] { DelayTimerFired(); });
  DelayTimer->start();
}

void TSheet::CancelDelayedActivation()
{
  DropTimer(DelayTimer);
  DelayedElement = nullptr;
}

void TSheet::DelayTimerFired()
{
  DropTimer(DelayTimer);
  // Both fields are emptied before Activate runs, so the element may ask for another delayed
  // activation or even be destroyed in there.
  TVisualElement* element = DelayedElement;
  DelayedElement = nullptr;
  if (element) element->Activate();
}

// --- mouse and keyboard ---

void TSheet::MouseDown(const QPoint& APoint, bool ALeft, bool ADoubleClick, bool ATripleClick,
                       bool AQuadrupleClick, bool AShift, bool ACtrl, bool AAlt)
{
  MousePos = APoint;
  TVisualElement* receiver = nullptr;
  if (Capture) {
    receiver = Focused;
  } else {
    receiver = ElementAt(MousePos, true, true);
    SetHot(receiver);
  }
  if (receiver)
    receiver->MouseDown(receiver->FromSheet(APoint), ALeft, ADoubleClick, ATripleClick, AQuadrupleClick,
                        AShift, ACtrl, AAlt);
}

void TSheet::MouseMove(const QPoint& APoint, bool AShift, bool ACtrl, bool AAlt)
{
  MousePos = APoint;
  // While an element holds the capture it gets the moves wherever the pointer is, and Hot stays as
  // it was.
  TVisualElement* receiver = Capture;
  if (!receiver) {
    receiver = ElementAt(MousePos, true, true);
    SetHot(receiver);
  }
  if (receiver) receiver->MouseMove(receiver->FromSheet(APoint), AShift, ACtrl, AAlt);
}

void TSheet::MouseUp(const QPoint& APoint, bool ALeft, bool AShift, bool ACtrl, bool AAlt)
{
  // No new hit test is made: without a capture the release goes to the element that the last press
  // or move made hot.
  TVisualElement* receiver = Capture ? Capture : Hot;
  if (receiver) receiver->MouseUp(receiver->FromSheet(APoint), ALeft, AShift, ACtrl, AAlt);
}

TVisualElement* TSheet::ElementAt(const QPoint& APoint, bool AInSelection, bool AHitTestOnly)
{
  int flags = TVisualElement::htSelf | TVisualElement::htChildren | TVisualElement::htDeep;
  if (AInSelection) flags |= TVisualElement::htInSelection;
  if (!AHitTestOnly) flags |= TVisualElement::htNoHitTest;
  // The root expects a point relative to its own corner: with the root at (10, 10), sheet point
  // (25, 30) becomes (15, 20).
  return Root->ElementAt(APoint - QPoint(Root->Left, Root->Top), flags);
}

void TSheet::SetHot(TVisualElement* AElement)
{
  if (AElement == Hot) return;
  TVisualElement* old = Hot;
  // Hot is switched before either element is called, so both already see the new state.
  Hot = AElement;
  if (old) old->MouseLeave();
  if (AElement) AElement->MouseEnter();
  Notify(snHotChanged);
  UpdateCursor();
}

void TSheet::SetCapture(TVisualElement* AElement)
{
  if (AElement == Capture) return;
  TVisualElement* old = Capture;
  Capture = AElement;
  if (old) old->CaptureChanged();
  if (AElement) AElement->CaptureChanged();
  UpdateCursor();
}

void TSheet::UpdateCursor()
{
  // The capturing element decides the cursor even when the pointer is over another one. With
  // neither, the cursor is 0.
  TVisualElement* element = Capture ? Capture : Hot;
  const int16_t cursor = element ? element->GetCursor(element->FromSheet(MousePos)) : int16_t(0);
  if (cursor == Cursor) return;
  Cursor = cursor;
  Notify(snCursorChanged);
}

void TSheet::CancelMode()
{
  CloseDropDown(false);
  if (Capture) Capture->CancelMode();
}

void TSheet::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  if (AKey == VkReturn && DropDown) {
    // A row that cannot be chosen keeps the list open; the key is spent either way.
    if (!DropDown->Current || DropDown->Current->Selectable) CloseDropDown(true);
    AKey = 0;
    return;
  }
  if (AKey == VkEscape) {
    // Escape is spent even when there was nothing to cancel, so the focused element does not see
    // it.
    CancelMode();
    AKey = 0;
    return;
  }
  if (AKey != 0 && Focused) Focused->KeyDown(AKey, AShift);
  // The focused element had the key first and spends it by setting it to 0. An arrow still left
  // moves the focus: Down (40) becomes Navigate(false, true), Left (37) Navigate(true, false).
  // With Shift held it is left alone.
  if ((AKey == VkLeft || AKey == VkUp || AKey == VkRight || AKey == VkDown) &&
      !(AShift & Qt::ShiftModifier)) {
    Navigate(AKey == VkLeft || AKey == VkRight, AKey == VkRight || AKey == VkDown);
    AKey = 0;
  }
}

void TSheet::KeyPress(QChar& AChar)
{
  const ushort code = AChar.unicode();
  if (code == ' ' && DropDown) {
    // The space is spent even when the current row has nothing to expand.
    if (TDropDownItem* current = DropDown->Current; current && current->HasSubs())
      current->SetExpanded(!current->Expanded);
    AChar = QChar(0);
    return;
  }
  // Of the control characters only tab and return get through; code 3, for example, is turned into
  // 0.
  if (code >= 32 || code == 9 || code == 13) {
    if (Focused) Focused->KeyPress(AChar);
  } else {
    AChar = QChar(0);
  }
}

void TSheet::KeyUp(int& AKey, Qt::KeyboardModifiers AShift)
{
  if (Focused) Focused->KeyUp(AKey, AShift);
}

void TSheet::InputMethod(QInputMethodEvent* AEvent)
{
  if (!AEvent) return;
  // While a list is open the keys steer it; a composition has nowhere to go.
  const bool taken = Focused && !DropDown && Focused->InputMethod(*AEvent);
  // Qt events start out accepted, so a refusal has to be written as well.
  AEvent->setAccepted(taken);
}

QVariant TSheet::InputMethodQuery(Qt::InputMethodQuery AQuery) const
{
  switch (AQuery) {
  case Qt::ImEnabled:
    return Focused != nullptr && !ReadOnly;
  case Qt::ImCursorRectangle:
  case Qt::ImAnchorRectangle:
    // Only the caret style gives a text position. Cursor and anchor get the same answer, and other
    // styles give an empty rectangle.
    return FocusFrameStyle == TVisualElement::ffCaret ? FocusFrameRect : QRect();
  default:
    return {};
  }
}

// --- marks ---

void TSheet::ClearMarks()
{
  // SetMarkState takes the element off the list, so each pass shortens it. Taking the first one
  // anew avoids holding an iterator over a changing list.
  while (!Marked.isEmpty())
    SetMarkState(Marked.first(), false);
}

void TSheet::SetMarkState(TVisualElement* AElement, bool AOn)
{
  if (Marked.contains(AElement) == AOn) return;
  if (AOn)
    Marked.append(AElement);
  else
    Marked.removeOne(AElement);
  // The list is updated first, so that a report arriving through MarkChanged finds it in agreement
  // and stops there.
  AElement->SetMarked(AOn);
  if (AOn) AElement->MakeVisible();
}

// --- drop-down lists ---

void TSheet::OpenDropDown(TDropDownList* AList)
{
  // Reopening the open list must stop here, since CloseDropDown would delete the very list that is
  // to be shown.
  if (!AList || AList == DropDown) return;
  CloseDropDown(false);
  PlayInterfaceSound(Sounds::DropDown);
  DropDown = AList;
  AList->Sheet = this;
  AList->Opened = true;
  Notify(snDropDownOpened);
}

void TSheet::CloseDropDown(bool AChoose)
{
  if (!DropDown) return;
  if (AChoose) PlayInterfaceSound(Sounds::Value);
  // The list belongs to this scope from here on and is deleted at its end. DropDown is cleared
  // before listeners are told, so a nested call returns at once, and Choose runs last, when the
  // sheet is free to open another list.
  std::unique_ptr<TDropDownList> list(DropDown);
  DropDown = nullptr;
  list->Opened = false;
  Notify(snDropDownClosed);
  if (AChoose) list->Choose();
}

// --- switches ---

void TSheet::SetReadOnly(bool AValue)
{
  if (AValue == ReadOnly) return;
  ReadOnly = AValue;
  Notify(snReadOnlyChanged);
}

void TSheet::SetActive(bool AValue)
{
  if (AValue == Active) return;
  Active = AValue;
  CommitFocused();
  // Paint hands the inactive flag to the elements, so a selection is repainted when the switch
  // changes.
  if (Focused && Focused->HasSelection()) Focused->Invalidate();
  // The caret shows only while the sheet is active.
  if (FocusFrameStyle == TVisualElement::ffCaret) InvalidateRect(FocusFrameRect);
  Notify(snActiveChanged);
}

void TSheet::SaveFocusState(TKnot* AKnot)
{
  // Without a focus these keys are not written; LoadFocusState then falls back to index -1 and
  // leaves the focus alone.
  if (Focused) {
    AKnot->WriteInteger(QStringLiteral("FocusedElement"), Focused->AbsoluteIndex());
    AKnot->WriteString(QStringLiteral("FocusedElementType"), Focused->ClassName());
    QString data;
    Focused->GetFocusData(data);
    AKnot->WriteString(QStringLiteral("FocusData"), data);
  }
  AKnot->WriteInteger(QStringLiteral("ScreenPosX"), ScreenPos.x());
  AKnot->WriteInteger(QStringLiteral("ScreenPosY"), ScreenPos.y());
}

void TSheet::LoadFocusState(TKnot* AKnot)
{
  // A stored element that is gone or changed is passed over; the view position still comes back.
  if (TVisualElement* document = Root->FirstVisual) {
    const int index = AKnot->ReadInteger(QStringLiteral("FocusedElement"), -1);
    if (index >= 0) {
      QList<TNode*> nodes;
      document->CollectOfClass(nodes, true, nullptr);
      // The saved index counts in the order that CollectOfClass lists the nodes, so AbsoluteIndex
      // must keep to the same order. An index past the end gives null, and the class name stored
      // with it guards against a different element having taken that place.
      auto* element = index < nodes.size() ? dynamic_cast<TVisualElement*>(nodes[index]) : nullptr;
      if (element && (element->VisualOptions & TVisualElement::voFocusable) && element->IsVisible() &&
          element->ClassName() == AKnot->ReadString(QStringLiteral("FocusedElementType")))
        element->Focus(true, true, std::nullopt, nullptr, AKnot->ReadString(QStringLiteral("FocusData")));
    }
  }
  SetScreenPos(QPoint(AKnot->ReadInteger(QStringLiteral("ScreenPosX")),
                      AKnot->ReadInteger(QStringLiteral("ScreenPosY"))));
}

// --- settings ---

void TSheet::SettingsNotify(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify != TProperty::pnChanged) return;
  if (Settings) Settings->ThemeHolder();
  Canvas->Reset();
  {
    // The bracket ends before the repaint below, so size changes from the new layout are announced
    // first, unless an outer bracket is open.
    TSheetUpdate update(this);
    Root->UpdateLayout(false, true, false, false);
  }
  Notify(snRepaint, 0);
}

// --- reports from the elements ---

void TSheet::ElementGone(TVisualElement* AElement)
{
  // Releasing capture, hot state and focus calls the leaving element once more, so it must report
  // while it can still answer.
  if (AElement == Capture) SetCapture(nullptr);
  if (AElement == Hot) SetHot(nullptr);
  if (AElement == Focused) SetFocused(nullptr);
  // Removed directly, as SetMarkState would call SetMarked on the leaving element.
  Marked.removeOne(AElement);
  if (AElement == DelayedElement) CancelDelayedActivation();
  // A list whose chooser goes can never be answered.
  if (DropDown && DropDown->OnChoose.Receiver() == static_cast<void*>(AElement)) CloseDropDown(false);
}

void TSheet::ElementHidden(TVisualElement* AElement)
{
  // Capture and marks are not touched: a hidden element may keep both.
  if (AElement == Hot) SetHot(nullptr);
  if (AElement == Focused) SetFocused(nullptr);
}

void TSheet::MarkChanged(TVisualElement* AElement)
{
  SetMarkState(AElement, AElement->State & TElement::esMarked);
}

void TSheet::CursorChanged(TVisualElement* AElement)
{
  if (AElement == Hot || AElement == Capture) UpdateCursor();
}

void TSheet::StructureChanged(TVisualElement* AElement)
{
  const bool focused = AElement == Focused;
  // A selected child counts only when it sits directly under the focused element and that element
  // tracks its structure. Unlike StateChanged, this does not climb further.
  const bool selectedInFocused =
      (AElement->VisualState & TVisualElement::vsSelected) && AElement->VisualParent &&
      (AElement->VisualParent->VisualOptions & TVisualElement::voStructureTracked) &&
      AElement->VisualParent == Focused;
  if (focused || selectedInFocused) Defer(sdStructure, snStructureChanged);
}

void TSheet::EditStateChanged(TVisualElement* AElement)
{
  if (AElement == Focused) Defer(sdEditState, snEditStateChanged);
}

void TSheet::StateChanged(TVisualElement* AElement)
{
  TVisualElement* parent = AElement->VisualParent;
  if (parent && (parent->VisualOptions & TVisualElement::voStructureTracked) &&
      (AElement->VisualState & TVisualElement::vsSelected)) {
    // The report climbs while the element is selected and its parent tracks structure. A selected
    // cell passes it to its row, a selected row to its table, and it is announced only if the
    // climb ends at the focused element.
    StateChanged(parent);
    return;
  }
  if (AElement == Focused) Defer(sdState, snStateChanged);
}

void TSheet::SizeChanged()
{
  Defer(sdSize, snSizeChanged);
}

void TSheet::RevealFocus(TVisualElement* AElement)
{
  if (AElement == Focused) MakeFocusVisible();
}

} // namespace Keyquill
