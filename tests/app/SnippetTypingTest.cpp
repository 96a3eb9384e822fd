// Snippets of the document typed: the data file as a user's looks, the steps its paragraphs turn
// into, the erase count, the caret's way back and the settings the engine reads.
#include "SnippetFixture.h"
#include "app/SendKeys.h"
#include "app/Settings.h"
#include "document/UndoRedo.h"
#include "elements/MacroElements.h"
#include "markup/Knot.h"
#include "platform/fake/FakePlatform.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace Keyquill;
using namespace KqTest;

namespace {

using TLines = std::vector<std::string>;

// The fake's log as one line per call; key records by virtual key and direction.
TLines Log(const TFakePlatform& AFake)
{
  // One line stands for one call, so the log also shows how input was grouped: two characters sent
  // together give "send 'a' 'b'", sent apart they give two lines.
  TLines out;
  for (const TFakeCall& c : AFake.Log)
    switch (c.Kind) {
    case TFakeCall::fcSendInput: {
      std::string s = "send";
      for (const TInputRecord& r : c.Inputs) {
        // Only the low byte of Flags is kept, which is enough to tell the mouse records of a click
        // apart. They have no key direction, so they skip the check below.
        if (r.Type == TInputRecord::itMouse) {
          s += " mouse" + std::to_string(r.Flags & 0xff) + "@" + std::to_string(r.X) + "," +
               std::to_string(r.Y);
          continue;
        }
        // Releases are left out to keep the expected lines short, so a press and its release
        // appear once and a missing release would not show here.
        if (r.KeyUp()) continue;
        // Scan holds a whole code point, so a character outside the 16-bit range still prints as
        // one. Keys print their code in decimal, such as #8 for Back.
        s +=
            r.IsText ? " '" + QString::fromUcs4(&r.Scan, 1).toStdString() + "'" : " #" + std::to_string(r.Vk);
      }
      out.push_back(s);
      break;
    }
    case TFakeCall::fcSendChar:
      out.push_back("char " + QString::fromUcs4(&c.Char, 1).toStdString());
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

class SnippetTyping : public testing::Test
{
protected:
  // Declared before Document, which is given its address in SetUp, so it is also destroyed after
  // it.
  TElementMessages Messages;
  TKeyquillDocument Document;
  TFakePlatform Fake;
  // Made without a settings group, so the engine works with its own Method and Interval fields. It
  // refers to Fake, which therefore has to be declared first.
  TSendKeys Keys{Fake};

  void SetUp() override
  {
    Localization().StartUp();
    Document.Create(&Messages);
    Keys.Clock = [] { return SnippetClock(); };
  }

  // Wrats the elements in the root knot that a data file has. A test may load several times and
  // relies on the new content replacing the old, so it asks First() again after each load.
  void Load(const QString& AContent)
  {
    TKnot knot;
    knot.SetText("<Keyquill FormatVersion=\"1.1\">" + AContent + "</Keyquill>");
    Document.Scheme->LoadFromKnot(Document.Root(), TSchemeFiler::fmFile, &knot);
  }
  TParagraph* First() { return Document.Root()->Textor->FirstParagraph(); }
  // Saves into memory, so the data file is left untouched.
  QByteArray Saved()
  {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Document.Scheme->SaveToStream(buffer);
    return buffer.data();
  }
};

} // namespace

TEST_F(SnippetTyping, TheUserFileLoadsSavesBackByteForByteAndGivesItsSteps)
{
  const QByteArray file = ReadAll(SnippetsFile());
  // Stops here when the file is missing; otherwise empty content would be compared with an empty
  // document.
  ASSERT_FALSE(file.isEmpty()) << SnippetsFile().toStdString();
  Document.Scheme->LoadFromFile(SnippetsFile());
  EXPECT_EQ(Saved().toStdString(), file.toStdString());

  const auto paragraphs = Paragraphs(Document.Root());
  // Has to stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(paragraphs.size(), SnippetOutcomes().size());
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    SCOPED_TRACE(i);
    const TMacroItems items = Keys.BuildMacroItems(0, paragraphs[i]);
    EXPECT_EQ(DescribeSteps(items), SnippetOutcomes()[i].Steps);
    EXPECT_EQ(CaretReturnOf(items).Reachable, SnippetOutcomes()[i].CaretCounted);
  }
  // The element of a newer version is kept as it came and reports itself; the comment is one.
  int unsupported = 0, comments = 0;
  for (TElement* e = Document.Root()->FirstSubElement(); e; e = e->NextElement()) {
    if (e->Options & TElement::eoUnaccepted) ++unsupported;
    if (e->Options & TElement::eoComment) ++comments;
  }
  EXPECT_EQ(unsupported, 1);
  EXPECT_EQ(comments, 1);
}

TEST_F(SnippetTyping, EraseCountComesFirstThenTheStepsInOrder)
{
  // In the date patterns mm is the month and nn the minutes, and zzz pads to three digits, so 42
  // ms give 042. The tab inside the third text and the comment type nothing, which leaves 'c'.
  Load("<Chars Value=\"ab\"/><Return/><DateTime Value=\"dd.mm.yy hh:nn\"/><Comment/><Chars Value=\"&#9;c\"/>"
       "<DateTime Value=\"ss.zzz\"/><Paste/><WordLeft/><WordRight/><Caret/>");
  EXPECT_EQ(DescribeSteps(Keys.BuildMacroItems(3, First())),
            "Back Back Back 'ab' Return '05.03.14 14:07' 'c' '09.042' Paste WordLeft WordRight Caret");
  // A negative count erases nothing and is no error.
  EXPECT_EQ(DescribeSteps(Keys.BuildMacroItems(-2, First())),
            "'ab' Return '05.03.14 14:07' 'c' '09.042' Paste WordLeft WordRight Caret");
  // Without a paragraph the erase steps still come out.
  EXPECT_EQ(DescribeSteps(Keys.BuildMacroItems(2, nullptr)), "Back Back");
}

TEST_F(SnippetTyping, AllDateElementsOfASnippetTypeTheOneInstantReadFirst)
{
  Load("<DateTime Value=\"hh:nn:ss.zzz\"/><Chars Value=\" \"/><DateTime Value=\"hh:nn:ss.zzz\"/>");
  int reads = 0;
  // Every read moves the clock on by a second, so a second read would show as 14:07:10.042 in the
  // last step.
  Keys.Clock = [&] { return SnippetClock().addMSecs(1000 * reads++); };
  EXPECT_EQ(DescribeSteps(Keys.BuildMacroItems(0, First())), "'14:07:09.042' ' ' '14:07:09.042'");
  EXPECT_EQ(reads, 1);
}

TEST_F(SnippetTyping, TypeParagraphErasesTypesAndReturnsTheCaret)
{
  struct TCase
  {
    const char* Name;
    int Erase;
    QString Content;
    TLines Want;
  };
  // Lefts are the characters and moves after the mark less the erased ones: Tab, c and Right make
  // 3, while abc with four Backs makes -1 and presses nothing. They go out in one call without a
  // sleep after it. With a Return behind the mark, the caret's place is noted before typing goes
  // on and clicked at the end, and the cursor then goes back to 10,20.
  const TCase cases[] = {
      {"erase count on an empty paragraph",
       3,
       "",
       {"send #8", "sleep 1", "send #8", "sleep 1", "send #8", "sleep 1"}},
      {"caret counted back by Left",
       2,
       "<Chars Value=\"ab\"/><Caret/><Chars Value=\"cd\"/>",
       {"send #8", "sleep 1", "send #8", "sleep 1", "send 'a' 'b'", "sleep 1", "send 'c' 'd'", "sleep 1",
        "send #37 #37"}},
      {"tab and right count one each",
       0,
       "<Chars Value=\"ab\"/><Caret/><Tab/><Chars Value=\"c\"/><Right/>",
       {"send 'a' 'b'", "sleep 1", "send #9", "sleep 1", "send 'c'", "sleep 1", "send #39", "sleep 1",
        "send #37 #37 #37"}},
      {"more erased than typed after the mark: nothing pressed",
       0,
       "<Caret/><Chars Value=\"abc\"/><Back/><Back/><Back/><Back/>",
       {"send 'a' 'b' 'c'", "sleep 1", "send #8", "sleep 1", "send #8", "sleep 1", "send #8", "sleep 1",
        "send #8", "sleep 1"}},
      {"a Return after the mark: recorded, then clicked",
       0,
       "<Chars Value=\"ab\"/><Caret/><Return/><Chars Value=\"cd\"/>",
       {"send 'a' 'b'", "sleep 1", "pump", "sleep 100", "pump", "sleep 20", "send #13", "sleep 1",
        "send 'c' 'd'", "sleep 1", "pump", "sleep 100", "cursor 54,207", "send mouse2@54,207 mouse4@54,207",
        "pump", "sleep 20", "cursor 10,20"}},
      {"the date typed as text", 0, "<DateTime Value=\"d/m\"/>", {"send '5' '/' '3'", "sleep 1"}},
      {"no caret mark: nothing after the last step", 0, "<Chars Value=\"x\"/>", {"send 'x'", "sleep 1"}},
  };
  // The click lands at 50 + 8/2 = 54 and 200 + 15/2 = 207, rounded down. QRect::center() would
  // give 53 for x, because its right edge is 57.
  Fake.Caret = QRect(50, 200, 8, 15);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Load(c.Content);
    // Cleared after loading, so the log holds only what typing this case caused.
    Fake.Log.clear();
    Keys.TypeParagraph(c.Erase, First());
    EXPECT_EQ(Log(Fake), c.Want);
  }
}

TEST_F(SnippetTyping, MethodAndIntervalAreReadFromTheSettingsAtEveryUse)
{
  TSettings settings;
  TSendKeys keys(Fake, settings.General);
  keys.Method = TSendKeys::MethodCharMessages; // the fields do not count with a settings group
  keys.Interval = 50;
  Load("<Chars Value=\"ab\"/><Home/>");
  keys.TypeParagraph(0, First());
  // The group's defaults win: key events with 1 ms between steps, not character messages with the
  // 50 set above.
  EXPECT_EQ(Log(Fake), (TLines{"send 'a' 'b'", "sleep 1", "send #36", "sleep 1"}));

  // Changed after the engine was made and used once, so the next run passes only if the values are
  // read anew.
  settings.General->Method->SetValue(TGeneralSettings::tmMethod1);
  settings.General->Interval->SetValue(7);
  Fake.Log.clear();
  keys.TypeParagraph(1, First());
  // Text goes by character messages; keys always by injection.
  EXPECT_EQ(Log(Fake),
            (TLines{"send #8", "sleep 7", "char a", "sleep 7", "char b", "sleep 7", "send #36", "sleep 7"}));
}
