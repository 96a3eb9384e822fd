/*
 * Turns a paragraph into a list of macro steps and types them into a window through the platform
 * interface. BuildMacroItems makes the list, backspaces first; TypeMacroItems sets the input
 * target, runs the steps through TypeChars and TypeMacroKey, and finally brings the caret back to
 * where a caret element stood. The way back is a number of Left presses that CaretReturnOf works
 * out beforehand, or else a mouse click on the caret rectangle noted while typing. Typing ends
 * with false once a delivery fails and the target no longer has the focus.
 */
#include "SendKeys.h"

#include "Settings.h"
#include "elements/MacroElements.h"
#include "text/Paragraph.h"

namespace Keyquill {

// Paste is Ctrl+V and the word moves are Ctrl with an arrow. Text and caret steps have no key of
// their own and give the empty result, which TypeMacroKey passes over as done.
TMacroKey MacroKeyOf(TMacroKind AKind)
{
  switch (AKind) {
  case mkReturn:
    return {true, VK::Return, false, false};
  case mkTab:
    return {true, VK::Tab, false, false};
  case mkBack:
    return {true, VK::Back, false, false};
  case mkHome:
    return {true, VK::Home, false, false};
  case mkEnd:
    return {true, VK::End, false, false};
  case mkLeft:
    return {true, VK::Left, false, false};
  case mkUp:
    return {true, VK::Up, false, false};
  case mkRight:
    return {true, VK::Right, false, false};
  case mkDown:
    return {true, VK::Down, false, false};
  case mkDel:
    return {true, VK::Delete, false, false};
  case mkPaste:
    return {true, 'V', false, true};
  case mkWordLeft:
    return {true, VK::Left, false, true};
  case mkWordRight:
    return {true, VK::Right, false, true};
  case mkText:
  case mkCaret:
    break;
  }
  return {};
}

// Turns UTF-16 into whole code points: a letter followed by an emoji is three units but two
// entries. A surrogate without its partner becomes the replacement character.
std::vector<char32_t> TypedChars(const QString& AText)
{
  std::vector<char32_t> out;
  out.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    QChar c = AText[i];
    if (c.isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
      out.push_back(QChar::surrogateToUcs4(c, AText[i + 1]));
      ++i;
    } else
      out.push_back(c.isSurrogate() ? char32_t(QChar::ReplacementCharacter) : char32_t(c.unicode()));
  }
  return out;
}

// Walks back from the end, counting how many characters the caret lies past the last caret step. A
// caret followed by "cd" and a Tab gives 3; a caret, "abc" and a Back give 2. Any other key, such
// as Return, Up or Paste, moves the caret by an amount not known here, so the walk stops with
// Reachable unset and LeftCount means nothing.
TCaretReturn CaretReturnOf(const TMacroItems& AItems)
{
  TCaretReturn r;
  for (auto it = AItems.rbegin(); it != AItems.rend(); ++it) {
    switch (it->Kind) {
    case mkText:
      // Left moves over characters, so a surrogate pair counts once.
      r.LeftCount += int(TypedChars(it->Text).size());
      continue;
    case mkTab:
    case mkRight:
      ++r.LeftCount;
      continue;
    case mkBack:
    case mkLeft:
      --r.LeftCount;
      continue;
    case mkCaret:
      r.Reachable = true;
      return r;
    default:
      return r;
    }
  }
  return r;
}

// The settings win over the Method field when present, and any value other than MethodCharMessages
// counts as key events.
int TSendKeys::CurrentMethod() const
{
  const int method = FSettings ? FSettings->Method->Value : Method;
  return method == MethodCharMessages ? MethodCharMessages : MethodKeyEvents;
}

// An interval out of range is replaced by the default, not clamped to the nearer limit.
int TSendKeys::CurrentInterval() const
{
  const int interval = FSettings ? FSettings->Interval->Value : Interval;
  return interval >= MinInterval && interval <= MaxInterval ? interval : DefaultInterval;
}

namespace {

// The step a key element stands for, by its exact class; false for every other element.
bool MacroKindOfClass(const TElementClass* AClass, TMacroKind& AKind)
{
  static const std::pair<const TElementClass*, TMacroKind> Kinds[] = {
      {TElement_Caret::StaticClass(), mkCaret},       {TElement_Return::StaticClass(), mkReturn},
      {TElement_Tab::StaticClass(), mkTab},           {TElement_Back::StaticClass(), mkBack},
      {TElement_Home::StaticClass(), mkHome},         {TElement_End::StaticClass(), mkEnd},
      {TElement_Left::StaticClass(), mkLeft},         {TElement_Up::StaticClass(), mkUp},
      {TElement_Right::StaticClass(), mkRight},       {TElement_Down::StaticClass(), mkDown},
      {TElement_Del::StaticClass(), mkDel},           {TElement_Paste::StaticClass(), mkPaste},
      {TElement_WordLeft::StaticClass(), mkWordLeft}, {TElement_WordRight::StaticClass(), mkWordRight},
  };
  for (const auto& [cls, kind] : Kinds)
    if (cls == AClass) {
      AKind = kind;
      return true;
    }
  // AKind is left untouched here, so a caller may read it only after a true answer.
  return false;
}

} // namespace

TMacroItems TSendKeys::BuildMacroItems(int AEraseCount, TParagraph* AParagraph)
{
  TMacroItems items;
  // The time is read once, so all date elements of one paragraph show the same moment.
  const QDateTime now = Clock ? Clock() : QDateTime::currentDateTime();
  for (int i = 0; i < AEraseCount; ++i)
    items.emplace_back(mkBack);
  // A null paragraph leaves just the backspaces. With AEraseCount 3, the text "Hi" and a Tab
  // element, the list has five steps. Elements that are neither a key nor a date add nothing.
  for (TPortion* p = AParagraph ? AParagraph->FirstPortion() : nullptr; p; p = p->Next()) {
    if (auto* text = dynamic_cast<TTextPortion*>(p)) {
      items.emplace_back(mkText, text->CharsString());
      continue;
    }
    auto* portion = dynamic_cast<TElementPortion*>(p);
    if (!portion || !portion->Element()) continue;
    TVisualElement* element = portion->Element();
    TMacroKind kind;
    if (MacroKindOfClass(element->ClassType(), kind))
      items.emplace_back(kind);
    else if (element->ClassType() == TElement_DateTime::StaticClass())
      items.emplace_back(mkText, FormatDateTimeMask(static_cast<TElement_DateTime*>(element), now));
  }
  return items;
}

bool TSendKeys::TypeParagraph(int AEraseCount, TParagraph* AParagraph, TWindowHandle ATarget)
{
  return TypeMacroItems(BuildMacroItems(AEraseCount, AParagraph), ATarget);
}

// Appends the presses and releases of one key, with the modifiers nested around it so that none
// stays down. Ctrl+V becomes four records: Ctrl down, V down, V up, Ctrl up. For a character the
// full code point travels in Scan, since Vk has just 16 bits.
void TSendKeys::AddKeyStroke(char32_t ACode, bool AIsVirtualKey, bool AForceShift, TInputsArray& AInputs,
                             bool AForceCtrl)
{
  uint16_t vk = uint16_t(ACode);
  bool shift = false, ctrl = false;
  if (!AIsVirtualKey) {
    // A character the layout lacks gets no key and no modifiers: the backend types it by itself.
    TKeyScan scan = FPlatform.KeyScan(ACode);
    vk = scan.Found ? scan.VirtualKey : 0;
    shift = scan.Found && scan.Shift;
    ctrl = scan.Found && scan.Ctrl;
  }
  shift = shift || AForceShift;
  ctrl = ctrl || AForceCtrl;
  auto key = [&](uint16_t AVk, char32_t AScan, bool AText, bool AUp) {
    TInputRecord r;
    r.Type = TInputRecord::itKeyboard;
    r.Vk = AVk;
    r.Scan = AScan;
    r.IsText = AText;
    r.Flags = AUp ? TInputRecord::KEYEVENTF_KEYUP : 0;
    AInputs.push_back(r);
  };
  if (shift) key(VK::Shift, 0, false, false);
  if (ctrl) key(VK::Control, 0, false, false);
  key(vk, ACode, !AIsVirtualKey, false);
  key(vk, ACode, !AIsVirtualKey, true);
  if (ctrl) key(VK::Control, 0, false, true);
  if (shift) key(VK::Shift, 0, false, true);
}

bool TSendKeys::Deliver(const TInputsArray& AInputs)
{
  // A refused character is lost alone; a target that lost the focus ends the typing.
  return FPlatform.SendInput(AInputs) || FPlatform.InputTargetHasFocus();
}

bool TSendKeys::TypeChars(const QString& AText)
{
  const std::vector<char32_t> chars = TypedChars(AText);
  // Key events go out as one batch with a single pause after it; character messages go one at a
  // time, each with its own pause and to the window that has the focus at that moment.
  if (CurrentMethod() == MethodKeyEvents) {
    TInputsArray inputs;
    // Four records cover a character with one modifier; it is a reserve, not a limit.
    inputs.reserve(chars.size() * 4);
    for (char32_t c : chars)
      AddKeyStroke(c, false, false, inputs, false);
    if (!Deliver(inputs)) return false;
    FPlatform.Sleep(CurrentInterval());
    return true;
  }
  for (char32_t c : chars) {
    if (!FPlatform.SendChar(FPlatform.FocusWindow(), c) && !FPlatform.InputTargetHasFocus()) return false;
    FPlatform.Sleep(CurrentInterval());
  }
  return true;
}

bool TSendKeys::TypeMacroKey(TMacroKind AKind)
{
  TMacroKey key = MacroKeyOf(AKind);
  if (!key.Found) return true;
  TInputsArray inputs;
  AddKeyStroke(key.VirtualKey, true, key.Shift, inputs, key.Ctrl);
  if (!Deliver(inputs)) return false;
  FPlatform.Sleep(CurrentInterval());
  return true;
}

// A caret that cannot be found gives a null rectangle, which the caller recognizes as empty.
QRect TSendKeys::GetForeignCaretRect()
{
  QRect r;
  if (!FPlatform.ForegroundCaretRect(r)) return QRect();
  return r;
}

bool TSendKeys::ClickRectCenter(const QRect& ARect)
{
  QPoint kept;
  // Without a known cursor position there would be nothing to restore, so the method gives up
  // before moving anything.
  if (ARect.isEmpty() || !FPlatform.GetCursorPos(kept)) return false;
  // The rectangle's right and bottom edges are exclusive, as the caret's are.
  const int left = ARect.left(), top = ARect.top();
  // QRect::right() is left + width - 1, so the exclusive edges are computed here. A caret at 10
  // with width 3 has its centre at 10 + 3 / 2 = 11.
  const int right = left + ARect.width(), bottom = top + ARect.height();
  const QPoint centre(left + (right - left) / 2, top + (bottom - top) / 2);
  // With swapped buttons the right one acts as the primary, so that is the one pressed.
  const bool swapped = FPlatform.SwappedButtons();
  TInputsArray inputs(2);
  for (TInputRecord& r : inputs) {
    r.Type = TInputRecord::itMouse;
    r.X = centre.x();
    r.Y = centre.y();
  }
  inputs[0].Flags = (swapped ? TInputRecord::MOUSEEVENTF_RIGHTDOWN : TInputRecord::MOUSEEVENTF_LEFTDOWN) |
                    TInputRecord::MOUSEEVENTF_ABSOLUTE;
  inputs[1].Flags = (swapped ? TInputRecord::MOUSEEVENTF_RIGHTUP : TInputRecord::MOUSEEVENTF_LEFTUP) |
                    TInputRecord::MOUSEEVENTF_ABSOLUTE;
  FPlatform.ProcessMessages();
  FPlatform.Sleep(100);
  FPlatform.SetCursorPos(centre);
  // The destructor puts the cursor back on return, after the last pause, so the click has time to
  // be handled at its own place.
  struct TRestore
  {
    IPlatform& Platform;
    QPoint Pos;
    ~TRestore() { Platform.SetCursorPos(Pos); }
  } restore{FPlatform, kept};
  FPlatform.SendInput(inputs);
  FPlatform.ProcessMessages();
  FPlatform.Sleep(20);
  return true;
}

bool TSendKeys::TypeMacroItems(const TMacroItems& AItems, TWindowHandle ATarget)
{
  // Clears the input target on every way out, the early returns included.
  struct TTarget
  {
    IPlatform& Platform;
    ~TTarget() { Platform.SetInputTarget(0); }
  } target{FPlatform};
  FPlatform.SetInputTarget(ATarget ? ATarget : FPlatform.ForegroundWindow());
  // Needed before the loop: it decides whether a caret step has to note the rectangle.
  const TCaretReturn back = CaretReturnOf(AItems);
  QRect caret;
  for (const TMacroItem& item : AItems) {
    switch (item.Kind) {
    case mkText:
      if (!TypeChars(item.Text)) return false;
      break;
    case mkCaret:
      if (back.Reachable) break;
      // The pause gives the target time to handle the keys sent so far; the rectangle must be read
      // now, before later steps move the caret. With several caret steps the last one's rectangle
      // is kept.
      FPlatform.ProcessMessages();
      FPlatform.Sleep(100);
      // Another application's caret is no place to click.
      if (!FPlatform.InputTargetHasFocus()) return false;
      caret = GetForeignCaretRect();
      FPlatform.ProcessMessages();
      FPlatform.Sleep(20);
      break;
    default:
      if (!TypeMacroKey(item.Kind)) return false;
      break;
    }
  }
  if (back.Reachable) {
    if (back.LeftCount > 0) {
      TInputsArray inputs;
      // The presses go out as one batch with no pause between them.
      for (int i = 0; i < back.LeftCount; ++i)
        AddKeyStroke(VK::Left, true, false, inputs, false);
      return Deliver(inputs);
    }
    return true;
  }
  // Either there was no caret step or its rectangle could not be found; the text is typed, so this
  // counts as success.
  if (caret.isEmpty()) return true;
  if (!FPlatform.InputTargetHasFocus()) return false;
  ClickRectCenter(caret);
  // The click itself can shift the focus, so the answer is taken after it.
  return FPlatform.InputTargetHasFocus();
}

} // namespace Keyquill
