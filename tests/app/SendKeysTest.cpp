// The typing engine's events, modifiers and pauses as the backend receives them.
#include "app/SendKeys.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Keyquill;

namespace {

using TCalls = std::vector<TFakeCall>;

// One line per call or event, so that whole sequences compare at a glance.
std::string Describe(const TInputRecord& r)
{
  // A mouse record is told apart first, because it is printed by its flags and position alone; the
  // key fields below are not read for it.
  if (r.Type == TInputRecord::itMouse)
    return "mouse " + std::to_string(r.Flags) + " @" + std::to_string(r.X) + "," + std::to_string(r.Y);
  std::string s = r.KeyUp() ? "up " : "down ";
  s += std::to_string(r.Vk);
  // For text, Scan holds a whole UTF-32 code point and is printed in quotes, so 'a' gives "down 65
  // 'a'". Otherwise a nonzero Scan follows a "#", as in "down 37 #37", and a zero one is left out,
  // which is why Shift reads just "down 16".
  if (r.IsText)
    s += " '" + QString::fromUcs4(&r.Scan, 1).toStdString() + "'";
  else if (r.Scan)
    s += " #" + std::to_string(r.Scan);
  return s;
}

// One call makes one line, however many records it carries. That lets a test tell a single
// injection of several events from several injections of one.
std::vector<std::string> Describe(const TCalls& ACalls)
{
  std::vector<std::string> out;
  for (const TFakeCall& c : ACalls)
    switch (c.Kind) {
    case TFakeCall::fcSendInput: {
      std::string s = "send";
      for (const TInputRecord& r : c.Inputs)
        s += " [" + Describe(r) + "]";
      out.push_back(s);
      break;
    }
    case TFakeCall::fcSendChar:
      // The window handle is printed in decimal, so a focus of 0x42 shows up as "char 66".
      out.push_back("char " + std::to_string(c.Window) + " " + QString::fromUcs4(&c.Char, 1).toStdString());
      break;
    case TFakeCall::fcSleep:
      out.push_back("sleep " + std::to_string(c.Milliseconds));
      break;
    case TFakeCall::fcProcessMessages:
      out.push_back("pump");
      break;
    case TFakeCall::fcSetCursorPos:
      out.push_back("cursor " + std::to_string(c.Pos.x()) + "," + std::to_string(c.Pos.y()));
      break;
    }
  return out;
}

using TLines = std::vector<std::string>;

// Every test starts with a new backend and engine, hence an empty log and default settings.
// Members are initialised in the order of declaration, so Fake has to stand before Keys, which is
// built from it.
class SendKeysTest : public testing::Test
{
protected:
  TFakePlatform Fake;
  TSendKeys Keys{Fake};
  TLines Log() const { return Describe(Fake.Log); }
};

} // namespace

// Text and caret items have no key of their own, so Found is false and the code is 0. Paste and
// the word moves are ordinary keys with Ctrl added: 86 is V, 37 and 39 are Left and Right. No kind
// in the table asks for Shift.
TEST(MacroKeys, TableOfKinds)
{
  struct TRow
  {
    TMacroKind Kind;
    bool Found;
    uint16_t Vk;
    bool Ctrl;
  };
  const TRow rows[] = {
      {mkText, false, 0, false},  {mkCaret, false, 0, false},   {mkReturn, true, 13, false},
      {mkTab, true, 9, false},    {mkBack, true, 8, false},     {mkHome, true, 36, false},
      {mkEnd, true, 35, false},   {mkLeft, true, 37, false},    {mkUp, true, 38, false},
      {mkRight, true, 39, false}, {mkDown, true, 40, false},    {mkDel, true, 46, false},
      {mkPaste, true, 86, true},  {mkWordLeft, true, 37, true}, {mkWordRight, true, 39, true}};
  for (const TRow& r : rows) {
    SCOPED_TRACE(int(r.Kind));
    TMacroKey k = MacroKeyOf(r.Kind);
    EXPECT_EQ(k.Found, r.Found);
    EXPECT_EQ(k.VirtualKey, r.Vk);
    EXPECT_EQ(k.Ctrl, r.Ctrl);
    EXPECT_FALSE(k.Shift);
  }
}

// Modifiers go down before the key and come up after it in reverse order: Shift, Ctrl, key, Ctrl,
// Shift.
TEST_F(SendKeysTest, KeyStrokesWrapTheKeyInItsModifiers)
{
  struct TCase
  {
    char32_t Code;
    bool Virtual, ForceShift, ForceCtrl;
    TLines Want;
  };
  // A typed 'A' brings its own Shift without ForceShift, while a virtual 'V' gets nothing but the
  // Ctrl asked for, since a virtual code names a key and not a letter. Virtual strokes also carry
  // the code as a plain scan value instead of text.
  const TCase cases[] = {
      {U'a', false, false, false, {"down 65 'a'", "up 65 'a'"}},
      {U'A', false, false, false, {"down 16", "down 65 'A'", "up 65 'A'", "up 16"}},
      {U'V', true, false, true, {"down 17", "down 86 #86", "up 86 #86", "up 17"}},
      {VK::Left, true, false, true, {"down 17", "down 37 #37", "up 37 #37", "up 17"}},
      {U'a', false, true, true, {"down 16", "down 17", "down 65 'a'", "up 65 'a'", "up 17", "up 16"}},
      // The layout lacks it: no key, no modifiers; the backend types it by itself.
      {U'Ж', false, false, false, {"down 0 'Ж'", "up 0 'Ж'"}},
  };
  for (const TCase& c : cases) {
    TInputsArray inputs;
    Keys.AddKeyStroke(c.Code, c.Virtual, c.ForceShift, inputs, c.ForceCtrl);
    TLines got;
    for (const TInputRecord& r : inputs)
      got.push_back(Describe(r));
    EXPECT_EQ(got, c.Want);
  }
}

// The whole run goes out in one injection of eight records: two for 'a', four for 'B' with its
// Shift, two for the emoji. The emoji takes two UTF-16 units in the string but is a single stroke
// with key 0. One pause of Interval follows the run, not one per character.
TEST_F(SendKeysTest, KeyEventsSendTheRunAtOnceThenPauseOnce)
{
  Keys.Interval = 7;
  Keys.TypeChars(QString::fromUtf8("aB😀"));
  EXPECT_EQ(Log(), (TLines{"send [down 65 'a'] [up 65 'a'] [down 16] [down 66 'B'] [up 66 'B'] [up 16] "
                           "[down 0 '😀'] [up 0 '😀']",
                           "sleep 7"}));
}

// Here the pause belongs to the character, so two characters give two sleeps, the last one
// included.
TEST_F(SendKeysTest, CharacterMessagesGoOneByOneToTheFocusWithAPauseEach)
{
  Keys.Method = TSendKeys::MethodCharMessages;
  Keys.Interval = 3;
  Fake.Focus = 0x42;
  Keys.TypeChars(QString::fromUtf8("x😀"));
  EXPECT_EQ(Log(), (TLines{"char 66 x", "sleep 3", "char 66 😀", "sleep 3"}));
}

// An unknown method behaves as key events, and an interval outside the range becomes 1 ms. It is
// not clamped to the nearest bound: 201 gives 1, not 200.
TEST_F(SendKeysTest, OutOfRangeSettingsFallBackToTheirDefaults)
{
  Keys.Method = 5;
  for (int interval : {0, 201, -3}) {
    // Each round is compared with a complete log, so the lines of the round before must go.
    Fake.Log.clear();
    Keys.Interval = interval;
    Keys.TypeChars("a");
    EXPECT_EQ(Log(), (TLines{"send [down 65 'a'] [up 65 'a']", "sleep 1"}));
  }
}

// The text has six UTF-16 units but gives five characters: 'a', a replacement, 'b', the joined
// pair and a second replacement. Both methods must agree on that division, and so must the caret
// count, or the caret would end up in the wrong place.
TEST_F(SendKeysTest, LoneSurrogatesBecomeReplacementCharactersUnderBothMethods)
{
  // A high surrogate without its low half, a pair, and a low surrogate without its high half.
  const QString text = QString("a") + QChar(0xD800) + "b" + QString::fromUtf8("😀") + QChar(0xDC00);
  EXPECT_EQ(TypedChars(text), (std::vector<char32_t>{U'a', 0xFFFD, U'b', U'😀', 0xFFFD}));

  Keys.TypeChars(text);
  EXPECT_EQ(Log(), (TLines{"send [down 65 'a'] [up 65 'a'] [down 0 '\uFFFD'] [up 0 '\uFFFD'] [down 66 'b'] "
                           "[up 66 'b'] [down 0 '😀'] [up 0 '😀'] [down 0 '\uFFFD'] [up 0 '\uFFFD']",
                           "sleep 1"}));
  Fake.Log.clear();
  Keys.Method = TSendKeys::MethodCharMessages;
  Fake.Focus = 0x42;
  Keys.TypeChars(text);
  EXPECT_EQ(Log(), (TLines{"char 66 a", "sleep 1", "char 66 \uFFFD", "sleep 1", "char 66 b", "sleep 1",
                           "char 66 😀", "sleep 1", "char 66 \uFFFD", "sleep 1"}));
  // The caret return steps over every character typed, replacements included.
  EXPECT_EQ(CaretReturnOf({{mkCaret}, {mkText, text}}).LeftCount, 5);
}

// Keys are injected even when text goes out as character messages. The mkCaret in the middle has
// no key, so it leaves no trace in the log, not even a pause.
TEST_F(SendKeysTest, MacroKeysAlwaysInjectThenPause)
{
  Keys.Method = TSendKeys::MethodCharMessages;
  Keys.Interval = 5;
  Keys.TypeMacroKey(mkPaste);
  Keys.TypeMacroKey(mkCaret);
  Keys.TypeMacroKey(mkReturn);
  EXPECT_EQ(Log(), (TLines{"send [down 17] [down 86 #86] [up 86 #86] [up 17]", "sleep 5",
                           "send [down 13 #13] [up 13 #13]", "sleep 5"}));
}

// LeftCount is the number of Left presses that lead from the end of the typing back to the last
// caret. Characters, Tab and Right add one, Backspace and Left take one away: "abc" and four
// Backspaces give 3 - 4 = -1. A Return after the caret makes it unreachable this way.
TEST(CaretReturn, CountsBackToTheLastCaret)
{
  struct TCase
  {
    const char* Name;
    TMacroItems Items;
    bool Reachable;
    int Left;
  };
  const TCase cases[] = {
      {"ab caret cd", {{mkText, "ab"}, {mkCaret}, {mkText, "cd"}}, true, 2},
      {"caret abc 4 backspaces",
       {{mkCaret}, {mkText, "abc"}, {mkBack}, {mkBack}, {mkBack}, {mkBack}},
       true,
       -1},
      {"tab and right count one", {{mkText, "ab"}, {mkCaret}, {mkTab}, {mkText, "c"}, {mkRight}}, true, 3},
      {"left counts minus one", {{mkCaret}, {mkText, "abc"}, {mkLeft}}, true, 2},
      {"return stops", {{mkText, "ab"}, {mkCaret}, {mkReturn}, {mkText, "cd"}}, false, 2},
      {"only the last caret", {{mkCaret}, {mkText, "a"}, {mkCaret}, {mkText, "bc"}}, true, 2},
      {"no caret", {{mkText, "ab"}}, false, 2},
      {"a surrogate pair is one character", {{mkCaret}, {mkText, QString::fromUtf8("😀x")}}, true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCaretReturn r = CaretReturnOf(c.Items);
    EXPECT_EQ(r.Reachable, c.Reachable);
    // The count is compared for reachable carets alone, so the Left values in the unreachable rows
    // are not checked.
    if (r.Reachable) {
      EXPECT_EQ(r.LeftCount, c.Left);
    }
  }
}

// "cd" lies after the caret, so two Left presses are needed. Both travel in one injection at the
// very end, with no pause after it, unlike the text runs before.
TEST_F(SendKeysTest, ReachableCaretIsReturnedByLeftPressesInOneInjection)
{
  Keys.TypeMacroItems({{mkText, "ab"}, {mkCaret}, {mkText, "cd"}});
  EXPECT_EQ(Log(), (TLines{"send [down 65 'a'] [up 65 'a'] [down 66 'b'] [up 66 'b']", "sleep 1",
                           "send [down 67 'c'] [up 67 'c'] [down 68 'd'] [up 68 'd']", "sleep 1",
                           "send [down 37 #37] [up 37 #37] [down 37 #37] [up 37 #37]"}));
}

// The first call counts 1 - 2 = -1 and the second has no caret, so neither ends with Left presses.
// The log is not cleared between them and holds both typings in a row.
TEST_F(SendKeysTest, NothingIsPressedWhenTheCountIsNotPositiveOrThereIsNoCaret)
{
  Keys.TypeMacroItems({{mkCaret}, {mkText, "a"}, {mkBack}, {mkBack}});
  Keys.TypeMacroItems({{mkText, "a"}});
  EXPECT_EQ(Log(),
            (TLines{"send [down 65 'a'] [up 65 'a']", "sleep 1", "send [down 8 #8] [up 8 #8]", "sleep 1",
                    "send [down 8 #8] [up 8 #8]", "sleep 1", "send [down 65 'a'] [up 65 'a']", "sleep 1"}));
}

namespace {

// Answers a new caret rectangle at every question, so the tests see which one was clicked.
class TMovingCaret : public TFakePlatform
{
public:
  int Asked = 0;
  bool ForegroundCaretRect(QRect& ARect) override
  {
    ++Asked;
    // The left edge moves by 100 with each question, so the first answer lies at 100 and the
    // second at 200, and the click position tells which was used.
    ARect = QRect(100 * Asked, 50, 2, 16);
    return true;
  }
};

} // namespace

// The Return puts the last caret out of reach of Left presses, so the rectangle is asked for at
// each mkCaret during typing. The click comes after everything is typed, and then the cursor goes
// back to 5,6, where it was before.
TEST(SendKeysCaret, UnreachableCaretIsRecordedAndTheLastOneClicked)
{
  TMovingCaret fake;
  fake.Cursor = QPoint(5, 6);
  TSendKeys keys(fake);
  keys.TypeMacroItems({{mkCaret}, {mkText, "a"}, {mkCaret}, {mkReturn}});
  EXPECT_EQ(fake.Asked, 2);
  EXPECT_EQ(Describe(fake.Log),
            (TLines{"pump", "sleep 100", "pump", "sleep 20", "send [down 65 'a'] [up 65 'a']", "sleep 1",
                    "pump", "sleep 100", "pump", "sleep 20", "send [down 13 #13] [up 13 #13]", "sleep 1",
                    // the click at the centre of the second rectangle (200, 50, 2 x 16)
                    "pump", "sleep 100", "cursor 201,58", "send [mouse 32770 @201,58] [mouse 32772 @201,58]",
                    "pump", "sleep 20", "cursor 5,6"}));
}

// The plain fake offers no caret rectangle. The engine still pumps and waits at the caret item,
// but the log ends with the last key's pause.
TEST_F(SendKeysTest, NoCaretRectangleMeansNoClick)
{
  Keys.TypeMacroItems({{mkText, "a"}, {mkCaret}, {mkReturn}});
  EXPECT_EQ(Log(), (TLines{"send [down 65 'a'] [up 65 'a']", "sleep 1", "pump", "sleep 100", "pump",
                           "sleep 20", "send [down 13 #13] [up 13 #13]", "sleep 1"}));
}

// With swapped buttons the flags are 32776 and 32784 instead of the 32770 and 32772 of an
// unswapped click. The last line puts the cursor back where the fake had it.
TEST_F(SendKeysTest, ClickUsesThePrimaryButtonAndRestoresTheCursor)
{
  Fake.Swapped = true;
  EXPECT_TRUE(Keys.ClickRectCenter(QRect(QPoint(10, 10), QPoint(20, 29)))); // 11 x 20: centre 15, 20
  EXPECT_EQ(Log(),
            (TLines{"pump", "sleep 100", "cursor 15,20", "send [mouse 32776 @15,20] [mouse 32784 @15,20]",
                    "pump", "sleep 20", "cursor 10,20"}));
  Fake.Log.clear();
  // An empty rectangle and a cursor that cannot be read, and so could not be put back, are both
  // turned down before any pumping, waiting or moving.
  EXPECT_FALSE(Keys.ClickRectCenter(QRect(10, 10, 0, 5)));
  Fake.CursorReadable = false;
  EXPECT_FALSE(Keys.ClickRectCenter(QRect(10, 10, 5, 5)));
  EXPECT_TRUE(Fake.Log.empty());
}

TEST_F(SendKeysTest, CursorReturnsEvenWhenSendingTheClickThrows)
{
  Fake.OnSendInput = [](const TInputs&) { throw std::runtime_error("refused"); };
  EXPECT_THROW(Keys.ClickRectCenter(QRect(0, 0, 4, 4)), std::runtime_error);
  // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
  // logged.
  ASSERT_FALSE(Fake.Log.empty());
  EXPECT_EQ(Log().back(), "cursor 10,20");
}

namespace {

// Another window comes to the front after the given number of delivered calls.
class TLosingFocus : public TFakePlatform
{
public:
  int DeliveredBeforeLoss = 1;
  bool SendInput(const TInputs& AInputs) override
  {
    const bool ok = TFakePlatform::SendInput(AInputs);
    // Counting follows the base call, so the call that uses up the count still reaches the old
    // window and is logged.
    Count();
    return ok;
  }
  bool SendChar(TWindowHandle AWindow, char32_t AChar) override
  {
    const bool ok = TFakePlatform::SendChar(AWindow, AChar);
    Count();
    return ok;
  }

private:
  void Count()
  {
    // The switch happens once, on reaching zero; later calls take the counter below zero and
    // change nothing.
    if (--DeliveredBeforeLoss == 0) Foreground = 0x200;
  }
};

} // namespace

// The first delivered call is also the last in each case. With runs and keys the Return is
// refused, and with messages the 'b'. The caret case notices the loss during its wait, after
// "sleep 100", so nothing is attempted or refused.
TEST(SendKeysTarget, TypingStopsAtOnceWhenTheTargetLosesTheFocus)
{
  struct TCase
  {
    const char* Name;
    int Method;
    TMacroItems Items;
    TLines Want; // everything the backend was given
    int Refused; // attempts refused before the engine knew
  };
  const TCase cases[] = {
      {"runs and keys",
       TSendKeys::MethodKeyEvents,
       {{mkText, "ab"}, {mkReturn}, {mkText, "cd"}, {mkCaret}, {mkText, "e"}},
       {"send [down 65 'a'] [up 65 'a'] [down 66 'b'] [up 66 'b']", "sleep 1"},
       1},
      // No caret is looked for in the window that has come to the front, and none is clicked.
      {"unreachable caret",
       TSendKeys::MethodKeyEvents,
       {{mkText, "ab"}, {mkCaret}, {mkReturn}},
       {"send [down 65 'a'] [up 65 'a'] [down 66 'b'] [up 66 'b']", "sleep 1", "pump", "sleep 100"},
       0},
      {"character messages",
       TSendKeys::MethodCharMessages,
       {{mkText, "abc"}, {mkTab}, {mkCaret}, {mkText, "d"}},
       {"char 257 a", "sleep 1"},
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new fake for each case, because its countdown works just once.
    TLosingFocus fake;
    TSendKeys keys(fake);
    keys.Method = c.Method;
    EXPECT_FALSE(keys.TypeMacroItems(c.Items));
    EXPECT_EQ(Describe(fake.Log), c.Want);
    // At most one refused attempt told the engine; it tried nothing after.
    EXPECT_EQ(fake.RefusedCalls, c.Refused);
    EXPECT_EQ(fake.InputTarget, 0u) << "the target is cleared when typing ends";
  }
}

TEST(SendKeysTarget, TypingIsForTheWindowInFrontOrTheOneGiven)
{
  TFakePlatform fake;
  TSendKeys keys(fake);
  TWindowHandle seen = 0;
  // The target has to be read while the input is being sent, since it is cleared again when typing
  // ends.
  fake.OnSendInput = [&](const TInputs&) { seen = fake.InputTarget; };
  EXPECT_TRUE(keys.TypeMacroItems({{mkText, "a"}}));
  EXPECT_EQ(seen, fake.Foreground);
  // A target that is not in front gets nothing at all.
  EXPECT_FALSE(keys.TypeMacroItems({{mkText, "a"}, {mkReturn}}, 0x300));
  EXPECT_EQ(fake.Log.size(), 2u); // the first typing's run and pause
  // The text is refused and the Return after it is not even tried, hence one refusal and no new
  // log lines.
  EXPECT_EQ(fake.RefusedCalls, 1);
}
