#pragma once
// A small top-level window that shows a sheet the way the sheet form will: it forwards paint, key,
// mouse and focus events, follows the sheet's notifications (repaint, scroll to the focus, the
// drop-down list) and shows an open drop-down list below its element.
#include "document/Sheet.h"

#include <QWidget>

namespace Keyquill::Test {

class TDropDownView;

class TSheetHost : public QWidget
{
public:
  TSheet* Sheet;
  QPoint Scroll;    // the sheet position at the window's top left
  QList<int> Notes; // the notifications the sheet sent
  QList<intptr_t> NoteParams;
  TDropDownView* ListView = nullptr;

  explicit TSheetHost(TSheet* ASheet);
  ~TSheetHost() override;

  void ScrollTo(QPoint APos);
  // The sheet rectangle shown, in sheet coordinates.
  QRect ViewRect() const { return QRect(Scroll, size()); }
  // The window's picture as it is on the screen now.
  QImage Shot();

protected:
  bool focusNextPrevChild(bool) override { return false; }
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void keyReleaseEvent(QKeyEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;

private:
  void SheetNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void ScrollToFocus(bool AMargin);
  void PlaceListView();
  void Press(QMouseEvent* AEvent, bool ADouble);
};

// The rows of the open list; takes no focus (the sheet window keeps it).
class TDropDownView : public QWidget
{
public:
  TSheetHost* Host;
  explicit TDropDownView(TSheetHost* AHost);
  // Up, Down, Home and End move the current row among the shown rows.
  void Key(int AKey);
  QRect RowRect(int AIndex) const;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
};


} // namespace Keyquill::Test
