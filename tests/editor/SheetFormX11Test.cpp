// The sheet form in real windows on the test display, driven through XTest as a user would:
// open a document, move through it, type, use the shortcuts, find and replace through the dialog
// with undo, scroll with the wheel, the drop-down list window by keys and mouse, a dead key
// through the input method, and pictures at 1x and 2x.
#include "SheetFormDocument.h"
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"
#include "document/DropDownList.h"
#include "editor/FindReplace.h"
#include "kit/RangeBox.h"
#include "text/TextorElement.h"
#include "text/TextorInteractive.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QUrl>
#include <QWheelEvent>

// Last: Xlib's macros must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace Keyquill;

namespace {

// KQ_SHEETFORM_SHOTS has to be a string literal, because the compiler joins it with the slash.
QString ShotPath(const QString& AName)
{
  return QStringLiteral(KQ_SHEETFORM_SHOTS "/") + AName + ".png";
}

using KqTest::TPointer;

// Holds one document with its form, and a keyboard and pointer that work through the X server.
// Their events reach the form by way of the event loop, so a check after a key or click waits for
// the result instead of reading it at once.
class SheetFormX11 : public testing::Test
{
protected:
  KqTest::TSheetFormDocument Doc;
  KqTest::TKeyboard Keys{KqTest::TKeyboard::ksXTest};
  TPointer Pointer;
  // Owned by Doc and null until Open has run, so helpers that go through the form need Open first.
  TSheetForm* Form = nullptr;

  // A fatal failure here makes GoogleTest skip the test body, so no test runs without the
  // fixture's display, the xcb platform or working input devices.
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(Keys.Valid());
    ASSERT_TRUE(Pointer.Valid());
  }
  // The document is loaded before this, so the form comes up with its text. A failed assertion
  // ends this function but not the test that called it.
  void Open(const QSize& ASize = QSize(520, 300))
  {
    Form = Doc.Show(ASize);
    ASSERT_TRUE(QTest_Activate());
  }
  // Keys go to whichever window has the focus, and X gives it some time after being asked. So this
  // waits until the form is active and its box has the focus. It is needed again whenever a dialog
  // has closed.
  bool QTest_Activate()
  {
    Form->raise();
    KqTest::ActivateWindow(Form->winId());
    Form->activateWindow();
    return WaitUntil([&] { return Form->isActiveWindow() && Form->RangeBox()->hasFocus(); }, 10000);
  }
  // Without an Interactive the answer is {-1, -1}, which no real position equals, so a wait for a
  // given place goes on waiting.
  TTextIndexPosition Caret() const
  {
    TTextorElement* root = Doc.Root();
    return root->Interactive ? root->Textor->PositionToIndex(root->Interactive->Caret)
                             : TTextIndexPosition{-1, -1};
  }
  QString Selected() const
  {
    return Doc.Root()->Interactive ? Doc.Root()->Interactive->SelectedText() : QString();
  }
  // The screen point of a unit of the document text, halfway down its row.
  QPoint PointOf(int AParagraph, int AUnit)
  {
    TTextPosition pos;
    TTextor* textor = Doc.Root()->Textor.get();
    // An index that is not in the text gives a null point, to be checked before clicking.
    if (!textor->IndexToPosition({AParagraph, AUnit}, pos)) return {};
    const TRow* row = textor->RowOfPosition(pos, true);
    const QRect r = textor->RowRect(row);
    const QPoint inSheet = Doc.Root()->ToSheet(
        textor->ContentOffset() + QPoint(r.left() + textor->XOfPosition(row, pos) + 2, r.center().y()));
    TRangeBox* box = Form->RangeBox();
    // Ends in screen coordinates, because the pointer is moved on the display and not within a
    // widget.
    return box->viewport()->mapToGlobal(box->ContentToClient(inSheet));
  }
};

} // namespace

TEST_F(SheetFormX11, OpenMoveTypeAndUndoWithTheKeysOfTheForm)
{
  Doc.LoadFile(KqTest::SnippetsData());
  ASSERT_FALSE(Doc.Text().isEmpty());
  Open();
  const QString original = Doc.Text();
  EXPECT_EQ(Caret().ParagraphIndex, 0);

  // End goes to the end of the row, Ctrl+End to the end of the document, Ctrl+Home back.
  Keys.TapWith({"Control_L"}, "End");
  const int last = Doc.Root()->Textor->ParagraphCount() - 1;
  EXPECT_TRUE(WaitUntil([&] { return Caret().ParagraphIndex == last; }));
  Keys.TapWith({"Control_L"}, "Home");
  EXPECT_TRUE(WaitUntil([&] { return Caret() == TTextIndexPosition{0, 0}; }));
  // Down moves through the rows of the first snippet into the second.
  for (int i = 0; i < 12 && Caret().ParagraphIndex == 0; ++i) {
    Keys.Tap("Down");
    WaitUntil([] { return false; }, 30);
  }
  EXPECT_EQ(Caret().ParagraphIndex, 1);
  Keys.Tap("End");
  ASSERT_TRUE(WaitUntil([&] { return Caret().CharIndex > 0; }));
  const TTextIndexPosition end = Caret();

  // Typing goes in at the caret and is one undo step; Ctrl+Z and Ctrl+Y take it back and forth.
  Keys.Tap("x");
  Keys.Tap("y");
  // Waits for both letters: the text differs after the first one already, but the caret is two
  // further on after the second.
  ASSERT_TRUE(WaitUntil([&] { return Doc.Text() != original && Caret().CharIndex == end.CharIndex + 2; }));
  const QString typed = Doc.Text();
  // Paragraphs are joined with "\r\n", so section 1 is the second paragraph, where the caret was.
  EXPECT_TRUE(typed.section("\r\n", 1, 1).endsWith("xy")) << qPrintable(typed.section("\r\n", 1, 1));
  Keys.TapWith({"Control_L"}, "z");
  EXPECT_TRUE(WaitUntil([&] { return Doc.Text() == original; }));
  Keys.TapWith({"Control_L"}, "y");
  EXPECT_TRUE(WaitUntil([&] { return Doc.Text() == typed; }));
  // Everything is already redone here, so the second redo shortcut has to leave the text alone,
  // and the action is disabled.
  Keys.TapWith({"Control_L", "Shift_L"}, "z");
  EXPECT_TRUE(WaitUntil([&] { return Doc.Text() == typed; }));
  EXPECT_FALSE(Form->Action(TSheetForm::eaRedo)->isEnabled());

  // Shift+Left selects; Ctrl+Insert copies; Shift+Delete cuts; Shift+Insert pastes it back.
  Keys.TapWith({"Shift_L"}, "Left");
  Keys.TapWith({"Shift_L"}, "Left");
  ASSERT_TRUE(WaitUntil([&] { return Selected() == "xy"; }));
  Keys.TapWith({"Control_L"}, "Insert");
  EXPECT_TRUE(WaitUntil([] { return QGuiApplication::clipboard()->text() == "xy"; }));
  Keys.TapWith({"Shift_L"}, "Delete");
  EXPECT_TRUE(WaitUntil([&] { return Doc.Text() == original; }));
  Keys.TapWith({"Shift_L"}, "Insert");
  EXPECT_TRUE(WaitUntil([&] { return Doc.Text() == typed; }));
  // Ctrl+A selects the whole text.
  Keys.TapWith({"Control_L"}, "a");
  EXPECT_TRUE(WaitUntil([&] { return Selected().size() > 100; }));
  Keys.Tap("Right");
  EXPECT_TRUE(WaitUntil([&] { return Selected().isEmpty(); }));

  // Clicks: two quick ones select a word, a third its row; a right click in between starts over.
  const QPoint word = PointOf(1, 3);
  ASSERT_FALSE(word.isNull());
  Pointer.Click(word);
  Pointer.Click(word);
  EXPECT_TRUE(WaitUntil([&] { return Selected().trimmed() == "class"; })) << qPrintable(Selected());
  Pointer.Click(word);
  EXPECT_TRUE(WaitUntil([&] { return Selected().startsWith("<b class"); })) << qPrintable(Selected());
  // A fourth quick click counts as a first one again: it places the caret and drops the selection.
  Pointer.Click(word);
  EXPECT_TRUE(WaitUntil([&] { return Selected().isEmpty(); }));
  Form->grab().save(ShotPath("sheetform-keys"));
}

TEST_F(SheetFormX11, FindAndReplaceThroughTheDialogAcrossSnippetsWithUndo)
{
  Doc.LoadFile(KqTest::SnippetsData());
  Open();
  // Connects the dialogs to the form, so it has to exist before Ctrl+F is pressed and stay until
  // the last dialog has closed.
  TFindReplace find(Form, Form);
  const QString original = Doc.Text();
  const int stepsBefore = Doc.UndoSteps();

  // Ctrl+F, the text, Enter: the first match is selected in the sheet.
  Keys.TapWith({"Control_L"}, "f");
  ASSERT_TRUE(
      WaitUntil([&] { return find.FindDialog()->isVisible() && find.FindDialog()->isActiveWindow(); }));
  for (const char* key : {"a", "b"})
    Keys.Tap(key);
  Keys.Tap("Return");
  ASSERT_TRUE(WaitUntil([&] { return Selected() == "ab"; }));
  const TTextIndexPosition firstMatch = Caret();
  // Enter again finds the next one; F3 in the sheet the one after.
  Keys.Tap("Return");
  // The selected text is "ab" for each match, so the caret is what shows that the search has moved
  // on.
  ASSERT_TRUE(WaitUntil([&] { return Caret() != firstMatch; }));
  const TTextIndexPosition secondMatch = Caret();
  EXPECT_EQ(Selected(), "ab");
  Keys.Tap("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !find.FindDialog()->isVisible(); }));
  // After the dialog has closed, the form has to be active again before F3, or the key would go
  // elsewhere.
  ASSERT_TRUE(QTest_Activate());
  Keys.Tap("F3");
  ASSERT_TRUE(WaitUntil([&] { return Caret() != secondMatch; }));
  EXPECT_EQ(Selected(), "ab");

  // Ctrl+H opens the replace dialog with the find text; Alt+A replaces every one as one step.
  Keys.TapWith({"Control_L"}, "h");
  ASSERT_TRUE(
      WaitUntil([&] { return find.ReplaceDialog()->isVisible() && find.ReplaceDialog()->isActiveWindow(); }));
  EXPECT_EQ(find.ReplaceDialog()->FindText(), "ab");
  // Moves from the find field, already filled with "ab", to the replacement field.
  Keys.Tap("Tab");
  for (const char* key : {"Z", "Z"})
    Keys.Tap(key);
  Keys.TapWith({"Alt_L"}, "a");
  ASSERT_TRUE(WaitUntil([&] { return !Doc.Information.isEmpty(); }));
  // Three in the text; "a" and "b" around a caret mark are no match.
  EXPECT_EQ(Doc.Information.value(0), QString("The program has made 3") + QChar(0xA0) + "replacements");
  EXPECT_FALSE(Doc.Text().contains("ab ", Qt::CaseInsensitive));
  QString replaced = Doc.Text();
  // Turning "ZZ" back into "ab" has to give the original exactly. That shows that nothing but the
  // matches was changed; a match written "Ab" would come back as "ab" and fail here.
  replaced.replace("ZZ", "ab");
  EXPECT_EQ(replaced, original);
  EXPECT_EQ(Doc.UndoSteps(), stepsBefore + 1);
  Keys.Tap("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !find.ReplaceDialog()->isVisible(); }));
  ASSERT_TRUE(QTest_Activate());
  Keys.TapWith({"Control_L"}, "z");
  EXPECT_TRUE(WaitUntil([&] { return Doc.Text() == original; }));
}

TEST_F(SheetFormX11, TheWheelScrollsTheSheetAndPixelDeltasScrollByThePixel)
{
  QStringList snippets;
  for (int i = 0; i < 300; ++i)
    snippets.append(QStringLiteral("<Chars Value=\"Snippet number %1\"/>").arg(i));
  Doc.LoadText(KqTest::DocumentText(snippets.join("<Br/>")));
  Open();
  TRangeBox* box = Form->RangeBox();
  // The sheet has to be well over three views high, so that the wheel steps below are not cut
  // short by the end of the document.
  ASSERT_GT(Doc.Sheet->Height(), box->ClientSize().height() * 3);
  Pointer.MoveTo(box->viewport()->mapToGlobal(QPoint(100, 100)));
  // In X11 the wheel is a pair of buttons, 5 for down and 4 for up, and one press with its release
  // is one step. Three down and one up leave the view at two steps.
  for (int i = 0; i < 3; ++i) {
    Pointer.Button(5, true);
    Pointer.Button(5, false);
  }
  EXPECT_TRUE(WaitUntil([&] { return box->Position().y() == 3 * TRangeBox::WheelStep; }))
      << box->Position().y();
  EXPECT_EQ(Doc.Sheet->ScreenPos, box->Position());
  Pointer.Button(4, true);
  Pointer.Button(4, false);
  EXPECT_TRUE(WaitUntil([&] { return box->Position().y() == 2 * TRangeBox::WheelStep; }));
  // A touchpad's pixels move the view by exactly as many.
  const QPoint at(100, 100);
  // The event carries both a pixel delta of -7 and an angle delta of -14. The pixels have to win,
  // and a negative delta moves the view down, so the position grows by 7. It is sent directly and
  // needs no waiting.
  QWheelEvent pixels(at, box->viewport()->mapToGlobal(at), QPoint(0, -7), QPoint(0, -14), Qt::NoButton,
                     Qt::NoModifier, Qt::ScrollUpdate, false);
  QCoreApplication::sendEvent(box->viewport(), &pixels);
  EXPECT_EQ(box->Position().y(), 2 * TRangeBox::WheelStep + 7);
  EXPECT_EQ(Doc.Sheet->ScreenPos.y(), 2 * TRangeBox::WheelStep + 7);
}

namespace {

// Records the value chosen from a list. A choice with no current row adds an empty string, so the
// length still counts the choices. The list calls it by address, so it has to outlive the list.
struct TChoice
{
  QStringList Chosen;
  void Choose(TDropDownList* AList) { Chosen.append(AList->Current ? AList->Current->Value : QString()); }
};

// Builds a list that is handed straight to OpenDropDown; nothing here deletes it. Row i shows "Row
// i" and has the value "value i", and row 2 alone has a hint.
TDropDownList* ThirtyRows(TSheet* ASheet, TChoice* AChoice, const QRect& AAnchor)
{
  auto* list = new TDropDownList(ASheet, TDropDownList::TChooseEvent::Of<&TChoice::Choose>(AChoice));
  for (int i = 0; i < 30; ++i)
    list->Root->Add(-1, QStringLiteral("Row %1").arg(i), QStringLiteral("value %1").arg(i))->Hint =
        i == 2 ? QStringLiteral("The third row") : QString();
  // Height and width are brought up to date once the thirty rows are in. The first row is then
  // made current, so one Down leads to "value 1".
  list->UpdateItemHeight();
  list->UpdateWidth();
  list->SetAnchor(AAnchor);
  list->SetCurrent(list->Root->FirstItem());
  return list;
}

} // namespace

TEST_F(SheetFormX11, TheDropDownListWindowByKeysAndMouse)
{
  Doc.LoadFile(KqTest::SnippetsData());
  Open();
  TChoice choice;
  const TTextIndexPosition caret = Caret();
  Doc.Sheet->OpenDropDown(ThirtyRows(Doc.Sheet.get(), &choice, QRect(20, 20, 80, 16)));
  ASSERT_TRUE(WaitUntil([&] { return Form->DropDownControl() && Form->DropDownControl()->isVisible(); }));
  TDropDownControl* control = Form->DropDownControl();
  const int rowHeight = Doc.Sheet->DropDown->ItemHeight;
  EXPECT_EQ(control->count(), 30);
  // With 30 rows the list is cut to MaxRows and scrolls; the frame is added once above and once
  // below.
  EXPECT_EQ(control->height(), TDropDownControl::MaxRows * rowHeight + 2 * control->frameWidth());
  // The anchor starts at 20 and is 16 high, so its lower edge is at 36, where the list has to
  // begin.
  const QPoint anchor =
      Form->RangeBox()->viewport()->mapToGlobal(Form->RangeBox()->ContentToClient(QPoint(20, 36)));
  EXPECT_EQ(control->geometry().top(), anchor.y());
  // The sheet keeps the keyboard; Down moves the list's row, not the caret.
  EXPECT_TRUE(Form->RangeBox()->hasFocus());
  EXPECT_EQ(Caret(), caret);
  Keys.Tap("Down");
  // The list is checked for null first, because it is gone from the sheet once it closes.
  ASSERT_TRUE(
      WaitUntil([&] { return Doc.Sheet->DropDown && Doc.Sheet->DropDown->Current->Value == "value 1"; }));
  EXPECT_EQ(Caret(), caret);
  Keys.Tap("Down");
  ASSERT_TRUE(
      WaitUntil([&] { return Doc.Sheet->DropDown && Doc.Sheet->DropDown->Current->Value == "value 2"; }));
  EXPECT_EQ(Caret(), caret);
  // The second Down reached row 2, the one with a hint, so its window has to appear beside the
  // list.
  EXPECT_TRUE(WaitUntil([&] { return control->HintWindow()->isVisible(); }));
  EXPECT_EQ(control->HintWindow()->text(), "The third row");
  Keys.Tap("End");
  EXPECT_TRUE(WaitUntil([&] { return Doc.Sheet->DropDown->Current->Value == "value 29"; }));
  Keys.Tap("Home");
  EXPECT_TRUE(WaitUntil([&] { return Doc.Sheet->DropDown->Current->Value == "value 0"; }));
  // Home put the list back on row 0, so one Down and Return choose "value 1". The caret must not
  // have moved, as the list took these keys.
  Keys.Tap("Down");
  Keys.Tap("Return");
  ASSERT_TRUE(WaitUntil([&] { return choice.Chosen == QStringList{"value 1"}; }));
  EXPECT_TRUE(WaitUntil([&] { return !Form->DropDownControl(); }));
  EXPECT_EQ(Caret(), caret);

  // Near the bottom of the screen the list opens above its element; the mouse picks a row.
  const QRect screen = Form->screen()->availableGeometry();
  const int contentY = Form->RangeBox()->viewport()->mapFromGlobal(QPoint(0, screen.bottom() - 40)).y() +
                       Form->RangeBox()->Position().y();
  Doc.Sheet->OpenDropDown(ThirtyRows(Doc.Sheet.get(), &choice, QRect(20, contentY, 80, 16)));
  ASSERT_TRUE(WaitUntil([&] { return Form->DropDownControl() && Form->DropDownControl()->isVisible(); }));
  // The window of the first list has gone, so the pointer has to be fetched again for this one.
  control = Form->DropDownControl();
  const QPoint top =
      Form->RangeBox()->viewport()->mapToGlobal(Form->RangeBox()->ContentToClient(QPoint(20, contentY)));
  // QRect's bottom() is the last row of pixels inside, so one more gives the edge that has to
  // touch the top of the anchor.
  EXPECT_EQ(control->geometry().bottom() + 1, top.y());
  // The pointer comes in over row 4 and goes on to row 5, and the current row has to follow it
  // without a click.
  Pointer.MoveTo(control->RowScreenRect(4).center());
  Pointer.MoveTo(control->RowScreenRect(5).center());
  ASSERT_TRUE(
      WaitUntil([&] { return Doc.Sheet->DropDown && Doc.Sheet->DropDown->Current->Value == "value 5"; }));
  control->grab().save(ShotPath("sheetform-dropdown"));
  Pointer.Button(1, true);
  Pointer.Button(1, false);
  ASSERT_TRUE(WaitUntil([&] { return choice.Chosen.size() == 2; }));
  EXPECT_EQ(choice.Chosen.last(), "value 5");
  // Escape closes a list without a choice.
  Doc.Sheet->OpenDropDown(ThirtyRows(Doc.Sheet.get(), &choice, QRect(20, 20, 80, 16)));
  ASSERT_TRUE(WaitUntil([&] { return Form->DropDownControl() != nullptr; }));
  Keys.Tap("Escape");
  EXPECT_TRUE(WaitUntil([&] { return !Form->DropDownControl() && !Doc.Sheet->DropDown; }));
  EXPECT_EQ(choice.Chosen.size(), 2);
}

namespace {

// Runs the sheet form in a process of its own and talks to it in lines: commands go in, and the
// answers are waited for.
class TFormProgram
{
public:
  bool Start(const QStringList& AEnv)
  {
    QStringList env = AEnv;
    env.append("KQ_SHEETFORM_DATA=" + KqTest::SnippetsData());
    if (!FProgram.Start(KQ_SHEETFORM_WINDOW, env)) return false;
    // The program says "ready" once its window is active and its box has the focus, so keys tapped
    // after a successful Start reach its text.
    return FProgram.WaitLine([](const QString& ALine) { return ALine == "ready"; }, 20000);
  }
  bool WaitTextStarting(const QString& AText)
  {
    // Each "text " line holds the whole document, percent-encoded so that line breaks and accents
    // survive on one line. It is decoded before its beginning is compared.
    return FProgram.WaitLine([&](const QString& ALine) {
      return ALine.startsWith("text ") &&
             QUrl::fromPercentEncoding(ALine.mid(5).toLatin1()).startsWith(AText);
    });
  }
  QImage Grab(const QString& APath)
  {
    FProgram.Send(("grab " + APath).toUtf8());
    // The program saves the picture before it answers, so the file is complete once "grabbed" has
    // come. Without an answer the image is null.
    if (!FProgram.WaitLine([](const QString& ALine) { return ALine == "grabbed"; })) return {};
    return QImage(APath);
  }
  QStringList Errors() { return FProgram.Lines().filter("error "); }
  // Runs before FProgram is destroyed, so the program is asked to leave while the connection still
  // exists.
  ~TFormProgram() { FProgram.Send("quit"); }

private:
  KqTest::TWindowProgram FProgram;
};

// The layout belongs to the display and not to one test, so it is set back however the test ends,
// a failed assertion included.
struct TLayoutBack
{
  ~TLayoutBack() { KqTest::SetLayout("us"); }
};

} // namespace

TEST_F(SheetFormX11, ADeadKeyComposesThroughTheInputMethodAndPicturesAtOneAndTwoTimes)
{
  ASSERT_TRUE(KqTest::SetLayout("de"));
  TLayoutBack back;
  QImage one;
  {
    // The inner block ends the first program before the second starts, so the two do not compete
    // for the focus. The picture is kept outside it for the comparison.
    TFormProgram program;
    ASSERT_TRUE(program.Start({"QT_IM_MODULE=compose", "LC_ALL=en_US.UTF-8"}));
    // The dead key alone types nothing; with "e" it composes to U+00E9. The caret of a freshly
    // opened document is at its start, so the character comes before "Dear Sir".
    Keys.Tap("dead_acute");
    Keys.Tap("e");
    EXPECT_TRUE(program.WaitTextStarting(QString::fromUtf16(u"\u00E9Dear Sir")));
    one = program.Grab(ShotPath("sheetform-1x"));
    EXPECT_TRUE(program.Errors().isEmpty()) << qPrintable(program.Errors().join('\n'));
  }
  ASSERT_FALSE(one.isNull());
  TFormProgram scaled;
  ASSERT_TRUE(scaled.Start({"QT_ENABLE_HIGHDPI_SCALING=1", "QT_SCALE_FACTOR=2"}));
  const QImage two = scaled.Grab(ShotPath("sheetform-2x"));
  ASSERT_FALSE(two.isNull());
  // Both programs open a window of the same logical size, so at a scale of 2 the picture has twice
  // the pixels in both directions.
  EXPECT_EQ(two.size(), one.size() * 2);
  EXPECT_TRUE(scaled.Errors().isEmpty()) << qPrintable(scaled.Errors().join('\n'));
}
