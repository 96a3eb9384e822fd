// Comments, logic frames and signs: their arrangement, painting, storage, collapse and expand with
// undo, palette entries, and documents nested far deeper than anyone writes.
#include "../render/RenderTestSupport.h"
#include "FakeSoundSink.h"
#include "document/ClassesGroups.h"
#include "document/MessagesSignElement.h"
#include "document/Palette.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/UndoRedo.h"
#include "elements/CommonElements.h"
#include "elements/DocumentRoot.h"
#include "elements/MacroElements.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/SheetCanvas.h"
#include "render/SheetTheme.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QStringEncoder>

using namespace Keyquill;

namespace {

// --- a titled element with boxes of fixed sizes, to check the arrangement by hand

class TTestBox : public TVisualElement, public ITitledElementContainer
{
  // A box that reports exactly the margins, size and base a test puts into its fields, so the
  // expected positions can be worked out on paper.
  KQ_ELEMENT(TTestBox, TVisualElement)
public:
  // A negative margin lets the box reach into the space around it: -4 at the top moves it 4 pixels
  // up in its row.
  QMargins BoxMargins;
  // Matters for the box used as the container; the two title fields get their sizes through
  // SetBounds instead.
  QSize Natural;
  int Base = 0;

  void GetMargins(QMargins& ARect) override { ARect = BoxMargins; }
  QSize NaturalSize() override { return Natural; }
  int BaseOffset() override { return Base; }
};

class TTestTitled : public TTitledElement
{
  // Has one title row with two fields and below it a container, the smallest title that exercises
  // both kinds of parts.
  KQ_ELEMENT(TTestTitled, TTitledElement)
public:
  TTestBox* First = nullptr;
  TTestBox* Second = nullptr;
  TTestBox* Content = nullptr;

  // The inherited part runs first, so the element is set up before its own parts are attached to
  // it. The fields stay null until then.
  void AfterConstruction() override
  {
    inherited::AfterConstruction();
    First = TVisualElement::CreatePart<TTestBox>(this, nullptr, this);
    Second = TVisualElement::CreatePart<TTestBox>(this, nullptr, this);
    Content = TVisualElement::CreatePart<TTestBox>(this, nullptr, this);
  }
  // The order of the calls is the layout: the first field stands left of the second, EndRow closes
  // the row, and the container added afterwards starts the next one.
  void BuildTitle(TTitleWriter& AWriter) override
  {
    inherited::BuildTitle(AWriter);
    AWriter.AddField(First, 1);
    AWriter.AddField(Second, 1);
    AWriter.EndRow();
    AWriter.AddContainer(Content);
  }
  // Names the box that holds the content; it is the one that grows when the element must be taller
  // than its parts need.
  TVisualElement* ContentContainer() override { return Content; }
};

KQ_DEFINE_ELEMENT(TTestBox, TVisualElement)
KQ_DEFINE_ELEMENT(TTestTitled, TTitledElement)

// --- documents in the data file's own form

const QByteArray Bom = "\xEF\xBB\xBF";

// Indents with tabs and ends with CR LF, as the document is saved. Tests compare saved bytes with
// this text, so other spacing would fail them.
QByteArray Line(int ADepth, const QByteArray& AText)
{
  return QByteArray(ADepth, '\t') + AText + "\r\n";
}

// The value goes in as given, so a caller must already have escaped characters such as the
// ampersand.
QByteArray Chars(const QByteArray& AValue)
{
  return "<Chars Value=\"" + AValue + "\"/>";
}

// A frame at ADepth holding ALevels - 1 frames inside it, one in another; the one at ACollapsed
// levels down (counting this one as 1) is collapsed.
QByteArray NestedFrame(int ADepth, int ALevels, int ACollapsed)
{
  // The number counts the levels still to come, so the outermost of ten frames reads "Level 10"
  // and the innermost "Level 1".
  const QByteArray n = QByteArray::number(ALevels);
  // ACollapsed drops by one per level, and the frame that sees 1 is written collapsed. With 3, the
  // third frame down is folded; a start of 0 goes negative and folds none.
  QByteArray s = Line(ADepth, ACollapsed == 1 ? "<LogicFrame Expanded=\"0\">" : "<LogicFrame>");
  s += Line(ADepth + 1, "<Caption>");
  s += Line(ADepth + 2, Chars("Level " + n));
  s += Line(ADepth + 1, "</Caption>");
  s += Line(ADepth + 1, "<Content>");
  s += Line(ADepth + 2, Chars("Group " + n) + "<Br/>");
  // Of ten levels, those numbered 9, 6 and 3 hold a sign, so frames with and without one
  // alternate.
  if (ALevels % 3 == 0) s += Line(ADepth + 2, "<Important/>");
  // Two tabs deeper, because the inner frame stands within both the frame and its Content knot.
  // The recursion ends at level 1.
  if (ALevels > 1) s += NestedFrame(ADepth + 2, ALevels - 1, ACollapsed - 1);
  s += Line(ADepth + 2, Chars("after " + n));
  s += Line(ADepth + 1, "</Content>");
  s += Line(ADepth, "</LogicFrame>");
  return s;
}

// Snippets, a comment with every sign, a folded frame and ten frames nested.
QByteArray SampleDocument()
{
  QByteArray s = Bom + "<Keyquill FormatVersion=\"1.1\">\r\n";
  s += Line(1, Chars("Dear Sir or Madam,"));
  s += Line(1, "<Return/>");
  s += Line(1, "<Caret/>");
  // The space at the start belongs to the text, and saving must bring it back.
  s += Line(1, Chars(" regards") + "<Br/>");
  s += Line(1, "<Comment>");
  s += Line(2, Chars("Signs: "));
  for (const char* sign : {"Star", "Information", "Question", "Important", "Stop", "Ready"})
    s += Line(2, QByteArray("<") + sign + "/>");
  s += Line(2, Chars(" and a folded frame ") + "<Br/>");
  s += Line(2, "<LogicFrame Expanded=\"0\">");
  s += Line(3, "<Caption>");
  s += Line(4, Chars("Folded"));
  s += Line(3, "</Caption>");
  s += Line(3, "<Content>");
  s += Line(4, Chars("hidden but kept"));
  s += Line(3, "</Content>");
  // The break stands on the same line as the closing tag because that is how the document is
  // written back.
  s += Line(2, "</LogicFrame><Br/>");
  // With 0 none of the ten frames is collapsed. Together with the folded one above, the comment
  // holds eleven.
  s += NestedFrame(2, 10, 0);
  s += Line(1, "</Comment>");
  s += Line(1, Chars("Last snippet"));
  s += "</Keyquill>\r\n";
  return s;
}

// The frames of the subtree, outermost first.
QList<TElement_LogicFrame*> FramesIn(TElement* AElement)
{
  QList<TElement_LogicFrame*> frames;
  // A queue replaces recursion, so very deep nesting cannot exhaust the call stack. Taking from
  // the front and adding at the back visits level by level: in the sample the folded frame comes
  // first, the outermost of the ten second, and the rest follow inwards.
  QList<TElement*> pending{AElement};
  while (!pending.isEmpty()) {
    TElement* e = pending.takeFirst();
    if (auto* frame = dynamic_cast<TElement_LogicFrame*>(e)) frames.append(frame);
    for (TElement* sub = e->FirstSubElement(); sub; sub = sub->NextElement())
      pending.append(sub);
  }
  return frames;
}

TElement_LogicFrame* InnerFrame(TElement_LogicFrame* AFrame)
{
  // Looks at direct children of the content area alone, so repeated calls go down one level at a
  // time, and null ends such a walk at the innermost frame.
  for (TElement* sub = AFrame->Container->FirstSubElement(); sub; sub = sub->NextElement())
    if (auto* frame = dynamic_cast<TElement_LogicFrame*>(sub)) return frame;
  return nullptr;
}

class TitledElements : public testing::Test
{
protected:
  TSheetTheme Theme;
  TElementMessages Messages;
  TKeyquillDocument Document;
  // Declared last and so destroyed first, before the document and the theme it was built with.
  // TearDown must therefore have taken the root off the sheet by then.
  std::unique_ptr<TSheet> Sheet;

  void SetUp() override
  {
    Localization().StartUp();
    // The theme is filled before the sheet is built on it, since sizes and pictures in these tests
    // depend on it.
    Theme.LoadBuiltIn();
    Document.Create(&Messages);
    Sheet = std::make_unique<TSheet>(&Theme);
    TKeyquillRoot* root = Root();
    QMargins margins;
    Sheet->Root->GetMargins(margins);
    // Moves the root to the inner corner of the sheet's margins and keeps its size, so that
    // ExpectNested and the reference pictures start from a proper position.
    root->SetBounds(margins.left(), margins.top(), root->Width, root->Height, root->Baseline);
    root->SetVisualParent(Sheet->Root, nullptr);
    Sheet->SetViewSize(QSize(480, 420));
  }
  // Runs while all members still exist. The undo steps go first, then the focus, which may rest on
  // an element of the document, and the root leaves the sheet last.
  void TearDown() override
  {
    Document.UndoRedo->Clear();
    Sheet->SetFocused(nullptr);
    Root()->SetVisualParent(nullptr, nullptr);
  }
  TKeyquillRoot* Root() { return Document.Root(); }
  // Takes the bytes of a whole file, mark and root knot included, so the reader's decoding is part
  // of the test. A second load replaces the content, as the last test relies on.
  void Load(const QByteArray& AFile)
  {
    TKnot knot;
    knot.LoadFromBytes(AFile);
    Document.Scheme->LoadFromKnot(Root(), TSchemeFiler::fmFile, &knot);
  }
  // Gives the bytes a saved file would have, through the same stream call but into memory.
  QByteArray Saved()
  {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Document.Scheme->SaveToStream(buffer);
    return buffer.data();
  }
  // AScale is the number of picture pixels per sheet pixel along each side: a 480 by 420 sheet at
  // scale 2 gives a picture of 960 by 840.
  QImage Painted(int AScale)
  {
    const QSize size(Sheet->Width(), Sheet->Height());
    QImage image(size * AScale, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, so the painting code goes on using sheet coordinates
    // whatever the scale.
    image.setDevicePixelRatio(AScale);
    // A new QImage has undefined pixels, so it is filled before painting; otherwise unpainted
    // spots could differ between runs.
    image.fill(Qt::white);
    QPainter painter(&image);
    // The caret is left out so that the picture does not depend on where it stands or whether it
    // shows.
    Sheet->Paint(&painter, QRect(QPoint(0, 0), size), TVisualElement::pfNoCaret);
    return image;
  }
  // Looks just at the top level of the document. The result is null when there is no comment,
  // which some tests expect after deleting the content.
  TElement_Comment* FirstComment()
  {
    for (TElement* e = Root()->FirstSubElement(); e; e = e->NextElement())
      if (auto* comment = dynamic_cast<TElement_Comment*>(e)) return comment;
    return nullptr;
  }
  int UndoSteps() const { return Document.UndoRedo->UndoList->SubCount(); }
};

// Every visible child lies inside its visible parent, down the whole tree.
void ExpectNested(TVisualElement* AElement)
{
  for (TVisualElement* child = AElement->FirstVisual; child; child = child->NextVisual) {
    // Hidden children are passed over with everything below them, and so are the message signs,
    // which need not lie within the element they belong to.
    if (!child->IsVisible() || child->InheritsFrom(TMessagesSignElement::StaticClass())) continue;
    EXPECT_TRUE(AElement->ClientRect().contains(child->BoundsRect()))
        << child->ClassType()->Name << " at " << child->Left << "," << child->Top << " " << child->Width
        << "x" << child->Height << " outside " << AElement->ClassType()->Name << " " << AElement->Width << "x"
        << AElement->Height;
    EXPECT_GT(child->Width, 0) << child->ClassType()->Name;
    // Recursion is enough for the ten levels of the sample; the test with extreme nesting does not
    // call this.
    ExpectNested(child);
  }
}

} // namespace

TEST(TitleArrangement, MarginsCombine)
{
  // Two positive margins share their space, so the larger wins: 4 and 6 give 6. A negative one is
  // added to the other, with zero as the floor: -3 and 5 give 2, but -3 and 1 would give -2 and
  // become 0.
  const int cases[][3] = {{4, 6, 6}, {6, 4, 6}, {0, 0, 0}, {-3, 5, 2}, {-3, 1, 0}, {5, -3, 2}, {-2, -2, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(CombineMargins(c[0], c[1]), c[2]) << c[0] << ", " << c[1];
}

TEST_F(TitledElements, RowsAreArrangedByTheirMarginsHeadsAndTheMinimumSize)
{
  auto* titled = TElement::Create<TTestTitled>(Document.Scheme.get(), nullptr, nullptr);
  // The element was made without an owner, so this pointer frees it, also when the test ends
  // early.
  std::unique_ptr<TElement> owner(titled);
  // A field that reaches 4 up into its row, a small one centred on the row, and a content area.
  titled->First->SetBounds(0, 0, 30, 20, 3);
  titled->First->BoxMargins = QMargins(0, -4, 0, 0);
  titled->Second->SetBounds(0, 0, 10, 10, 2);
  titled->Second->BoxMargins = QMargins(3, 3, 3, 3);
  titled->Content->Natural = QSize(50, 12);
  titled->Content->Base = 3;
  titled->Content->BoxMargins = QMargins(4, 4, 4, 4);
  // Putting the element on the sheet arranges it; the positions below are read without a call to
  // Arrange.
  titled->SetVisualParent(Sheet->Root, nullptr);

  // First row: top margin 4, the first field moved up by its 4, the second centred on the head.
  EXPECT_EQ(titled->First->BoundsRect(), QRect(0, 0, 30, 20));
  // Across, 30 for the first field plus the margin of 3 gives 33. Down, the head runs from 4 to 20
  // with its middle at 12, so a field 10 high starts at 7.
  EXPECT_EQ(titled->Second->BoundsRect(), QRect(33, 7, 10, 10));
  // Second row: the container across the element less its margins.
  EXPECT_EQ(titled->Content->BoundsRect(), QRect(4, 24, 50, 12));
  EXPECT_EQ(titled->Content->Baseline, 3);
  // Across 4 + 50 + 4 = 58, and down the container's top 24 + 12 + 4 = 40.
  EXPECT_EQ(titled->Width, 58);
  EXPECT_EQ(titled->Height, 40);
  const int descent = QFontMetrics(Sheet->Canvas->Font(stfValue)).descent();
  // The baseline is measured from the bottom: the container's 3 plus its bottom margin of 4 makes
  // 7, unless the title font reaches further down.
  EXPECT_EQ(titled->Baseline, qMax(descent, 3 + 4));

  // A larger minimum height goes to the content area.
  titled->UserHeight = 100;
  // UserHeight is a plain field, so the new value counts only after arranging. The element gains
  // 100 - 40 = 60 pixels and the container gets them: 12 + 60 = 72.
  titled->Arrange();
  EXPECT_EQ(titled->Height, 100);
  EXPECT_EQ(titled->Content->BoundsRect(), QRect(4, 24, 50, 72));
  // The minimum width (the theme's zones) never shrinks the element below its content.
  titled->UserHeight = 0;
  // Natural is a plain field too. The SetBounds calls after it make the element arrange itself
  // again and take the new size into account.
  titled->Content->Natural = QSize(2, 2);
  titled->First->SetBounds(0, 0, 1, 1, 0);
  titled->Second->SetBounds(0, 0, 1, 1, 0);
  const QMargins zones = Theme.GetElements(steElement).Zones;
  EXPECT_EQ(titled->Width, zones.left() + zones.right());
  EXPECT_EQ(titled->Height, zones.top() + zones.bottom());
  // Taken off while the sheet is still there; the owner destroys the element right afterwards.
  titled->SetVisualParent(nullptr, nullptr);
}

// A save views the document's texts rather than copying them into a knot tree first; it writes
// the bytes the tree would, through the UTF-8 writer and through the code writer alike.
TEST_F(TitledElements, SavingWritesWhatTheKnotTreeOfTheDocumentWrites)
{
  // Wraps a body in the byte order mark and the root knot, so the cases differ just in what they
  // hold.
  auto file = [](const QByteArray& ABody) {
    return Bom + "<Keyquill FormatVersion=\"1.1\">\r\n" + ABody + "</Keyquill>\r\n";
  };
  // Far more than 100,000 bytes of text, mixing tabs, Cyrillic, an escaped ampersand and an emoji,
  // so that characters of different byte lengths fall at many different offsets.
  QByteArray large;
  for (int i = 0; i < 400; ++i)
    large += "<Chars Value=\"" + QByteArray::number(i) + "&#9;" + QByteArray(300, 'x') +
             " Привет &amp; 😀\"/><Br/>";
  // The cases pick out where a direct writer could part from the tree: an empty document, breaks
  // alone, tabs at either end, control characters, unknown knots with children, and stored data on
  // texts. The references 55357 and 56832 are the two UTF-16 halves of one emoji; next to each
  // other they form a character, alone they are unpaired halves.
  const QByteArray cases[] = {
      file(""),
      file("<Br/><Br/><Br/>"),
      file("<Chars Value=\"&#9;a&#9;&#9;b&#9;\"/><Br/><Br/><Chars Value=\"x\"/>"),
      file("<Chars Value=\"&quot;&amp;&lt;&gt;&#1;&#31; / a=b\"/>"),
      file("<Chars Value=\"😀 日本語 &#55357;&#56832; lone &#55357; end &#56832;\"/>"),
      file("<Return/><Chars Value=\"a\"/><Caret/><DateTime Value=\"dd.mm.yyyy\"/><DateTime Value=\"hh:nn\" "
           "Disabled=\"1\"/><Tab/><Br/><Hologram X=\"1\"><Layer A=\"1\"/></Hologram><Gizmo A=\"x&amp;y\" "
           "B=\"\"/>"),
      file("<Chars Value=\"a\" Data=\"d1\"/><Chars Value=\"b\" Data=\"d2\"/><Chars Value=\"c\"/><Br/>"),
      file("<Comment><Br/><Chars Value=\"x\"/><Br/></Comment><Br/><Comment/><Caret/>"),
      file(large),
      SampleDocument(),
  };
  for (const QByteArray& bytes : cases) {
    // Every case gets its own document and message list, so nothing from the previous one can
    // reach the comparison.
    TElementMessages messages;
    TKeyquillDocument document;
    document.Create(&messages);
    TKnot parsed;
    parsed.LoadFromBytes(bytes);
    document.Scheme->LoadFromKnot(document.Root(), TSchemeFiler::fmFile, &parsed);
    TKnot tree;
    // Writes the long way: the document becomes a knot tree in file form, and the tree is then
    // turned into bytes.
    document.Scheme->SaveToKnot(document.Root(), TSchemeFiler::fmFile, &tree, TSchemeFiler::foSaveToFile);
    const QByteArray expected = tree.SaveToBytes(QStringConverter::Utf8);
    // Checks the tree's own encoder against Qt's, so the expected bytes do not rest on one UTF-8
    // writer.
    EXPECT_EQ(
        expected,
        QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::WriteBom).encode(tree.GetText()));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The short way, written straight from the document, must give the same bytes as the tree.
    document.Scheme->SaveToStream(buffer);
    EXPECT_EQ(buffer.data().toStdString(), expected.toStdString());
  }
}

TEST_F(TitledElements, TheSampleLoadsPaintsAndSavesBackByteForByte)
{
  const QByteArray file = SampleDocument();
  Load(file);
  // No message means that each knot of the sample was understood and accepted where it stands.
  EXPECT_EQ(Messages.Count(), 0);
  // Compared as standard strings, so that a failure prints readable text.
  EXPECT_EQ(Saved().toStdString(), file.toStdString());

  TElement_Comment* comment = FirstComment();
  ASSERT_NE(comment, nullptr);
  const QList<TElement_LogicFrame*> frames = FramesIn(comment);
  ASSERT_EQ(frames.size(), 11);
  // The search goes level by level, and the folded frame stands before the ten nested ones in the
  // comment, so it comes first.
  TElement_LogicFrame* folded = frames[0];
  EXPECT_FALSE(folded->IsExpanded());
  EXPECT_FALSE(folded->Container->IsVisible());
  EXPECT_EQ(folded->Content()->GetText(), "hidden but kept");
  // Ten levels, each inside the content of the one above, every one open and laid out.
  int depth = 0;
  for (TElement_LogicFrame* f = frames[1]; f; f = InnerFrame(f)) {
    ++depth;
    EXPECT_TRUE(f->IsVisible());
    EXPECT_TRUE(f->Container->IsVisible());
    // The numbers fall as the walk goes inwards: depth 1 is "Level 10" and depth 10 is "Level 1".
    EXPECT_EQ(f->Caption->GetText(), "Level " + QString::number(11 - depth));
  }
  EXPECT_EQ(depth, 10);
  ExpectNested(Sheet->Root);
  // The comment is as tall as what it holds, and the snippet after it starts below it.
  EXPECT_GT(comment->Height, frames[1]->Height);

  // Painted at both scales, since rounding at single size could hide an error that shows at double
  // size.
  EXPECT_TRUE(KqTest::MatchesReference(Painted(1), "NestedFrames"));
  EXPECT_TRUE(KqTest::MatchesReference(Painted(2), "NestedFrames@2x"));
}

TEST_F(TitledElements, CollapsingAndExpandingAreUndoableStepsOfTheButton)
{
  const QByteArray file = SampleDocument();
  Load(file);
  QStringList sounds;
  Keyquill::Test::TFakeSoundSink sink(&sounds);
  const QList<TElement_LogicFrame*> frames = FramesIn(FirstComment());
  TElement_LogicFrame* outer = frames[1];
  // Two steps in from the outermost, "Level 10", so this is "Level 8", with frames both around and
  // inside it.
  TElement_LogicFrame* third = InnerFrame(InnerFrame(outer));
  // Kept to show that folding an inner frame changes the height of the outer one and that undo
  // restores it exactly.
  const int outerHeight = outer->Height;
  const QString content = third->Content()->GetText();

  third->ExpandButton->Click();
  EXPECT_FALSE(third->IsExpanded());
  EXPECT_FALSE(third->Container->IsVisible());
  EXPECT_EQ(third->Content()->GetText(), content) << "a collapsed frame keeps its content";
  EXPECT_LT(outer->Height, outerHeight) << "the frames holding it shrink";
  // One title row and no padding: the caption's 18 below the button's top reach of 2, and its
  // bottom reach of 1 (a 21-pixel button with margins of -2); more than the frame's zones (15).
  EXPECT_EQ(third->Caption->Height, 18);
  EXPECT_EQ(third->Height, 2 + 18 + 1);
  EXPECT_EQ(sounds, QStringList({"diExpandButtonCollapseSound"}));
  EXPECT_EQ(UndoSteps(), 1);
  const QByteArray collapsed = Saved();
  // One is the frame that came folded in the sample, the other the one just clicked.
  EXPECT_EQ(collapsed.count("Expanded=\"0\""), 2);
  ExpectNested(Sheet->Root);

  Document.UndoRedo->Undo();
  EXPECT_TRUE(third->IsExpanded());
  EXPECT_TRUE(third->Container->IsVisible());
  EXPECT_EQ(outer->Height, outerHeight);
  EXPECT_EQ(Saved().toStdString(), file.toStdString());
  // Redo must give the same bytes as the click did, not merely a folded frame.
  Document.UndoRedo->Redo();
  EXPECT_FALSE(third->IsExpanded());
  EXPECT_EQ(Saved(), collapsed);

  // Collapsing the outermost hides all ten levels; expanding shows them as they were.
  Document.UndoRedo->Undo();
  outer->ExpandButton->Click();
  EXPECT_FALSE(InnerFrame(InnerFrame(outer))->IsVisible());
  // The third frame is itself still expanded; it is hidden because a frame around it is closed.
  EXPECT_FALSE(third->Caption->IsVisible());
  outer->ExpandButton->Click();
  EXPECT_TRUE(third->Caption->IsVisible());
  EXPECT_EQ(outer->Height, outerHeight);
  ExpectNested(Sheet->Root);
  // Two clicks leave two steps to undo but no trace in the file, so the saved bytes match the
  // original again.
  EXPECT_EQ(Saved().toStdString(), file.toStdString());

  // By the mouse, deep inside, as the user does it.
  TExpandButton* button = third->ExpandButton;
  // The middle of the button in sheet coordinates, since mouse events reach the sheet, not the
  // element.
  const QPoint at = button->ToSheet(QPoint(button->Width / 2, button->Height / 2));
  // Makes sure that none of the frames around the button catches the point, so the click below
  // really tests the button.
  EXPECT_EQ(Sheet->ElementAt(at, false, false), button);
  Sheet->MouseDown(at, true, false, false, false, false, false, false);
  // Pressing and releasing at the same point is what makes the click.
  Sheet->MouseUp(at, true, false, false, false);
  EXPECT_FALSE(third->IsExpanded());
  EXPECT_EQ(Saved(), collapsed);
}

TEST_F(TitledElements, TheFramesPaddingAppliesOnlyWhileItIsExpanded)
{
  // The built-in theme gives the frame no padding; this one does.
  Theme.GetElements(steLogicFrame).PaddingScaled = QMargins(3, 4, 5, 9);
  // The padding above is set before loading, so the frame is laid out with it from the start.
  Load(Bom + "<Keyquill FormatVersion=\"1.1\"><Comment><LogicFrame><Caption><Chars Value=\"c\"/></Caption>"
             "<Content><Chars Value=\"inside\"/></Content></LogicFrame></Comment></Keyquill>");
  auto* frame = FramesIn(FirstComment()).value(0);
  ASSERT_NE(frame, nullptr);
  QMargins containerMargins;
  frame->Container->GetMargins(containerMargins);
  // Of two positive margins the larger counts, so the container's own must be below 9 for the next
  // check to measure the padding.
  ASSERT_LT(containerMargins.bottom(), 9);
  // Expanded: the content area ends the padding's 9 above the bottom, more than its own margin.
  EXPECT_EQ(frame->Height, frame->Container->Top + frame->Container->Height + 9);
  EXPECT_EQ(frame->ExpandButton->Left, 2 + 3);
  frame->SetExpandedByUser(false);
  // Collapsed: the title row alone, with the button's own reach.
  EXPECT_EQ(frame->Height, 2 + frame->Caption->Height + 1);
  // The button stood at 5 while the left padding of 3 applied and now stands at 2.
  EXPECT_EQ(frame->ExpandButton->Left, 2 + 2 - 2);
}

TEST_F(TitledElements, TheCollapsedEntryFollowsAndSetsEverySelectedFrame)
{
  Load(SampleDocument());
  QStringList sounds;
  Keyquill::Test::TFakeSoundSink sink(&sounds);
  const QList<TElement_LogicFrame*> frames = FramesIn(FirstComment());
  TElement_LogicFrame* folded = frames[0];
  TElement_LogicFrame* open = frames[1];
  TCollapsedPaletteItem* collapsed = CollapsedPaletteItem();
  EXPECT_EQ(collapsed->Flags, TPaletteItem::pfLarge | TPaletteItem::pfToggle);
  EXPECT_EQ(collapsed->Parent, PaletteGroupState());
  EXPECT_EQ(collapsed->Weight, 20);
  EXPECT_EQ(collapsed->Letter, "E");
  EXPECT_EQ(collapsed->Caption(), "Collapsed");
  TSchemePaletteItem* description = DescriptionPaletteItem();
  EXPECT_EQ(description->Flags, 0x0144);
  EXPECT_EQ(description->Letter, "M");
  EXPECT_EQ(description->Parent, PaletteGroupActions());

  // The description entry exists but is not offered, so the list depends on what the elements can
  // do and not just on what is registered.
  TPaletteItemList items;
  open->GetPaletteItems(items);
  EXPECT_TRUE(items.contains(collapsed));
  EXPECT_TRUE(items.contains(DisablePaletteItem()));
  EXPECT_FALSE(items.contains(description)) << "no element holds a description";
  // The entry keeps no state of its own; it reads it from the element it is asked about.
  EXPECT_TRUE(collapsed->StateOn(folded).Checked);
  EXPECT_FALSE(collapsed->StateOn(open).Checked);

  // Checked on both: both collapse, as one step each, and the sheet tells the palette about the
  // focused one.
  Sheet->SetFocused(open);
  // Listens to the sheet and notes the parameter of each state change, leaving other notifications
  // aside.
  struct TStates
  {
    QList<intptr_t> Elements;
    void Handle(TItfObject*, int ANotify, intptr_t AParam1, intptr_t)
    {
      if (ANotify == TSheet::snStateChanged) Elements.append(AParam1);
    }
  } states;
  Sheet->AddNotifyEvent(TItfNotifyEvent::Of<&TStates::Handle>(&states));
  collapsed->ExecuteList({folded, open}, true);
  // Removed before the test goes on, because the sheet outlives this local listener. An event
  // built again from the same method and object matches the one added.
  Sheet->RemoveNotifyEvent(TItfNotifyEvent::Of<&TStates::Handle>(&states));
  // The entry acted on two frames but just one holds the focus, so the palette hears of a single
  // change.
  EXPECT_EQ(states.Elements.size(), 1);
  Sheet->SetFocused(nullptr);
  EXPECT_FALSE(folded->IsExpanded());
  EXPECT_FALSE(open->IsExpanded());
  EXPECT_EQ(UndoSteps(), 1) << "the folded frame already was collapsed";
  EXPECT_EQ(sounds.first(), "diExpandButtonCollapseSound");
  sounds.clear();
  // Now both frames are collapsed, so clearing the entry has to open both, including the one that
  // came folded in the file.
  collapsed->ExecuteList({folded, open}, false);
  EXPECT_TRUE(folded->IsExpanded());
  EXPECT_TRUE(open->IsExpanded());
  EXPECT_EQ(sounds.first(), "diExpandButtonExpandSound");
  EXPECT_TRUE(folded->Container->IsVisible());
  EXPECT_EQ(folded->Content()->GetText(), "hidden but kept");
  ExpectNested(Sheet->Root);

  // Making an element in a collapsed frame visible opens every frame on the way, undoably.
  TElement_LogicFrame* deepest = open;
  // Goes down to "Level 1", which has nine frames around it.
  while (InnerFrame(deepest))
    deepest = InnerFrame(deepest);
  // Closes the two outermost frames, "Level 10" and "Level 9", and leaves the others open.
  open->SetExpandedByUser(false);
  InnerFrame(open)->SetExpandedByUser(false);
  const int before = UndoSteps();
  EXPECT_FALSE(deepest->Caption->IsVisible());
  deepest->Caption->MakeVisible();
  EXPECT_TRUE(deepest->Caption->IsVisible());
  EXPECT_TRUE(open->IsExpanded());
  EXPECT_TRUE(InnerFrame(open)->IsExpanded());
  // Two closed frames stood in the way, so two steps are added; frames that were already open add
  // none.
  EXPECT_EQ(UndoSteps(), before + 2);
}

TEST_F(TitledElements, CommentsHoldSignsAndFramesWhichNestButSnippetsHoldNoFrames)
{
  // Puts allowed and disallowed elements side by side at three levels: the document, the comment
  // and the content of a frame.
  Load(Bom +
       "<Keyquill FormatVersion=\"1.1\"><LogicFrame/><Star/><Comment><Return/><Star/><LogicFrame>"
       "<Content><Question/><LogicFrame/><Comment/><Return/></Content></LogicFrame></Comment></Keyquill>");
  // Top level: neither a frame nor a sign is a snippet's; inside the comment no macro or comment.
  int unaccepted = 0;
  for (TElement* e = Root()->FirstSubElement(); e; e = e->NextElement())
    if (e->Options & TElement::eoUnaccepted) ++unaccepted;
  // These are the frame and the star; the comment beside them is accepted.
  EXPECT_EQ(unaccepted, 2);
  TElement_Comment* comment = FirstComment();
  ASSERT_NE(comment, nullptr);
  QStringList inComment;
  for (TElement* e = comment->FirstSubElement(); e; e = e->NextElement())
    inComment << QString::fromLatin1(e->ClassType()->Name);
  // A knot that is not allowed is kept as an unaccepted element in its original place, so the
  // order stays as in the file.
  EXPECT_EQ(inComment, QStringList({"TElement_Unaccepted", "TElement_Star", "TElement_LogicFrame"}));
  auto* frame = FramesIn(comment).value(0);
  ASSERT_NE(frame, nullptr);
  QStringList inContent;
  for (TElement* e = frame->Container->FirstSubElement(); e; e = e->NextElement())
    inContent << QString::fromLatin1(e->ClassType()->Name);
  // A comment is refused here as well, although a frame inside a frame is allowed.
  EXPECT_EQ(inContent, QStringList({"TElement_Question", "TElement_LogicFrame", "TElement_Unaccepted",
                                    "TElement_Unaccepted"}));

  // The accepted classes are the comment group, in the comment, its frames' content and captions.
  TElementClassList group = *ClassesGroups().GetGroups(TClassesGroups::cgComment);
  for (TElementClass const* c :
       {TElement_LogicFrame::StaticClass(), TElement_Star::StaticClass(), TElement_Information::StaticClass(),
        TElement_Question::StaticClass(), TElement_Important::StaticClass(), TElement_Stop::StaticClass(),
        TElement_Ready::StaticClass()})
    EXPECT_TRUE(group.contains(c)) << c->Name;
  // An initializer list needs a single type, hence the casts. The last entry is the content of the
  // frame within the frame, so the rule is checked one level further down.
  for (TElement* e :
       {static_cast<TElement*>(comment), static_cast<TElement*>(frame->Container),
        static_cast<TElement*>(frame->Caption), static_cast<TElement*>(InnerFrame(frame)->Container)}) {
    TElementClassList accepted;
    e->AcceptedClasses(accepted);
    EXPECT_EQ(accepted, group) << e->ClassType()->Name;
  }
  TElementClassList general = *ClassesGroups().GetGroups(TClassesGroups::cgInline);
  EXPECT_TRUE(general.contains(TElement_Comment::StaticClass()));
  EXPECT_TRUE(general.contains(TElement_LogicFrame::StaticClass()));
  EXPECT_EQ(ClassesGroups().GetGroups(TClassesGroups::cgSigns)->size(), 6);

  // The content area answers the comment's font and the frame's caption says what it is for.
  EXPECT_EQ(frame->Content()->ElementTextAttributes(), comment->ElementTextAttributes());
  EXPECT_TRUE(comment->TextOptions & TTextorElement::toCommentFont);
  QString hint;
  frame->Caption->GetHint(hint);
  EXPECT_EQ(hint, QString::fromUtf8("Description of\u00a0the data included in\u00a0the Logic Frame."));
  // Signs cannot be disabled, comments and frames can; a comment is left out by filers that skip them.
  auto* star = dynamic_cast<TElement_Star*>(comment->FirstSubElement()->NextElement());
  ASSERT_NE(star, nullptr);
  // The comment's first element is the unaccepted Return, so the star was fetched as the second.
  EXPECT_FALSE(star->VisualOptions & TVisualElement::voDisablable);
  EXPECT_TRUE(comment->VisualOptions & TVisualElement::voDisablable);
  EXPECT_TRUE(frame->VisualOptions & TVisualElement::voDisablable);
  EXPECT_TRUE(comment->Options & TElement::eoComment);
  EXPECT_EQ(star->ImageIndex(), CommonSmallImage(CommonPicture::Star));
  // A negative index would mean that the pictures were not found.
  EXPECT_GE(CommonSmallImage(0), 0) << "the strip is compiled in";
  // The common and the macro pictures lie in one list, so their first cells must have different
  // positions there.
  EXPECT_NE(CommonSmallImage(0), MacroSmallImage(0));
}

TEST_F(TitledElements, PaletteEntriesAndTheirInsertion)
{
  struct TEntry
  {
    const TElementClass* Class;
    TPaletteGroup* Group;
    // Caption and hint are string numbers, and the cell is the place in the strip of common
    // pictures.
    int Weight, Caption, Hint, Cell;
    uint16_t Flags;
    QString Text;
  };
  const uint16_t sign = TPaletteItem::pfNoCaption | 0x0042;
  const TEntry entries[] = {
      {TElement_Comment::StaticClass(), PaletteGroupAdditional(), 1000, 2820, 2821, 0, 0x0042, "Comment"},
      {TElement_LogicFrame::StaticClass(), PaletteGroupAdditional(), 900, 2822, 2823, 1, 0x00C2,
       "Logic Frame"},
      {TElement_Information::StaticClass(), PaletteGroupSigns(), 40, 2828, 2829, 3, sign, "Information"},
      {TElement_Question::StaticClass(), PaletteGroupSigns(), 35, 2830, 2831, 4, sign, "Question"},
      {TElement_Star::StaticClass(), PaletteGroupSigns(), 32, 2826, 2827, 2, sign, "Star"},
      {TElement_Important::StaticClass(), PaletteGroupSigns(), 30, 2832, 2833, 5, sign, "Important"},
      {TElement_Stop::StaticClass(), PaletteGroupSigns(), 20, 2834, 2835, 7, sign, "Stop"},
      {TElement_Ready::StaticClass(), PaletteGroupSigns(), 10, 2836, 2837, 6, sign, "Ready"},
  };
  for (const TEntry& e : entries) {
    SCOPED_TRACE(e.Class->Name);
    TElementPaletteItem* item = FindElementItem(e.Class);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Parent, e.Group);
    EXPECT_EQ(item->Weight, e.Weight);
    EXPECT_EQ(item->CaptionId, e.Caption);
    EXPECT_EQ(item->HintId, e.Hint);
    EXPECT_EQ(item->Flags, e.Flags);
    // Cells do not follow the order of the table or the weights: "Stop" uses cell 7 and "Ready"
    // cell 6.
    EXPECT_EQ(item->SmallImageIndex, CommonSmallImage(e.Cell));
    EXPECT_EQ(item->Caption(), e.Text);
    EXPECT_FALSE(item->Hint().isEmpty());
  }
  EXPECT_EQ(FindElementItem(TElement_LogicFrame::StaticClass())->Letter, "L");
  EXPECT_EQ(PaletteGroupSigns()->Weight, 1500);
  EXPECT_EQ(PaletteGroupSigns()->Caption(), "Signs");

  // A new frame from the palette goes into the comment as one step, on a line of its own, open,
  // and takes the caret into its content.
  Load(Bom + "<Keyquill FormatVersion=\"1.1\"><Comment><Chars Value=\"ab\"/></Comment></Keyquill>");
  TElement_Comment* comment = FirstComment();
  TPaletteItemList offered;
  // A comment is offered frames and signs but no further comment, the same rule that loading
  // follows.
  comment->GetPaletteItems(offered);
  EXPECT_TRUE(offered.contains(FindElementItem(TElement_LogicFrame::StaticClass())));
  EXPECT_TRUE(offered.contains(FindElementItem(TElement_Stop::StaticClass())));
  EXPECT_FALSE(offered.contains(FindElementItem(TElement_Comment::StaticClass())));
  Sheet->SetFocused(comment);
  const TTextPosition end = comment->Textor->EndPosition();
  // Start and end are the same, so this is a caret after "ab" and the insertion replaces nothing.
  comment->SetSelection({end, end});
  const int before = UndoSteps();
  EXPECT_TRUE(FindElementItem(TElement_LogicFrame::StaticClass())->Execute(comment, false));
  EXPECT_EQ(UndoSteps(), before + 1);
  auto* frame = FramesIn(comment).value(0);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsExpanded());
  // The text "ab" keeps its paragraph and the frame gets the second one.
  EXPECT_EQ(comment->Textor->ParagraphCount(), 2);
  frame->Activate();
  EXPECT_EQ(Sheet->Focused, frame->Container);
  ExpectNested(Sheet->Root);
  Document.UndoRedo->Undo();
  EXPECT_TRUE(FramesIn(comment).isEmpty());
  // The line break that came with the frame is gone as well after one undo, which confirms that
  // both belonged to the same step.
  EXPECT_EQ(comment->GetText(), "ab");
}

TEST_F(TitledElements, DeletedFramesComeBackWholeWithUndo)
{
  const QByteArray file = SampleDocument();
  Load(file);
  TElement_Comment* comment = FirstComment();
  const QList<TElement_LogicFrame*> frames = FramesIn(comment);
  // A folded inner frame, so that its state travels with the snapshot too.
  InnerFrame(InnerFrame(frames[1]))->SetExpandedByUser(false);
  // Taken after folding, so the comparison after undo includes that state.
  const QByteArray before = Saved();
  // Takes out everything in the comment. The pointers in frames are not used from here on; the
  // checks search the comment again, as undo may bring back new elements.
  ASSERT_TRUE(comment->ReplaceContent(TTextorElement::rtWhole, {}, false, nullptr));
  EXPECT_TRUE(FramesIn(comment).isEmpty());
  EXPECT_TRUE(comment->GetText().isEmpty());
  Document.UndoRedo->Undo();
  EXPECT_EQ(FramesIn(comment).size(), 11);
  EXPECT_EQ(Saved().toStdString(), before.toStdString());
  ExpectNested(Sheet->Root);
  Document.UndoRedo->Redo();
  EXPECT_TRUE(FramesIn(comment).isEmpty());
  Document.UndoRedo->Undo();
  // The first undo brings the content back, and this one opens the frame folded at the start, so
  // the document equals the original file.
  Document.UndoRedo->Undo();
  EXPECT_EQ(Saved().toStdString(), file.toStdString());
  // The whole document, comment and all, out and back.
  ASSERT_TRUE(Root()->ReplaceContent(TTextorElement::rtWhole, {}, false, nullptr));
  // The old pointer to the comment is not followed any more; the document is asked for its first
  // comment instead.
  EXPECT_EQ(FirstComment(), nullptr);
  Document.UndoRedo->Undo();
  EXPECT_EQ(Saved().toStdString(), file.toStdString());
}

TEST_F(TitledElements, TheAlternativeFormWritesTheContentInPlaceOfTheFrame)
{
  Load(Bom +
       "<Keyquill FormatVersion=\"1.1\"><Comment><Chars Value=\"a \"/><LogicFrame><Caption><Chars "
       "Value=\"c\"/></Caption><Content><Chars Value=\"inside\"/><Star/></Content></LogicFrame></Comment>"
       "</Keyquill>");
  TKnot plain;
  // With this option the frame is replaced by what it contains, so its text and its star stand
  // directly in the comment.
  Document.Scheme->SaveToKnot(Root(), TSchemeFiler::fmFile, &plain, TSchemeFiler::foReplacements);
  const QString text = plain.GetText();
  EXPECT_FALSE(text.contains("LogicFrame")) << text.toStdString();
  EXPECT_TRUE(text.contains("<Chars Value=\"inside\"/>")) << text.toStdString();
  EXPECT_TRUE(text.contains("<Star/>")) << text.toStdString();
  // Searched with its quotation marks, as an attribute value; the bare letter would be found in
  // many other words.
  EXPECT_FALSE(text.contains("\"c\"")) << "the caption is not content";
}

TEST_F(TitledElements, AnEmptyCommentKeepsItsMinimumWidthAndGrowsWithItsText)
{
  Load(Bom + "<Keyquill FormatVersion=\"1.1\"><Chars Value=\"x\"/><Comment/><Chars Value=\"y\"/></Keyquill>");
  TElement_Comment* comment = FirstComment();
  ASSERT_NE(comment, nullptr);
  const QMargins padding = Theme.GetElements(steComment).PaddingScaled;
  // Without any text the comment must still be wider than its padding, so that something remains
  // to see and click.
  EXPECT_GT(comment->Width, padding.left() + padding.right());
  const int emptyWidth = comment->Width;
  // The comment shares its row with "x" and "y", whose widths do not change, so the row must grow
  // by exactly as much as the comment.
  const int rowWidth = Root()->Textor->ContentWidth();
  Sheet->SetFocused(comment);
  comment->SetText("a longer note");
  EXPECT_GT(comment->Width, emptyWidth);
  // The snippet's row grows with it.
  EXPECT_EQ(Root()->Textor->ContentWidth() - rowWidth, comment->Width - emptyWidth);
}

// A hostile file: frames nested 100,000 deep. Reading keeps what lies within the markup's depth
// limit and reports the rest as corrupt data; frames beyond their own limit are kept as they came
// (unaccepted elements); nothing recurses through the whole depth.
TEST_F(TitledElements, FramesNestedAHundredThousandDeepLoadPaintCollapseSaveAndGo)
{
  constexpr int Depth = 100000;
  QByteArray file = Bom + "<Keyquill FormatVersion=\"1.1\"><Comment>";
  file.reserve(Depth * 40);
  // Built with loops, as the recursive helper would itself go a hundred thousand calls deep.
  for (int i = 0; i < Depth; ++i)
    file += "<LogicFrame><Content>";
  for (int i = 0; i < Depth; ++i)
    file += "</Content></LogicFrame>";
  file += "</Comment><Chars Value=\"after\"/></Keyquill>";
  Load(file);
  // At least one message and not an exact number, since what lies beyond the limits may be
  // reported in more than one way; the first must be the warning about corrupt data.
  ASSERT_GE(Messages.Count(), 1);
  EXPECT_EQ(Messages.GetItems(0)->Kind, TElementMessage::mkWarning);
  EXPECT_EQ(Messages.GetItems(0)->Text(), "Data provided are corrupt");

  TElement_Comment* comment = FirstComment();
  ASSERT_NE(comment, nullptr);
  QList<TElement_LogicFrame*> chain;
  for (auto* f = FramesIn(comment).value(0); f; f = InnerFrame(f))
    chain.append(f);
  // Loading stops making frames at exactly the limit, neither earlier nor later.
  EXPECT_EQ(chain.size(), TElement_LogicFrame::MaxNesting);
  // What comes next in the innermost frame is an unaccepted element, which is why the walk above
  // ended there.
  TElement* beyond = chain.last()->Container->FirstSubElement();
  ASSERT_NE(beyond, nullptr);
  EXPECT_TRUE(beyond->Options & TElement::eoUnaccepted);
  // Each frame adds its own margins around the next, so the outermost must be wider than the
  // innermost.
  EXPECT_GT(chain.first()->Width, chain.last()->Width);
  EXPECT_FALSE(Painted(1).isNull());

  // The innermost folds and opens again, as any frame.
  chain.last()->ExpandButton->Click();
  EXPECT_FALSE(chain.last()->IsExpanded());
  Document.UndoRedo->Undo();
  EXPECT_TRUE(chain.last()->IsExpanded());
  // Closing the outermost must reach down the whole chain: the innermost is hidden without having
  // been folded itself.
  chain.first()->SetExpandedByUser(false);
  EXPECT_FALSE(chain.last()->IsVisible());
  Document.UndoRedo->Undo();
  EXPECT_TRUE(chain.last()->IsVisible());

  // No frame goes into the innermost one from the palette either.
  TPaletteItemList offered;
  chain.last()->Container->GetPaletteItems(offered);
  // The palette follows the same limit as loading, while a sign, which adds no nesting, is still
  // offered.
  EXPECT_FALSE(offered.contains(FindElementItem(TElement_LogicFrame::StaticClass())));
  EXPECT_TRUE(offered.contains(FindElementItem(TElement_Star::StaticClass())));

  // What was read saves and reads back whole.
  const QByteArray saved = Saved();
  // The text after the comment survives, so the damage stays within the part that was too deep.
  EXPECT_TRUE(saved.contains("<Chars Value=\"after\"/>"));
  // The warning from the first load would otherwise count against the second.
  Messages.Clear();
  // The next load replaces the elements that earlier steps were made for, so the steps are dropped
  // first.
  Document.UndoRedo->Clear();
  Load(saved);
  // The saved file lies within the limits, so reading it again gives no warning.
  EXPECT_EQ(Messages.Count(), 0);
  int reloaded = 0;
  for (auto* f = FramesIn(FirstComment()).value(0); f; f = InnerFrame(f))
    ++reloaded;
  EXPECT_EQ(reloaded, chain.size());
  // Saving the reloaded document gives the same bytes, so nothing more is lost from one round to
  // the next.
  EXPECT_EQ(Saved(), saved);
}
