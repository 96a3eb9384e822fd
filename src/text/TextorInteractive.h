#pragma once
// The caret, the selection and the keyboard and mouse handling of a focused text. The layer never
// changes the text: it tells its owner what the user asked for (notification 8: replace the
// selection with a text, or delete it; 7: a link was activated), and the owner makes an undoable
// edit of it.
#include "Attributes.h"
#include "Textor.h"
#include "foundation/ItfObject.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

class QInputMethodEvent;

namespace Keyquill {

class TCustomSheetCanvas;
class TRow;
class TSchemeTextor;

using TEditableCallback = TMethod<void(TObject* ASender, bool& AAllowed)>;

class TTextorInteractive : public TItfObject
{
  KQ_OBJECT(TTextorInteractive, TItfObject)
public:
  // Notifications
  static constexpr int tnCaretMoved = 1;
  static constexpr int tnSelectionChanged = 2;
  static constexpr int tnMouseStateChanged = 3;
  static constexpr int tnCursorChanged = 4;
  // Param1: the TTextPosition* of the link.
  static constexpr int tnLinkClick = 7;
  // Param1: the const QString* to put over the selection, or 0 to delete it.
  static constexpr int tnReplaceSelection = 8;
  // Options
  static constexpr uint16_t ioSelectBreaks = 8;
  static constexpr uint16_t ioLinkDoubleClick = 32;
  static constexpr uint16_t ioLinkCtrlEnter = 64;
  static constexpr uint16_t ioTextChars = 512;
  static constexpr uint16_t ioElements = 1024;
  static constexpr uint16_t ioDropDown = 2048;
  static constexpr uint16_t ioLineBreaks = 4096;
  // Cursor kinds
  static constexpr uint8_t ckFieldBeam = 0;
  static constexpr uint8_t ckFieldElementsBeam = 1;
  static constexpr uint8_t ckFieldDropDownBeam = 2;
  static constexpr uint8_t ckContainerBeam = 3;
  static constexpr uint8_t ckContainerTextBeam = 4;
  static constexpr uint8_t ckLink = 11;
  // Mouse states
  static constexpr uint8_t msIdle = 0;
  static constexpr uint8_t msSelecting = 1;
  // Paint flags
  static constexpr int pfSelection = 1;
  static constexpr int pfSecondColor = 2;
  static constexpr int pfMarks = 4;

  TTextor* Textor;
  QPoint DownPoint;
  QPoint MousePoint;
  TTextAttributesRef TypingAttributes;
  int CaretWidth = 1;
  TRow* CaretRow = nullptr;
  TTextPosition Caret;
  TTextPosition Anchor;
  TTextPosition Active;
  uint8_t CursorKind = ckFieldBeam;
  uint8_t MouseState = msIdle;
  uint16_t Options = 0;
  TEditableCallback EditableCallback;

  explicit TTextorInteractive(TTextor* ATextor);

  // Selection and caret
  bool SetCaretAndSelection(TRow* ARow, const TTextPosition& ACaret, const TTextPosition& AActive,
                            const TTextPosition& AAnchor);
  void SetCaret(const TTextPosition& APos);
  void Select(const TTextRange& ARange, bool ACaretAtStart);
  void SelectAll();
  void CollapseSelection();
  TTextRange Selection() const;
  bool HasSelection() const { return Anchor != Active; }
  bool SelectionReversed() const;
  QString SelectedText() const;
  QRect CaretRect() const;
  bool MoveCaretTo(const TTextPosition& APos, TRow* ARow, bool AExtend, bool AKeepSelection);
  bool MoveCaretToPoint(const QPoint& APoint, bool AKeepSelection, bool AExtend);
  bool IsEditable();
  TTextAttributes* TypingAttributesNow() const;
  // After every layout: the same selection by index on the new rows (the start when it is gone).
  void Reselect();

  // Events, in text coordinates. Keys are Qt key codes.
  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift);
  void KeyPress(QChar& AKey, bool ACtrl = false);
  void KeyUp(int& AKey, Qt::KeyboardModifiers AShift);
  // Text that arrives whole (a key's text, an input method's commit): filtered as typed characters
  // are and sent as one request; answers whether anything was sent.
  bool TypeText(const QString& AText, bool ACtrl = false);
  // An input method's composition: the preedit is only shown, the commit string is typed.
  void InputMethod(const QInputMethodEvent& AEvent);
  const QString& PreeditText() const { return FPreedit; }
  void MouseDown(const QPoint& APoint, bool ALeft, bool AShift, bool ATripleClick, bool ADoubleClick);
  void MouseMove(const QPoint& APoint, bool AShift = false);
  void MouseUp(const QPoint& APoint, bool ALeft);
  void Paint(TCustomSheetCanvas* ACanvas, int APaintFlags);
  void FocusLost();

  // Word moves as Ctrl+Left and Ctrl+Right make them.
  TTextPosition WordLeft(const TTextPosition& APos) const;
  TTextPosition WordRight(const TTextPosition& APos) const;
  // The caret's neighbours, never inside a cluster of letters and marks.
  TTextPosition ClusterBefore(const TTextPosition& APos) const;
  TTextPosition ClusterAfter(const TTextPosition& APos) const;
  uint8_t FieldCursorKind() const;

protected:
  // The unit before APos (or at it) is an embedded element that takes the focus; the element answers.
  virtual bool FocusEmbeddedElement(const TTextPosition& APos, bool AForward);
  virtual bool IsLinkAt(const TTextPosition& APos) const;

private:
  void SetMouseState(uint8_t AState);
  void SetCursorKind(uint8_t AKind);
  void RequestReplace(const QString* AText);

  // The ends by index as well: after a layout the portions they named may be gone.
  TTextIndexPosition FCaretIndex;
  TTextIndexPosition FActiveIndex;
  TTextIndexPosition FAnchorIndex;
  // The caret stood at the start of a wrapped row, not at the end of the one before.
  bool FPreferNext = false;
  QString FPreedit;
  int FPreeditCursor = 0;
  // The first half of a character that arrives in two key presses.
  QChar FHighSurrogate;
};

// The layer of a text element: edits leave the selection they want here, applied after the next
// layout by index, so freed portions are never used.
class TSchemeTextorInteractive : public TTextorInteractive
{
  KQ_OBJECT(TSchemeTextorInteractive, TTextorInteractive)
public:
  TTextIndexRange PendingRange;
  bool PendingCaretAtStart = false;
  bool PendingIsIndex = true;
  bool HasPending = false;

  explicit TSchemeTextorInteractive(TSchemeTextor* ATextor);

  void SetPending(const TTextIndexRange& ARange, bool ACaretAtStart = false);
  // After a layout: the pending selection, else the current one again on the new rows.
  void ApplyPending();

protected:
  bool FocusEmbeddedElement(const TTextPosition& APos, bool AForward) override;
};

} // namespace Keyquill
