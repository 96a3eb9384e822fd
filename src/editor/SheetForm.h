#pragma once
// The embeddable window that shows one sheet on a range box: paint, keys, mouse, hints and the
// scroll position go to the sheet; the sheet's notifications come back as repaints, scrolls,
// cursors and the drop-down list window. It offers the edit commands with their shortcuts and
// context menu, and the document-wide commands: find, replace, collapse and expand all, and
// showing elements by identifier.
#include "foundation/ItfObject.h"

#include <QElapsedTimer>
#include <QList>
#include <QListWidget>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;

namespace Keyquill {

class TDropDownItem;
class TDropDownList;
class TFindData;
class TRangeBox;
class TScheme;
class TSheet;
class TSheetForm;
class TTextorElement;
class TVisualElement;

// The window of an open drop-down list: a list of the shown rows, each drawn by its row, beside a
// hint window for the selected row. It never takes the focus from the sheet.
class TDropDownControl : public QListWidget
{
  Q_OBJECT
public:
  static constexpr int MaxRows = 17;

  TDropDownControl(TSheetForm* AForm, TDropDownList* AList);
  ~TDropDownControl() override;

  TDropDownList* List() const { return FList; }
  // The rows again from the list: the visible items in tree order, the list's current one selected.
  void Fill();
  // Places the control at its element on the screen; AGrowOnly keeps it from shrinking.
  void PlaceAt(const QRect& AScreenAnchor, bool AGrowOnly);
  // Keys the form passes on while the list is open (Qt key codes).
  void Key(int AKey);
  void Wheel(QWheelEvent* AEvent);
  TDropDownItem* RowAt(int AIndex) const;
  // The row rectangle on the screen, for tests and the hint.
  QRect RowScreenRect(int AIndex) const;
  void UpdateHint();
  QLabel* HintWindow() const { return FHint; }

protected:
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

private:
  void SelectRow(int ARow);
  void HoverAt(const QPoint& APoint);

  TSheetForm* FForm;
  TDropDownList* FList;
  QLabel* FHint = nullptr;
  QPoint FLastMouse{-1, -1};
};

class TSheetForm : public QWidget
{
  Q_OBJECT
public:
  // The edit actions, in the order of the action list.
  enum TEditAction {
    eaUndo,
    eaRedo,
    eaCut,
    eaCopy,
    eaCopyText,
    eaPaste,
    eaDelete,
    eaSelectAll,
    eaReadOnly,
    eaNonPrinting,
    eaCount
  };
  // Find modes
  static constexpr int fmFind = 0;
  // The margin kept beside the focus when it is scrolled into view with the flag.
  static constexpr int RevealMargin = 30;
  static constexpr int HintReshowMs = 165;
  // A paint of more pieces than this paints the rectangle around them.
  static constexpr int MaxPaintPieces = 8;

  // Keys an owner may take before the sheet: AKey (a Qt key) or AChar set to 0 consumes them.
  std::function<void(int& AKey, Qt::KeyboardModifiers AShift)> OnSheetKeyDown;
  std::function<void(QChar& AChar)> OnSheetKeyPress;
  std::function<void(int& AKey, Qt::KeyboardModifiers AShift)> OnSheetKeyUp;
  // Offered every key event of the sheet's window before anything else sees it; true takes the
  // whole key, its characters too (the palette's shortcuts).
  std::function<bool(QKeyEvent* AEvent)> OnSheetKeyEvent;
  // Offered each typed character before the sheet; true consumes it.
  std::function<bool(QChar AChar)> OnSheetCharFirst;
  // How information messages are shown (replacement counts, identifiers); a message box by default.
  std::function<void(const QString& AText)> OnShowInformation;

  explicit TSheetForm(QWidget* AParent = nullptr);
  ~TSheetForm() override;

  void Attach(TScheme* AScheme, TSheet* ASheet);
  TScheme* Scheme() const { return FScheme; }
  TSheet* Sheet() const { return FSheet; }
  TRangeBox* RangeBox() const { return FRangeBox; }
  QMenu* EditMenu() const { return FEditMenu; }
  QAction* Action(TEditAction AAction) const { return FActions[AAction]; }
  TDropDownControl* DropDownControl() const { return FDropDown; }

  // Document commands; each runs with the busy cursor, in a sheet update bracket and one undo step.
  // Searches from the focus on; true when a match was found (and selected).
  bool FindNext(TFindData* AFindData, int AMode, bool AForward);
  // Answers the number of replacements made.
  int Replace(TFindData* AFindData, const QString& AText, bool AAll);
  int ShowElements(const QList<int>& AIdentifiers);
  void SetAllExpanded(bool ASmart, bool AExpanded);

  void RefreshActions();
  void RefreshCaptions();
  // Runs an edit action when it is enabled; false when it was not.
  bool RunAction(TEditAction AAction);
  void ShowInformation(const QString& AText);

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;

private:
  friend class TDropDownControl;
  void SheetNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void UndoNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void SettingsNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void LanguageNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void Listen(bool AOn);
  void RefreshRangeBox();
  void RefreshTabHandling();
  void UpdateCaretRect();
  void ScrollFocusIntoView(bool AMargin);
  void ApplySheetCursor();
  void ReleaseOverrideCursor();
  void OpenDropDownControl();
  void CloseDropDownControl();
  void DropDownChanged();
  QRect DropDownAnchorOnScreen() const;

  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift);
  void KeyPress(QChar& AChar);
  void KeyUp(int& AKey, Qt::KeyboardModifiers AShift);
  bool Shortcut(int AKey, Qt::KeyboardModifiers AShift);
  void MouseDown(const QPoint& APoint, const QPoint& AGlobal, Qt::MouseButton AButton,
                 Qt::KeyboardModifiers AShift);

  // Find and replace in the elements, from the focus on.
  bool Search(TFindData* AFindData, bool AForward, bool AFromSelectionStart);
  bool SearchText(TTextorElement* AText, TFindData* AFindData, bool AForward, bool AFromCaret,
                  bool AFromSelectionStart);
  int ReplaceAllInText(TTextorElement* AText, TFindData* AFindData, const QString& AWith);
  bool SelectionMatches(TFindData* AFindData) const;

  TRangeBox* FRangeBox = nullptr;
  QMenu* FEditMenu = nullptr;
  QAction* FActions[eaCount] = {};
  TScheme* FScheme = nullptr;
  TSheet* FSheet = nullptr;
  QPointer<TDropDownControl> FDropDown;
  TVisualElement* FHintElement = nullptr;
  QPoint FLastPress;
  QElapsedTimer FLastPressTime;
  bool FHasLastPress = false;
  int FClickCount = 0;
  bool FChangingSelection = false;
  bool FReportingScroll = false;
  bool FOverrideCursor = false;
  bool FSwallowCharacter = false;
  // The region of the paint event being served, in window coordinates.
  QRegion FPaintRegion;
};

} // namespace Keyquill
