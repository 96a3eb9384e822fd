// The log: which messages become lines, what a line holds (sign, text, links), its sound, clearing,
// the caret, link clicks and the sign element in files and on the sheet.
#include "elements/LogRoot.h"
#include "document/ElementMessages.h"
#include "document/PanelElement.h"
#include "document/Scheme.h"
#include "document/SchemeImages.h"
#include "document/Sheet.h"
#include "elements/ElementSettings.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/ImageList.h"
#include "text/Paragraph.h"
#include "text/Portion.h"
#include "text/RichAttributes.h"
#include "text/TextorContent.h"

#include "FakeSoundSink.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace Keyquill;
using Keyquill::Test::TFakeSoundSink;

namespace {

// Fixture whose scheme has the log itself as its root. The log starts off the sheet, and a test
// that needs it there calls Attach. The handlers bound in SetUp only record what they receive, so
// the tests compare lists and counts.
class LogRoot : public testing::Test
{
protected:
  // Declared before Scheme and so destroyed after it; SetUp registers its address as the log's
  // settings.
  TLogSettings Settings;
  TScheme Scheme{TLogRoot::StaticClass(), QString()};
  TSheet Sheet;
  QStringList Log;
  TFakeSoundSink Sounds{&Log};
  int Changes = 0;
  // One inner list for each call, so both the number of clicks and the ids of each click can be
  // checked.
  QList<QList<int32_t>> Shown;
  QStringList Opened;
  bool DetachOnClick = false;

  void SetUp() override
  {
    // Several tests look for the word "set" in a localized string, so the language has to be in
    // its starting state.
    Localization().StartUp();
    SetElementGroups({nullptr, nullptr, &Settings});
    // The scheme is read-only in every test, and messages must still be able to add their lines.
    Scheme.SetReadOnly(true);
    Root()->OnMessagesChanged = TLogRootEvent::Of<&LogRoot::MessagesChanged>(this);
    Root()->OnShowElements = TLogShowElementsEvent::Of<&LogRoot::ShowElements>(this);
    Root()->OnOpen = TLogOpenEvent::Of<&LogRoot::Open>(this);
  }
  void TearDown() override
  {
    // The root belongs to Scheme, but Sheet is declared later and is destroyed first, so the log
    // is taken off the sheet while both still exist.
    if (Root()->VisualParent) Root()->SetVisualParent(nullptr, nullptr);
    SetElementGroups({});
  }

  TLogRoot* Root() { return static_cast<TLogRoot*>(Scheme.Root); }
  TElementMessages* Messages() { return Root()->Messages.get(); }
  // Kept out of SetUp because being on a sheet changes behaviour: only there does a new message
  // make a sound. The log keeps its own size and just moves to (4, 4).
  void Attach()
  {
    Root()->SetBounds(4, 4, Root()->Width, Root()->Height, Root()->Baseline);
    Root()->SetVisualParent(Sheet.Root, nullptr);
    Sheet.SetReadOnly(true);
  }

  void MessagesChanged(TLogRoot*) { ++Changes; }
  void ShowElements(TLogRoot* ASender, const QList<int32_t>& AIDs)
  {
    Shown << AIDs;
    // Removes the log from the sheet while LinkClick is still running, after the ids have been
    // recorded.
    if (DetachOnClick) ASender->SetVisualParent(nullptr, nullptr);
  }
  void Open(TLogRoot*, const QString& AName) { Opened << AName; }

  // Counts from 0 and returns null past the last paragraph; SignOf and RunOf accept that null and
  // return null in turn.
  TParagraph* Line(int AIndex)
  {
    TParagraph* p = Root()->Textor->FirstParagraph();
    for (int i = 0; p && i < AIndex; ++i)
      p = p->Next();
    return p;
  }
  // Looks only at the first portion, because a line's sign stands at its start. Null means that
  // the line begins with something else.
  static TElement_Sign* SignOf(TParagraph* ALine)
  {
    auto* portion = dynamic_cast<TElementPortion*>(ALine ? ALine->FirstPortion() : nullptr);
    return portion ? dynamic_cast<TElement_Sign*>(portion->Element()) : nullptr;
  }
  // The first text portion of ALine whose characters are AText.
  static TTextPortion* RunOf(TParagraph* ALine, const QString& AText)
  {
    for (TPortion* p = ALine ? ALine->FirstPortion() : nullptr; p; p = p->Next())
      if (auto* t = dynamic_cast<TTextPortion*>(p); t && t->CharsString() == AText) return t;
    return nullptr;
  }
  // Portions without rich attributes, plain text among them, give an invalid colour. APortion
  // itself must not be null, so the tests look the run up first.
  static QColor ColorOf(TPortion* APortion)
  {
    auto* rich = dynamic_cast<TRichTextAttributes*>(APortion->Attributes());
    return rich ? rich->Color() : QColor();
  }
  // Loads one line of content the way files and the clipboard carry it.
  void LoadLine(const QByteArray& AContent)
  {
    TKnot knot;
    knot.SetText("<OmnipadContent>" + AContent + "</OmnipadContent>");
    TSchemeLoader loader(&Scheme, nullptr, &knot, 0, TSchemeFiler::fmFile);
    Root()->LoadContent(&loader, &knot, Root()->Textor->EndPosition());
  }
};

TEST_F(LogRoot, EachAcceptedMessageIsOneLineWithTheSignOfItsKind)
{
  struct TCase
  {
    uint8_t Kind;
    int Picture;
  };
  // Listed in the order of the kind numbers 0 to 5, which the expected text relies on. -1 stands
  // for no sign, and warnings, missing values and invalid values share picture 1.
  const TCase cases[] = {{TElementMessage::mkInformation, -1}, {TElementMessage::mkHint, 0},
                         {TElementMessage::mkWarning, 1},      {TElementMessage::mkError, 2},
                         {TElementMessage::mkMissingValue, 1}, {TElementMessage::mkInvalidValue, 1}};
  for (const TCase& c : cases)
    Messages()->AddPlain(c.Kind, QStringLiteral("kind %1").arg(c.Kind));
  EXPECT_EQ(Root()->Textor->ParagraphCount(), 6);
  // No break before the first line; a kind-0 line has neither sign nor leading space.
  EXPECT_EQ(Root()->GetText(),
            QStringLiteral("kind 0\r\n kind 1\r\n kind 2\r\n kind 3\r\n kind 4\r\n kind 5"));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    TElement_Sign* sign = SignOf(Line(i));
    if (cases[i].Picture < 0) {
      EXPECT_EQ(sign, nullptr);
      continue;
    }
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->Kind, cases[i].Kind);
    EXPECT_EQ(TElement_Sign::PictureOfKind(sign->Kind), cases[i].Picture);
    EXPECT_EQ(QSize(sign->Width, sign->Height), QSize(9, 9));
  }
  // One past the last kind: an unknown number has no picture.
  EXPECT_EQ(TElement_Sign::PictureOfKind(6), -1);
  // One notification for each accepted message.
  EXPECT_EQ(Changes, 6);
}

TEST_F(LogRoot, SettingsDecideWhichKindsAreShown)
{
  struct TCase
  {
    TBooleanProperty* Switch;
    uint8_t Kind;
  };
  const TCase cases[] = {{Settings.WriteInformation, TElementMessage::mkInformation},
                         {Settings.WriteHints, TElementMessage::mkHint},
                         {Settings.WriteWarnings, TElementMessage::mkWarning}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Kind));
    Messages()->Clear();
    // Taken after Clear, because clearing the lines of the previous case raises a change of its
    // own.
    const int changes = Changes;
    c.Switch->Value = false;
    // A refused message returns null and leaves no trace: no entry, no text and no notification.
    EXPECT_EQ(Messages()->AddPlain(c.Kind, FormatStr(sid::NodeNotRead, {QStringLiteral("x")})), nullptr);
    EXPECT_EQ(Messages()->Count(), 0);
    EXPECT_TRUE(Root()->GetText().isEmpty());
    EXPECT_EQ(Changes, changes);
    // The kinds that are no warning, hint or information always come through.
    for (uint8_t always :
         {TElementMessage::mkError, TElementMessage::mkMissingValue, TElementMessage::mkInvalidValue})
      EXPECT_NE(Messages()->AddPlain(always, FormatStr(sid::NodeNotRead, {QStringLiteral("x")})), nullptr);
    // After Clear the first line fills the empty paragraph that remains, so three messages make
    // three paragraphs and not four.
    EXPECT_EQ(Root()->Textor->ParagraphCount(), 3);
    // Switched back on, which also leaves the setting on for the cases that follow.
    c.Switch->Value = true;
    EXPECT_NE(Messages()->AddPlain(c.Kind, QStringLiteral("now shown")), nullptr);
    EXPECT_TRUE(Root()->GetText().endsWith(QStringLiteral("now shown")));
  }
}

TEST_F(LogRoot, ReferencePartsAreLinksThatShowTheirElementsAndTurnMaroon)
{
  Attach();
  // The bracketed part of the message becomes the link and the reference its target: "17" is
  // stored as "E17", and the brackets vanish from the text.
  Messages()->AddWithReference(TElementMessage::mkMissingValue, LoadStr(sid::ValueMustBeSet),
                               QStringLiteral("17"));
  TParagraph* line = Line(0);
  TTextPortion* link = RunOf(line, QStringLiteral("set"));
  ASSERT_NE(link, nullptr) << Root()->GetText().toStdString();
  EXPECT_EQ(Root()->GetText(), u' ' + LoadStr(sid::ValueMustBeSet).remove(u'[').remove(u']'));
  EXPECT_EQ(link->Attributes()->LinkKind(), TTextAttributes::lkLink);
  EXPECT_EQ(link->Attributes()->Link(), QStringLiteral("E17"));
  EXPECT_EQ(ColorOf(link), QColor(0, 0, 255));
  // The space after the sign and the text before the brackets are one run of plain text.
  TTextPortion* plain = RunOf(line, u' ' + LoadStr(sid::ValueMustBeSet).section(u'[', 0, 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Attributes(), nullptr);

  // The caret and selection stay where they were.
  const TTextRange before{{line, plain, 1}, {line, plain, 3}};
  Root()->SetSelection(before);
  // Kept as paragraph and character indices, because a position holds a pointer to its portion and
  // recolouring the link may replace portions.
  const TTextIndexRange selected = Root()->Textor->RangeToIndex(Root()->Selection());
  ASSERT_TRUE(Root()->LinkClick({line, link, 1}));
  EXPECT_EQ(Shown, (QList<QList<int32_t>>{{17}}));
  // Looked up again, since the old pointer may no longer belong to the line once the link has been
  // marked.
  link = RunOf(line, QStringLiteral("set"));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(ColorOf(link), TLogRoot::VisitedColor());
  EXPECT_EQ(link->Attributes()->Link(), QStringLiteral("E17"));
  EXPECT_EQ(Root()->Textor->RangeToIndex(Root()->Selection()), selected);

  // A second click shows the element again and leaves the attributes as they are.
  TTextAttributes* visited = link->Attributes();
  ASSERT_TRUE(Root()->LinkClick({line, link, 0}));
  EXPECT_EQ(Shown.size(), 2);
  // The same attributes object as before: a link already marked as visited is not given new ones.
  EXPECT_EQ(RunOf(line, QStringLiteral("set"))->Attributes(), visited);
  // Plain text is no link.
  EXPECT_FALSE(Root()->LinkClick({line, RunOf(line, plain->CharsString()), 0}));
  EXPECT_EQ(Shown.size(), 2);
}

TEST_F(LogRoot, LinkKindsGoToTheirHandlers)
{
  // Each of the three attributes turns into a link string with its own first letter, E for
  // Elements, F for FileName and S for Settings. LinkClick picks the handler by it.
  LoadLine("<Chars Value=\"many\" Elements=\"3,11,x,40\"/><Chars Value=\" \"/>"
           "<Chars Value=\"file\" FileName=\"/tmp/a b.tpt\"/><Chars Value=\" \"/>"
           "<Chars Value=\"option\" Settings=\"Sheet/Theme\"/>");
  TParagraph* line = Line(0);
  TTextPortion* many = RunOf(line, QStringLiteral("many"));
  TTextPortion* file = RunOf(line, QStringLiteral("file"));
  TTextPortion* option = RunOf(line, QStringLiteral("option"));
  ASSERT_TRUE(many && file && option) << Root()->GetText().toStdString();
  EXPECT_EQ(many->Attributes()->Link(), QStringLiteral("E3,11,x,40"));
  EXPECT_EQ(file->Attributes()->Link(), QStringLiteral("F/tmp/a b.tpt"));
  EXPECT_EQ(option->Attributes()->Link(), QStringLiteral("SSheet/Theme"));

  EXPECT_TRUE(Root()->LinkClick({line, many, 0}));
  // An item that is no number is passed over.
  EXPECT_EQ(Shown, (QList<QList<int32_t>>{{3, 11, 40}}));
  // Searched for anew, because the click before it recoloured another run of the same line.
  EXPECT_TRUE(Root()->LinkClick({line, RunOf(line, QStringLiteral("file")), 0}));
  EXPECT_EQ(Opened, QStringList{QStringLiteral("/tmp/a b.tpt")});
  EXPECT_TRUE(Log.isEmpty());
  EXPECT_TRUE(Root()->LinkClick({line, RunOf(line, QStringLiteral("option")), 0}));
  // A settings link has no handler in this fixture and answers with a beep. The click still counts
  // as handled, and the link is marked as visited.
  EXPECT_EQ(Log, QStringList{QStringLiteral("beep")});
  EXPECT_EQ(ColorOf(RunOf(line, QStringLiteral("option"))), TLogRoot::VisitedColor());
}

TEST_F(LogRoot, ALinkWhoseLogLeftTheSheetDuringTheClickIsNotMarked)
{
  Attach();
  Messages()->AddWithReference(TElementMessage::mkMissingValue, LoadStr(sid::ValueMustBeSet),
                               QStringLiteral("5"));
  DetachOnClick = true;
  TParagraph* line = Line(0);
  // The click is reported as handled even though the log left the sheet on the way.
  ASSERT_TRUE(Root()->LinkClick({line, RunOf(line, QStringLiteral("set")), 0}));
  EXPECT_TRUE(Root()->LinkDestroyed);
  // Still the unvisited blue: after its handler returns, LinkClick must notice that the log has
  // gone and leave the text alone.
  EXPECT_EQ(ColorOf(RunOf(line, QStringLiteral("set"))), QColor(0, 0, 255));
}

TEST_F(LogRoot, CtrlEnterOnALinkInTheFocusedLogClicksIt)
{
  Attach();
  Messages()->AddWithReference(TElementMessage::mkMissingValue, LoadStr(sid::ValueMustBeSet),
                               QStringLiteral("9"));
  Sheet.SetFocused(Root());
  ASSERT_TRUE(Root()->Interactive);
  TParagraph* line = Line(0);
  // Offset 1 lies inside the three letters of "set". Start and end are the same position, so this
  // is a caret and not a selection.
  const TTextPosition on{line, RunOf(line, QStringLiteral("set")), 1};
  Root()->SetSelection({on, on});
  int key = Qt::Key_Return;
  Root()->KeyDown(key, Qt::ControlModifier);
  EXPECT_EQ(Shown, (QList<QList<int32_t>>{{9}}));
}

TEST_F(LogRoot, OnlyALogOnASheetPlaysTheMessageSound)
{
  Messages()->AddPlain(TElementMessage::mkWarning, QStringLiteral("off the sheet"));
  EXPECT_TRUE(Log.isEmpty());
  Attach();
  Messages()->AddPlain(TElementMessage::mkWarning, QStringLiteral("on the sheet"));
  Settings.WriteWarnings->Value = false;
  Messages()->AddPlain(TElementMessage::mkWarning, QStringLiteral("refused"));
  // Three messages but one sound: the first came before Attach, and the last was refused by the
  // settings.
  EXPECT_EQ(Log, QStringList{QStringLiteral("diLogMessageSound")});
}

TEST_F(LogRoot, ClearingEmptiesTheTextToOneParagraph)
{
  Attach();
  Messages()->Clear();
  // Clearing a log that is already empty notifies nobody.
  EXPECT_EQ(Changes, 0);
  Messages()->AddWithReference(TElementMessage::mkInvalidValue, QStringLiteral("[Text] is bad"),
                               QStringLiteral("2"));
  Messages()->AddPlain(TElementMessage::mkError, QStringLiteral("second"));
  Sheet.SetFocused(Root());
  // Selects everything, so that both ends of the selection lie in text that Clear is about to
  // remove.
  Root()->SetSelection(Root()->Textor->WholeRange());
  ASSERT_EQ(Changes, 2);
  Messages()->Clear();
  EXPECT_EQ(Changes, 3);
  EXPECT_TRUE(Root()->GetText().isEmpty());
  // The text never drops to zero paragraphs; an empty one stays behind for the caret and for the
  // next line.
  EXPECT_EQ(Root()->Textor->ParagraphCount(), 1);
  EXPECT_TRUE(Root()->Selection().IsEmpty());
  // The next line again starts without a break.
  Messages()->AddPlain(TElementMessage::mkInformation, QStringLiteral("again"));
  EXPECT_EQ(Root()->GetText(), QStringLiteral("again"));
}

TEST_F(LogRoot, ACaretAtTheEndFollowsNewLinesAnyOtherSelectionStays)
{
  Attach();
  Messages()->AddPlain(TElementMessage::mkInformation, QStringLiteral("first"));
  Sheet.SetFocused(Root());
  const TTextPosition end = Root()->Textor->EndPosition();
  // An empty selection at the very end of a focused log is the one case in which the caret moves
  // along with new lines.
  Root()->SetSelection({end, end});
  Messages()->AddPlain(TElementMessage::mkInformation, QStringLiteral("second"));
  EXPECT_EQ(Root()->Selection().EndPos, Root()->Textor->EndPosition());
  EXPECT_TRUE(Root()->Selection().IsEmpty());

  const TTextIndexRange middle{{0, 1}, {0, 3}};
  TTextRange range;
  ASSERT_TRUE(Root()->Textor->IndexToRange(middle, range));
  Root()->SetSelection(range);
  Messages()->AddPlain(TElementMessage::mkInformation, QStringLiteral("third"));
  EXPECT_EQ(Root()->Textor->RangeToIndex(Root()->Selection()), middle);

  // Not focused: the selection never jumps to the end.
  Sheet.SetFocused(nullptr);
  const TTextPosition last = Root()->Textor->EndPosition();
  Root()->SetSelection({last, last});
  // The caret is at the end again, and only the focus is missing. The index is noted before the
  // message because the end itself moves on.
  const TTextIndexRange was = Root()->Textor->RangeToIndex(Root()->Selection());
  Messages()->AddPlain(TElementMessage::mkInformation, QStringLiteral("fourth"));
  EXPECT_EQ(Root()->Textor->RangeToIndex(Root()->Selection()), was);
}

TEST_F(LogRoot, SignsAreSavedAndReadByTheirKind)
{
  EXPECT_EQ(TElement_Sign::StaticClass()->KnotName(), QStringLiteral("Sign"));
  // The second sign has no Kind attribute and must be read as kind 0.
  LoadLine("<Sign Kind=\"3\"/><Chars Value=\"x\"/><Br/><Sign/><Chars Value=\"y\"/>");
  ASSERT_NE(SignOf(Line(0)), nullptr);
  EXPECT_EQ(SignOf(Line(0))->Kind, 3);
  ASSERT_NE(SignOf(Line(1)), nullptr);
  EXPECT_EQ(SignOf(Line(1))->Kind, 0);

  TKnot saved(QStringLiteral("OmnipadContent"));
  {
    // Lives in a block of its own, so the saver is finished and gone before the knot's text is
    // read.
    TSchemeSaver saver(TSchemeFiler::fmClipboard, 0, &saved);
    Root()->SaveContent(&saver, &saved, Root()->Textor->WholeRange());
  }
  const QString text = saved.GetText();
  EXPECT_TRUE(text.contains(QStringLiteral("<Sign Kind=\"3\"/>")) ||
              text.contains(QStringLiteral("<Sign Kind=3/>")))
      << text.toStdString();
  // Two signs were saved but only one Kind was written: 0 is the default and is left out.
  EXPECT_EQ(text.count(QStringLiteral("Kind")), 1) << text.toStdString();
}

// The three pictures are distinct and drawn where the sign stands.
TEST_F(LogRoot, SignsPaintTheirPicture)
{
  ASSERT_EQ(LogImages().Images->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const QImage& picture = LogImages().Images->Image(i);
    EXPECT_EQ(picture.size(), QSize(9, 9));
    EXPECT_GT(qAlpha(picture.pixel(4, 5)), 128) << i;
    // Compares each picture with those before it, so every pair is checked once: 1 with 0, then 2
    // with 0 and 1.
    for (int j = 0; j < i; ++j)
      EXPECT_NE(picture, LogImages().Images->Image(j)) << i << j;
  }

  Attach();
  // Paints the whole sheet on white. White has full green and blue, so the background never counts
  // as red below.
  auto render = [&] {
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    Sheet.Paint(&painter, image.rect(), 0);
    painter.end();
    return image;
  };
  auto errorRed = [](const QImage& AImage) {
    int n = 0;
    for (int y = 0; y < AImage.height(); ++y)
      for (int x = 0; x < AImage.width(); ++x) {
        const QColor c = AImage.pixelColor(x, y);
        // The comparison adds 1 for each pixel that is clearly red and 0 for any other.
        n += c.red() > 150 && c.green() < 90 && c.blue() < 90;
      }
    return n;
  };
  Messages()->AddPlain(TElementMessage::mkInformation, QStringLiteral("i"));
  // An information line has no sign, so a count of 0 shows that text and background bring no red
  // of their own.
  EXPECT_EQ(errorRed(render()), 0);
  // Leaves the error line alone on the sheet, so the red counted next comes from that line.
  Messages()->Clear();
  Messages()->AddPlain(TElementMessage::mkError, QStringLiteral("e"));
  EXPECT_GT(errorRed(render()), 10);
}

} // namespace
