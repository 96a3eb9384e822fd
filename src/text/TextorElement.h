#pragma once
// The document element that holds editable text: its options, its content in files, on the
// clipboard and in undo records, its checks, and the edits that replace a range of its text.
#include "Textor.h"
#include "TextorContent.h"
#include "document/DropDownElement.h"
#include "document/SchemeOperation.h"

#include <QDateTime>

#include <functional>

#include <memory>

class QInputMethodEvent;
class QMimeData;

namespace Keyquill {

class TDropDownItem;
class TKnot;
class TSchemeFiler;
class TTextorElement;
class TSchemeTextorInteractive;
class TItfObject;

// The text of a text element: its overrides read the element's options.
class TSchemeTextor : public TTextor
{
  KQ_OBJECT(TSchemeTextor, TTextor)
public:
  // Cleared before the element goes.
  TTextorElement* Element = nullptr;

  // Starts with the layout locked: nothing is laid out while the element is on no sheet.
  explicit TSchemeTextor(TTextorElement* AElement);

  void Changed() override;
  void Layout(bool AContentChanged) override;
  TTextAttributes* DefaultTextAttributes() const override;
  int LayoutWidth() const override;
  bool MultiLine() const override;
  bool TabStops() const override;
  bool SameWord(int APrevChar, int ANextChar) const override;
  void LayoutParagraph(TParagraph* AParagraph, int AWidth, const QMargins& AMargins,
                       const QPoint& AOffset) override;
  QPoint ContentOffset() const override;
};

// A text field is a drop-down element: its list offers values for the whole text.
class TTextorElement : public TCustomDropDownElement
{
  KQ_ELEMENT(TTextorElement, TCustomDropDownElement)
public:
  // Value options: what the text may contain
  static constexpr uint32_t voLetters = 1;
  static constexpr uint32_t voDigits = 2;
  static constexpr uint32_t voUnderscore = 4;
  static constexpr uint32_t voSpaces = 8;
  static constexpr uint32_t voTabs = 16;
  static constexpr uint32_t voLineBreaks = 32;
  static constexpr uint32_t voSpecials = 64;
  static constexpr uint32_t voStartLetter = 128;
  static constexpr uint32_t voFileName = 256;
  static constexpr uint32_t voPath = 512;
  static constexpr uint32_t voLatin = 1024;
  static constexpr uint32_t voInteger = 2048;
  static constexpr uint32_t voFloat = 4096;
  static constexpr uint32_t voPercent = 8192;
  static constexpr uint32_t voNoLeadingSpace = 16384;
  static constexpr uint32_t voNoTrailingSpace = 32768;
  static constexpr uint32_t voElementRequired = 65536;
  static constexpr uint32_t voSingleElement = 131072;
  static constexpr uint32_t voTextAllowed = 79;
  static constexpr uint32_t voAnyText = 127;
  // Text options: how the element behaves and looks
  static constexpr uint32_t toElements = 1;
  static constexpr uint32_t toLinks = 4;
  static constexpr uint32_t toDeferChange = 8;
  static constexpr uint32_t toNoMarks = 16;
  static constexpr uint32_t toIdentifierWords = 32;
  static constexpr uint32_t toElementLines = 64;
  static constexpr uint32_t toInherit = 128;
  static constexpr uint32_t toInheritOptions = 256;
  static constexpr uint32_t toIndent = 512;
  static constexpr uint32_t toMinWidth = 1024;
  static constexpr uint32_t toField = 2048;
  static constexpr uint32_t toContainer = 4096;
  static constexpr uint32_t toFixedFont = 8192;
  static constexpr uint32_t toArtFont = 16384;
  static constexpr uint32_t toCommentFont = 32768;
  static constexpr uint32_t toFillHeight = 65536;
  static constexpr uint32_t toMaxWidth240 = 131072;
  static constexpr uint32_t toMaxWidth480 = 262144;
  static constexpr uint32_t toMaxWidth720 = 524288;
  static constexpr uint32_t toMaxWidth960 = 1048576;
  static constexpr uint32_t toNoMaxWidth = 2097152;
  static constexpr uint32_t toMinWidth30 = 4194304;
  static constexpr uint32_t toMinWidth240 = 8388608;
  static constexpr uint32_t toMinWidth480 = 16777216;
  static constexpr uint32_t toParentMinWidth = 33554432;
  static constexpr uint32_t toMinHeight60 = 67108864;
  static constexpr uint32_t toMinHeight120 = 134217728;
  static constexpr uint32_t toMinHeight240 = 268435456;
  static constexpr uint32_t toParentMinHeight = 536870912;
  // Text state
  static constexpr uint8_t tsNoChangeNotify = 1;
  static constexpr uint8_t tsReselecting = 2;
  static constexpr uint8_t tsAfterLayout = 4;
  // Element messages: the height of the first row asked for, and its change
  static constexpr int emHeadHeight = 10;
  static constexpr int emHeadHeightChanged = 11;
  // The element class for pictures pasted or dropped into the text (AParam1 points to a
  // const TElementClass*); texts that take pictures answer it.
  static constexpr int emPictureClass = 100;
  // Targets of ReplaceContent
  static constexpr int rtSelection = 0;
  static constexpr int rtRange = 1;
  static constexpr int rtWhole = 2;
  static constexpr int rtEnd = 3;

  QString DefaultValue;
  uint32_t ValueOptions = 0;
  uint32_t TextOptions = 0;
  uint8_t TextState = 0;
  std::unique_ptr<TSchemeTextor> Textor;
  int32_t HeadHeight = 0;
  // The caret and the keyboard and mouse handling; only while focused.
  std::unique_ptr<TSchemeTextorInteractive> Interactive;
  // When edits happen, for merging typing into one undo step; the system clock when empty.
  std::function<QDateTime()> EditClock;

  explicit TTextorElement(const TElementContext& AContext);
  // The text goes first: its element portions free the embedded elements.
  ~TTextorElement() override;

  // Options
  void SetValueOptions(uint32_t AValue);
  void SetTextOptions(uint32_t AValue);
  bool AllowsText() const { return ValueOptions & voTextAllowed; }
  bool AllowsAnyText() const { return ValueOptions & voAnyText; }

  // The plain text and its replacement (text element interface)
  QString GetText() const { return Textor->GetText(); }
  // Replaces the selection with AText as one undoable edit; the element must have the focus.
  void SetText(const QString& AText);
  // Replaces the content without an undo record, and only when it differs.
  void SetTextDirect(const QString& AText);

  // The text element of the owner, for elements that belong to one; null otherwise.
  TTextorElement* ParentTextElement();
  // The element through which text attributes, palette and messages go.
  TTextorElement* DelegateElement();
  // The attributes of text on a sheet; the program's default elsewhere.
  virtual TTextAttributes* ElementTextAttributes();
  // The attributes for the characters of a "Chars" knot being loaded.
  virtual TTextAttributes* DeriveAttributes(TKnot* AKnot);

  // Content knots. AInserted follows the load piece by piece, so it is right even after a failure.
  void SaveContent(TSchemeFiler* AFiler, TKnot* AKnot, const TTextRange& ARange);
  TTextRange LoadContent(TSchemeFiler* AFiler, TKnot* AKnot, const TTextPosition& APos);
  // With ASkipRead the sub knots already read (those of inner parts) are not content.
  void LoadContent(TSchemeFiler* AFiler, TKnot* AKnot, const TTextPosition& APos, TTextRange& AInserted,
                   bool ASkipRead = false);
  // The range as text for a larger copy: elements by their own text.
  QString CopyText(const TTextRange& ARange);

  // The selection while the element has no interactive layer: kept by index, so that edits that
  // free portions never leave it dangling.
  TTextRange Selection() const;
  void SetSelection(const TTextRange& ARange);
  QString CaretState() const;
  void RestoreCaretState(const QString& AState);

  // Every edit that is not typing: replaces the target with AContent (null: only deletes) as one
  // undoable operation. False when nothing could be done (read-only, no selection target).
  bool ReplaceContent(int ATarget, const TTextRange& ARange, bool ASound, std::unique_ptr<TKnot> AContent,
                      bool ASelectInserted = false, uint8_t AMode = 2, uint8_t AFlags = 0);
  bool ReplaceText(int ATarget, const TTextRange& ARange, bool ASound, const QString& AText);
  bool HasEmbeddedElements() const;
  // Visible, non-auxiliary embedded elements, counted up to ALimit.
  int CountVisibleElements(int ALimit) const;
  // The value differs from the default (the reference of the "reset" commands).
  bool DiffersFromDefault();

  // A new element of AClass from the palette, on a line of its own where the options or AItem say:
  // replaces ARange, or is appended without one. With AData the new element first takes its
  // content from it, and nothing is inserted when it takes none. Answers the new element, or null.
  TVisualElement* InsertElement(const TElementClass* AClass, TPaletteItem* AItem, const TTextRange* ARange,
                                const QMimeData* AData = nullptr);
  // The class that pictures pasted or dropped into this text become; null when it takes none.
  const TElementClass* PictureClass();

  // Clipboard
  bool PasteFromClipboard();
  // Pastes clipboard data over the selection: its text or content, else its picture.
  bool PasteMimeData(const QMimeData* AData);
  // Pastes the given clipboard payload over the selection.
  bool PasteContent(const TClipboardPayload& APayload);
  // Dropped content goes in at APos.
  bool DropContent(const TClipboardPayload& APayload, const TTextPosition& APos);
  void CopySelection();
  void CopySelectionAsText();

  // Drop-down hooks: a chosen row's value replaces the whole text and commits it.
  bool DropDownItemChosen(TDropDownItem* AItem) override;
  // The row to preselect, by the element's plain text; null for a text with elements.
  TDropDownItem* FindDropDownItem(TDropDownItem* AItems) override;
  // Whether the preselection must match the case of the text.
  virtual bool DropDownExactCase() { return false; }
  bool ChooseDropDownValue(const QString& AValue);
  // A pending change is reported now (Enter, a choice, the focus leaving).
  void CommitChange();
  bool ChangePending() const { return VisualState & vsChangePending; }

  // Element operations
  bool HasValue() override;
  void Check() override;
  void GetAcceptedClasses(TElementClassList& AList) override;
  bool SubMessage(TElement* ASub, int AMsg, intptr_t AParam1, intptr_t AParam2) override;
  bool ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam) override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void WriteText(QString& ABuilder) override;
  void AncestorChanged() override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  void DetachFromSheet() override;
  bool Paste() override;
  bool CanCopy() override;
  bool CanCopyText() override;
  void Copy() override;
  void CopyText() override;
  bool HasSelection() override;
  void GetFocusData(QString& AText) override;
  void SelectAll() override;
  void Focus(bool AHorizontal, bool AForward, std::optional<QPoint> APoint, TVisualElement* AFrom,
             const QString& AFocusData) override;
  void RefreshFocusState() override;
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void PaintSub(TCustomSheetCanvas* ACanvas, int AFlags, TVisualElement* ASub) override;
  void GetFocusFrame(int& AStyle, QRect& ARect) override;
  // The caret, while the sheet is active.
  void PaintFocus(QPainter* ADC) override;
  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift) override;
  void KeyPress(QChar& AKey) override;
  void KeyUp(int& AKey, Qt::KeyboardModifiers AShift) override;
  void MouseDown(const QPoint& APoint, bool ALeft, bool ADoubleClick, bool ATripleClick, bool AQuadrupleClick,
                 bool AShift, bool ACtrl, bool AAlt) override;
  void MouseMove(const QPoint& APoint, bool AShift, bool ACtrl, bool AAlt) override;
  void MouseUp(const QPoint& APoint, bool ALeft, bool AShift, bool ACtrl, bool AAlt) override;
  void FocusChanged() override;
  // The edit command: the selection goes (also the second half of Cut).
  bool CanDelete() override;
  void Delete() override;
  // Text that arrives whole: a key's text (several units for a character beyond the first plane).
  bool TypeText(const QString& AText, bool ACtrl);
  // An input method's composition and commit; answers whether the element took it.
  bool InputMethod(const QInputMethodEvent& AEvent);

  // The name of the attribute of the simple form; "Value" unless the class names one.
  virtual QString ValueName();
  // Called by the textor: the content changed.
  virtual void ContentChanged();
  // Called by the textor after each layout.
  virtual void AfterLayout();
  // Before a paragraph is laid out: with link detection on a sheet, the runs of text lose their
  // attributes and the words that are links get link attributes.
  void PrepareParagraph(TParagraph* AParagraph);
  // The attributes of a link to AWord in this element's text.
  TTextAttributes* LinkAttributes(const QString& AWord);

  // Sizing limits
  int MinWidth();
  int MaxWidth();
  int MinHeight();
  // The width rows may take: the maximum width inside the padding; 0 without limit.
  int LayoutWidthLimit();
  virtual QMargins Padding();

private:
  friend class TTextorEditOperation;
  void ValueCheck();
  void ReportChange();
  void LoadSimple(TKnot* AKnot);
  void InheritOptions();
  // The element following APos in the element tree (the one inserted elements go in front of).
  TVisualElement* ElementAfter(const TTextPosition& APos) const;
  void SetPendingSelection(const TTextIndexRange& ARange);
  // APicture: the clipboard data whose picture goes in when the payload holds no text.
  bool PasteAt(const TClipboardPayload& APayload, int ATarget, const TTextRange& ARange,
               const QMimeData* APicture = nullptr);
  bool PasteResolved(const TClipboardPayload& APayload, int ATarget, const TTextRange& ARange,
                     const QMimeData* APicture);
  bool PastePicture(const QMimeData* AData, int ATarget, const TTextRange& ARange);
  // Whether the unit before (after) APos is an element whose palette entry stands on its own line.
  bool OwnLineElementBeside(const TTextPosition& APos, bool AAfter) const;
  int ThemeMinWidth();
  int OfferedWidth();
  void InteractiveNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  // Repaints what changed since the last call: what the layouts changed, the caret's old and new
  // place, and the rows where the selection grew or shrank.
  void RepaintChanges();
  // The rows from one position to the other across the element (either order), or within one row
  // the rest of the row from the first; a position past the end of its paragraph or text counts as
  // that end.
  QRect RowsBetween(const TTextIndexPosition& A, const TTextIndexPosition& B) const;
  // What the sheet shows now, in element coordinates and by index.
  QRect ShownCaret() const;
  TTextIndexRange ShownSelection() const;
  void EditableQuery(TObject* ASender, bool& AAllowed);
  void ConfigureInteractive();
  // The edit being made comes from the keyboard.
  bool FTyping = false;

  TTextIndexRange FSelection;
  // The caret and the selection as the last repaint left them on the sheet.
  QRect FShownCaret;
  TTextIndexRange FShownSelection;
  // The theme font's attributes while on a sheet; made again when the style changes.
  TTextAttributesRef FTextAttributes;
  bool FLayoutUnlocked = false;
  // Sub knots a text without elements could not take, written back as they came.
  std::vector<std::unique_ptr<TKnot>> FUnreadKnots;
};

// The undoable replacement of a range of a text element by a content knot.
class TTextorEditOperation : public TElementOperation
{
  KQ_OBJECT(TTextorEditOperation, TElementOperation)
public:
  QDateTime Timestamp;
  TTextIndexRange DeletedRange;
  TTextIndexPosition InsertAt;
  TTextAttributesRef TypingAttributes;
  std::unique_ptr<TKnot> Inserted;
  uint8_t InsertedMode = 2;
  uint8_t InsertedFlags = 0;
  bool SelectInserted = false;
  std::unique_ptr<TKnot> Deleted;
  TTextIndexRange InsertedRange;
  bool Sound = false;
  // Made by typing or Backspace, the only edits that merge.
  bool Typing = false;

  TTextorEditOperation(TTextorElement* AElement, bool ATrackMessages);
  ~TTextorEditOperation() override;

  void GetCaption(QString& AText) override;
  void DoOnElement(TElement* AElement) override;
  void UndoOnElement(TElement* AElement) override;
  // Typing, and Backspace, that follow each other closely become one undo step.
  bool MergeWith(TOperation* APrevious) override;
};

} // namespace Keyquill
