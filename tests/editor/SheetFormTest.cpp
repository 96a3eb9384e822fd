// The sheet form without a display: find and replace across snippets as one undo step, large
// replacements and patterns, the input-method path through the sheet, and tiny sizes.
#include "SheetFormDocument.h"
#include "WaitUntil.h"
#include "document/PanelElement.h"
#include "document/VisualElement.h"
#include "editor/FormSettings.h"
#include "elements/SimpleElements.h"
#include "kit/RangeBox.h"
#include "text/Rows.h"
#include "text/TextorElement.h"
#include "text/TextorInteractive.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

using namespace Keyquill;
using KqTest::DocumentText;

namespace {

// The form's messages join a number to its noun with a no-break space, so expected strings are
// built with this character. With an ordinary space the comparison would fail although both look
// the same on screen.
constexpr QChar Nbsp(0x00A0);

// Puts a break between the snippets, so snippet i becomes paragraph i and Text() joins them with
// "\r\n". The strings go into the attribute as they are, so a caller has to escape markup itself:
// "x&lt;beta&gt;" is read as x<beta>.
QString Snippets(const QStringList& ASnippets)
{
  QString content;
  for (const QString& s : ASnippets) {
    if (!content.isEmpty()) content += "<Br/>";
    content += "<Chars Value=\"" + s + "\"/>";
  }
  return DocumentText(content);
}

// The root may have no Interactive; that gives an empty string, the same answer as an empty
// selection.
QString SelectedText(const KqTest::TSheetFormDocument& ADoc)
{
  return ADoc.Root()->Interactive ? ADoc.Root()->Interactive->SelectedText() : QString();
}

// Turns the selection's positions into paragraph and character indexes, both counted from 0, so a
// test can compare plain numbers.
TTextIndexRange SelectionIndex(const KqTest::TSheetFormDocument& ADoc)
{
  return ADoc.Root()->Textor->RangeToIndex(ADoc.Root()->Selection());
}

// Search data that records its own messages. They land in Shown, while what the form itself
// reports lands in the document's Information, so a test can tell a not-found message from a
// replacement count.
struct TFind
{
  TFindData Data;
  QStringList Shown;
  explicit TFind(const QString& AText, bool AMatchCase = false)
  {
    Data.Text = AText;
    Data.MatchCase = AMatchCase;
    // The callback is bound to this object's address. A copy would go on reporting to the
    // original, so a TFind is made as a named local and passed by the address of its Data.
    Data.OnShowInformation = TMethod<void(const QString&)>::Of<&TFind::Show>(this);
  }
  void Show(const QString& AText) { Shown.append(AText); }
};

} // namespace

TEST(SheetForm, FindMovesFromSnippetToSnippetBothWays)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(Snippets({"alpha beta", "no match", "Beta gamma", "x&lt;beta&gt;"}));
  TSheetForm* form = doc.Show();
  TFind find("beta");
  // One search: its direction, and the paragraph and character index at which the match has to
  // start.
  struct TStep
  {
    bool Forward;
    int Paragraph, Start;
  };
  // From the caret at the start: down through every match, then up again.
  const TStep steps[] = {{true, 0, 6}, {true, 2, 0}, {true, 3, 2}, {false, 2, 0}, {false, 0, 6}};
  // Each search goes on from the match the one before it selected. The starts follow from the
  // text: "beta" comes after the six characters of "alpha ", at 0 in "Beta gamma", and at 2 in
  // x<beta>, behind "x" and "<". Paragraph 1 has no match and is passed over.
  for (const TStep& step : steps) {
    ASSERT_TRUE(form->FindNext(&find.Data, TSheetForm::fmFind, step.Forward));
    const TTextIndexRange sel = SelectionIndex(doc);
    EXPECT_EQ(sel.StartPos.ParagraphIndex, step.Paragraph);
    EXPECT_EQ(sel.StartPos.CharIndex, step.Start);
    EXPECT_EQ(sel.EndPos.CharIndex, step.Start + 4);
  }
  EXPECT_TRUE(find.Shown.isEmpty());
  // Past the first match going up there is nothing; the text stays selected and the user is told.
  EXPECT_FALSE(form->FindNext(&find.Data, TSheetForm::fmFind, false));
  EXPECT_EQ(find.Shown, QStringList{"Could not find \"beta\""});
  EXPECT_EQ(SelectedText(doc), "beta");

  // With case respected, the lower-case "beta" in paragraph 0 no longer counts, so the first match
  // from the top is "Beta" in paragraph 2. The caret is put back to the start first because the
  // search runs from the selection.
  TFind exact("Beta", true);
  doc.Root()->SetSelection({doc.Root()->Textor->StartPosition(), doc.Root()->Textor->StartPosition()});
  ASSERT_TRUE(form->FindNext(&exact.Data, TSheetForm::fmFind, true));
  EXPECT_EQ(SelectionIndex(doc).StartPos.ParagraphIndex, 2);
}

TEST(SheetForm, ReplaceAllAcrossSnippetsIsOneUndoStepAndSaysHowMany)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(Snippets({"alpha beta", "Beta gamma BETA", "beta"}));
  TSheetForm* form = doc.Show();
  const QString before = doc.Text();
  const int stepsBefore = doc.UndoSteps();
  TFind find("beta");
  // One match in the first snippet, two in the second and one in the third make 4. The case
  // differs between them, and the search ignores it by default.
  EXPECT_EQ(form->Replace(&find.Data, "delta", true), 4);
  EXPECT_EQ(doc.Text(), "alpha delta\r\ndelta gamma delta\r\ndelta");
  EXPECT_EQ(doc.Information, QStringList{QString("The program has made 4") + Nbsp + "replacements"});
  // UndoSteps counts the entries at the top level of the undo list, so four replacements have to
  // sit together under one entry. That is what lets the single undo below bring the whole text
  // back.
  EXPECT_EQ(doc.UndoSteps(), stepsBefore + 1);
  ASSERT_TRUE(form->RunAction(TSheetForm::eaUndo));
  EXPECT_EQ(doc.Text(), before);
  ASSERT_TRUE(form->RunAction(TSheetForm::eaRedo));
  EXPECT_EQ(doc.Text(), "alpha delta\r\ndelta gamma delta\r\ndelta");

  // Nothing to replace: the not-found message and no count.
  doc.Information.clear();
  TFind none("omega");
  EXPECT_EQ(form->Replace(&none.Data, "x", true), 0);
  EXPECT_EQ(none.Shown, QStringList{"Could not find \"omega\""});
  EXPECT_TRUE(doc.Information.isEmpty());
}

TEST(SheetForm, ReplaceOneReplacesTheMatchAndSelectsTheNext)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(Snippets({"one two one", "one"}));
  TSheetForm* form = doc.Show();
  TFind find("one", true);
  // Nothing is selected yet, so this call has to find the first match as well as replace it. It
  // then selects the next one: in "1 two one" the second "one" starts at index 6.
  EXPECT_EQ(form->Replace(&find.Data, "1", false), 1);
  EXPECT_EQ(doc.Text(), "1 two one\r\none");
  EXPECT_EQ(SelectionIndex(doc).StartPos.CharIndex, 6);
  EXPECT_EQ(form->Replace(&find.Data, "1", false), 1);
  // The second call changed the match at 6 and moved on to the next snippet; this one changes that
  // last match.
  EXPECT_EQ(form->Replace(&find.Data, "1", false), 1);
  EXPECT_EQ(doc.Text(), "1 two 1\r\n1");
  EXPECT_EQ(form->Replace(&find.Data, "1", false), 0);
  // Exactly one message after four calls: the third, which had no further match to select, must
  // not add one of its own.
  EXPECT_EQ(find.Shown, QStringList{"Could not find \"one\""});
  // A read-only sheet replaces nothing.
  doc.Sheet->SetReadOnly(true);
  TFind two("two");
  EXPECT_EQ(form->Replace(&two.Data, "2", true), 0);
  EXPECT_EQ(doc.Text(), "1 two 1\r\n1");
}

TEST(SheetForm, HundredThousandReplacementsAreOneStepAndHugePatternsAreFine)
{
  KqTest::TSheetFormDocument doc;
  QStringList snippets;
  // "ab " is 3 characters, so a line has 300 characters and 100 matches, and 1000 lines have
  // 100,000 matches.
  const QString line = QString("ab ").repeated(100);
  for (int i = 0; i < 1000; ++i)
    snippets.append(line);
  doc.LoadText(Snippets(snippets));
  TSheetForm* form = doc.Show();
  const QString before = doc.Text();
  const int stepsBefore = doc.UndoSteps();

  // A pattern of 100,000 characters is searched like any other.
  TFind huge(QString(100000, QChar('a')));
  // The text has no two "a" in a row, so this pattern cannot match anywhere. The search has to
  // come back with one message, and the replacement with 0.
  EXPECT_FALSE(form->FindNext(&huge.Data, TSheetForm::fmFind, true));
  EXPECT_EQ(huge.Shown.size(), 1);
  EXPECT_EQ(form->Replace(&huge.Data, "x", true), 0);

  TFind find("ab");
  EXPECT_EQ(form->Replace(&find.Data, "c", true), 100000);
  EXPECT_EQ(doc.UndoSteps(), stepsBefore + 1);
  // Each "ab " of three characters became "c " of two, so the first paragraph shrinks from 300
  // units to 200.
  EXPECT_EQ(doc.Root()->Textor->FirstParagraph()->UnitCount(), 200);
  EXPECT_FALSE(doc.Text().contains("ab"));
  ASSERT_TRUE(form->RunAction(TSheetForm::eaUndo));
  EXPECT_EQ(doc.Text(), before);
}

TEST(SheetForm, InputMethodCompositionReachesTheFocusedText)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(Snippets({"ab"}));
  TSheetForm* form = doc.Show();
  TRangeBox* box = form->RangeBox();
  form->activateWindow();
  box->setFocus();
  // Focus arrives through the event loop, so it is waited for. The sheet must also have the root
  // as its focused element, or the composed text would have nowhere to go.
  ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
  ASSERT_EQ(doc.Sheet->Focused, doc.Root());
  // An empty selection at the end is a caret there, which is why the committed character is
  // expected after "ab".
  doc.Root()->SetSelection({doc.Root()->Textor->EndPosition(), doc.Root()->Textor->EndPosition()});

  // The preedit is shown and never inserted; the commit is typed.
  QInputMethodEvent preedit(QStringLiteral("\u00B4"), {});
  QCoreApplication::sendEvent(box, &preedit);
  EXPECT_EQ(doc.Root()->Interactive->PreeditText(), QStringLiteral("\u00B4"));
  EXPECT_EQ(doc.Text(), "ab");
  // This event carries a commit string and no preedit text, so it both types the character and
  // ends the composition.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("\u00E9"));
  QCoreApplication::sendEvent(box, &commit);
  EXPECT_EQ(doc.Text(), QStringLiteral("ab\u00E9"));
  EXPECT_TRUE(doc.Root()->Interactive->PreeditText().isEmpty());

  // The input method places its window at the caret, in the box's coordinates.
  QInputMethodQueryEvent query(Qt::ImCursorRectangle | Qt::ImEnabled);
  QCoreApplication::sendEvent(box, &query);
  EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
  const QRect caret = query.value(Qt::ImCursorRectangle).toRect();
  ASSERT_FALSE(caret.isEmpty());
  // FocusFrameRect is in sheet coordinates. ContentToClient brings it into the viewport, and
  // adding the viewport's position brings it into the box, the widget that was asked.
  const QRect expected = box->ContentToClient(doc.Sheet->FocusFrameRect).translated(box->viewport()->pos());
  EXPECT_EQ(caret, expected);

  // The sheet alone: nothing focused, nothing taken.
  doc.Sheet->SetFocused(nullptr);
  // The event goes straight to the sheet, past the box. A new Qt event starts out accepted, so a
  // false isAccepted() afterwards shows that the sheet turned it down.
  QInputMethodEvent lost;
  lost.setCommitString("z");
  doc.Sheet->InputMethod(&lost);
  EXPECT_FALSE(lost.isAccepted());
  EXPECT_FALSE(doc.Sheet->InputMethodQuery(Qt::ImEnabled).toBool());
}

TEST(SheetForm, OnePixelWindowAndDetachingSurvive)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(Snippets({"some text that is long enough to wrap or scroll in a tiny window", "two"}));
  TSheetForm* form = doc.Show(QSize(300, 200));
  QApplication::processEvents();
  form->resize(1, 1);
  QApplication::processEvents();
  EXPECT_FALSE(form->grab().isNull());
  // The window stops at the size its scroll bars need; the sheet is told what is left.
  EXPECT_EQ(doc.Sheet->ViewSize, form->RangeBox()->ClientSize());
  // Scrolls by far more than there is to see, then the window grows and the scroll range shrinks.
  // The box has to settle on a valid position and pass it on, so that ScreenPos and Position()
  // agree again.
  form->RangeBox()->ScrollBy(0, 100000);
  form->resize(300, 200);
  QApplication::processEvents();
  EXPECT_EQ(doc.Sheet->ViewSize, form->RangeBox()->ClientSize());
  EXPECT_EQ(doc.Sheet->ScreenPos, form->RangeBox()->Position());
  EXPECT_FALSE(form->grab().isNull());
  // With no scheme and no sheet the form must still paint and must offer no undo. Attaching the
  // same pair again has to restore the scroll range from the sheet's size.
  form->Attach(nullptr, nullptr);
  EXPECT_FALSE(form->Action(TSheetForm::eaUndo)->isEnabled());
  EXPECT_FALSE(form->grab().isNull());
  form->Attach(doc.Document.Scheme.get(), doc.Sheet.get());
  EXPECT_EQ(form->RangeBox()->Range(), QSize(doc.Sheet->Width(), doc.Sheet->Height()));
}

namespace {

// The viewport point of a unit of the document text, halfway down its row.
QPoint ViewportPointOf(const KqTest::TSheetFormDocument& ADoc, TSheetForm* AForm, int AParagraph, int AUnit)
{
  TTextPosition pos;
  TTextor* textor = ADoc.Root()->Textor.get();
  // An index outside the text gives a null point, so a caller checks isNull() before it clicks
  // there.
  if (!textor->IndexToPosition({AParagraph, AUnit}, pos)) return {};
  const TRow* row = textor->RowOfPosition(pos, true);
  const QRect r = textor->RowRect(row);
  // The point is built in the text's own coordinates, moved by the content offset, taken to the
  // sheet and last to the scrolled viewport. The 2 pixels put it inside the unit instead of on the
  // edge it shares with its neighbour.
  const QPoint inSheet = ADoc.Root()->ToSheet(
      textor->ContentOffset() + QPoint(r.left() + textor->XOfPosition(row, pos) + 2, r.center().y()));
  return AForm->RangeBox()->ContentToClient(inSheet);
}

// Walks the root's direct visual children and compares class names. An element nested deeper is
// not found, and a document without a date gives null.
TVisualElement* DateElement(const KqTest::TSheetFormDocument& ADoc)
{
  TVisualElement* date = ADoc.Root()->FirstVisual;
  while (date && date->ClassName() != "TElement_DateTime")
    date = date->NextVisual;
  return date;
}

// Sends a press and a release straight to the viewport, handled before the call returns. No
// double-click event is sent, so the form has to count quick clicks from the presses themselves.
// The release reports no button held, as Qt does once the button is up.
void Press(QWidget* AViewport, QPoint AAt, Qt::MouseButton AButton)
{
  const QPointF at(AAt);
  QMouseEvent press(QEvent::MouseButtonPress, at, AViewport->mapToGlobal(at), AButton, AButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(AViewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, AViewport->mapToGlobal(at), AButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(AViewport, &release);
}

} // namespace

TEST(SheetForm, QuickClicksCountUpAndAnotherButtonStartsOver)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(Snippets({"hello world and more", "second"}));
  TSheetForm* form = doc.Show();
  QWidget* viewport = form->RangeBox()->viewport();
  // Unit 7 of "hello world and more" is the "o" of "world": "hello" takes 0 to 4, the space 5 and
  // "w" 6.
  const QPoint word = ViewportPointOf(doc, form, 0, 7);
  ASSERT_FALSE(word.isNull());
  Press(viewport, word, Qt::LeftButton);
  EXPECT_TRUE(SelectedText(doc).isEmpty());
  Press(viewport, word, Qt::LeftButton);
  EXPECT_EQ(SelectedText(doc).trimmed(), "world");
  Press(viewport, word, Qt::LeftButton);
  EXPECT_TRUE(SelectedText(doc).startsWith("hello world and more")) << qPrintable(SelectedText(doc));
  // A right click in between: the next left click is a first one again, and so is the one after it
  // moved away.
  Press(viewport, word, Qt::RightButton);
  Press(viewport, word, Qt::LeftButton);
  EXPECT_TRUE(SelectedText(doc).isEmpty());
  // One pixel beyond the drag distance is too far to belong to the click before. On the same spot
  // this would be the second click and would select the word.
  Press(viewport, word + QPoint(QApplication::startDragDistance() + 1, 0), Qt::LeftButton);
  EXPECT_TRUE(SelectedText(doc).isEmpty());
}

TEST(SheetForm, HintsShowTheElementsHintWhileTheSettingSaysSo)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(DocumentText("<Chars Value=\"Report \"/><DateTime Value=\"yyyy\"/><Chars Value=\" end\"/>"));
  TSheetForm* form = doc.Show();
  TVisualElement* date = DateElement(doc);
  ASSERT_NE(date, nullptr);
  QString hint;
  date->GetHint(hint);
  ASSERT_FALSE(hint.isEmpty());
  TRangeBox* box = form->RangeBox();
  // The middle of the date in its own coordinates, taken through the sheet to the viewport, which
  // is where a help event gives its position.
  const QPoint at = box->ContentToClient(date->ToSheet(QPoint(date->Width / 2, date->Height / 2)));
  QHelpEvent help(QEvent::ToolTip, at, box->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(box->viewport(), &help);
  EXPECT_TRUE(WaitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == hint; }));
  // Over plain text there is none.
  const QPoint text = ViewportPointOf(doc, form, 0, 1);
  QHelpEvent plain(QEvent::ToolTip, text, box->viewport()->mapToGlobal(text));
  QCoreApplication::sendEvent(box->viewport(), &plain);
  EXPECT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));
  // With the setting off, not even over the element.
  TFormGroups groups;
  std::unique_ptr<TProperty> settingsRoot = std::make_unique<TProperty>(nullptr, QStringLiteral("Settings"));
  groups = TFormGroups::AddTo(settingsRoot.get());
  SetFormGroups(groups);
  // Takes the groups out of use again on leaving. It is declared after settingsRoot and so is
  // destroyed before it, which keeps the form from being left with groups whose property tree has
  // gone.
  struct TReset
  {
    ~TReset() { SetFormGroups({}); }
  } reset;
  groups.SheetForm->ShowHints->SetValue(false);
  QHelpEvent off(QEvent::ToolTip, at, box->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(box->viewport(), &off);
  QApplication::processEvents();
  EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == hint);
}

TEST(SheetForm, SmartExpandOpensFilledFramesAndClosesEmptyOnesInOneStep)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(Snippets({"text"}));
  TSheetForm* form = doc.Show();
  TKeyquillRoot* root = doc.Root();
  // The two buttons start in the opposite of the state wanted: the one with content closed, the
  // one without content open. So one call has to change both.
  TExpandButton* filled = TExpandButton::Create(root, false, nullptr, root);
  auto* content = TVisualElement::CreatePart<TPanelElement>(root, nullptr, root);
  // The container is marked as not empty, which is what sets the filled button apart from the
  // other.
  content->Options |= TElement::eoChecked;
  content->State |= TElement::esNotEmpty;
  filled->AddContainer(content);
  TExpandButton* empty = TExpandButton::Create(root, true, nullptr, root);
  const int steps = doc.UndoSteps();
  // With the first argument true the content decides: the filled one opens although the second
  // argument is false. With the first argument false, as below, the second is the state both get.
  form->SetAllExpanded(true, false);
  EXPECT_TRUE(filled->Expanded);
  EXPECT_FALSE(empty->Expanded);
  EXPECT_EQ(doc.UndoSteps(), steps + 1);
  ASSERT_TRUE(form->RunAction(TSheetForm::eaUndo));
  EXPECT_FALSE(filled->Expanded);
  EXPECT_TRUE(empty->Expanded);
  form->SetAllExpanded(false, false);
  EXPECT_FALSE(filled->Expanded);
  EXPECT_FALSE(empty->Expanded);
  form->SetAllExpanded(false, true);
  EXPECT_TRUE(filled->Expanded);
  EXPECT_TRUE(empty->Expanded);
}

TEST(SheetForm, ShowElementsMarksWhatItFindsAndNamesWhatItCannot)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(DocumentText("<Chars Value=\"Report \"/><DateTime Value=\"yyyy\"/><Chars Value=\" end\"/>"));
  TSheetForm* form = doc.Show();
  TVisualElement* date = DateElement(doc);
  ASSERT_NE(date, nullptr);
  ASSERT_NE(date->ID, 0);
  const int missing = 999999;
  // The result counts the elements found, so one real identifier and one unknown give 1. The
  // unknown one does not stop the other from being marked.
  EXPECT_EQ(form->ShowElements({date->ID, missing}), 1);
  EXPECT_TRUE(doc.Sheet->Marked.contains(date));
  EXPECT_EQ(doc.Information,
            QStringList{QString("Element with identifier %1").arg(missing) + Nbsp + "not found"});
}

TEST(SheetForm, AMatchFarDownIsScrolledIntoView)
{
  KqTest::TSheetFormDocument doc;
  QStringList snippets;
  for (int i = 0; i < 200; ++i)
    snippets.append(QStringLiteral("line %1").arg(i));
  snippets.append("the needle");
  doc.LoadText(Snippets(snippets));
  TSheetForm* form = doc.Show(QSize(300, 200));
  QApplication::processEvents();
  TRangeBox* box = form->RangeBox();
  ASSERT_EQ(box->Position().y(), 0);
  TFind find("needle");
  // No events are processed between this call and the checks, so a timer has no chance to do the
  // scrolling.
  ASSERT_TRUE(form->FindNext(&find.Data, TSheetForm::fmFind, true));
  // At once, not only when the sheet's reveal timer comes.
  const QRect view(box->Position(), box->ClientSize());
  EXPECT_GT(box->Position().y(), 0);
  EXPECT_TRUE(view.contains(doc.Sheet->FocusFrameRect));
  EXPECT_EQ(doc.Sheet->ScreenPos, box->Position());
}

TEST(SheetForm, OwnerKeysSeeTheKeyFirstAndItsCharacterStillComesUnlessTheOwnerTookTheWholeKey)
{
  KqTest::TSheetFormDocument doc;
  doc.LoadText(Snippets({"ab"}));
  TSheetForm* form = doc.Show();
  TRangeBox* box = form->RangeBox();
  form->activateWindow();
  box->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
  doc.Root()->SetSelection({doc.Root()->Textor->EndPosition(), doc.Root()->Textor->EndPosition()});
  QStringList seen;
  // The key comes by reference, and setting it to 0 says the owner used it up. Keys are noted in
  // hexadecimal, so X is "down 58".
  form->OnSheetKeyDown = [&](int& AKey, Qt::KeyboardModifiers) {
    seen << QStringLiteral("down %1").arg(AKey, 0, 16);
    if (AKey == Qt::Key_X) AKey = 0;
  };
  // Asked before OnSheetKeyDown: a true answer for Z ends the matter there, so Z is not noted in
  // seen.
  form->OnSheetKeyEvent = [&](QKeyEvent* AEvent) {
    return AEvent->type() == QEvent::KeyPress && AEvent->key() == Qt::Key_Z;
  };
  form->OnSheetCharFirst = [&](QChar AChar) { return AChar == u'y'; };
  const auto type = [&](Qt::Key AKey, const QString& AText) {
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
    QCoreApplication::sendEvent(box, &release);
  };
  // The key-down the owner used up still types its character, as on the desktop it comes from.
  type(Qt::Key_X, QStringLiteral("x"));
  EXPECT_EQ(doc.Text(), "abx");
  EXPECT_EQ(seen.value(0), QStringLiteral("down %1").arg(Qt::Key_X, 0, 16));
  // A character taken before the sheet is not typed; a whole key taken is not even offered.
  type(Qt::Key_Y, QStringLiteral("y"));
  type(Qt::Key_Z, QStringLiteral("z"));
  EXPECT_EQ(doc.Text(), "abx");
  EXPECT_FALSE(seen.contains(QStringLiteral("down %1").arg(Qt::Key_Z, 0, 16)));
  type(Qt::Key_W, QStringLiteral("w"));
  EXPECT_EQ(doc.Text(), "abxw");

  // A popup over the form (the palette's menus) leaves the sheet active; another focus loss not.
  ASSERT_TRUE(doc.Sheet->Active);
  // The box keeps the real focus; just the event is sent, and its reason is what the form has to
  // tell the two cases apart by.
  QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
  QCoreApplication::sendEvent(box, &popup);
  EXPECT_TRUE(doc.Sheet->Active);
  QFocusEvent away(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(box, &away);
  EXPECT_FALSE(doc.Sheet->Active);
}
