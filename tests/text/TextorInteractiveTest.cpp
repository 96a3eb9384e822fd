// The caret, the selection, the keys, the mouse and input methods of a focused text, and the undo
// steps its edits make.
#include "text/TextorInteractive.h"
#include "LayoutTestSupport.h"
#include "TextElementTestKinds.h"
#include "document/PanelElement.h"
#include "document/Scheme.h"
#include "document/Sheet.h"
#include "document/UndoRedo.h"
#include "foundation/Localization.h"
#include "render/SheetCanvas.h"
#include "render/SheetTheme.h"
#include "text/Graphemes.h"
#include "text/Portion.h"
#include "text/Rows.h"
#include "text/TextorElement.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>

using namespace Keyquill;
using namespace KqTest;

namespace {

// A text laid out 10,000 pixels wide unless a test narrows it, with a layer whose requests are
// carried out at once, as the element would.
class Interactive : public testing::Test
{
protected:
  // Declared before Layer, which is built on its address, so Layer is destroyed first and never
  // outlives the text it points to.
  TLayoutTextor Textor;
  std::unique_ptr<TTextorInteractive> Layer;
  // What the layer asked for, in order: the text to insert, or "<del>" for a plain deletion. A key
  // that is consumed without an edit leaves no entry.
  QStringList Requests;
  int LinkClicks = 0;
  // Read anew by OnEditable at each question, so a test can flip it after Start.
  bool Editable = true;

  // May be called repeatedly on one fixture, as the key table does. The old layer goes first
  // because it points into the text that is about to be replaced.
  void Start(const QString& AText, int AWidth = 10000)
  {
    Layer.reset();
    Textor.Width = AWidth;
    Textor.SetText(AText);
    Textor.InvalidateAllLayout();
    // A Textor whose layout is still locked has to be started; one that is already running only
    // needs a new layout.
    if (Textor.LayoutLock() > 0)
      Textor.Start();
    else
      Textor.RequestLayout(false);
    Layer = std::make_unique<TTextorInteractive>(&Textor);
    // Both handlers belong to the layer and not to the Textor, so each new layer needs them again.
    // Without them no edit would reach the text.
    Layer->AddNotifyEvent(TItfNotifyEvent::Of<&Interactive::OnNotify>(this));
    Layer->EditableCallback = TEditableCallback::Of<&Interactive::OnEditable>(this);
  }
  void OnEditable(TObject*, bool& AAllowed) { AAllowed = Editable; }
  // Plays the owner of the text. The layer only asks for a replacement; the deletion, the
  // insertion and the new caret all happen here. AParam1 carries a pointer to the new text, and
  // null means that the selection is just deleted.
  void OnNotify(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
  {
    if (ANotify == TTextorInteractive::tnLinkClick) ++LinkClicks;
    if (ANotify != TTextorInteractive::tnReplaceSelection) return;
    const auto* text = reinterpret_cast<const QString*>(AParam1);
    Requests << (text ? *text : QStringLiteral("<del>"));
    // The deletion comes first and yields the place where the range was, and the new text goes in
    // there. With "abc", the caret at 1 and "x" this gives "axbc" and a caret at 2.
    TTextPosition at = Textor.DeleteRange(Layer->Selection());
    if (text) at = Textor.InsertText(at, *text, nullptr).EndPos;
    // The edit can change the portions, so the position goes through its index and back: the caret
    // gets the position the Textor itself finds for that index.
    const TTextIndexPosition index = Textor.PositionToIndex(at);
    TTextPosition pos;
    Textor.IndexToPosition(index, pos);
    Layer->SetCaret(pos);
  }

  // Units are UTF-16 units within one paragraph, and an inline element counts as one as well. A
  // unit that doesn't exist fails the test but doesn't stop it.
  TTextPosition At(int AUnit, int AParagraph = 0) const
  {
    TTextPosition p;
    EXPECT_TRUE(Textor.IndexToPosition({AParagraph, AUnit}, p)) << AUnit;
    return p;
  }
  // Drops the paragraph, so two results compare only when both positions lie in the same one.
  int Unit(const TTextPosition& APos) const { return Textor.PositionToIndex(APos).CharIndex; }
  int CaretUnit() const { return Unit(Layer->Caret); }
  int AnchorUnit() const { return Unit(Layer->Anchor); }
  // Where the unit starts on screen, halfway down its row.
  QPoint PointOf(int AUnit, int AParagraph = 0) const
  {
    const TTextPosition p = At(AUnit, AParagraph);
    const TRow* row = Textor.RowOfPosition(p, true);
    const QRect r = Textor.RowRect(row);
    // XOfPosition counts from the left edge of the row, so that edge is added to get a point the
    // mouse methods accept.
    return {r.left() + Textor.XOfPosition(row, p), r.center().y()};
  }
  // KeyDown takes the key by reference and sets it to zero when it has used it. True therefore
  // means consumed, false that the key is left to others.
  bool Key(int AKey, Qt::KeyboardModifiers AShift = {})
  {
    int key = AKey;
    Layer->KeyDown(key, AShift);
    return key == 0;
  }
};

// One key press: the caret and the anchor before it, the key, and both ends afterwards. With the
// caret at 4 and the anchor at 2, Right without Shift gives 5 and 5: the caret moves on from where
// it stands and doesn't stop at the edge of the selection.
struct TKeyCase
{
  const char* Name;
  int Caret;
  int Anchor;
  int Key;
  Qt::KeyboardModifiers Shift;
  int WantCaret;
  int WantAnchor;
  // False where nothing moved, such as Left at 0, so that whoever holds the text can use the key
  // for something else.
  bool Consumed;
};

// "alpha beta gamma": words start at 0, 6 and 11; the end is 16.
const TKeyCase KeyCases[] = {
    {"Right", 2, 2, Qt::Key_Right, {}, 3, 3, true},
    {"Left", 2, 2, Qt::Key_Left, {}, 1, 1, true},
    {"Left at the start", 0, 0, Qt::Key_Left, {}, 0, 0, false},
    {"Right at the end", 16, 16, Qt::Key_Right, {}, 16, 16, false},
    {"Shift+Right starts a selection", 2, 2, Qt::Key_Right, Qt::ShiftModifier, 3, 2, true},
    {"Shift+Right extends from the anchor", 4, 2, Qt::Key_Right, Qt::ShiftModifier, 5, 2, true},
    {"Shift+Left shrinks towards the anchor", 4, 2, Qt::Key_Left, Qt::ShiftModifier, 3, 2, true},
    {"Right without Shift collapses", 4, 2, Qt::Key_Right, {}, 5, 5, true},
    {"Ctrl+Right passes the word and its space", 0, 0, Qt::Key_Right, Qt::ControlModifier, 6, 6, true},
    {"Ctrl+Right from inside a word", 8, 8, Qt::Key_Right, Qt::ControlModifier, 11, 11, true},
    {"Ctrl+Right into the last word ends the text", 12, 12, Qt::Key_Right, Qt::ControlModifier, 16, 16, true},
    {"Ctrl+Left to the word start", 8, 8, Qt::Key_Left, Qt::ControlModifier, 6, 6, true},
    {"Ctrl+Left from a word start", 6, 6, Qt::Key_Left, Qt::ControlModifier, 0, 0, true},
    {"Ctrl+Shift+Right selects a word", 0, 0, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, 6, 0,
     true},
    {"Home", 8, 8, Qt::Key_Home, {}, 0, 0, true},
    {"End", 8, 8, Qt::Key_End, {}, 16, 16, true},
    {"Shift+End", 8, 8, Qt::Key_End, Qt::ShiftModifier, 16, 8, true},
    {"Ctrl+Home", 8, 8, Qt::Key_Home, Qt::ControlModifier, 0, 0, true},
    {"Home at the start changes nothing", 0, 0, Qt::Key_Home, {}, 0, 0, false},
    {"Up on the only row is left alone", 8, 8, Qt::Key_Up, {}, 8, 8, false},
    {"Down on the only row is left alone", 8, 8, Qt::Key_Down, {}, 8, 8, false},
    {"Other keys are left alone", 8, 8, Qt::Key_F5, {}, 8, 8, false},
};

TEST_F(Interactive, KeysMoveTheCaretAndTheSelection)
{
  for (const TKeyCase& c : KeyCases) {
    SCOPED_TRACE(c.Name);
    Start("alpha beta gamma");
    // The selection is built in two moves: the first puts both ends on the anchor, the second
    // takes only the caret along and leaves the anchor behind. Equal values give a bare caret.
    Layer->MoveCaretTo(At(c.Anchor), nullptr, false, false);
    Layer->MoveCaretTo(At(c.Caret), Textor.RowOfPosition(At(c.Caret), true), true, false);
    EXPECT_EQ(Key(c.Key, c.Shift), c.Consumed);
    EXPECT_EQ(CaretUnit(), c.WantCaret);
    EXPECT_EQ(AnchorUnit(), c.WantAnchor);
    EXPECT_EQ(Layer->Active, Layer->Caret);
    // Moving and selecting must not ask the owner for an edit.
    EXPECT_TRUE(Requests.isEmpty());
  }
}

TEST_F(Interactive, HomeEndUpAndDownFollowWrappedRows)
{
  // Three rows: "alpha beta " / "gamma delta " / "omega".
  Start("alpha beta gamma delta omega");
  // Measured from the middle row instead of a fixed number, so the wrapping doesn't hang on the
  // font. The rows then start at units 0, 11 and 23.
  Textor.SetWidth(Textor.TextWidth(u"gamma delta ") + 2);
  Layer->SetCaret(At(14));
  ASSERT_EQ(Rows(Textor), "alpha beta |gamma delta |omega");
  TRow* middle = Layer->CaretRow;
  EXPECT_EQ(RowText(Textor, middle), "gamma delta ");
  EXPECT_TRUE(Key(Qt::Key_Home));
  EXPECT_EQ(CaretUnit(), 11);
  EXPECT_EQ(Layer->CaretRow, middle);
  EXPECT_TRUE(Key(Qt::Key_End));
  // Unit 23 is both the end of the middle row and the start of "omega". The position alone can't
  // tell them apart, which is why the layer keeps CaretRow beside the caret.
  EXPECT_EQ(CaretUnit(), 23);
  // The end of a wrapped row shows on that row, not at the start of the next, also on the rows
  // of a new layout.
  EXPECT_EQ(Layer->CaretRow, middle);
  // One pixel more forces a new layout with the same breaks. Reselect then has to find the caret's
  // row among the new rows, and the test fetches the middle row again for the same reason.
  Textor.SetWidth(Textor.Width + 1);
  Layer->Reselect();
  middle = Textor.FirstRow()->Next();
  EXPECT_EQ(Layer->CaretRow, middle);
  EXPECT_EQ(Layer->CaretRect().top(), Textor.RowRect(middle).top());
  EXPECT_TRUE(Key(Qt::Key_Home, Qt::ShiftModifier));
  EXPECT_EQ(Layer->SelectedText(), "gamma delta ");

  // Unit 13 is two letters into the middle row. Up keeps roughly that distance from the left,
  // hence at most 3; the bound is loose because letter widths differ.
  Layer->SetCaret(At(13));
  EXPECT_TRUE(Key(Qt::Key_Up));
  EXPECT_EQ(Layer->CaretRow, Textor.FirstRow());
  EXPECT_LE(CaretUnit(), 3);
  // The first Down returns to the middle row, the second reaches the last one, which starts at
  // unit 23.
  EXPECT_TRUE(Key(Qt::Key_Down));
  EXPECT_TRUE(Key(Qt::Key_Down));
  EXPECT_EQ(Layer->CaretRow, Textor.LastRow());
  EXPECT_GE(CaretUnit(), 23);
  // The last row: the sheet moves the focus on instead.
  EXPECT_FALSE(Key(Qt::Key_Down));
}

TEST_F(Interactive, TypingBackspaceAndDeleteAskTheOwner)
{
  Start("abc");
  Layer->SetCaret(At(1));
  // KeyPress takes the character by reference and clears it once it is taken, just as KeyDown does
  // with a key.
  QChar c('x');
  Layer->KeyPress(c);
  EXPECT_TRUE(c.isNull());
  EXPECT_EQ(Textor.GetText(), "axbc");
  // Backspace removes the "x" again and leaves the caret at 1, so Delete then takes the "b" and
  // "ac" remains.
  EXPECT_TRUE(Key(Qt::Key_Backspace));
  EXPECT_TRUE(Key(Qt::Key_Delete));
  EXPECT_EQ(Textor.GetText(), "ac");
  Layer->SetCaret(At(0));
  // Nothing before the start and nothing after the end, but the key is still the text's.
  EXPECT_TRUE(Key(Qt::Key_Backspace));
  Layer->SetCaret(Textor.EndPosition());
  EXPECT_TRUE(Key(Qt::Key_Delete));
  // Three requests for five inputs: the keys at the two ends were consumed without asking for
  // anything.
  EXPECT_EQ(Requests, QStringList({"x", "<del>", "<del>"}));
  // Control characters and characters typed with Ctrl are not text.
  for (QChar k : {QChar(1), QChar(27), QChar(127)}) {
    Layer->KeyPress(k);
    EXPECT_FALSE(k.isNull());
  }
  QChar a('a');
  Layer->KeyPress(a, true);
  EXPECT_FALSE(a.isNull());
  // Enter and Tab go in because this text is multi-line with tab stops.
  QChar enter('\r'), tab('\t');
  Layer->KeyPress(enter);
  Layer->KeyPress(tab);
  // The caret still stood at the end of "ac". Enter arrives as a single "\r", but the text gives a
  // paragraph break back as "\r\n".
  EXPECT_EQ(Textor.GetText(), "ac\r\n\t");
  EXPECT_EQ(Requests.size(), 5);
}

TEST_F(Interactive, ReadOnlyTextRefusesEditsSilently)
{
  Start("abc");
  Editable = false;
  Layer->SetCaret(At(1));
  EXPECT_FALSE(Key(Qt::Key_Backspace));
  EXPECT_FALSE(Key(Qt::Key_Delete));
  QChar c('x');
  Layer->KeyPress(c);
  // The character comes back unchanged, which tells the caller that it wasn't used.
  EXPECT_EQ(c, QChar('x'));
  QInputMethodEvent commit;
  commit.setCommitString("y");
  Layer->InputMethod(commit);
  EXPECT_TRUE(Requests.isEmpty());
  EXPECT_EQ(Textor.GetText(), "abc");
  // Moving and selecting still work.
  EXPECT_TRUE(Key(Qt::Key_Right, Qt::ShiftModifier));
  EXPECT_EQ(Layer->SelectedText(), "b");
}

TEST_F(Interactive, TheCaretNeverEntersAClusterOrAPair)
{
  // e + combining acute, a face beyond the first plane, a letter with three marks.
  Start(QString::fromUtf16(u"e\u0301\U0001F600a\u0308\u0323\u0301z"));
  Layer->SetCaret(At(0));
  QList<int> stops;
  // Right is no longer consumed at the end of the text, which ends the loop. The clusters take 2,
  // 2, 4 and 1 units, so the stops are 2, 4, 8 and 9.
  while (Key(Qt::Key_Right))
    stops << CaretUnit();
  EXPECT_EQ(stops, QList<int>({2, 4, 8, 9}));
  QList<int> back;
  while (Key(Qt::Key_Left))
    back << CaretUnit();
  EXPECT_EQ(back, QList<int>({8, 4, 2, 0}));
  // Backspace takes a whole cluster; Shift+Left selects one.
  Layer->SetCaret(At(8));
  EXPECT_TRUE(Key(Qt::Key_Left, Qt::ShiftModifier));
  EXPECT_EQ(Layer->SelectedText().size(), 4);
  Layer->SetCaret(At(4));
  // From unit 4 this removes units 2 and 3 together; taking only one would leave half a surrogate
  // pair in the text.
  EXPECT_TRUE(Key(Qt::Key_Backspace));
  EXPECT_EQ(Textor.GetText(), QString::fromUtf16(u"e\u0301a\u0308\u0323\u0301z"));
  // A character beyond the first plane typed in two halves goes in whole or not at all.
  QChar high = QChar::highSurrogate(0x1F601), low = QChar::lowSurrogate(0x1F601);
  // A key press brings one UTF-16 unit at a time, so the first half has to wait in the layer. The
  // count stays at 1, the earlier Backspace, until the second half completes the pair.
  Layer->KeyPress(high);
  EXPECT_EQ(Requests.size(), 1);
  Layer->KeyPress(low);
  EXPECT_EQ(Requests.last(), QString::fromUcs4(U"\U0001F601"));
  QChar lone = QChar::lowSurrogate(0x1F602);
  // No first half is waiting now, so this one is dropped and the count stays at 2.
  Layer->KeyPress(lone);
  EXPECT_EQ(Requests.size(), 2);
}

TEST_F(Interactive, InputMethodShowsThePreeditAndTypesTheCommit)
{
  Start("ab");
  Layer->SetCaret(At(1));
  // A dead key: the accent waits as preedit, then the composed letter is committed.
  QList<QInputMethodEvent::Attribute> attributes{{QInputMethodEvent::Cursor, 1, 1}};
  QInputMethodEvent preedit(QString::fromUtf16(u"\u00B4"), attributes);
  Layer->InputMethod(preedit);
  EXPECT_EQ(Layer->PreeditText(), QString::fromUtf16(u"\u00B4"));
  EXPECT_EQ(Textor.GetText(), "ab");
  EXPECT_TRUE(Requests.isEmpty());
  // This event carries no preedit, so it both ends the composition and types the letter.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf16(u"\u00E9"));
  Layer->InputMethod(commit);
  EXPECT_TRUE(Layer->PreeditText().isEmpty());
  EXPECT_EQ(Textor.GetText(), QString::fromUtf16(u"a\u00E9b"));
  EXPECT_EQ(CaretUnit(), 2);
  // A syllable composed in steps; control characters in a commit are dropped.
  QInputMethodEvent step(QString::fromUtf16(u"\u3131"), {});
  Layer->InputMethod(step);
  QInputMethodEvent done;
  // The null character is a control character and goes; U+202E is a format character and stays,
  // although it is invisible too.
  done.setCommitString(QString(QChar(0xAC00)) + QChar(0) + QChar(0x202E));
  Layer->InputMethod(done);
  EXPECT_EQ(Requests.last(), QString::fromUtf16(u"\uAC00\u202E"));
  // Halves of surrogate pairs alone are dropped, whole pairs kept.
  const QString halves = QString(QChar(0xD83D)) + "a" + QChar(0xDE00) + QChar(0xD83D) + QChar(0xDE00);
  EXPECT_TRUE(Layer->TypeText(halves));
  EXPECT_EQ(Requests.last(), QString("a") + QChar(0xD83D) + QChar(0xDE00));
}

TEST_F(Interactive, MouseClicksDragsAndDoubleClicks)
{
  Start("alpha beta gamma\rsecond line");
  // Double click in "beta": the word with its space.
  Layer->MouseDown(PointOf(7) + QPoint(2, 0), true, false, false, true);
  EXPECT_EQ(Layer->SelectedText(), "beta ");
  EXPECT_EQ(Layer->MouseState, TTextorInteractive::msIdle);
  // Triple click: the paragraph with its break.
  Layer->MouseDown(PointOf(2), true, false, true, false);
  EXPECT_EQ(Layer->SelectedText(), "alpha beta gamma\r\n");
  // A drag from "l" of alpha into the second paragraph.
  Layer->MouseDown(PointOf(1), true, false, false, false);
  EXPECT_EQ(Layer->MouseState, TTextorInteractive::msSelecting);
  // The press alone sets caret and anchor to the same place; a selection appears only when the
  // mouse moves.
  EXPECT_FALSE(Layer->HasSelection());
  Layer->MouseMove(PointOf(3, 1));
  Layer->MouseUp(PointOf(3, 1), true);
  EXPECT_EQ(Layer->MouseState, TTextorInteractive::msIdle);
  EXPECT_EQ(Layer->SelectedText(), "lpha beta gamma\r\nsec");
  EXPECT_FALSE(Layer->SelectionReversed());
  // Shift+click extends from the anchor; a drag backwards reverses the selection.
  Layer->MouseDown(PointOf(6), true, true, false, false);
  Layer->MouseUp(PointOf(6), true);
  EXPECT_EQ(Layer->SelectedText(), "lpha ");
  Layer->MouseDown(PointOf(10), true, false, false, false);
  Layer->MouseMove(PointOf(6));
  Layer->MouseUp(PointOf(6), true);
  EXPECT_TRUE(Layer->SelectionReversed());
  EXPECT_EQ(Layer->SelectedText(), "beta");
  // Clicks far outside land on the nearest end.
  Layer->MouseDown({-1000000, -1000000}, true, false, false, false);
  Layer->MouseUp({-1000000, -1000000}, true);
  EXPECT_EQ(Layer->Caret, Textor.StartPosition());
  Layer->MouseDown({1000000, 1000000}, true, false, false, false);
  // Far beyond any row, yet with room left in an int for an offset to be added.
  Layer->MouseMove({INT_MAX / 2, INT_MAX / 2});
  Layer->MouseUp({1000000, 1000000}, true);
  EXPECT_EQ(Textor.ComparePositions(Layer->Caret, Textor.EndPosition()), 0);
  // Typing while the button is down is not taken.
  Layer->MouseDown(PointOf(2), true, false, false, false);
  QChar c('x');
  Layer->KeyPress(c);
  EXPECT_FALSE(c.isNull());
  // No button release follows here, so losing the focus has to end the drag by itself.
  Layer->FocusLost();
  EXPECT_EQ(Layer->MouseState, TTextorInteractive::msIdle);
}

TEST_F(Interactive, NotificationsTellCaretMovesFromSelectionChanges)
{
  Start("abcd");
  QList<int> seen;
  // A second listener beside the fixture's own that notes only the kind of notification: 1 for a
  // moved caret, 2 for a changed selection.
  struct TSpy
  {
    QList<int>* Seen;
    void On(TItfObject*, int ANotify, intptr_t, intptr_t) { Seen->append(ANotify); }
  } spy{&seen};
  Layer->AddNotifyEvent(TItfNotifyEvent::Of<&TSpy::On>(&spy));
  Layer->SetCaret(At(1));
  EXPECT_EQ(seen, QList<int>({1}));
  seen.clear();
  // The caret goes from 1 to 3 and the selection from empty to two letters, so both are told, the
  // caret first.
  Layer->Select({At(1), At(3)}, false);
  EXPECT_EQ(seen, QList<int>({1, 2}));
  seen.clear();
  // The same two ends the other way round: the caret moved, the selection did not.
  Layer->Select({At(1), At(3)}, true);
  EXPECT_EQ(seen, QList<int>({1}));
  seen.clear();
  // Handing in the values the layer already has reports no change and must stay silent.
  EXPECT_FALSE(Layer->SetCaretAndSelection(Layer->CaretRow, Layer->Caret, Layer->Active, Layer->Anchor));
  EXPECT_TRUE(seen.isEmpty());
  // The spy lives on this test's stack while the layer lives on until the fixture is gone, so the
  // listener has to be taken off first.
  Layer->RemoveNotifyEvent(TItfNotifyEvent::Of<&TSpy::On>(&spy));
}

TEST_F(Interactive, AMillionLettersWithoutASpaceStayUsable)
{
  Start(QString(1000000, QChar(u'a')), 400);
  Layer->SetCaret(Textor.EndPosition());
  // Without a space the whole text is one word, so a single step crosses all million letters.
  EXPECT_TRUE(Key(Qt::Key_Left, Qt::ControlModifier));
  EXPECT_EQ(CaretUnit(), 0);
  // The first row ends where the letters stop fitting.
  EXPECT_TRUE(Key(Qt::Key_End));
  // The bounds are wide on purpose: how many letters fit into 400 pixels depends on the font.
  EXPECT_GT(CaretUnit(), 10);
  EXPECT_LT(CaretUnit(), 1000);
  EXPECT_TRUE(Key(Qt::Key_Down));
  EXPECT_NE(Layer->CaretRow, Textor.FirstRow());
  EXPECT_TRUE(Key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier));
  Layer->MouseDown(PointOf(500000), true, false, false, true);
  EXPECT_EQ(Layer->SelectedText().size(), 1000000);
  QChar c('b');
  // The double click selected everything, so one letter replaces the whole text.
  Layer->KeyPress(c);
  EXPECT_EQ(Textor.GetText(), "b");
}

TEST_F(Interactive, PaintsTheSelectionApartAndThePreeditAtTheCaret)
{
  TSheetTheme theme;
  theme.LoadNamed(QString::fromLatin1(TSheetThemeHolder::DefaultName), QString());
  TCustomSheetCanvas canvas(&theme);
  Start("alpha beta gamma");
  const QRect area(0, 0, 200, Textor.ContentHeight());
  // Runs one paint pass over the same area and returns its picture. The pixels are copied before
  // EndPass, so that a later pass can't change a picture that is still to be compared.
  auto picture = [&](auto APaint) {
    canvas.BeginPass(area);
    APaint();
    QImage image = canvas.PassImage().copy();
    canvas.EndPass(nullptr);
    return image;
  };
  Layer->Select({At(6), At(10)}, false);
  const QImage selected = picture([&] { Layer->Paint(&canvas, TTextorInteractive::pfSelection); });
  // The expected picture, put together from the Textor's own painting: the paragraph backgrounds,
  // then the text before, inside and after the selection. Only the middle range gets the selected
  // look.
  const QImage byHand = picture([&] {
    Textor.PaintParagraphBackgrounds(&canvas);
    Textor.Paint(&canvas, 0, false, {Textor.StartPosition(), At(6)});
    Textor.Paint(&canvas, TTextor::lfSelected, false, {At(6), At(10)});
    Textor.Paint(&canvas, 0, false, {At(10), Textor.EndPosition()});
  });
  // The selection still exists here; without pfSelection it just isn't drawn.
  const QImage plain = picture([&] { Layer->Paint(&canvas, 0); });
  const QImage inactive = picture(
      [&] { Layer->Paint(&canvas, TTextorInteractive::pfSelection | TTextorInteractive::pfSecondColor); });
  EXPECT_EQ(selected, byHand);
  EXPECT_NE(selected, plain);
  EXPECT_NE(selected, inactive);
  // Left of the selection the pictures agree.
  const int split = Textor.TextWidth(u"alpha ") - 1;
  EXPECT_EQ(selected.copy(0, 0, split, area.height()), plain.copy(0, 0, split, area.height()));

  Layer->SetCaret(Textor.EndPosition());
  const QImage caretOnly = picture([&] { Layer->Paint(&canvas, 0); });
  QInputMethodEvent preedit(QStringLiteral("WWW"), {});
  Layer->InputMethod(preedit);
  const QImage composing = picture([&] { Layer->Paint(&canvas, 0); });
  // The preedit is drawn after the last letter. The pictures must agree up to there and differ in
  // the 40 pixels behind it.
  const int end = Textor.TextWidth(u"alpha beta gamma") + 1;
  EXPECT_EQ(composing.copy(0, 0, end - 1, area.height()), caretOnly.copy(0, 0, end - 1, area.height()));
  EXPECT_NE(composing.copy(end, 0, 40, area.height()), caretOnly.copy(end, 0, 40, area.height()));
  EXPECT_EQ(Textor.GetText(), "alpha beta gamma");
}

// --- the element side: undo steps, the clipboard, inline elements

class InteractiveElement : public testing::Test
{
protected:
  TSheetTheme Theme;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TScheme> Scheme;
  TElementMessages Messages;
  TUndoRedo UndoRedo;
  // The clock of the undo steps. Tests move it by hand, so pauses take no real time and their
  // length is exact.
  QDateTime Now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

  void SetUp() override
  {
    Localization().StartUp();
    Theme.Picture = QImage(150, 129, QImage::Format_ARGB32_Premultiplied);
    Theme.Picture.fill(Qt::transparent);
    Theme.ApplySizeStep(0, 100);
    Sheet = std::make_unique<TSheet>(&Theme);
    Scheme = std::make_unique<TScheme>(TElement_TestDoc::StaticClass(), "Keyquill");
    // The scheme keeps plain pointers to Messages and UndoRedo. Both are declared after it and
    // would be destroyed before it, so TearDown frees the scheme while they still exist.
    Scheme->Messages = &Messages;
    Scheme->UndoRedo = &UndoRedo;
    Doc()->SetVisualParent(Sheet->Root, nullptr);
    // Lets Enter and Tab into the text; without voLineBreaks the element leaves Enter to others.
    Doc()->ValueOptions |= TTextorElement::voLineBreaks | TTextorElement::voTabs;
    Doc()->EditClock = [this] { return Now; };
  }
  void TearDown() override
  {
    // The order matters: the undo steps and the focus go while the document still exists, then the
    // document leaves the sheet, and only then are the two freed.
    UndoRedo.Clear();
    Sheet->SetFocused(nullptr);
    Doc()->SetVisualParent(nullptr, nullptr);
    Scheme.reset();
    Sheet.reset();
  }
  TElement_TestDoc* Doc() const { return static_cast<TElement_TestDoc*>(Scheme->Root); }
  // Null unless the element has the focus: the layer comes with the focus and goes with it.
  TTextorInteractive* Layer() const { return Doc()->Interactive.get(); }
  // Fills the document as if read from a file. This adds no undo step, so Steps counts only what a
  // test does afterwards.
  void Load(const QString& AText)
  {
    TKnot knot;
    knot.SetText(AText);
    Scheme->LoadFromKnot(Doc(), TSchemeFiler::fmFile, &knot);
  }
  // The focus has to come first, since it creates the layer that holds the caret. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void FocusAt(int AUnit)
  {
    Sheet->SetFocused(Doc());
    ASSERT_TRUE(Layer());
    TTextPosition p;
    ASSERT_TRUE(Doc()->Textor->IndexToPosition({0, AUnit}, p));
    Layer()->SetCaret(p);
  }
  // The gap passes before each character, the first included, so it also decides whether the text
  // joins the edit before it.
  void Type(const QString& AText, int AGapMs)
  {
    for (QChar c : AText) {
      Now = Now.addMSecs(AGapMs);
      Layer()->KeyPress(c);
      EXPECT_TRUE(c.isNull());
    }
  }
  // Goes through the element and not straight to the layer, so the element's own handling of the
  // key is tested too.
  bool Key(int AKey, int AGapMs = 100)
  {
    Now = Now.addMSecs(AGapMs);
    int key = AKey;
    Doc()->KeyDown(key, {});
    return key == 0;
  }
  // Counts the steps that can be undone; those waiting to be redone are not included.
  int Steps()
  {
    int n = 0;
    for (TNode* o = UndoRedo.UndoList->FirstSub; o; o = o->Next)
      ++n;
    return n;
  }
  int CaretUnit() const { return Doc()->Textor->PositionToIndex(Layer()->Caret).CharIndex; }
};

TEST_F(InteractiveElement, QuickTypingIsOneUndoStepAPauseStartsAnother)
{
  FocusAt(0);
  Type("abc", 100);
  EXPECT_EQ(Doc()->GetText(), "abc");
  EXPECT_EQ(Steps(), 1);
  EXPECT_EQ(CaretUnit(), 3);
  Type("de", 799);
  EXPECT_EQ(Steps(), 1);
  // 800 ms is a pause.
  Type("f", 800);
  EXPECT_EQ(Steps(), 2);
  // The first Undo takes back only the "f", the second all five letters typed without a pause.
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "abcde");
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "");
  UndoRedo.Redo();
  EXPECT_EQ(Doc()->GetText(), "abcde");
  EXPECT_EQ(CaretUnit(), 5);
  UndoRedo.Redo();
  EXPECT_EQ(Doc()->GetText(), "abcdef");
  // Typing after moving the caret elsewhere is a new step even without a pause.
  Key(Qt::Key_Left, 10);
  Type("x", 10);
  EXPECT_EQ(Doc()->GetText(), "abcdexf");
  EXPECT_EQ(Steps(), 3);
}

TEST_F(InteractiveElement, BackspacesMergeForwardDeletesDoNot)
{
  Load(R"(<Keyquill><Chars Value="abcdef"/></Keyquill>)");
  FocusAt(6);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Key(Qt::Key_Backspace));
  EXPECT_EQ(Doc()->GetText(), "abc");
  EXPECT_EQ(Steps(), 1);
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "abcdef");
  UndoRedo.Redo();
  EXPECT_EQ(Doc()->GetText(), "abc");
  UndoRedo.Undo();
  // Drops the undone Backspaces as well, so the count below covers the deletes alone.
  UndoRedo.Clear();
  Layer()->SetCaret(Doc()->Textor->StartPosition());
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(Key(Qt::Key_Delete));
  EXPECT_EQ(Doc()->GetText(), "def");
  // The gaps are 100 ms as with Backspace above, yet each Delete is a step of its own.
  EXPECT_EQ(Steps(), 3);
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "cdef");
}

TEST_F(InteractiveElement, BackspaceAndDeleteAroundInlineElements)
{
  Load(R"(<Keyquill><Chars Value="ab"/><TestKey Key="Tab"/><Chars Value="cd"/></Keyquill>)");
  bool freed = false;
  auto* key = dynamic_cast<TElement_TestKey*>(Doc()->FirstSubElement());
  ASSERT_TRUE(key);
  key->Freed = &freed;
  // The element takes unit 2, between "b" and "c", so unit 3 is right behind it. GetText leaves it
  // out and still reads "abcd".
  FocusAt(3);
  // Right after the element: Backspace takes the element, not a letter.
  EXPECT_TRUE(Key(Qt::Key_Backspace));
  EXPECT_FALSE(Doc()->HasEmbeddedElements());
  EXPECT_EQ(Doc()->GetText(), "abcd");
  EXPECT_EQ(CaretUnit(), 2);
  UndoRedo.Undo();
  EXPECT_TRUE(Doc()->HasEmbeddedElements());
  // The element is back and selected.
  EXPECT_EQ(CaretUnit(), 3);
  EXPECT_TRUE(Layer()->HasSelection());
  // Undo left the element selected with the caret behind it. Collapsing and one step to the left
  // put a bare caret in front of it.
  Layer()->CollapseSelection();
  Key(Qt::Key_Left);
  // Right in front of it: Delete takes it; Delete again a letter, in a step of its own.
  EXPECT_TRUE(Key(Qt::Key_Delete, 1000));
  EXPECT_FALSE(Doc()->HasEmbeddedElements());
  EXPECT_TRUE(Key(Qt::Key_Delete));
  EXPECT_EQ(Doc()->GetText(), "abd");
  // Two steps to take back: first the letter, then the element.
  UndoRedo.Undo();
  UndoRedo.Undo();
  EXPECT_TRUE(Doc()->HasEmbeddedElements());
  EXPECT_EQ(Doc()->GetText(), "abcd");
  // Shift+Right over the element selects it, and typing replaces it.
  TTextPosition p;
  Doc()->Textor->IndexToPosition({0, 2}, p);
  Layer()->SetCaret(p);
  int k = Qt::Key_Right;
  Layer()->KeyDown(k, Qt::ShiftModifier);
  EXPECT_EQ(Doc()->Selection().EndPos.Portion ? 1 : 0, 1);
  Type("X", 1000);
  EXPECT_FALSE(Doc()->HasEmbeddedElements());
  EXPECT_EQ(Doc()->GetText(), "abXcd");
}

TEST_F(InteractiveElement, CutCopyAndPasteAreEachOneStep)
{
  Load(R"(<Keyquill><Chars Value="one two"/></Keyquill>)");
  FocusAt(0);
  int key = Qt::Key_Right;
  Layer()->KeyDown(key, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Layer()->SelectedText(), "one ");
  Doc()->Copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "one ");
  // Cut: the copy, then the deletion of the selection.
  EXPECT_TRUE(Doc()->CanDelete());
  Doc()->Delete();
  // Nothing is selected after the deletion, so there is nothing more to delete.
  EXPECT_FALSE(Doc()->CanDelete());
  EXPECT_EQ(Doc()->GetText(), "two");
  Layer()->SetCaret(Doc()->Textor->EndPosition());
  Now = Now.addMSecs(100);
  EXPECT_TRUE(Doc()->Paste());
  // Far less than the pause that splits typing, yet the second paste doesn't merge with the first.
  Now = Now.addMSecs(100);
  EXPECT_TRUE(Doc()->Paste());
  EXPECT_EQ(Doc()->GetText(), "twoone one ");
  EXPECT_EQ(Steps(), 3);
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "twoone ");
  UndoRedo.Undo();
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "one two");
  // The cut text is back and selected.
  EXPECT_EQ(Layer()->SelectedText(), "one ");
  // Brings back the cut and the first paste; the second paste stays undone.
  UndoRedo.Redo();
  UndoRedo.Redo();
  EXPECT_EQ(Doc()->GetText(), "twoone ");
}

TEST_F(InteractiveElement, HostilePasteLosesNothingAndKeepsTheCaretOutOfClusters)
{
  Load(R"(<Keyquill><Chars Value="ok"/></Keyquill>)");
  FocusAt(2);
  // Mixes a null character, half a surrogate pair, two direction controls and an "x" carrying
  // 10,000 combining accents.
  QString hostile = QStringLiteral("a");
  hostile += QChar(0);
  hostile += QStringLiteral("b");
  hostile += QChar(0xD800);
  hostile += QString::fromUtf16(u"\u202E\u2066x");
  hostile += QString(10000, QChar(0x0301));
  hostile += QStringLiteral("z");
  QGuiApplication::clipboard()->setText(hostile);
  EXPECT_TRUE(Doc()->Paste());
  const QString text = Doc()->GetText();
  EXPECT_TRUE(text.startsWith("oka"));
  EXPECT_TRUE(text.endsWith("z"));
  EXPECT_TRUE(text.contains(QString::fromUtf16(u"\u202E\u2066x")));
  // Every step from the end keeps the caret on a cluster boundary of the text.
  int steps = 0;
  // The limit ends the loop even if the caret should never reach the start.
  while (Key(Qt::Key_Left, 1) && steps < 20000) {
    ++steps;
    const TTextPosition c = Layer()->Caret;
    // Only text portions have characters to check a boundary in.
    if (auto* t = dynamic_cast<TTextPortion*>(c.Portion)) {
      EXPECT_TRUE(IsGraphemeBoundary(t->Chars(), c.Offset)) << c.Offset;
    }
  }
  // The "x" and its accents form one cluster. A caret that stopped at the accents would need
  // thousands of steps.
  EXPECT_LT(steps, 20);
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "ok");
}

TEST_F(InteractiveElement, EnterAndInputMethodsThroughTheElement)
{
  Load(R"(<Keyquill><Chars Value="ab"/></Keyquill>)");
  FocusAt(1);
  QChar enter('\r');
  Doc()->KeyPress(enter);
  EXPECT_EQ(Doc()->GetText(), "a\r\nb");
  EXPECT_EQ(Doc()->Textor->ParagraphCount(), 2);
  // A composition shows without touching the text; its commit is one step of its own.
  QInputMethodEvent preedit(QString::fromUtf16(u"\u00B4"), {});
  EXPECT_TRUE(Doc()->InputMethod(preedit));
  EXPECT_EQ(Doc()->GetText(), "a\r\nb");
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf16(u"\u00E9"));
  Now = Now.addMSecs(1000);
  EXPECT_TRUE(Doc()->InputMethod(commit));
  EXPECT_EQ(Doc()->GetText(), QString::fromUtf16(u"a\r\n\u00E9b"));
  // Enter and the commit; the preedit in between added none.
  EXPECT_EQ(Steps(), 2);
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "a\r\nb");
  // Without line breaks Enter is no character of the text.
  Doc()->ValueOptions &= ~TTextorElement::voLineBreaks;
  QChar again('\r');
  Doc()->KeyPress(again);
  EXPECT_FALSE(again.isNull());
  EXPECT_EQ(Doc()->GetText(), "a\r\nb");
}

TEST_F(InteractiveElement, ReadOnlyElementTakesNoEdits)
{
  Load(R"(<Keyquill><Chars Value="fixed"/></Keyquill>)");
  // Set after loading, so the text is already there when edits become forbidden.
  Scheme->ReadOnly = true;
  FocusAt(5);
  EXPECT_FALSE(Key(Qt::Key_Backspace));
  QChar c('x');
  Layer()->KeyPress(c);
  EXPECT_FALSE(c.isNull());
  EXPECT_EQ(Doc()->GetText(), "fixed");
  EXPECT_EQ(Steps(), 0);
  // Only edits are refused; moving the caret still works.
  EXPECT_TRUE(Key(Qt::Key_Home));
  EXPECT_EQ(CaretUnit(), 0);
}

TEST_F(InteractiveElement, LosingTheFocusKeepsTheSelectionAndFreesTheLayer)
{
  Load(R"(<Keyquill><Chars Value="alpha beta"/></Keyquill>)");
  FocusAt(6);
  int key = Qt::Key_End;
  Layer()->KeyDown(key, Qt::ShiftModifier);
  Sheet->SetFocused(nullptr);
  EXPECT_FALSE(Layer());
  // The layer is gone, so the selection is now read from the element, which hands it to the new
  // layer when the focus returns.
  EXPECT_EQ(Doc()->Textor->RangeText(Doc()->Selection()), "beta");
  Sheet->SetFocused(Doc());
  ASSERT_TRUE(Layer());
  EXPECT_EQ(Layer()->SelectedText(), "beta");
}

} // namespace
