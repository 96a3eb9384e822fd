#pragma once
// The typing engine: a snippet turned into macro items, key strokes, typing text by key events or
// character messages, macro keys, and bringing the foreign caret back.
#include "platform/Platform.h"

#include <QDateTime>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace Keyquill {

class TGeneralSettings;
class TParagraph;

enum TMacroKind : uint8_t {
  mkText = 0,
  mkCaret = 1,
  mkReturn = 2,
  mkTab = 3,
  mkBack = 4,
  mkHome = 5,
  mkEnd = 6,
  mkLeft = 7,
  mkUp = 8,
  mkRight = 9,
  mkDown = 10,
  mkDel = 11,
  mkPaste = 12,
  mkWordLeft = 13,
  mkWordRight = 14,
};

struct TMacroItem
{
  TMacroItem() = default;
  TMacroItem(TMacroKind AKind, const QString& AText = QString()) : Kind(AKind), Text(AText) {}

  TMacroKind Kind = mkText;
  QString Text; // only for mkText

  bool operator==(const TMacroItem&) const = default;
};

using TMacroItems = std::vector<TMacroItem>;
using TInputsArray = TInputs;

struct TMacroKey
{
  bool Found = false;
  uint16_t VirtualKey = 0;
  bool Shift = false;
  bool Ctrl = false;
};

// The key of a macro kind; not found for mkText and mkCaret.
TMacroKey MacroKeyOf(TMacroKind AKind);

// How the caret gets back to the Caret mark after typing the items.
struct TCaretReturn
{
  bool Reachable = false; // counted back from the end to a Caret item
  int LeftCount = 0;
};
TCaretReturn CaretReturnOf(const TMacroItems& AItems);

// The characters typing a text yields: a surrogate pair is one character. A lone surrogate is no
// character any application can receive, so it becomes U+FFFD, the standard substitute: the
// user sees where the text is damaged and the count of characters typed (and stepped over by
// the caret return) stays one per unpaired code unit, whichever method types it.
std::vector<char32_t> TypedChars(const QString& AText);

class TSendKeys
{
public:
  static constexpr int MethodCharMessages = 0, MethodKeyEvents = 1; // "Method 1", "Method 2"
  static constexpr int DefaultInterval = 1, MinInterval = 1, MaxInterval = 200;

  // With a settings group, "Method" and "Interval" are read from it at every use; without one
  // the two fields below stand in.
  explicit TSendKeys(IPlatform& APlatform, TGeneralSettings* ASettings = nullptr)
      : FPlatform(APlatform), FSettings(ASettings)
  {
  }

  // Out-of-range values count as their defaults.
  int Method = MethodKeyEvents;
  int Interval = DefaultInterval;
  // The local date and time that date-and-time elements type.
  std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

  // The paragraph as steps: AEraseCount Backspaces, then its text runs and key elements in
  // order; every date-and-time element types the one instant read at the start.
  TMacroItems BuildMacroItems(int AEraseCount, TParagraph* AParagraph);
  // Erases AEraseCount characters, types the paragraph and returns the caret to its Caret mark.
  // The keyboard layout is the one the target types with at that moment: the platform answers
  // each lookup from the current layout state. Typing is for ATarget (0: the window in front
  // when it starts) and stops at once when that window is gone or loses the keyboard focus, so
  // the rest never reaches another application; false then.
  bool TypeParagraph(int AEraseCount, TParagraph* AParagraph, TWindowHandle ATarget = 0);

  void AddKeyStroke(char32_t ACode, bool AIsVirtualKey, bool AForceShift, TInputsArray& AInputs,
                    bool AForceCtrl = false);
  // These two answer false when typing must stop: the target of the typing lost the focus.
  bool TypeChars(const QString& AText);
  bool TypeMacroKey(TMacroKind AKind);
  QRect GetForeignCaretRect();
  bool ClickRectCenter(const QRect& ARect);
  // Types the items in order and returns the caret to the last Caret item; the target as for
  // TypeParagraph.
  bool TypeMacroItems(const TMacroItems& AItems, TWindowHandle ATarget = 0);

private:
  // Sends the events; false when typing must stop.
  bool Deliver(const TInputsArray& AInputs);
  int CurrentMethod() const;
  int CurrentInterval() const;

  IPlatform& FPlatform;
  TGeneralSettings* FSettings;
};

} // namespace Keyquill
