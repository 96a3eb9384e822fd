/*
 * Shows a sheet in a Qt widget for tests: Qt events go in as calls to the sheet, and its
 * notifications come back as repaints, cursor changes, scrolling and a drop-down view. Scroll
 * links the two coordinate systems; it is added to positions on the way in and subtracted for
 * drawing and placing. The drop-down view is a child widget that lives while the sheet has a list
 * open and gets its navigation keys from the host. Sheet calls made from event handlers run inside
 * Guarded.
 */
#include "SheetHost.h"

#include "SheetTestElements.h"
#include "document/DropDownList.h"
#include "document/SheetCursors.h"
#include "document/SheetKeys.h"
#include "foundation/Guard.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace Keyquill::Test {

// The sheet is not owned and has to outlive the host, because the destructor still calls it to
// remove the handler.
TSheetHost::TSheetHost(TSheet* ASheet) : Sheet(ASheet)
{
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // Qt does not clear the background with this set, so the sheet has to fill the painted area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  Sheet->AddNotifyEvent(TItfNotifyEvent::Of<&TSheetHost::SheetNotify>(this));
}

TSheetHost::~TSheetHost()
{
  Sheet->RemoveNotifyEvent(TItfNotifyEvent::Of<&TSheetHost::SheetNotify>(this));
}

QImage TSheetHost::Shot()
{
  // Renders child widgets too, so an open drop-down view is part of the picture.
  return grab().toImage();
}

void TSheetHost::ScrollTo(QPoint APos)
{
  // Zero when the sheet is smaller than the widget, which keeps the clamp range valid. A sheet
  // 1000 high in a widget of 300 scrolls to 700 at most.
  const int maxX = std::max(0, Sheet->Width() - width());
  const int maxY = std::max(0, Sheet->Height() - height());
  APos = QPoint(std::clamp(APos.x(), 0, maxX), std::clamp(APos.y(), 0, maxY));
  if (APos == Scroll) return;
  // Set before SetScreenPos: should the sheet answer with snScreenPosChanged, the nested call
  // finds the same position and returns.
  Scroll = APos;
  Sheet->SetScreenPos(Scroll);
  PlaceListView();
  update();
}

void TSheetHost::ScrollToFocus(bool AMargin)
{
  const QRect frame = Sheet->FocusFrameRect;
  if (frame.isNull()) return;
  const int margin = AMargin ? 20 : 0;
  QPoint pos = Scroll;
  // With a height of 100, no scroll and a frame from 120 to 139, y becomes 139 + 1 - 100 = 40. The
  // top is tested after the bottom, so a frame taller than the widget shows its upper edge. The
  // margin counts sideways only.
  if (frame.bottom() >= Scroll.y() + height()) pos.setY(frame.bottom() + 1 - height());
  if (frame.top() < pos.y()) pos.setY(frame.top());
  if (frame.right() >= Scroll.x() + width()) pos.setX(frame.right() + 1 + margin - width());
  if (frame.left() < pos.x()) pos.setX(std::max(0, frame.left() - margin));
  ScrollTo(pos);
}

void TSheetHost::SheetNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
{
  // Recorded before it is handled, so notes raised by the handling itself come after this one.
  Notes.append(ANotify);
  NoteParams.append(AParam1);
  switch (ANotify) {
  case TSheet::snRepaint:
    // The parameter is a pointer to a rectangle in sheet coordinates, or zero to repaint the whole
    // widget.
    if (AParam1)
      update(reinterpret_cast<const QRect*>(AParam1)->translated(-Scroll));
    else
      update();
    break;
  case TSheet::snFocusFrameChanged:
    update();
    break;
  case TSheet::snCursorChanged:
    setCursor(SheetCursor(Sheet->Cursor));
    break;
  case TSheet::snRevealFocus:
    ScrollToFocus(AParam1 == 1);
    break;
  case TSheet::snScreenPosChanged:
    ScrollTo(Sheet->ScreenPos);
    break;
  case TSheet::snDropDownOpened:
    ListView = new TDropDownView(this);
    PlaceListView();
    ListView->show();
    break;
  case TSheet::snDropDownChanged:
    PlaceListView();
    if (ListView) ListView->update();
    break;
  case TSheet::snDropDownClosed:
    // The view may be the one whose click closes the list.
    if (ListView) {
      // Hidden at once but deleted later from the event loop, since the view's own mouse handler
      // may still be running.
      ListView->hide();
      ListView->deleteLater();
      ListView = nullptr;
    }
    break;
  default:
    break;
  }
}

void TSheetHost::PlaceListView()
{
  if (!ListView || !Sheet->DropDown) return;
  TDropDownList* list = Sheet->DropDown;
  const int rows = int(list->ShownRows().size());
  // Starts one pixel below the anchor and is at least as wide. The 2 is for the frame of one pixel
  // above and below: 5 rows of 13 need 67.
  ListView->setGeometry(
      QRect(list->Anchor.bottomLeft() + QPoint(0, 1) - Scroll,
            QSize(std::max(list->Width, list->Anchor.width()), rows * list->ItemHeight + 2)));
}

void TSheetHost::paintEvent(QPaintEvent* AEvent)
{
  Guarded([&] {
    QPainter painter(this);
    painter.translate(-Scroll);
    Sheet->Paint(&painter, AEvent->rect().translated(Scroll), 0);
  });
}

void TSheetHost::resizeEvent(QResizeEvent*)
{
  Guarded([&] { Sheet->SetViewSize(size()); });
}

void TSheetHost::keyPressEvent(QKeyEvent* AEvent)
{
  Guarded([&] {
    int key = SheetKeyCode(AEvent->key());
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    // Without Ctrl or Alt these four keys move within the open list, and the return keeps both key
    // and character from the sheet.
    if (ListView && !(mods & (Qt::ControlModifier | Qt::AltModifier)) &&
        (key == Vk::Up || key == Vk::Down || key == Vk::Home || key == Vk::End)) {
      ListView->Key(key);
      return;
    }
    if (key) Sheet->KeyDown(key, mods);
    // The character follows its key whatever the key did, as the desktop delivers both; elements
    // that spend a key also spend its character (Enter of a drop-down element, Space of a button).
    if (!AEvent->text().isEmpty()) {
      // Shift+Tab arrives from Qt as a key of its own; the sheet gets an ordinary tab character
      // for it.
      QChar c = AEvent->key() == Qt::Key_Backtab ? QChar('\t') : AEvent->text().at(0);
      Sheet->KeyPress(c);
    }
  });
}

void TSheetHost::keyReleaseEvent(QKeyEvent* AEvent)
{
  Guarded([&] {
    int key = SheetKeyCode(AEvent->key());
    if (key) Sheet->KeyUp(key, AEvent->modifiers());
  });
}

void TSheetHost::Press(QMouseEvent* AEvent, bool ADouble)
{
  Guarded([&] {
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    Sheet->MouseDown(AEvent->position().toPoint() + Scroll, AEvent->button() == Qt::LeftButton, ADouble,
                     false, false, mods & Qt::ShiftModifier, mods & Qt::ControlModifier,
                     mods & Qt::AltModifier);
  });
}

void TSheetHost::mousePressEvent(QMouseEvent* AEvent)
{
  Press(AEvent, false);
}

void TSheetHost::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
  Press(AEvent, true);
}

void TSheetHost::mouseMoveEvent(QMouseEvent* AEvent)
{
  Guarded([&] {
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    Sheet->MouseMove(AEvent->position().toPoint() + Scroll, mods & Qt::ShiftModifier,
                     mods & Qt::ControlModifier, mods & Qt::AltModifier);
  });
}

void TSheetHost::mouseReleaseEvent(QMouseEvent* AEvent)
{
  Guarded([&] {
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    Sheet->MouseUp(AEvent->position().toPoint() + Scroll, AEvent->button() == Qt::LeftButton,
                   mods & Qt::ShiftModifier, mods & Qt::ControlModifier, mods & Qt::AltModifier);
  });
}

void TSheetHost::leaveEvent(QEvent*)
{
  // A point outside the sheet, passed without Scroll, so that no element stays under the mouse.
  Guarded([&] { Sheet->MouseMove(QPoint(-1, -1), false, false, false); });
}

void TSheetHost::focusInEvent(QFocusEvent*)
{
  Guarded([&] { Sheet->SetActive(true); });
}

void TSheetHost::focusOutEvent(QFocusEvent*)
{
  Guarded([&] {
    // Closed with false, unlike after a click that chooses a row, and before the sheet becomes
    // inactive.
    Sheet->CloseDropDown(false);
    Sheet->SetActive(false);
  });
}

// --- the list view ---

TDropDownView::TDropDownView(TSheetHost* AHost) : QWidget(AHost), Host(AHost)
{
  // If the view took the focus on a click, the host's focusOutEvent would close the list before
  // the row was handled.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect TDropDownView::RowRect(int AIndex) const
{
  // The 13 stands in while no list is open. Rows begin below the one-pixel frame, so with this
  // height row 2 starts at y = 27.
  const int h = Host->Sheet->DropDown ? Host->Sheet->DropDown->ItemHeight : 13;
  return QRect(1, 1 + AIndex * h, width() - 2, h);
}

void TDropDownView::Key(int AKey)
{
  TDropDownList* list = Host->Sheet->DropDown;
  if (!list) return;
  const QList<TDropDownItem*> rows = list->ShownRows();
  if (rows.isEmpty()) return;
  // Gives -1 when the current item is not among the shown rows; Down and Up then both lead to row
  // 0.
  int index = int(rows.indexOf(list->Current));
  if (AKey == Vk::Home) index = 0;
  if (AKey == Vk::End) index = int(rows.size()) - 1;
  if (AKey == Vk::Down) index = std::min(int(rows.size()) - 1, index + 1);
  if (AKey == Vk::Up) index = std::max(0, index - 1);
  list->SetCurrent(rows.at(index));
}

void TDropDownView::paintEvent(QPaintEvent*)
{
  Guarded([&] {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setPen(QColor(100, 100, 100));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    TDropDownList* list = Host->Sheet->DropDown;
    if (!list) return;
    const QList<TDropDownItem*> rows = list->ShownRows();
    for (int i = 0; i < rows.size(); ++i)
      rows[i]->Paint(&p, RowRect(i), rows[i] == list->Current);
  });
}

void TDropDownView::mousePressEvent(QMouseEvent* AEvent)
{
  Guarded([&] {
    TDropDownList* list = Host->Sheet->DropDown;
    if (!list || AEvent->button() != Qt::LeftButton) return;
    const QList<TDropDownItem*> rows = list->ShownRows();
    const QPoint p = AEvent->position().toPoint();
    for (int i = 0; i < rows.size(); ++i) {
      if (!RowRect(i).contains(p)) continue;
      TDropDownItem* row = rows[i];
      // The triangle opens and closes; a click on the text chooses.
      if (row->HasSubs() && p.x() < row->Indent() + TDropDownItem::ExpandWidth) {
        // Expanding can change the shown rows, so the loop over the earlier list ends here.
        row->SetExpanded(!row->Expanded);
        return;
      }
      // Made current before closing, so that the row is in place when the choice is taken. A row
      // that is not selectable becomes current too, but leaves the list open.
      list->SetCurrent(row);
      if (row->Selectable) Host->Sheet->CloseDropDown(true);
      return;
    }
  });
}

} // namespace Keyquill::Test
