/*
 * Hosts a sheet in a scrolling range box and translates between Qt and the sheet. Key, mouse,
 * input-method and paint events go down to the sheet; its notifications come back through
 * SheetNotify and refresh range, cursor, caret, scroll position, actions and drop-down list.
 * Attach swaps scheme and sheet and moves the listeners with them. Menu items, actions and keys
 * meet in RunAction, which works on the focused element or the undo list. The open list is a
 * separate window without focus, so the form forwards keys and wheel to it. Search, replace and
 * expand commands run inside a TSheetUpdate.
 */
#include "SheetForm.h"

#include "FormSettings.h"
#include "document/BusyCursor.h"
#include "document/DropDownList.h"
#include "document/PanelElement.h"
#include "document/Scheme.h"
#include "document/Sheet.h"
#include "document/SheetCursors.h"
#include "document/SheetKeys.h"
#include "document/SheetSettings.h"
#include "document/Sounds.h"
#include "document/UndoRedo.h"
#include "document/VisualElement.h"
#include "elements/SimpleElements.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/RangeBox.h"
#include "kit/ThemeIcon.h"
#include "text/Paragraph.h"
#include "text/Portion.h"
#include "text/TextorElement.h"
#include "text/TextorInteractive.h"

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <set>
#include <utility>

namespace Keyquill {

namespace {

// KeyDown asks this to decide whether an unused key beeps. Keys that bring a character are left
// out, since KeyPress beeps for those.
bool IsNavigationKey(int AQtKey)
{
  switch (AQtKey) {
  case Qt::Key_Backspace:
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
  case Qt::Key_End:
  case Qt::Key_Home:
  case Qt::Key_Left:
  case Qt::Key_Up:
  case Qt::Key_Right:
  case Qt::Key_Down:
  case Qt::Key_Delete:
    return true;
  default:
    return false;
  }
}

// The default cursor over a text is the text beam; every other number is the program's cursor.
QCursor CursorOf(int16_t ACursor, bool AOverText)
{
  if (ACursor == SheetCursors::crDefault && AOverText) return QCursor(Qt::IBeamCursor);
  return SheetCursor(ACursor);
}

// A paragraph's units as characters: tab stops as tabs, elements as the object mark, so that
// indexes into the string are unit indexes of the paragraph.
QString UnitsOf(const TParagraph* AParagraph)
{
  QString units;
  for (const TPortion* p = AParagraph->FirstPortion(); p; p = p->Next()) {
    const int n = p->Length();
    const auto at = units.size();
    units.resize(at + n);
    // A count other than n means the portion did not deliver its text, so its whole length is
    // filled with the object mark. "ab", an element of length 1 and "cd" make five characters,
    // with "cd" at index 3 as in the paragraph.
    if (p->CopyChars(0, n, units.data() + at) != n) std::fill_n(units.data() + at, n, QChar(0xFFFC));
  }
  return units;
}

// The text elements under AScope in the order of the visual tree (an element before its subs).
void CollectTexts(TVisualElement* AScope, bool AVisibleOnly, bool AEnabledOnly, QList<TTextorElement*>& AList)
{
  // A hidden or disabled element ends the walk for its whole branch: texts below it are not looked
  // at, whatever their own state.
  if (AVisibleOnly && !AScope->IsVisible()) return;
  if (AEnabledOnly && AScope->IsEffectivelyDisabled()) return;
  if (auto* text = dynamic_cast<TTextorElement*>(AScope)) AList.append(text);
  for (TVisualElement* sub = AScope->FirstVisual; sub; sub = sub->NextVisual)
    CollectTexts(sub, AVisibleOnly, AEnabledOnly, AList);
}

void CollectExpandButtons(TElement* AElement, QList<TExpandButton*>& AList)
{
  // This follows the element tree, not the visual one that CollectTexts walks. A button is listed
  // before the buttons nested inside it.
  if (auto* button = dynamic_cast<TExpandButton*>(AElement)) AList.append(button);
  for (TElement* sub = AElement->FirstSubElement(); sub; sub = sub->NextElement())
    CollectExpandButtons(sub, AList);
}

Qt::CaseSensitivity CaseOf(const TFindData* AData)
{
  return AData->MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// Draws each row of the drop-down list through the row itself.
class TRowDelegate : public QStyledItemDelegate
{
public:
  // The control is the delegate's parent, so Qt deletes the delegate together with it.
  TRowDelegate(TDropDownControl* AControl) : QStyledItemDelegate(AControl), FControl(AControl) {}
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override
  {
    Guarded([&] {
      TDropDownItem* row = FControl->RowAt(AIndex.row());
      if (!row) return;
      // Saved and restored around each row, so that a pen, font or clip set by one row does not
      // carry over to the next.
      APainter->save();
      row->Paint(APainter, AOption.rect, AOption.state & QStyle::State_Selected);
      APainter->restore();
    });
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
  {
    return QSize(FControl->List() ? FControl->List()->Width : 32,
                 FControl->List() ? std::max(1, int(FControl->List()->ItemHeight)) : 13);
  }

private:
  TDropDownControl* FControl;
};

} // namespace

// --- the drop-down control ---

TDropDownControl::TDropDownControl(TSheetForm* AForm, TDropDownList* AList)
    : QListWidget(AForm), FForm(AForm), FList(AList)
{
  // A window of its own above everything, placed by us and never given the keyboard.
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
  setLineWidth(1);
  // Without tracking, moves would arrive just while a button is held, and the selection could not
  // follow the pointer.
  setMouseTracking(true);
  // Lets the view measure one row and use that size for the others, which fits the delegate: its
  // sizeHint does not depend on the row.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setItemDelegate(new TRowDelegate(this));
  // A child by ownership but a window by its flags: it goes when the control is deleted, yet can
  // stand beside the list without being clipped by it.
  FHint = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  FHint->setAttribute(Qt::WA_ShowWithoutActivating);
  FHint->setWordWrap(true);
  FHint->setFrameShape(QFrame::Box);
  FHint->setMargin(2);
  FHint->setAutoFillBackground(true);
  QPalette tip = FHint->palette();
  tip.setColor(QPalette::Window, QToolTip::palette().color(QPalette::ToolTipBase));
  tip.setColor(QPalette::WindowText, QToolTip::palette().color(QPalette::ToolTipText));
  FHint->setPalette(tip);
}

TDropDownControl::~TDropDownControl() = default;

TDropDownItem* TDropDownControl::RowAt(int AIndex) const
{
  // The item holds the row's address as a number, put there by Fill. The row belongs to the list,
  // not to the control, so the items have to be filled again whenever the list's rows change. An
  // index without an item, such as -1, gives null.
  QListWidgetItem* it = item(AIndex);
  return it ? reinterpret_cast<TDropDownItem*>(it->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

void TDropDownControl::Fill()
{
  // Clearing the items loses the scroll position, so it is kept and put back before the current
  // row is scrolled into view. A refill then moves the view no further than needed.
  const int top = verticalScrollBar()->value();
  // Clearing and setting rows would otherwise send the widget's selection signals for states that
  // are only passing.
  QSignalBlocker block(this);
  clear();
  int current = -1;
  const QList<TDropDownItem*> rows = FList->ShownRows();
  for (int i = 0; i < rows.size(); ++i) {
    auto* it = new QListWidgetItem(rows[i]->DisplayText(), this);
    it->setData(Qt::UserRole, QVariant::fromValue(quintptr(rows[i])));
    if (rows[i] == FList->Current) current = i;
  }
  verticalScrollBar()->setValue(top);
  if (current >= 0) {
    setCurrentRow(current);
    scrollToItem(item(current));
  } else {
    setCurrentRow(-1);
    clearSelection();
  }
}

void TDropDownControl::PlaceAt(const QRect& AAnchor, bool AGrowOnly)
{
  // The screen is the one under the anchor's middle, else the form's; with neither, a desk of 1024
  // by 768 is assumed.
  QScreen* screen = QGuiApplication::screenAt(AAnchor.center());
  if (!screen) screen = FForm->screen();
  const QRect desk = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const int itemHeight = std::max(1, int(FList->ItemHeight));
  const int frame = 2 * frameWidth();
  const int rows = std::clamp(count(), 1, MaxRows);
  int height = itemHeight * rows + frame;
  const int wanted = FList->Width > 0 ? FList->Width : 32;
  // The list's own width plus room for a scroll bar: 200 with a bar of 17 gives 219, capped at
  // three quarters of the desk.
  int width = std::min(wanted + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2, desk.width() * 3 / 4);
  // QRect's bottom is the last pixel inside, hence the + 1 on both sides. On a desk of 0 to 1079,
  // an anchor from 900 to 919 has 1080 - 920 = 160 below and 900 above, so the list opens upwards.
  // Equal room opens it downwards.
  const int below = desk.bottom() + 1 - (AAnchor.bottom() + 1);
  const int above = AAnchor.top() - desk.top();
  const bool up = below < above;
  const int room = std::max(itemHeight + frame, up ? above : below);
  // Whole rows are taken off until the list fits, and at least one row stays. With rows of 20 and
  // a frame of 2, ten rows are 202; for a room of 160 that shrinks to 182, 162 and then 142.
  while (height > room && height - itemHeight >= itemHeight + frame)
    height -= itemHeight;
  // While the list is open it may grow but not shrink, so it does not jump about as its rows
  // change or the sheet scrolls. This comes after the fitting, so an earlier larger size wins.
  if (AGrowOnly && isVisible()) {
    width = std::max(width, this->width());
    height = std::max(height, this->height());
  }
  int left = AAnchor.left();
  // A list too wide for its place moves left until its right edge fits, but not beyond the left
  // edge of the desk.
  if (left + width > desk.right() + 1) left = std::max(desk.left(), desk.right() + 1 - width);
  const int top = up ? AAnchor.top() - height : AAnchor.bottom() + 1;
  setGeometry(left, top, width, height);
}

void TDropDownControl::SelectRow(int ARow)
{
  if (ARow < 0 || ARow >= count()) return;
  TDropDownItem* row = RowAt(ARow);
  setCurrentRow(ARow);
  scrollToItem(item(ARow));
  // While this is set, SheetNotify ignores snDropDownChanged. Otherwise the SetCurrent below could
  // lead to Fill, which throws away the very items being selected. The guard object clears the
  // flag even when SetCurrent throws.
  FForm->FChangingSelection = true;
  struct TReset
  {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FForm->FChangingSelection};
  FList->SetCurrent(row);
  UpdateHint();
}

void TDropDownControl::Key(int AKey)
{
  if (count() == 0) return;
  int row = currentRow();
  // A page is the number of visible rows less one, so one row of the old page stays in view: 200
  // pixels with rows of 20 give 9.
  const int page = std::max(1, viewport()->height() / std::max(1, int(FList->ItemHeight)) - 1);
  switch (AKey) {
  case Qt::Key_Up:
    // With no current row, Up and Down both start at the first row instead of counting from -1.
    row = row < 0 ? 0 : std::max(0, row - 1);
    break;
  case Qt::Key_Down:
    row = row < 0 ? 0 : std::min(count() - 1, row + 1);
    break;
  case Qt::Key_PageUp:
    row = std::max(0, row - page);
    break;
  case Qt::Key_PageDown:
    // The missing row -1 counts as 0 here, so the first Page Down with a page of 9 lands on row 9,
    // or on the last row of a shorter list.
    row = std::min(count() - 1, std::max(0, row) + page);
    break;
  case Qt::Key_Home:
    row = 0;
    break;
  case Qt::Key_End:
    row = count() - 1;
    break;
  default:
    return;
  }
  SelectRow(row);
}

void TDropDownControl::Wheel(QWheelEvent* AEvent)
{
  // The list scrolls first; the hover check is queued so that it sees the rows in their new
  // places. With the control as its context, the queued call is dropped if the control is deleted
  // before it runs.
  QListWidget::wheelEvent(AEvent);
  // The row under the pointer follows the turn.
  if (FLastMouse.x() >= 0)
    QMetaObject::invokeMethod(
        this, [this] { Guarded([&] { HoverAt(FLastMouse); }); }, Qt::QueuedConnection);
}

void TDropDownControl::HoverAt(const QPoint& APoint)
{
  const QModelIndex index = indexAt(viewport()->mapFrom(this, APoint));
  // Moves within the same row end here, so the sheet is not told about the same choice for each
  // pixel.
  if (index.isValid() && index.row() != currentRow()) SelectRow(index.row());
}

QRect TDropDownControl::RowScreenRect(int AIndex) const
{
  QListWidgetItem* it = item(AIndex);
  if (!it) return {};
  const QRect r = visualItemRect(it);
  return QRect(viewport()->mapToGlobal(r.topLeft()), r.size());
}

void TDropDownControl::UpdateHint()
{
  TDropDownItem* row = RowAt(currentRow());
  // A hidden control shows no hint, which is why the opening code calls this after show and not
  // before.
  if (!row || row->Hint.isEmpty() || !isVisible()) {
    FHint->hide();
    return;
  }
  const QRect r = RowScreenRect(currentRow());
  QScreen* scr = screen();
  const int maxWidth = scr ? scr->geometry().width() / 4 : 256;
  FHint->setText(row->Hint);
  // The limit has to be set before adjustSize, since the label wraps its words to it and takes its
  // height from the wrapped lines.
  FHint->setMaximumWidth(maxWidth);
  FHint->adjustSize();
  FHint->move(geometry().right() + 1, r.top() - 2);
  FHint->show();
}

void TDropDownControl::mousePressEvent(QMouseEvent* AEvent)
{
  Guarded([&] {
    const QModelIndex index = indexAt(viewport()->mapFrom(this, AEvent->position().toPoint()));
    // Pressing just moves the selection, with whichever button; the choice is made when the left
    // button is released.
    if (index.isValid()) SelectRow(index.row());
  });
  AEvent->accept();
}

void TDropDownControl::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
  // Qt sends a double-click event in place of the second press, so it is handled as a press to
  // keep quick clicks from getting lost.
  mousePressEvent(AEvent);
}

void TDropDownControl::mouseMoveEvent(QMouseEvent* AEvent)
{
  Guarded([&] {
    FLastMouse = AEvent->position().toPoint();
    HoverAt(FLastMouse);
  });
  AEvent->accept();
}

void TDropDownControl::mouseReleaseEvent(QMouseEvent* AEvent)
{
  AEvent->accept();
  if (AEvent->button() != Qt::LeftButton) return;
  Guarded([&] {
    const QPoint at = AEvent->position().toPoint();
    const bool inside = rect().contains(at);
    const QModelIndex index = indexAt(viewport()->mapFrom(this, at));
    TDropDownItem* row = inside && index.isValid() ? RowAt(index.row()) : nullptr;
    // A click on the indent or the expand mark of a row with subs opens or folds it and leaves the
    // list open. Farther right, the same row is chosen like any other.
    if (row && row->HasSubs()) {
      const QRect r = visualItemRect(item(index.row()));
      if (viewport()->mapFrom(this, at).x() - r.left() < row->Indent() + TDropDownItem::ExpandWidth) {
        row->SetExpanded(!row->Expanded);
        return;
      }
    }
    // A row that cannot be selected keeps the list open. A release outside the control has no row
    // and goes on to close the list, with false.
    if (row && !row->Selectable) return;
    if (TSheet* sheet = FForm->Sheet()) sheet->CloseDropDown(inside);
  });
}

void TDropDownControl::hideEvent(QHideEvent* AEvent)
{
  // The hint is a window of its own, so it is taken down along with the list.
  FHint->hide();
  QListWidget::hideEvent(AEvent);
}

// --- the form ---

TSheetForm::TSheetForm(QWidget* AParent) : QWidget(AParent)
{
  setObjectName(QStringLiteral("SheetForm"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FRangeBox = new TRangeBox(this);
  FRangeBox->setObjectName(QStringLiteral("rb1"));
  layout->addWidget(FRangeBox);
  FRangeBox->setFrameShape(QFrame::StyledPanel);
  FRangeBox->setBackgroundRole(QPalette::Base);
  FRangeBox->setFocusPolicy(Qt::StrongFocus);
  FRangeBox->SetClipping(TRangeBox::rbcTopLeft);
  FRangeBox->SetOptions(TRangeBox::rboWantArrows | TRangeBox::rboNotBuffered |
                        TRangeBox::rboDisableNoScrollVert);
  FRangeBox->SetScrollBars(TRangeBox::ssBoth);
  FRangeBox->viewport()->setMouseTracking(true);
  // Setting the focus on the form puts it on the range box. Its FocusIn then reaches eventFilter,
  // which activates the sheet.
  setFocusProxy(FRangeBox);
  FRangeBox->installEventFilter(this);
  // The paint event's region, for painting only its pieces.
  FRangeBox->viewport()->installEventFilter(this);

  // Names, Keys and Icons are read with the TEditAction value as index, so a new action needs an
  // entry at the same place in each of them and in the Ids of RefreshCaptions.
  static const char* const Names[eaCount] = {
      "EditUndo",  "EditRedo",   "EditCut",       "EditCopy",     "EditCopyText",
      "EditPaste", "EditDelete", "EditSelectAll", "EditReadOnly", "ViewNonPrintingCharacters"};
  static const QKeySequence Keys[eaCount] = {QKeySequence(Qt::CTRL | Qt::Key_Z),
                                             QKeySequence(Qt::CTRL | Qt::Key_Y),
                                             QKeySequence(Qt::CTRL | Qt::Key_X),
                                             QKeySequence(Qt::CTRL | Qt::Key_C),
                                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                                             QKeySequence(Qt::CTRL | Qt::Key_V),
                                             QKeySequence(Qt::Key_Delete),
                                             QKeySequence(Qt::CTRL | Qt::Key_A),
                                             QKeySequence(),
                                             QKeySequence()};
  static const char* const Icons[eaCount] = {"edit-undo",  "edit-redo",   "edit-cut",        "edit-copy", "",
                                             "edit-paste", "edit-delete", "edit-select-all", "",          ""};
  for (int i = 0; i < eaCount; ++i) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(Names[i]));
    // Shown in menus; the keys themselves reach the sheet first and run the actions from there.
    action->setShortcut(Keys[i]);
    action->setShortcutContext(Qt::WidgetShortcut);
    if (*Icons[i]) action->setIcon(ThemeIcon(QString::fromLatin1(Icons[i])));
    FActions[i] = action;
    // The index is captured by value, because the loop variable is gone by the time an action is
    // triggered.
    connect(action, &QAction::triggered, this, [this, i] { Guarded([&] { RunAction(TEditAction(i)); }); });
  }
  FActions[eaReadOnly]->setCheckable(true);
  FActions[eaReadOnly]->setVisible(false);
  FActions[eaNonPrinting]->setCheckable(true);

  FEditMenu = new QMenu(this);
  FEditMenu->setObjectName(QStringLiteral("pmEdit"));
  // A separate action from FActions[eaUndo], whose text changes with the command to be undone;
  // this one keeps the plain caption. It has to stay the first entry, as RefreshCaptions finds it
  // by that place.
  auto* undoItem = FEditMenu->addAction(QString());
  undoItem->setObjectName(QStringLiteral("miUndo"));
  connect(undoItem, &QAction::triggered, this, [this] { Guarded([&] { RunAction(eaUndo); }); });
  FEditMenu->addSeparator();
  FEditMenu->addAction(FActions[eaCut]);
  FEditMenu->addAction(FActions[eaCopy]);
  FEditMenu->addAction(FActions[eaPaste]);
  FEditMenu->addAction(FActions[eaDelete]);
  FEditMenu->addSeparator();
  FEditMenu->addAction(FActions[eaSelectAll]);
  connect(FEditMenu, &QMenu::aboutToShow, this, [this, undoItem] {
    Guarded([&] {
      // The states are read anew just before the menu shows. The undo entry has no state of its
      // own and copies the one of the undo action after that.
      RefreshActions();
      undoItem->setEnabled(FActions[eaUndo]->isEnabled());
      undoItem->setIcon(FActions[eaUndo]->icon());
    });
  });
  FRangeBox->PopupMenu = FEditMenu;

  FRangeBox->OnPaintDC = [this](TPlaceBox*, QPainter* ADC, const QRect& ARect) {
    // The region is taken out, not just read, so that it serves one paint. A later call that did
    // not come with a paint event finds it empty and paints the whole rectangle.
    const QRegion region = std::exchange(FPaintRegion, QRegion());
    if (!FSheet) {
      ADC->fillRect(ARect, FRangeBox->palette().color(QPalette::Base));
      return;
    }
    // A keystroke's rows and the caret's old place are painted as they are, not with the area
    // between them; many small pieces as the rectangle around them.
    const QRegion pieces = region.translated(FRangeBox->Position()) & ARect;
    // The region came in viewport coordinates and was moved by the scroll position into those of
    // the content, which ARect uses. No pieces, or more than MaxPaintPieces, mean one paint of the
    // full rectangle.
    if (pieces.isEmpty() || pieces.rectCount() > MaxPaintPieces) {
      FSheet->Paint(ADC, ARect, 0);
      return;
    }
    for (const QRect& r : pieces)
      FSheet->Paint(ADC, r, 0);
  };
  FRangeBox->OnKeyDown = [this](TPlaceBox*, int& AKey, Qt::KeyboardModifiers AShift) {
    KeyDown(AKey, AShift);
  };
  FRangeBox->OnKeyPress = [this](TPlaceBox*, QChar& AChar) { KeyPress(AChar); };
  FRangeBox->OnKeyUp = [this](TPlaceBox*, int& AKey, Qt::KeyboardModifiers AShift) { KeyUp(AKey, AShift); };
  FRangeBox->OnMouseDown = [this](TPlaceBox*, const TRBMouse& AMouse) {
    MouseDown(AMouse.Point, AMouse.Global, AMouse.Button, AMouse.Modifiers);
  };
  FRangeBox->OnMouseMove = [this](TPlaceBox*, const TRBMouse& AMouse) {
    if (FSheet)
      FSheet->MouseMove(AMouse.Point, AMouse.Modifiers & Qt::ShiftModifier,
                        AMouse.Modifiers & Qt::ControlModifier, AMouse.Modifiers & Qt::AltModifier);
  };
  FRangeBox->OnMouseUp = [this](TPlaceBox*, const TRBMouse& AMouse) {
    if (FSheet)
      FSheet->MouseUp(AMouse.Point, AMouse.Button == Qt::LeftButton, AMouse.Modifiers & Qt::ShiftModifier,
                      AMouse.Modifiers & Qt::ControlModifier, AMouse.Modifiers & Qt::AltModifier);
  };
  FRangeBox->OnMouseLeave = [this](TPlaceBox*) {
    // Forgetting the element makes the next hint request count as a change. The move to -1, -1
    // then gives the sheet a point outside its area, so nothing stays hot under a pointer that has
    // gone.
    FHintElement = nullptr;
    if (FSheet) FSheet->MouseMove(QPoint(-1, -1), false, false, false);
  };
  FRangeBox->OnResize = [this](TPlaceBox*) {
    // A minimized window has no useful size, so the sheet keeps the view size it had before.
    QWidget* top = window();
    if (FSheet && !(top && top->isMinimized())) FSheet->SetViewSize(FRangeBox->ClientSize());
  };
  FRangeBox->OnScrolled = [this](TPlaceBox*) {
    if (!FSheet) return;
    // SetScreenPos can come back as snScreenPosChanged. The flag keeps SheetNotify from setting
    // the box's position again in the middle of its own scroll, and the guard clears it on every
    // way out.
    FReportingScroll = true;
    struct TReset
    {
      bool& Flag;
      ~TReset() { Flag = false; }
    } reset{FReportingScroll};
    FSheet->SetScreenPos(FRangeBox->Position());
    if (FDropDown) FDropDown->PlaceAt(DropDownAnchorOnScreen(), true);
  };
  FRangeBox->OnContextPopup = [this](TPlaceBox*, const QPoint&, const QPoint& AGlobal, bool& AHandled) {
    // The focused element may show a menu of its own first; what it returns tells the range box
    // through AHandled whether that was done.
    if (FSheet && FSheet->Focused) {
      RefreshActions();
      AHandled = FSheet->Focused->ContextPopup(this, AGlobal);
    }
  };
  FRangeBox->OnShowHint = [this](TPlaceBox*, TRBHintInfo& AInfo) {
    // No hint unless all tests pass: there is a sheet, the mouse is not captured, the settings
    // allow hints, no list is open, and the element under the pointer has a hint text.
    AInfo.Show = false;
    if (!FSheet || FSheet->Capture) return;
    const TSheetFormSettings* settings = FormGroups().SheetForm;
    if (settings && !settings->ShowHints->Value) return;
    TVisualElement* element = FDropDown ? nullptr : FSheet->ElementAt(AInfo.Point, false, true);
    // The tip of the element just left is hidden at once, even if the new one has nothing to show.
    // An open list makes the element null and so hides the tip as well.
    if (element != FHintElement) QToolTip::hideText();
    FHintElement = element;
    if (!element) return;
    QString hint;
    element->GetHint(hint);
    AInfo.Text = hint;
    AInfo.Show = !hint.isEmpty();
    AInfo.CursorRect = QRect(element->ToSheet(QPoint(0, 0)), QSize(element->Width, element->Height));
  };
  FRangeBox->OnCancelMode = [this](TRangeBox*, QObject* ASender) {
    // A cancel sent by the open list itself is ignored, because using the list is part of the
    // sheet's current mode and must not end it.
    if (FSheet && (!FDropDown || ASender != FDropDown.data())) FSheet->CancelMode();
  };

  // The destructor removes the same two listeners. They are values built from the method and the
  // object, so an equal one made later names the same listener.
  Localization().AddNotifyEvent(TItfNotifyEvent::Of<&TSheetForm::LanguageNotify>(this));
  if (TSheetFormSettings* settings = FormGroups().SheetForm)
    settings->AddNotifyEvent(TItfNotifyEvent::Of<&TSheetForm::SettingsNotify>(this));
  RefreshCaptions();
  RefreshRangeBox();
  RefreshActions();
  RefreshTabHandling();
}

TSheetForm::~TSheetForm()
{
  // Detaching comes first, while the range box and the actions still exist, since Attach refreshes
  // both.
  Guarded([&] { Attach(nullptr, nullptr); });
  if (TSheetFormSettings* settings = FormGroups().SheetForm)
    settings->RemoveNotifyEvent(TItfNotifyEvent::Of<&TSheetForm::SettingsNotify>(this));
  Localization().RemoveNotifyEvent(TItfNotifyEvent::Of<&TSheetForm::LanguageNotify>(this));
}

void TSheetForm::Listen(bool AOn)
{
  // This works on whatever FSheet and FScheme hold at the moment. Attach therefore calls it with
  // false before it changes them and with true afterwards; any other order would leave listeners
  // on the old sheet.
  const auto sheetEvent = TItfNotifyEvent::Of<&TSheetForm::SheetNotify>(this);
  const auto undoEvent = TItfNotifyEvent::Of<&TSheetForm::UndoNotify>(this);
  const auto settingsEvent = TItfNotifyEvent::Of<&TSheetForm::SettingsNotify>(this);
  if (FSheet) {
    if (AOn) {
      FSheet->AddNotifyEvent(sheetEvent);
      if (FSheet->Settings) FSheet->Settings->AddNotifyEvent(settingsEvent);
    } else {
      FSheet->RemoveNotifyEvent(sheetEvent);
      if (FSheet->Settings) FSheet->Settings->RemoveNotifyEvent(settingsEvent);
    }
  }
  if (FScheme && FScheme->UndoRedo) {
    if (AOn)
      FScheme->UndoRedo->AddNotifyEvent(undoEvent);
    else
      FScheme->UndoRedo->RemoveNotifyEvent(undoEvent);
  }
}

void TSheetForm::Attach(TScheme* AScheme, TSheet* ASheet)
{
  // Attaching the same pair again stops here, so no listener is added twice.
  if (AScheme == FScheme && ASheet == FSheet) return;
  if (FSheet) {
    // The old sheet is closed down while it is still stored and still listened to.
    // CloseDropDownControl then makes sure the control is gone even if no notification came.
    FSheet->CloseDropDown(false);
    CloseDropDownControl();
    FSheet->SetActive(false);
  }
  Listen(false);
  // An override cursor counts for the whole application, so one left from the old sheet's mouse
  // capture would stay after that sheet has gone.
  ReleaseOverrideCursor();
  FHintElement = nullptr;
  FScheme = AScheme;
  FSheet = ASheet;
  Listen(true);
  if (FSheet) {
    FSheet->SetViewSize(FRangeBox->ClientSize());
    RefreshRangeBox();
    UpdateCaretRect();
    // The view size is given a second time because the new range may have changed the scroll bars
    // and with them the client area.
    FSheet->SetViewSize(FRangeBox->ClientSize());
    // Set after the range, so that the position is applied to the new sheet's extent and not to
    // the old one.
    FRangeBox->SetPosition(FSheet->ScreenPos);
    if (FSheet->Settings) FActions[eaNonPrinting]->setChecked(FSheet->Settings->NonPrintingCharacters->Value);
    // If the box has no focus yet, the sheet stays inactive until FocusIn arrives in eventFilter.
    if (FRangeBox->hasFocus()) FSheet->SetActive(true);
  } else {
    RefreshRangeBox();
    FRangeBox->SetCaretRect(QRect());
  }
  FRangeBox->viewport()->update();
  RefreshActions();
  RefreshTabHandling();
}

void TSheetForm::RefreshRangeBox()
{
  const TSheetFormSettings* settings = FormGroups().SheetForm;
  if (FSheet) {
    // Without a settings object, hints are shown.
    FRangeBox->ShowHint = !settings || settings->ShowHints->Value;
    ApplySheetCursor();
    FRangeBox->SetRange(FSheet->Width(), FSheet->Height());
  } else {
    FRangeBox->ShowHint = false;
    FRangeBox->SetContentCursor(Qt::ArrowCursor);
    FRangeBox->SetRange(0, 0);
  }
}

void TSheetForm::ApplySheetCursor()
{
  if (!FSheet) return;
  // During a capture the capturing element decides the shape, even when the pointer is over
  // another one.
  const TVisualElement* over = FSheet->Capture ? FSheet->Capture : FSheet->Hot;
  FRangeBox->SetContentCursor(
      CursorOf(FSheet->Cursor, over && dynamic_cast<const TTextorElement*>(over) != nullptr));
}

void TSheetForm::ReleaseOverrideCursor()
{
  // Qt keeps override cursors on a stack. The flag says that exactly one of them is ours, so each
  // set is matched by one restore and cursors put there by others are left alone.
  if (!FOverrideCursor) return;
  FOverrideCursor = false;
  QGuiApplication::restoreOverrideCursor();
}

void TSheetForm::UpdateCaretRect()
{
  if (FSheet && FSheet->FocusFrameStyle == TVisualElement::ffCaret)
    FRangeBox->SetCaretRect(FSheet->FocusFrameRect);
  else
    FRangeBox->SetCaretRect(QRect());
}

void TSheetForm::RefreshTabHandling()
{
  auto* text = FSheet ? dynamic_cast<TTextorElement*>(FSheet->Focused) : nullptr;
  // The present options are read and one bit is changed, so the rest stay as set. With rboWantTab
  // on, Tab goes to the focused text; this depends on the focus, so each focus change has to come
  // through here.
  uint32_t options = FRangeBox->Options();
  if (text && (text->ValueOptions & TTextorElement::voTabs))
    options |= TRangeBox::rboWantTab;
  else
    options &= ~TRangeBox::rboWantTab;
  FRangeBox->SetOptions(options);
}

void TSheetForm::ScrollFocusIntoView(bool AMargin)
{
  if (!FSheet || FSheet->FocusFrameStyle == TVisualElement::ffNone) return;
  const QRect r = FSheet->FocusFrameRect;
  const QSize client = FRangeBox->ClientSize();
  // The margin is applied sideways only, so that some text beyond the caret shows. For a caret at
  // 320 of width 2, a client width of 300 and a margin of 10, the position becomes 322 + 10 - 300
  // = 32.
  const int m = AMargin ? RevealMargin : 0;
  QPoint pos = FRangeBox->Position();
  // Horizontally: the right edge first, the left edge wins.
  if (r.left() + r.width() > pos.x() + client.width()) pos.setX(r.left() + r.width() + m - client.width());
  if (r.left() - m < pos.x()) pos.setX(r.left() - m);
  // A frame taller than the window cannot be shown whole, so the position just has to lie within
  // it. Top 100, height 500 and a client height of 300 allow 100 to 300: 50 becomes 100, 400
  // becomes 300 and 200 stays.
  if (r.height() > client.height()) {
    pos.setY(std::clamp(pos.y(), r.top(), r.top() + r.height() - client.height()));
  } else {
    if (r.top() + r.height() > pos.y() + client.height()) pos.setY(r.top() + r.height() - client.height());
    if (r.top() < pos.y()) pos.setY(r.top());
  }
  FRangeBox->SetPosition(pos);
}

void TSheetForm::SheetNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
{
  switch (ANotify) {
  case TSheet::snSizeChanged:
    FRangeBox->SetRange(FSheet->Width(), FSheet->Height());
    FRangeBox->viewport()->update();
    break;
  case TSheet::snRepaint:
    // The parameter is the address of the changed rectangle in content coordinates; zero asks for
    // everything.
    if (AParam1)
      FRangeBox->InvalidateContent(*reinterpret_cast<const QRect*>(AParam1));
    else
      FRangeBox->viewport()->update();
    break;
  case TSheet::snFocusedChanged:
  case TSheet::snEditStateChanged:
    RefreshActions();
    RefreshTabHandling();
    break;
  case TSheet::snCursorChanged:
    // A captured mouse keeps its cursor wherever it goes.
    if (FSheet->Capture) {
      const QCursor cursor(
          CursorOf(FSheet->Cursor, dynamic_cast<TTextorElement*>(FSheet->Capture) != nullptr));
      // Our cursor is already on the stack during a capture, so it is exchanged. A second set
      // would need a second restore.
      if (FOverrideCursor)
        QGuiApplication::changeOverrideCursor(cursor);
      else
        QGuiApplication::setOverrideCursor(cursor);
      FOverrideCursor = true;
    } else {
      ReleaseOverrideCursor();
      ApplySheetCursor();
    }
    break;
  case TSheet::snFocusFrameChanged:
    UpdateCaretRect();
    break;
  case TSheet::snDropDownOpened:
    OpenDropDownControl();
    break;
  case TSheet::snDropDownChanged:
    if (!FChangingSelection) DropDownChanged();
    break;
  case TSheet::snDropDownClosed:
    CloseDropDownControl();
    break;
  case TSheet::snRevealFocus:
    ScrollFocusIntoView(AParam1 != 0);
    break;
  case TSheet::snReadOnlyChanged:
    RefreshActions();
    break;
  case TSheet::snScreenPosChanged:
    // Just moves that started in the sheet are passed on; during OnScrolled the box is already
    // where it should be.
    if (!FReportingScroll) FRangeBox->SetPosition(FSheet->ScreenPos);
    break;
  default:
    break;
  }
}

void TSheetForm::UndoNotify(TItfObject*, int, intptr_t, intptr_t)
{
  RefreshActions();
}

void TSheetForm::SettingsNotify(TItfObject* ASender, int ANotify, intptr_t, intptr_t)
{
  // The form's settings and the sheet's settings both report here, so the sender tells which of
  // them changed.
  if (ANotify != TProperty::pnChanged) return;
  if (FSheet && ASender == FSheet->Settings)
    FActions[eaNonPrinting]->setChecked(FSheet->Settings->NonPrintingCharacters->Value);
  else
    RefreshRangeBox();
}

void TSheetForm::LanguageNotify(TItfObject*, int, intptr_t, intptr_t)
{
  RefreshCaptions();
}

void TSheetForm::changeEvent(QEvent* AEvent)
{
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::LanguageChange) Guarded([&] { RefreshCaptions(); });
}

void TSheetForm::RefreshCaptions()
{
  // An id of 0 marks an action without a caption of its own: the text of the read-only action is
  // not set here.
  static const int Ids[eaCount] = {
      sid::Undo,  sid::Redo,   sid::Cut,       sid::Copy, sid::CopyAsText,
      sid::Paste, sid::Delete, sid::SelectAll, 0,         sid::NonPrintingCharacters};
  for (int i = 0; i < eaCount; ++i)
    if (Ids[i]) FActions[i]->setText(LoadStr(Ids[i]));
  FEditMenu->actions().first()->setText(LoadStr(sid::Undo));
  // Comes last, because it replaces the plain undo and redo texts set above with the captions of
  // the commands to be undone or redone.
  RefreshActions();
}

void TSheetForm::RefreshActions()
{
  // Without a sheet or a focused element f is null, and the tests below then switch the editing
  // actions off.
  TVisualElement* f = FSheet ? FSheet->Focused : nullptr;
  TUndoRedo* undo = FScheme ? FScheme->UndoRedo : nullptr;
  const bool readOnly = FSheet && FSheet->ReadOnly;
  FActions[eaUndo]->setEnabled(undo && undo->CanUndo(readOnly));
  FActions[eaRedo]->setEnabled(undo && undo->CanRedo(readOnly));
  FActions[eaUndo]->setText(undo ? undo->CommandCaption(false) : LoadStr(sid::Undo));
  FActions[eaRedo]->setText(undo ? undo->CommandCaption(true) : LoadStr(sid::Redo));
  // Cutting is a copy followed by a delete in RunAction, so both have to be possible.
  FActions[eaCut]->setEnabled(f && f->CanCopy() && f->CanDelete());
  FActions[eaCopy]->setEnabled(f && f->CanCopy());
  FActions[eaCopyText]->setEnabled(f && f->CanCopyText());
  FActions[eaPaste]->setEnabled(f && f->CanPaste());
  FActions[eaDelete]->setEnabled(f && f->CanDelete());
  FActions[eaSelectAll]->setEnabled(f && (f->VisualOptions & TVisualElement::voSelectAll));
  FActions[eaReadOnly]->setEnabled(FSheet != nullptr);
  FActions[eaReadOnly]->setChecked(readOnly);
}

bool TSheetForm::RunAction(TEditAction AAction)
{
  RefreshActions();
  QAction* action = FActions[AAction];
  // This test also protects the branches below: undo and redo are enabled only with an undo list,
  // and the editing actions only with a focused element, so these are used without another check.
  if (!action->isEnabled()) return false;
  TVisualElement* f = FSheet ? FSheet->Focused : nullptr;
  switch (AAction) {
  case eaUndo:
  case eaRedo: {
    TSheetUpdate update(FSheet);
    if (AAction == eaUndo)
      FScheme->UndoRedo->Undo();
    else
      FScheme->UndoRedo->Redo();
    break;
  }
  case eaCut:
    // Copy has to come first, as Delete removes what it would take.
    f->Copy();
    f->Delete();
    break;
  case eaCopy:
    f->Copy();
    break;
  case eaCopyText:
    f->CopyText();
    break;
  case eaPaste: {
    TBusyCursor busy;
    if (!f->Paste()) MessageBeep();
    break;
  }
  case eaDelete:
    f->Delete();
    break;
  case eaSelectAll:
    f->SelectAll();
    break;
  case eaReadOnly:
    // RefreshActions has put the check mark back to the sheet's state, so the new value is taken
    // from the sheet and not from the action.
    FSheet->SetReadOnly(!FSheet->ReadOnly);
    break;
  case eaNonPrinting:
    // Here the action's check mark is the new value, since RefreshActions leaves it alone. That
    // function does not disable this action either, so the sheet is tested here.
    if (FSheet && FSheet->Settings) FSheet->Settings->NonPrintingCharacters->SetValue(action->isChecked());
    break;
  default:
    break;
  }
  RefreshActions();
  return true;
}

// --- keyboard ---

bool TSheetForm::Shortcut(int AKey, Qt::KeyboardModifiers AShift)
{
  // Other modifiers, such as the keypad flag, are dropped so that they do not spoil the exact
  // comparisons below.
  const Qt::KeyboardModifiers mods = AShift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool shift = mods == Qt::ShiftModifier, ctrl = mods == Qt::ControlModifier;
  const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
  TEditAction action = eaCount;
  // Delete without Shift deletes, whether or not Ctrl or Alt is held. With Shift alone it cuts,
  // and with Ctrl and Shift together it matches nothing here.
  if (shift && AKey == Qt::Key_Insert)
    action = eaPaste;
  else if (ctrl && (AKey == Qt::Key_Insert || AKey == Qt::Key_C))
    action = eaCopy;
  else if (shift && AKey == Qt::Key_Delete)
    action = eaCut;
  else if (AKey == Qt::Key_Delete && !(mods & Qt::ShiftModifier))
    action = eaDelete;
  else if (ctrl && AKey == Qt::Key_A)
    action = eaSelectAll;
  else if (ctrl && AKey == Qt::Key_V)
    action = eaPaste;
  else if (ctrl && AKey == Qt::Key_X)
    action = eaCut;
  else if (ctrl && AKey == Qt::Key_Y)
    action = eaRedo;
  else if (ctrl && AKey == Qt::Key_Z)
    action = eaUndo;
  else if (ctrlShift && AKey == Qt::Key_Z)
    action = eaRedo;
  else if (ctrlShift && AKey == Qt::Key_C)
    action = eaCopyText;
  if (action == eaCount) return false;
  // The key counts as used even if the action was disabled, so it neither beeps nor goes on to the
  // owner.
  RunAction(action);
  return true;
}

void TSheetForm::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  // Cleared for each key, so a character held back for an earlier key cannot swallow the one of
  // this key.
  FSwallowCharacter = false;
  if (!FSheet) {
    if (OnSheetKeyDown) OnSheetKeyDown(AKey, AShift);
    return;
  }
  const int qtKey = AKey;
  // Texts work with Qt's key values, the sheet with its own codes. The result is 0 for a key the
  // sheet has no code for, and the sheet is then not asked.
  const int vk = SheetKeyCode(qtKey);
  // Enter that chooses from an open list is spent on the list, its character too.
  FSwallowCharacter = FSheet->DropDown && (vk == Vk::Return || vk == Vk::Escape);
  // From here on a key set to 0 is used up. The focused text or the sheet comes first, then the
  // shortcuts, then the owner; Escape, and any key while a list is open, goes to the sheet even if
  // a text has the focus.
  auto* text = dynamic_cast<TTextorElement*>(FSheet->Focused);
  if (text && !FSheet->DropDown && vk != Vk::Escape) {
    // The text's own keys first, in its codes; what it leaves moves the focus as the sheet does.
    int key = qtKey;
    text->KeyDown(key, AShift);
    if (key == 0) {
      AKey = 0;
    } else if ((vk == Vk::Left || vk == Vk::Up || vk == Vk::Right || vk == Vk::Down) &&
               !(AShift & Qt::ShiftModifier) && FSheet->Focused == text) {
      // The first argument says sideways, the second forwards: Left gives true and false, Down
      // gives false and true. Arrows with Shift do not come here, as they belong to selecting, nor
      // do keys that already moved the focus.
      FSheet->Navigate(vk == Vk::Left || vk == Vk::Right, vk == Vk::Right || vk == Vk::Down);
      AKey = 0;
    }
  } else if (vk) {
    int key = vk;
    FSheet->KeyDown(key, AShift);
    if (key == 0) AKey = 0;
  }
  if (AKey && Shortcut(AKey, AShift)) AKey = 0;
  if (AKey && OnSheetKeyDown) OnSheetKeyDown(AKey, AShift);
  // A text takes Enter as the line break its character brings; only that character may beep.
  const bool comesAsCharacter = text && (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter);
  if (AKey && IsNavigationKey(AKey) && !comesAsCharacter &&
      !(AShift & (Qt::ControlModifier | Qt::AltModifier)))
    MessageBeep();
}

void TSheetForm::KeyPress(QChar& AChar)
{
  if (FSwallowCharacter) {
    // Just one character is held back, the one that belongs to the key before it.
    FSwallowCharacter = false;
    AChar = QChar(0);
    return;
  }
  if (OnSheetCharFirst && OnSheetCharFirst(AChar)) {
    AChar = QChar(0);
    return;
  }
  // The sheet sets the character to null when it takes it. What is left goes to the owner, and
  // what the owner leaves too beeps.
  if (FSheet) FSheet->KeyPress(AChar);
  if (!AChar.isNull() && OnSheetKeyPress) OnSheetKeyPress(AChar);
  if (!AChar.isNull()) MessageBeep();
}

void TSheetForm::KeyUp(int& AKey, Qt::KeyboardModifiers AShift)
{
  if (FSheet) {
    auto* text = dynamic_cast<TTextorElement*>(FSheet->Focused);
    // A focused text gets Qt's key value, any other element the sheet's code, as in KeyDown.
    int key = text ? AKey : SheetKeyCode(AKey);
    if (key) FSheet->KeyUp(key, AShift);
    if (key == 0) AKey = 0;
  }
  if (AKey && OnSheetKeyUp) OnSheetKeyUp(AKey, AShift);
}

bool TSheetForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  if (AWatched == FRangeBox->viewport() && AEvent->type() == QEvent::Paint)
    FPaintRegion = static_cast<QPaintEvent*>(AEvent)->region();
  // The viewport's events go on to the base class, so noting the paint region does not hold up the
  // painting itself. The rest of the function deals with the range box alone.
  if (AWatched != FRangeBox) return QWidget::eventFilter(AWatched, AEvent);
  bool eaten = false;
  Guarded([&] {
    switch (AEvent->type()) {
    case QEvent::FocusIn:
      if (FSheet) FSheet->SetActive(true);
      break;
    case QEvent::FocusOut:
      // A menu or list that opens over the form (the palette's) leaves the sheet active.
      if (FSheet && static_cast<QFocusEvent*>(AEvent)->reason() != Qt::PopupFocusReason) {
        // The list is closed without taking its choice before the sheet goes inactive.
        FSheet->CloseDropDown(false);
        FSheet->SetActive(false);
      }
      break;
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(AEvent);
      const Qt::KeyboardModifiers mods =
          key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
      // These keys move within the open list and are taken before the owner or the sheet sees
      // them. Enter and Escape are not among them and reach the sheet through KeyDown.
      if (FDropDown && !mods &&
          (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown || key->key() == Qt::Key_End ||
           key->key() == Qt::Key_Home || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        FDropDown->Key(key->key());
        eaten = true;
        break;
      }
      if (OnSheetKeyEvent && OnSheetKeyEvent(key)) {
        eaten = true;
        break;
      }
      if (OnSheetKeyDown) {
        // A copy is handed over because the callback reports a used key by setting it to 0, while
        // the event itself stays unchanged.
        int k = key->key();
        OnSheetKeyDown(k, key->modifiers());
        eaten = k == 0;
        // A key the owner used up still brings its characters, as the range box does.
        FSwallowCharacter = false;
        if (eaten)
          for (QChar ch : key->text())
            if (!ch.isNull()) KeyPress(ch);
      }
      break;
    }
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(AEvent);
      if (OnSheetKeyEvent && OnSheetKeyEvent(key)) {
        eaten = true;
        break;
      }
      // Releases with Alt are offered here, before the box gets them; the others take the ordinary
      // way through KeyUp.
      if (OnSheetKeyUp && (key->modifiers() & Qt::AltModifier)) {
        int k = key->key();
        OnSheetKeyUp(k, key->modifiers());
        eaten = k == 0;
      }
      break;
    }
    case QEvent::InputMethod:
      if (FSheet) {
        auto* im = static_cast<QInputMethodEvent*>(AEvent);
        FSheet->InputMethod(im);
        // What no element took still arrives as typed characters.
        eaten = im->isAccepted();
      }
      break;
    case QEvent::InputMethodQuery:
      if (FSheet) {
        auto* query = static_cast<QInputMethodQueryEvent*>(AEvent);
        for (Qt::InputMethodQuery q : {Qt::ImEnabled, Qt::ImCursorRectangle, Qt::ImAnchorRectangle,
                                       Qt::ImHints, Qt::ImInputItemClipRectangle}) {
          if (!(query->queries() & q)) continue;
          // The sheet is asked just whether input is enabled. Places and hints, and any answer the
          // sheet leaves invalid, come from the range box, which knows the caret rectangle.
          QVariant value = q == Qt::ImEnabled ? FSheet->InputMethodQuery(q) : QVariant();
          if (!value.isValid()) value = FRangeBox->inputMethodQuery(q);
          query->setValue(q, value);
        }
        const Qt::InputMethodQueries rest =
            query->queries() & ~(Qt::ImEnabled | Qt::ImCursorRectangle | Qt::ImAnchorRectangle | Qt::ImHints |
                                 Qt::ImInputItemClipRectangle);
        // Every other requested query is one bit, so the bits are walked one at a time and the set
        // ones answered by the range box. The test of bit itself ends the loop should the shift
        // run out of the top.
        for (uint bit = 1; bit && bit <= uint(Qt::ImInputItemClipRectangle) * 2; bit <<= 1)
          if (rest & bit)
            query->setValue(Qt::InputMethodQuery(bit),
                            FRangeBox->inputMethodQuery(Qt::InputMethodQuery(bit)));
        query->accept();
        // Eaten, as the box would otherwise answer the same event again and overwrite the sheet's
        // value.
        eaten = true;
      }
      break;
    case QEvent::Wheel:
      if (FDropDown) {
        // With the list open the wheel turns the list, and the sheet below stays where it is.
        FDropDown->Wheel(static_cast<QWheelEvent*>(AEvent));
        eaten = true;
      }
      break;
    default:
      break;
    }
  });
  return eaten;
}

// --- mouse ---

void TSheetForm::MouseDown(const QPoint& APoint, const QPoint& AGlobal, Qt::MouseButton AButton,
                           Qt::KeyboardModifiers AShift)
{
  const bool left = AButton == Qt::LeftButton;
  const int drag = QApplication::startDragDistance();
  // A press continues a series if it is a left one, close to the last press and soon after it. The
  // time is measured from the press before, not from the first of the series.
  const bool repeated = left && FHasLastPress && std::abs(AGlobal.x() - FLastPress.x()) <= drag &&
                        std::abs(AGlobal.y() - FLastPress.y()) <= drag &&
                        FLastPressTime.elapsed() < QApplication::doubleClickInterval();
  if (repeated)
    FClickCount = FClickCount == 0 ? 2 : FClickCount + 1;
  else
    FClickCount = 0;
  // Another button breaks the series: the next left press starts again at 0.
  FHasLastPress = left;
  FLastPress = AGlobal;
  FLastPressTime.start();
  if (!FSheet) return;
  FSheet->MouseDown(APoint, left, FClickCount == 2, FClickCount == 3, FClickCount == 4,
                    AShift & Qt::ShiftModifier, AShift & Qt::ControlModifier, AShift & Qt::AltModifier);
}

// --- the drop-down control ---

QRect TSheetForm::DropDownAnchorOnScreen() const
{
  if (!FSheet || !FSheet->DropDown) return {};
  // The anchor goes from content to viewport coordinates and from there to the screen, so it
  // follows the scrolling each time it is asked for.
  const QRect client = FRangeBox->ContentToClient(FSheet->DropDown->Anchor);
  return QRect(FRangeBox->viewport()->mapToGlobal(client.topLeft()), client.size());
}

void TSheetForm::OpenDropDownControl()
{
  CloseDropDownControl();
  if (!FSheet || !FSheet->DropDown) return;
  FDropDown = new TDropDownControl(this, FSheet->DropDown);
  // The rows have to be there before placing, since PlaceAt takes the height from their number.
  FDropDown->Fill();
  FDropDown->PlaceAt(DropDownAnchorOnScreen(), false);
  FDropDown->show();
  FDropDown->UpdateHint();
}

void TSheetForm::DropDownChanged()
{
  if (!FDropDown) return;
  FDropDown->Fill();
  FDropDown->PlaceAt(DropDownAnchorOnScreen(), true);
  FDropDown->UpdateHint();
}

void TSheetForm::CloseDropDownControl()
{
  if (!FDropDown) return;
  TDropDownControl* control = FDropDown;
  // The pointer is cleared before hiding, so that anything called during the hide already finds no
  // open list.
  FDropDown = nullptr;
  control->hide();
  // The control may be the one whose click closed the list.
  control->deleteLater();
}

// --- document commands ---

void TSheetForm::ShowInformation(const QString& AText)
{
  if (OnShowInformation)
    OnShowInformation(AText);
  else
    ShowMessageBox(AText, QString(), mb::MB_ICONINFORMATION);
}

bool TSheetForm::SelectionMatches(TFindData* AFindData) const
{
  auto* text = FSheet ? dynamic_cast<TTextorElement*>(FSheet->Focused) : nullptr;
  if (!text || !text->Interactive || AFindData->Text.isEmpty()) return false;
  // The selection has to equal the whole search text. Replace uses this to take a hit that is
  // already selected instead of searching for another one.
  return text->Interactive->SelectedText().compare(AFindData->Text, CaseOf(AFindData)) == 0;
}

bool TSheetForm::SearchText(TTextorElement* AText, TFindData* AFindData, bool AForward, bool AFromCaret,
                            bool AFromSelectionStart)
{
  const QString& pattern = AFindData->Text;
  TTextor* textor = AText->Textor.get();
  const int count = textor->ParagraphCount();
  if (count == 0) return false;
  // A character index of -1 means no limit, so the whole starting paragraph is searched.
  TTextIndexPosition from{AForward ? 0 : count - 1, -1};
  if (AFromCaret) {
    const TTextIndexRange sel = textor->RangeToIndex(AText->Selection());
    // Forwards the search goes on behind the selection, so the present hit is not found again,
    // unless it is asked to begin at the selection's start. Backwards it begins at the start.
    from = AForward ? (AFromSelectionStart ? sel.StartPos : sel.EndPos) : sel.StartPos;
  }
  const Qt::CaseSensitivity cs = CaseOf(AFindData);
  TParagraph* p = textor->FirstParagraph();
  for (int i = 0; p && i < from.ParagraphIndex; ++i)
    p = p->Next();
  for (int i = from.ParagraphIndex; p && i >= 0 && i < count; AForward ? ++i : --i) {
    const QString units = UnitsOf(p);
    qsizetype at = -1;
    if (units.size() >= pattern.size()) {
      if (AForward) {
        // The caret counts in the starting paragraph alone; later ones are searched from their
        // first character.
        at = units.indexOf(pattern, i == from.ParagraphIndex && from.CharIndex > 0 ? from.CharIndex : 0, cs);
      } else {
        // Backwards a hit has to end at or before the caret: with the caret at 10 and a search
        // text of 3, it starts at 7 at the latest. A negative start is sorted out, because
        // lastIndexOf would count it from the end.
        const qsizetype last = i == from.ParagraphIndex && from.CharIndex >= 0
                                   ? from.CharIndex - pattern.size()
                                   : units.size() - pattern.size();
        at = last >= 0 ? units.lastIndexOf(pattern, last, cs) : -1;
      }
    }
    if (at >= 0) {
      TTextRange range;
      // Start and end lie in the same paragraph, so a search text that runs over a paragraph break
      // is not found.
      if (!textor->IndexToRange({{i, int(at)}, {i, int(at + pattern.size())}}, range)) return false;
      if (!AText->IsFocused()) AText->Focus(true, true, std::nullopt, nullptr, QString());
      AText->SetSelection(range);
      return true;
    }
    p = AForward ? p->Next() : p->Prev();
  }
  return false;
}

bool TSheetForm::Search(TFindData* AFindData, bool AForward, bool AFromSelectionStart)
{
  if (!FSheet || AFindData->Text.isEmpty()) return false;
  TVisualElement* scope = AFindData->Scope ? AFindData->Scope : static_cast<TVisualElement*>(FSheet->Root);
  QList<TTextorElement*> texts;
  CollectTexts(scope, AFindData->VisibleOnly, AFindData->EnabledOnly, texts);
  if (texts.isEmpty()) return false;
  // From the focused text on; from the first (or last) text when the focus is elsewhere.
  qsizetype start = texts.indexOf(dynamic_cast<TTextorElement*>(FSheet->Focused));
  // A focus outside the collected texts gives -1, and so does no focused text at all; the caret
  // then plays no part.
  const bool fromCaret = start >= 0;
  if (start < 0) start = AForward ? 0 : texts.size() - 1;
  // The search ends at the last text, or at the first one when going back, and does not start over
  // from the other end.
  for (qsizetype i = start; i >= 0 && i < texts.size(); AForward ? ++i : --i)
    if (SearchText(texts[i], AFindData, AForward, fromCaret && i == start, AFromSelectionStart)) return true;
  return false;
}

bool TSheetForm::FindNext(TFindData* AFindData, int, bool AForward)
{
  if (!FSheet || !AFindData) return false;
  TBusyCursor busy;
  bool found = false;
  {
    TSheetUpdate update(FSheet);
    const bool reveal = FSheet->RevealOnFocus;
    // Off while the search moves the focus, so that revealing happens once, below, after the hit
    // is selected.
    FSheet->RevealOnFocus = false;
    struct TRestore
    {
      TSheet* Sheet;
      bool Reveal;
      ~TRestore() { Sheet->RevealOnFocus = Reveal; }
    } restore{FSheet, reveal};
    found = Search(AFindData, AForward, false);
    // Put back here already, because the calls below need the sheet's usual setting; the guard
    // covers the case that Search throws.
    FSheet->RevealOnFocus = reveal;
    if (found && reveal && FSheet->Focused) FSheet->Focused->MakeVisible();
    FSheet->MakeFocusVisible();
  }
  // Reported after the block, when the update has ended and the sheet can be drawn behind a
  // message.
  if (!found) AFindData->NotFound();
  RefreshActions();
  return found;
}

int TSheetForm::ReplaceAllInText(TTextorElement* AText, TFindData* AFindData, const QString& AWith)
{
  const QString& pattern = AFindData->Text;
  const Qt::CaseSensitivity cs = CaseOf(AFindData);
  TTextor* textor = AText->Textor.get();
  QList<TTextIndexRange> places;
  int i = 0;
  for (TParagraph* p = textor->FirstParagraph(); p; p = p->Next(), ++i) {
    const QString units = UnitsOf(p);
    if (units.size() < pattern.size()) continue;
    // Each search goes on behind the last hit, so hits do not overlap: "aa" in "aaaa" is found at
    // 0 and 2. The search text must not be empty, or the position would not advance; Replace sees
    // to that.
    for (qsizetype at = units.indexOf(pattern, 0, cs); at >= 0;
         at = units.indexOf(pattern, at + pattern.size(), cs))
      places.append(TTextIndexRange{{i, int(at)}, {i, int(at + pattern.size())}});
  }
  if (places.isEmpty()) return 0;
  // From the last place back, so the places before stay where they were found.
  QElapsedTimer sinceRepaint;
  sinceRepaint.start();
  int done = 0;
  for (qsizetype k = places.size(); k-- > 0;) {
    TTextRange range;
    if (!textor->IndexToRange(places[k], range)) continue;
    // Just replacements the text accepted are counted, so the result can be lower than the number
    // of places.
    if (AText->ReplaceText(TTextorElement::rtRange, range, false, AWith)) ++done;
    // Long work keeps the window drawn; input waits until it is over.
    if (sinceRepaint.elapsed() > 100) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      sinceRepaint.restart();
    }
  }
  TTextRange last;
  // The caret goes behind the first replacement, whose start the later ones did not move: a place
  // at 5 with a new text of 4 characters gives 9.
  const TTextIndexPosition end{places.first().StartPos.ParagraphIndex,
                               places.first().StartPos.CharIndex + int(AWith.size())};
  if (AText->IsFocused() && textor->IndexToRange({end, end}, last)) AText->SetSelection(last);
  return done;
}

int TSheetForm::Replace(TFindData* AFindData, const QString& AText, bool AAll)
{
  if (!FSheet || !AFindData) return 0;
  if (FSheet->ReadOnly) {
    // A read-only sheet is refused with a beep and without the message for a text not found.
    MessageBeep();
    return 0;
  }
  TBusyCursor busy;
  int count = 0;
  bool notFound = false;
  {
    // While the replacements run, the picture on the screen is the one from before.
    const QPixmap before = FRangeBox->viewport()->grab();
    auto paint = std::move(FRangeBox->OnPaintDC);
    FRangeBox->OnPaintDC = [&before, this](TPlaceBox*, QPainter* ADC, const QRect&) {
      // The saved picture is one of the viewport, so the painter is taken out of content
      // coordinates before it is drawn at 0, 0.
      FRangeBox->FromContent(ADC);
      ADC->drawPixmap(0, 0, before);
    };
    // Declared before the update and the undo group, so it is destroyed after them: the sheet has
    // finished its changes by the time real painting returns. The saved picture is older still and
    // outlives the painting function that refers to it.
    struct TRestorePaint
    {
      TRangeBox* Box;
      TPBPaintDCEvent& Saved;
      ~TRestorePaint()
      {
        Box->OnPaintDC = std::move(Saved);
        Box->viewport()->update();
      }
    } restorePaint{FRangeBox, paint};
    TSheetUpdate update(FSheet);
    // The replacements share one group, so a single undo takes them all back.
    TUndoGroup group(FScheme ? FScheme->UndoRedo : nullptr,
                     new TGroupingOperation(LoadStr(sid::ReplaceCaption)));
    if (AAll) {
      TVisualElement* scope =
          AFindData->Scope ? AFindData->Scope : static_cast<TVisualElement*>(FSheet->Root);
      QList<TTextorElement*> texts;
      CollectTexts(scope, AFindData->VisibleOnly, AFindData->EnabledOnly, texts);
      // An empty search text replaces nothing, and the count of 0 then leads to the message for a
      // text not found.
      if (!AFindData->Text.isEmpty())
        for (TTextorElement* text : texts)
          if (!text->IsReadOnly()) count += ReplaceAllInText(text, AFindData, AText);
      notFound = count == 0;
    } else {
      // A selection that already matches is replaced as it is. Otherwise the search begins at the
      // selection's start, so a hit that begins there is not passed over.
      bool found = SelectionMatches(AFindData) || Search(AFindData, true, true);
      if (found) {
        auto* text = dynamic_cast<TTextorElement*>(FSheet->Focused);
        if (text && text->ReplaceText(TTextorElement::rtSelection, {}, false, AText)) count = 1;
        // Selects the next hit for the following call. Finding none is not reported here, since a
        // replacement place was found.
        Search(AFindData, true, false);
      } else {
        notFound = true;
      }
    }
    FSheet->MakeFocusVisible();
  }
  // Messages wait until the block has ended, so that the window shows the real content again and
  // not the saved picture.
  if (notFound)
    AFindData->NotFound();
  else if (AAll)
    ShowInformation(FormatStr(sid::Replacements, {QString::number(count)}));
  RefreshActions();
  return count;
}

int TSheetForm::ShowElements(const QList<int>& AIdentifiers)
{
  if (!FSheet || !FScheme) return 0;
  TBusyCursor busy;
  int found = 0;
  TVisualElement* first = nullptr;
  {
    TSheetUpdate update(FSheet);
    const bool clearMarks = FSheet->ClearMarksOnFocus;
    // Off for the length of the block, so that a change of focus cannot wipe the marks being set;
    // the guard puts the old value back.
    FSheet->ClearMarksOnFocus = false;
    struct TRestore
    {
      TSheet* Sheet;
      bool Value;
      ~TRestore() { Sheet->ClearMarksOnFocus = Value; }
    } restore{FSheet, clearMarks};
    FSheet->ClearMarks();
    for (int id : AIdentifiers) {
      TElement* element = FScheme->FindByID(id);
      if (!element) {
        ShowInformation(FormatStr(sid::ElementNotFound, {QString::number(id)}));
        continue;
      }
      // Counts the elements the scheme knows, including those that cannot be shown on this sheet,
      // so the result may be higher than the number of marks.
      ++found;
      auto* visual = dynamic_cast<TVisualElement*>(element);
      if (!visual || visual->Sheet != FSheet) {
        ShowInformation(FormatStr(sid::ElementNotShowable, {QString::number(id)}));
        continue;
      }
      FSheet->SetMarkState(visual, true);
      if (!first) first = visual;
    }
    if (first) {
      // Just the first marked element is brought into view. If it is hidden there is nothing to
      // scroll to, so a message takes the place of the move.
      if (!first->IsVisible())
        ShowInformation(FormatStr(sid::ElementNotShowable, {QString::number(first->ID)}));
      else
        FRangeBox->ScrollInView(QRect(first->ToSheet(QPoint(0, 0)), QSize(first->Width, first->Height)));
    }
  }
  return found;
}

void TSheetForm::SetAllExpanded(bool ASmart, bool AExpanded)
{
  if (!FSheet) return;
  TBusyCursor busy;
  {
    TSheetUpdate update(FSheet);
    TUndoGroup group(FScheme ? FScheme->UndoRedo : nullptr, new TGroupingOperation());
    // The buttons are gathered before any of them changes, so the operations do not disturb the
    // walk through the tree.
    QList<TExpandButton*> buttons;
    for (TVisualElement* top = FSheet->Root->FirstVisual; top; top = top->NextVisual)
      CollectExpandButtons(top, buttons);
    for (TExpandButton* button : buttons) {
      // The smart way opens buttons that have content and are not disabled, and folds the others;
      // AExpanded counts just without it.
      const bool want = ASmart ? !button->IsEmpty() && !button->IsEffectivelyDisabled() : AExpanded;
      // Buttons already in the wanted state are passed over, so they add no operation to the undo
      // group.
      if (button->Expanded == want) continue;
      auto* op = new TExpandButtonOperation(button, want);
      op->Post();
    }
    FSheet->MakeFocusVisible();
  }
  RefreshActions();
}

} // namespace Keyquill
