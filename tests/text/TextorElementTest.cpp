// The text element: its content in files, on the clipboard and in undo records, its checks, and
// what bad input gets.
#include "text/TextorElement.h"
#include "TextElementTestKinds.h"
#include "TextTestSupport.h"
#include "document/ClipboardContent.h"
#include "document/DropDownList.h"
#include "document/Palette.h"
#include "document/PanelElement.h"
#include "document/Scheme.h"
#include "document/Sheet.h"
#include "document/Sounds.h"
#include "document/UndoRedo.h"
#include "foundation/Exceptions.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/SheetTheme.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace Keyquill;
using namespace KqTest;

// Lets gtest print a QString as text in failures instead of as a container of characters. It has
// to stand in the global namespace, where QString is declared: argument-dependent lookup would not
// find it in the unnamed namespace below.
void PrintTo(const QString& AText, std::ostream* AOut)
{
  *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// A check message as the user reads it.
QString Shown(const QString& AText)
{
  // Sends the raw string through a message of its own, so an expected text gets the same changes
  // as a reported one and whole strings can be compared.
  TElementMessages messages;
  return messages.AddWithReference(TElementMessage::mkInvalidValue, AText, "1")->Text();
}

// A null list gives no texts, so an element without a message list compares equal to one whose
// list is empty.
QStringList MessageTexts(const TElementMessages* AMessages)
{
  QStringList texts;
  for (int i = 0; AMessages && i < AMessages->Count(); ++i)
    texts.append(AMessages->GetItems(i)->Text());
  return texts;
}

// The sub knots of a content knot as "Name=Value" lines.
QStringList Pieces(TKnot* AKnot)
{
  // Looks at one level only. A knot without a Value gives its bare name, as "Br"; one with an
  // empty Value would give "Chars=".
  QStringList out;
  for (auto* k = static_cast<TKnot*>(AKnot->FirstSub); k; k = static_cast<TKnot*>(k->Next)) {
    const TKnotParam* v = k->FindParam("Value");
    out << (v ? k->Name() + "=" + v->Value() : k->Name());
  }
  return out;
}

// Keeps the names of the sounds played instead of playing them.
class TRecordingSounds : public ISoundSink
{
public:
  QStringList Played;
  void Play(const QString& AName, const QString&) override { Played << AName; }
};

class TextorElement : public testing::Test
{
protected:
  // Points into the sink that SetSoundSink took over, so it is valid until TearDown puts the
  // previous sink back.
  TRecordingSounds* Sounds = nullptr;
  std::unique_ptr<ISoundSink> PreviousSounds;
  TSheetTheme Theme;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TScheme> Scheme;
  TElementMessages Messages;
  TUndoRedo UndoRedo;

  // Builds a document that is shown on a sheet, because focus, layout and drop-down lists need
  // one. The scheme owns the text element, and the sheet's root is just its visual parent. The
  // transparent picture gives the two sign cuts real pixels to refer to: 71 + 13 = 84 lies within
  // its width of 150.
  void SetUp() override
  {
    Localization().StartUp();
    auto sounds = std::make_unique<TRecordingSounds>();
    Sounds = sounds.get();
    PreviousSounds = SetSoundSink(std::move(sounds));
    Theme.Picture = QImage(150, 129, QImage::Format_ARGB32_Premultiplied);
    Theme.Picture.fill(Qt::transparent);
    Theme.GetElements(steErrorSign).Cut = QRect(71, 51, 13, 13);
    Theme.GetElements(steNeedValueSign).Cut = QRect(56, 51, 13, 13);
    Theme.ApplySizeStep(0, 100);
    Sheet = std::make_unique<TSheet>(&Theme);
    Scheme = std::make_unique<TScheme>(TElement_TestDoc::StaticClass(), "Keyquill");
    Scheme->Messages = &Messages;
    Scheme->UndoRedo = &UndoRedo;
    Doc()->SetVisualParent(Sheet->Root, nullptr);
  }
  // The order matters. Undo records go first, while the scheme they belong to exists, and the text
  // leaves the sheet before either is destroyed. The scheme is reset by hand because it points to
  // Messages and UndoRedo, which are declared after it and would otherwise be destroyed before it.
  void TearDown() override
  {
    UndoRedo.Clear();
    Doc()->SetVisualParent(nullptr, nullptr);
    Scheme.reset();
    Sheet.reset();
    SetSoundSink(std::move(PreviousSounds));
  }

  TElement_TestDoc* Doc() const { return static_cast<TElement_TestDoc*>(Scheme->Root); }

  // Parses the markup as a file's and loads it into the root. Text that is not well formed is
  // accepted too; what was skipped is reported in Messages.
  void LoadDocument(const QString& AText)
  {
    TKnot knot;
    knot.SetText(AText);
    Scheme->LoadFromKnot(Doc(), TSchemeFiler::fmFile, &knot);
  }
  QByteArray SavedDocument()
  {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Scheme->SaveToStream(buffer);
    return buffer.data();
  }
  // Counts the TestKey elements alone, in the order of the element tree, and gives null past the
  // last. Tests look a key up again after each undo or redo, since the element may be a new object
  // with the old ID.
  TElement_TestKey* Key(int AIndex) const
  {
    int i = 0;
    for (TElement* e = Doc()->FirstSubElement(); e; e = e->NextElement())
      if (auto* k = dynamic_cast<TElement_TestKey*>(e))
        if (i++ == AIndex) return k;
    return nullptr;
  }
  // Positions are paragraph and unit, both from 0, and an embedded element takes one unit: in "Hi
  // |E|there" the key is unit 3 and the "t" unit 4. An index that does not exist fails the test.
  TTextRange Range(int AStartParagraph, int AStartUnit, int AEndParagraph, int AEndUnit) const
  {
    TTextRange r;
    EXPECT_TRUE(Doc()->Textor->IndexToRange({{AStartParagraph, AStartUnit}, {AEndParagraph, AEndUnit}}, r));
    return r;
  }
  void Focus() { Sheet->SetFocused(Doc()); }
};

// A file as a user's looks: text, tabs, keys, an element of a newer version with attributes and
// parts, a paragraph of spaces and one empty paragraph.
const QByteArray UserFile = "\xEF\xBB\xBF"
                            "<Keyquill FormatVersion=\"1.1\">\r\n"
                            "\t<Chars Value=\"Dear \"/>\r\n"
                            "\t<TestKey Key=\"Tab\"/>\r\n"
                            "\t<Chars Value=\"Sir,&#9;&#9;&amp; &lt;co&gt; &quot;x&quot;\"/><Br/>\r\n"
                            "\t<Chars Value=\"  \"/><Br/><Br/>\r\n"
                            "\t<Future Mode=\"2\">\r\n"
                            "\t\t<Part A=\"1\"/>\r\n"
                            "\t</Future>\r\n"
                            "\t<Chars Value=\"\xC3\xA9\xE2\x82\xAC end\"/>\r\n"
                            "</Keyquill>\r\n";

TEST_F(TextorElement, UserFileLoadsAndSavesBackByteForByte)
{
  // A loader that drops the knot takes its values instead of sharing them; the document is the same.
  for (const bool drops : {true, false}) {
    // Both rounds load into the same document, so the second also shows that a load replaces the
    // content and does not add to it.
    SCOPED_TRACE(drops);
    TKnot knot;
    knot.LoadFromBytes(UserFile);
    Scheme->LoadFromKnot(Doc(), TSchemeFiler::fmFile, &knot, drops);
    EXPECT_EQ(Describe(*Doc()->Textor), "Dear |E|Sir,|T2|& <co> \"x\" /    /  / E|é€ end");
    EXPECT_EQ(SavedDocument().toStdString(), UserFile.toStdString());
    // Tells the two ways of loading apart: with drops the value was moved out of the knot and left
    // it empty, without it the knot still has "Dear ".
    EXPECT_EQ(knot.FindKnot("Chars")->ReadString("Value"), drops ? QString() : QStringLiteral("Dear "));
  }
  ASSERT_NE(Key(0), nullptr);
  EXPECT_EQ(Key(0)->Key, "Tab");
  EXPECT_EQ(Key(0)->Portion()->Paragraph()->Textor(), Doc()->Textor.get());
  EXPECT_EQ(Key(0)->VisualParent, Doc());
  EXPECT_EQ(MessageTexts(&Messages), QStringList()) << "the unknown element reports itself through its check";
  // Text has no element in the tree, so the one after the key is the unknown "Future".
  EXPECT_EQ(MessageTexts(Doc()->FirstSubElement()->NextElement()->Messages.get()),
            QStringList({"Unsupported element \"Future\" in\u00a0this editor"}));
  EXPECT_EQ(SavedDocument().toStdString(), UserFile.toStdString());
}

TEST_F(TextorElement, SavedPiecesFollowTheText)
{
  struct TCase
  {
    uint32_t ValueOptions;
    QString Text;
    QStringList Pieces;
  };
  // Breaks are written as Br only where the options allow line breaks. With voLetters alone the
  // same text stays in one Chars value, CR LF included. Empty paragraphs write no empty Chars:
  // "\r\n\r\n" has three paragraphs and gives just two Br.
  const TCase cases[] = {
      {TTextorElement::voAnyText, "ab\tc", {"Chars=ab\tc"}},
      {TTextorElement::voAnyText, "x\r\ny", {"Chars=x", "Br", "Chars=y"}},
      {TTextorElement::voAnyText, "\r\n\r\n", {"Br", "Br"}},
      {TTextorElement::voAnyText, "", {}},
      {TTextorElement::voLetters, "x\r\ny", {"Chars=x\r\ny"}},
  };
  for (const TCase& c : cases) {
    Doc()->SetValueOptions(c.ValueOptions);
    Doc()->SetTextDirect(c.Text);
    TKnot knot("Keyquill");
    Scheme->SaveToKnot(Doc(), TSchemeFiler::fmFile, &knot, 0);
    EXPECT_EQ(Pieces(&knot), c.Pieces) << c.Text.toStdString();
  }
}

TEST_F(TextorElement, ElementsSaveInTextOrderAndBreaksStayOnTheirLine)
{
  LoadDocument("<Keyquill><TestKey Key=\"1\"/><Chars Value=\"a\"/><TestKey Key=\"2\"/><Br/>"
               "<TestKey Key=\"3\"/></Keyquill>");
  // Inserted in front of key 2: its element goes between the others in the element tree too.
  Focus();
  // Key 1 is unit 0 and "a" unit 1, so unit 2 is the place right before key 2.
  Doc()->SetSelection(Range(0, 2, 0, 2));
  auto content = TTextorContent::Create();
  content->AddKnot("TestKey")->WriteString("Key", "new");
  ASSERT_TRUE(Doc()->ReplaceContent(TTextorElement::rtSelection, {}, false, std::move(content)));
  QStringList order;
  for (TElement* e = Doc()->FirstSubElement(); e; e = e->NextElement())
    if (auto* k = dynamic_cast<TElement_TestKey*>(e)) order << k->Key;
  EXPECT_EQ(order, QStringList({"1", "new", "2", "3"}));
  EXPECT_TRUE(SavedDocument().contains("<TestKey Key=\"2\"/><Br/>\r\n")) << SavedDocument().constData();
}

// A file's content is appended to the empty text without the editing path; it must give the
// paragraphs and portions that inserting the same content would.
TEST_F(TextorElement, ContentLoadedWholeEqualsContentInserted)
{
  // Adds the attribute pointers as numbers, since Describe does not show the attributes of
  // paragraphs. Both ways of loading must end with the same shared instances, not merely similar
  // ones.
  auto describe = [&] {
    QStringList attributes;
    for (TParagraph* p = Doc()->Textor->FirstParagraph(); p; p = p->Next())
      attributes << QString::number(quintptr(p->TextAttributes())) + u':' +
                        QString::number(quintptr(p->ParagraphAttributes()));
    return Describe(*Doc()->Textor) + u' ' + attributes.join(u',');
  };
  // Chosen for the edges where two ways of building paragraphs could part: no content, breaks
  // first, last and in a row, an empty value, tabs and characters that meet across two Chars,
  // elements side by side, each mix of CR and LF, and unknown elements.
  const char* const contents[] = {
      "",
      "<Br/>",
      "<Br/><Chars Value=\"a\"/><Br/>",
      "<Br/><Br/><Chars Value=\"\"/><Br/><Chars Value=\"x\"/><Br/><Br/>",
      "<Chars Value=\"a&#9;&#9;b\"/><Chars Value=\"c\"/><Chars Value=\"&#9;\"/><Chars Value=\"&#9;d\"/>",
      "<Chars Value=\"&#9;\"/><TestKey Key=\"Tab\"/><Chars Value=\"b\"/><TestKey/><TestKey/><Br/><TestKey/>",
      "<Chars Value=\"a&#13;&#10;b&#10;&#13;c&#13;&#13;d&#10;\"/><Br/><Chars Value=\"&#10;&#9;e\"/>",
      "<Chars Value=\"a\"/><Future A=\"1\"><Part/></Future><Chars Value=\"b\"/><Br/><Future/>",
  };
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    const QString text = QStringLiteral("<Keyquill>%1</Keyquill>").arg(QString::fromUtf8(content));
    LoadDocument(text);
    const QString loaded = describe();
    // The insertion has to start from the same empty text as the load did.
    Doc()->Textor->Clear();
    TKnot knot;
    knot.SetText(text);
    {
      // The block ends the loader before the text is described.
      TSchemeLoader loader(Scheme.get(), nullptr, &knot, 0, TSchemeFiler::fmFile);
      Doc()->LoadContent(&loader, &knot, Doc()->Textor->StartPosition());
    }
    EXPECT_EQ(loaded, describe());
  }
}

TEST_F(TextorElement, PlainFieldKeepsTextAndWhatItCannotHold)
{
  auto* field = TElement::Create<TTextorElement>(Scheme.get(), nullptr, nullptr);
  // The field has no parent to free it, so the pointer does.
  std::unique_ptr<TTextorElement> owner(field);
  field->ValueOptions = TTextorElement::voAnyText & ~TTextorElement::voLineBreaks;
  TKnot knot;
  knot.SetText("<Field Value=\"a&#13;&#10;b\"><TestKey Key=\"x\"/></Field>");
  {
    TSchemeLoader loader(Scheme.get(), &Messages, &knot, 0, TSchemeFiler::fmFile);
    field->LoadFromFiler(&loader, &knot);
  }
  EXPECT_EQ(field->GetText(), "a\r\nb") << "a field without line breaks keeps both characters";
  // Two lists are involved: the check of the value reports on the field itself, while knots the
  // loader could not read are reported in the list handed to the loader.
  EXPECT_EQ(MessageTexts(field->Messages.get()), QStringList({Shown(LoadStr(sid::TextLineFeeds))}));
  EXPECT_EQ(MessageTexts(&Messages), QStringList({"Node \"Field.TestKey\" was not read"}));
  TKnot saved("Field");
  field->SaveToKnot(&saved, TSchemeFiler::fmFile, 0);
  EXPECT_EQ(saved.GetText(), knot.GetText()) << "what the field could not hold is written back";
}

TEST_F(TextorElement, ReplaceContentUndoAndRedoRestoreTextAndElements)
{
  LoadDocument("<Keyquill><Chars Value=\"one \"/><TestKey Key=\"k\"/><Chars Value=\" two\"/><Br/>"
               "<Chars Value=\"three\"/></Keyquill>");
  const QString before = Doc()->GetText();
  const int32_t keyID = Key(0)->ID;
  const QByteArray file = SavedDocument();
  Focus();
  // From behind "on" to behind "th" in the next paragraph, so the deletion takes text, the key and
  // a paragraph break at once.
  Doc()->SetSelection(Range(0, 2, 1, 2));
  Doc()->SetText("\r");
  EXPECT_EQ(Describe(*Doc()->Textor), "on / ree") << "a single CR is one paragraph break";
  EXPECT_EQ(Key(0), nullptr);
  EXPECT_EQ(Doc()->CaretState(), "1,0,1,0");

  // The deleted key has to be built again from the undo record, and with its old ID, because
  // records made later refer to elements by it.
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), before);
  ASSERT_NE(Key(0), nullptr);
  EXPECT_EQ(Key(0)->ID, keyID) << "later operations find the element again";
  EXPECT_EQ(Key(0)->Key, "k");
  EXPECT_EQ(Doc()->CaretState(), "0,2,1,2") << "the restored content is selected";
  EXPECT_EQ(SavedDocument(), file);

  UndoRedo.Redo();
  EXPECT_EQ(Describe(*Doc()->Textor), "on / ree");
  // A second undo shows that the redo left a record as complete as the first.
  UndoRedo.Undo();
  EXPECT_EQ(SavedDocument(), file);
}

TEST_F(TextorElement, PasteIsOneUndoStepAndRedoInsertsTheSameElements)
{
  LoadDocument("<Keyquill><Chars Value=\"ab\"/></Keyquill>");
  Focus();
  Doc()->SetSelection(Range(0, 1, 0, 1));
  // The payload has text but no binary data, so the markup has to be recognised in the plain text.
  TClipboardPayload payload;
  payload.HasText = true;
  payload.Text =
      "<OmnipadContent FormatVersion=\"1.1\"><Chars Value=\"X\"/><TestKey Key=\"p\"/></OmnipadContent>";
  ASSERT_TRUE(Doc()->PasteContent(payload));
  EXPECT_EQ(Describe(*Doc()->Textor), "aX|E|b");
  const int32_t pastedID = Key(0)->ID;
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), "ab");
  EXPECT_EQ(Key(0), nullptr);
  UndoRedo.Redo();
  // GetText leaves elements out, so the key between "X" and "b" does not show here; the lines
  // below check it.
  EXPECT_EQ(Doc()->GetText(), "aXb");
  ASSERT_NE(Key(0), nullptr);
  EXPECT_EQ(Key(0)->ID, pastedID);
  EXPECT_EQ(Key(0)->Key, "p");
}

TEST_F(TextorElement, InsertedElementsStandOnTheirOwnLineWhereAsked)
{
  TPaletteItem item;
  item.Flags = TPaletteItem::pfOwnLine;
  struct TCase
  {
    const char* Text;
    int Start;
    int End;
    TPaletteItem* Item;
    const char* Expected;
    const char* Caret;
  };
  // A break is added only on a side that has text: in the middle of "abcd" both sides get one, at
  // 0 only the one behind, at 4 only the one in front. A selection is replaced first, so 1 to 3
  // leaves "a" and "d". Without an item the key goes in line. The caret ends right behind the
  // element in each case.
  const TCase cases[] = {
      {"abcd", 2, 2, &item, "ab / E / cd", "1,1,1,1"}, {"abcd", 0, 0, &item, "E / abcd", "0,1,0,1"},
      {"abcd", 4, 4, &item, "abcd / E", "1,1,1,1"},    {"abcd", 1, 3, &item, "a / E / d", "1,1,1,1"},
      {"abcd", 2, 2, nullptr, "ab|E|cd", "0,3,0,3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    Doc()->Textor->SetText(QString::fromUtf8(c.Text));
    Focus();
    Doc()->SetSelection(Range(0, c.Start, 0, c.End));
    const TTextRange range = Doc()->Selection();
    TVisualElement* e = Doc()->InsertElement(TElement_TestKey::StaticClass(), c.Item, &range);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, Key(0));
    EXPECT_EQ(Describe(*Doc()->Textor), c.Expected);
    EXPECT_EQ(Doc()->CaretState(), c.Caret);
    // One undo takes back the element, its breaks and the replaced selection together.
    UndoRedo.Undo();
    EXPECT_EQ(Doc()->GetText(), c.Text);
    EXPECT_EQ(Key(0), nullptr) << "the element made for the knot is gone too";
  }
  Doc()->SetValueOptions(TTextorElement::voAnyText & ~TTextorElement::voLineBreaks);
  Doc()->SetTextDirect("abcd");
  const TTextRange at = Range(0, 2, 0, 2);
  // The item still asks for its own line, but the value options win.
  ASSERT_NE(Doc()->InsertElement(TElement_TestKey::StaticClass(), &item, &at), nullptr);
  EXPECT_EQ(Describe(*Doc()->Textor), "ab|E|cd") << "a single-line text gets no breaks";
}

TEST_F(TextorElement, DropInsertsAtThePoint)
{
  LoadDocument("<Keyquill><Chars Value=\"abcd\"/></Keyquill>");
  // Selects "a" and drops at unit 3, so a drop that replaced the selection, or went to the caret,
  // would show in the text.
  Doc()->SetSelection(Range(0, 0, 0, 1));
  TClipboardPayload payload;
  payload.HasText = true;
  payload.Text = "<OmnipadContent><TestKey Key=\"d\"/></OmnipadContent>";
  ASSERT_TRUE(Doc()->DropContent(payload, Range(0, 3, 0, 3).StartPos));
  EXPECT_EQ(Describe(*Doc()->Textor), "abc|E|d") << "the drop needs no focus and leaves the selection";
  EXPECT_EQ(Key(0)->Key, "d");
}

TEST_F(TextorElement, CopyKeepsElementsInsideAndGivesOthersPlainText)
{
  LoadDocument("<Keyquill><Chars Value=\"Hi \"/><TestKey Key=\"Enter\"/><Chars Value=\"there\"/><Br/>"
               "<Chars Value=\"next\"/></Keyquill>");
  QClipboard* clipboard = QGuiApplication::clipboard();
  // From the "i" of the first paragraph to behind "ne" in the second, so the copy holds text, an
  // element and a break.
  Doc()->SetSelection(Range(0, 1, 1, 2));
  Doc()->CopySelection();
  const QMimeData* data = clipboard->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), "i [Enter]there\r\nne") << "other programs paste the plain text";
  EXPECT_TRUE(data->hasFormat(TClipboardContent::BinaryDataFormat()));
  EXPECT_EQ(TClipboardContent::DecodeDataType(data->data(TClipboardContent::BinaryDataTypeFormat())),
            std::optional<QString>("OmnipadContent"));

  // Pasted inside: the elements come back.
  Focus();
  // The end of "next". The first paragraph of the pasted content joins it and the last becomes a
  // paragraph of its own.
  Doc()->SetSelection(Range(1, 4, 1, 4));
  ASSERT_TRUE(Doc()->PasteFromClipboard());
  EXPECT_EQ(Describe(*Doc()->Textor), "Hi |E|there / nexti |E|there / ne");
  EXPECT_EQ(Key(1)->Key, "Enter");

  // Plain text alone travels as plain text only.
  Doc()->SetSelection(Range(0, 4, 0, 7));
  // With no element in the selection there is nothing that plain text would lose, so our own
  // formats are left out.
  Doc()->CopySelection();
  EXPECT_EQ(clipboard->mimeData()->formats(), QStringList({"text/plain"}));
  EXPECT_EQ(clipboard->text(), "the");
}

TEST_F(TextorElement, PasteFromOtherProgramsAndIntoPlainFields)
{
  Focus();
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("line one\nline two");
  auto* list = new TDropDownList(Sheet.get(), {});
  list->Root->Add(-1, "", "choice");
  Sheet->OpenDropDown(list);
  ASSERT_EQ(Sheet->DropDown, list);
  ASSERT_TRUE(Doc()->PasteFromClipboard());
  EXPECT_EQ(Sheet->DropDown, nullptr) << "a paste closes the open list";
  EXPECT_EQ(Describe(*Doc()->Textor), "line one / line two") << "LF line ends become paragraphs";

  auto* html = new QMimeData;
  html->setHtml("<p>Bold <b>text</b> &amp; more</p>");
  // The clipboard takes over the object, so it is not deleted here.
  clipboard->setMimeData(html);
  Doc()->SelectAll();
  ASSERT_TRUE(Doc()->PasteFromClipboard());
  EXPECT_EQ(Doc()->GetText(), "Bold text & more") << "HTML gives its text only";

  // Content with elements pasted into a plain field: its markup is not taken as elements.
  TClipboardPayload payload;
  payload.HasText = true;
  payload.Text = "<OmnipadContent><Chars Value=\"a\"/><Br/><Chars Value=\"b\"/></OmnipadContent>";
  // Without toElements the same payload gives its text alone, with Br as a paragraph break.
  Doc()->TextOptions = 0;
  Doc()->SelectAll();
  ASSERT_TRUE(Doc()->PasteContent(payload));
  EXPECT_EQ(Describe(*Doc()->Textor), "a / b");

  // From here on both refusals must return false and leave "a / b" in place, although all of the
  // text would be replaced.
  Doc()->ValueOptions = 0;
  EXPECT_FALSE(Doc()->PasteContent(payload)) << "a field that takes no text refuses";
  Doc()->ValueOptions = TTextorElement::voAnyText;
  Doc()->SetVisualOptions(Doc()->VisualOptions | TVisualElement::voReadOnly);
  EXPECT_FALSE(Doc()->PasteContent(payload));
  EXPECT_EQ(Describe(*Doc()->Textor), "a / b");
}

TEST_F(TextorElement, DamagedOrHostilePayloadsFallBackToTheText)
{
  // Each payload also has the text "fallback", so the result shows which part was used: "E" for
  // the binary data, the word for the text. The data counts only with the right type, the right
  // root and complete markup.
  const QByteArray good = "<OmnipadContent FormatVersion=\"1.1\"><TestKey Key=\"k\"/></OmnipadContent>";
  const QByteArray type = TClipboardContent::EncodeDataType("OmnipadContent");
  // Three megabytes of open tags. A reader that called itself once for each level would run out of
  // stack.
  QByteArray deep;
  for (int i = 0; i < 1000000; ++i)
    deep += "<a>";
  struct TCase
  {
    const char* Name;
    QByteArray Data;
    QByteArray Type;
    bool Elements;
  };
  // Cutting 20 bytes takes the closing tag, which has 17, and the three characters that end the
  // TestKey, so the data stops inside its Key attribute. A byte added to the type is passed over,
  // but a type that lacks its end is refused.
  const TCase cases[] = {
      {"ours", good, type, true},
      {"wrong type", good, TClipboardContent::EncodeDataType("png"), false},
      {"type without terminating zero", good, type.left(type.size() - 2), false},
      {"odd type bytes", good, type + "x", true},
      {"truncated", good.left(good.size() - 20), type, false},
      {"another root", "<Keyquill><TestKey/></Keyquill>", type, false},
      {"nested a million deep", "<OmnipadContent>" + deep, type, false},
      {"not markup", QByteArray(1000, '\xFF'), type, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Doc()->SetTextDirect(QString());
    Focus();
    TClipboardPayload payload;
    payload.HasText = true;
    payload.Text = "fallback";
    payload.HasData = true;
    payload.Data = c.Data;
    payload.DataType = c.Type;
    ASSERT_TRUE(Doc()->PasteContent(payload));
    EXPECT_EQ(Describe(*Doc()->Textor), c.Elements ? "E" : "fallback");
  }
}

TEST_F(TextorElement, BrokenContentLoadsWhatItCanAndSaysWhatItSkipped)
{
  // Of two attributes with the same name the first counts, so the text starts with "a" and the key
  // is "k". The unclosed value at the end makes the markup corrupt, yet what stands before it is
  // loaded.
  LoadDocument(
      "<Keyquill><Chars/><Chars Value=\"a\" Value=\"b\"/><Br Extra=\"1\"/><Chars Value=\"&#xD800;&#0;c\"/>"
      "<TestKey Key=\"k\" Key=\"l\" Other=\"x\"><Sub/></TestKey><Chars Value=\"d\" Data=\"q\"/>"
      "<Chars Value=\"unclosed");
  EXPECT_TRUE(Doc()->GetText().startsWith("a\r\n")) << Doc()->GetText().toStdString();
  EXPECT_TRUE(Doc()->GetText().contains(QString(QChar(0)) + "cd"));
  EXPECT_EQ(Key(0)->Key, "k");
  // Paths name each knot by its place; brackets in messages are replaced so they cannot emphasise.
  QStringList expected{"Data provided are corrupt",
                       "Node \"Keyquill.TestKey[5].Sub\" was not read",
                       "Attribute \"Keyquill.Chars[2].Value\" was not read",
                       "Attribute \"Keyquill.Br[3].Extra\" was not read",
                       "Attribute \"Keyquill.TestKey[5].Key\" was not read",
                       "Attribute \"Keyquill.TestKey[5].Other\" was not read",
                       "Attribute \"Keyquill.Chars[6].Data\" was not read"};
  for (QString& text : expected)
    text.replace(u'[', QChar(0xFFFD)).replace(u']', QChar(0xFFFD));
  EXPECT_EQ(MessageTexts(&Messages), expected);
}

TEST_F(TextorElement, AFailingPasteLeavesTheTextAsItWas)
{
  LoadDocument("<Keyquill><Chars Value=\"ab\"/><TestKey Key=\"k\"/><Chars Value=\"cd\"/></Keyquill>");
  const QByteArray file = SavedDocument();
  Focus();
  // Selects "b", the key and "c". By the time the broken element throws, the paste has a selection
  // to replace and has read a text and a key, and all of it must be undone.
  Doc()->SetSelection(Range(0, 1, 0, 4));
  TClipboardPayload payload;
  payload.HasText = true;
  payload.Text = "<OmnipadContent><Chars Value=\"x\"/><TestKey/><TestBroken/></OmnipadContent>";
  // The exception must reach the caller; the checks below show that neither the text nor the undo
  // list kept a trace.
  EXPECT_THROW(Doc()->PasteContent(payload), EKeyquillError);
  EXPECT_EQ(SavedDocument(), file);
  EXPECT_EQ(Key(0)->Key, "k");
  EXPECT_FALSE(UndoRedo.CanUndo()) << "the failed paste left no step";
}

// There are no time checks: work that grew with the square of the size would show as a test that
// does not end in reasonable time.
TEST_F(TextorElement, HugeInputStaysLinear)
{
  // A paragraph of a million characters between tab stops, through a file and back.
  QString big(1000000, u'x');
  // Tabs on the even units and "x" on the odd ones: half a million tab runs of one character each,
  // the most portions this text can have.
  for (int i = 0; i < big.size(); i += 2)
    big[i] = u'\t';
  Doc()->SetValueOptions(TTextorElement::voAnyText);
  Doc()->SetTextDirect(big);
  const QByteArray file = SavedDocument();
  Doc()->SetTextDirect(QString());
  TKnot knot;
  knot.LoadFromBytes(file);
  Scheme->LoadFromKnot(Doc(), TSchemeFiler::fmFile, &knot);
  EXPECT_EQ(Doc()->GetText(), big);
  EXPECT_EQ(SavedDocument(), file);

  // Fifty megabytes of lines pasted, undone and redone.
  QString lines;
  const QString line = QStringLiteral("%1 a line of pasted text from another program\n");
  lines.reserve(50 * 1024 * 1024);
  // The number is padded to 7 characters, so each line has 51 with its LF, and it takes about a
  // million lines to reach the size.
  for (int i = 0; lines.size() < 50 * 1024 * 1024; ++i)
    lines += line.arg(i, 7);
  Focus();
  Doc()->SelectAll();
  TClipboardPayload payload;
  payload.HasText = true;
  payload.Text = lines;
  ASSERT_TRUE(Doc()->PasteContent(payload));
  // The last line ends with a LF too, so an empty paragraph follows it and the count is one above
  // the number of breaks.
  EXPECT_EQ(Doc()->Textor->ParagraphCount(), lines.count(u'\n') + 1);
  UndoRedo.Undo();
  EXPECT_EQ(Doc()->GetText(), big);
  UndoRedo.Redo();
  EXPECT_EQ(Doc()->Textor->ParagraphCount(), lines.count(u'\n') + 1);
}

TEST_F(TextorElement, ValueChecksReportInTheirOrder)
{
  using E = TTextorElement;
  struct TCase
  {
    uint32_t Options;
    QString Text;
    QList<int> Ids;
    QString Value = QString();
  };
  // The messages come in a fixed order, not in the order of the characters. CR LF counts as one
  // finding, and of several forbidden characters the first is named: "/" and not ":" in "a/b:c". A
  // leading space hides the report of the trailing one. A comma is no decimal sign, so "1,5" is no
  // number.
  const TCase cases[] = {
      {0, "text", {sid::TextNotAllowed}},
      {E::voAnyText, "any\t\"thing\" 1_", {}},
      {E::voLetters,
       "ab 1_\t\r\n+",
       {sid::TextDigits, sid::TextUnderscores, sid::TextSpaces, sid::TextTabs, sid::TextLineFeeds,
        sid::TextSpecials}},
      {E::voDigits, "a1", {sid::TextLetters}},
      {E::voLetters | E::voLatin, "aé", {sid::TextLatin}},
      {E::voTextAllowed | E::voFileName, "a/b:c", {sid::TextFileName}, "/"},
      {E::voTextAllowed | E::voPath, "a/b|c", {sid::TextPath}, "|"},
      {E::voTextAllowed | E::voStartLetter, "1a", {sid::TextStartLetter}},
      {E::voTextAllowed | E::voStartLetter, "_a", {}},
      {E::voTextAllowed | E::voNoLeadingSpace | E::voNoTrailingSpace, " a ", {sid::TextLeadingSpace}},
      {E::voTextAllowed | E::voNoTrailingSpace, "a ", {sid::TextTrailingSpace}},
      {E::voTextAllowed | E::voFloat, "1,5", {sid::TextFloat}, "1,5"},
      {E::voTextAllowed | E::voFloat | E::voPercent, "1.5%", {}},
      {E::voTextAllowed | E::voInteger, "12x", {sid::TextInteger}, "12x"},
      {E::voTextAllowed | E::voInteger, "-12", {}},
      {E::voTextAllowed | E::voElementRequired, "a", {sid::TextElementRequired}},
      // Every kind of text allowed: only tabs and line breaks are looked for.
      {E::voTextAllowed, "Grüße 1_ é+\t", {sid::TextTabs}},
      {E::voTextAllowed, "a\nb", {sid::TextLineFeeds}},
      {E::voTextAllowed | E::voLatin, "\tGrüße\r", {sid::TextLatin, sid::TextTabs, sid::TextLineFeeds}},
      {E::voTextAllowed, "dd.mm.yyyy hh:nn", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    // A field without scheme or sheet is enough, since setting the text runs the check. The
    // options must be set before it.
    std::unique_ptr<TTextorElement> field(TElement::Create<TTextorElement>(nullptr, nullptr, nullptr));
    field->ValueOptions = c.Options;
    field->SetTextDirect(c.Text);
    QStringList expected;
    // Messages that quote the offending text are built with it; the others are plain strings.
    for (int id : c.Ids)
      expected << Shown(c.Value.isEmpty() ? LoadStr(id) : FormatStr(id, {c.Value}));
    EXPECT_EQ(MessageTexts(field->Messages.get()), expected);
  }
}

TEST_F(TextorElement, ElementCountChecks)
{
  LoadDocument("<Keyquill><TestKey/><TestKey/></Keyquill>");
  Doc()->SetValueOptions(TTextorElement::voAnyText | TTextorElement::voSingleElement);
  EXPECT_EQ(MessageTexts(Doc()->Messages.get()), QStringList({Shown(LoadStr(sid::TextSingleElement))}));
  // Hides the second key, which leaves one that counts. The check is then run by hand before the
  // messages are read again.
  Key(1)->SetVisualOptions(Key(1)->VisualOptions | TVisualElement::voShowWhenNeeded);
  Doc()->RunCheck();
  EXPECT_EQ(MessageTexts(Doc()->Messages.get()), QStringList()) << "hidden elements do not count";
}

TEST_F(TextorElement, EmbeddedElementsAreFreedOnceWhicheverGoesFirst)
{
  LoadDocument("<Keyquill><Chars Value=\"a\"/><TestKey/><Chars Value=\"b\"/><TestKey/></Keyquill>");
  bool firstFreed = false;
  bool secondFreed = false;
  Key(0)->Freed = &firstFreed;
  Key(1)->Freed = &secondFreed;
  // The test deletes the element directly, so the element itself has to take its portion out of
  // the text.
  delete Key(0);
  EXPECT_TRUE(firstFreed);
  EXPECT_EQ(Doc()->GetText(), "ab") << "the portion left with its element";
  // Key(0) is now the key that was second: its links to and from the portion must have survived
  // the removal.
  EXPECT_EQ(Key(0)->Portion()->Element(), Key(0));
  TKnot knot("Keyquill");
  Scheme->SaveToKnot(Doc(), TSchemeFiler::fmFile, &knot, 0);
  // The runs "a" and "b" are written as one Chars now that nothing stands between them.
  EXPECT_EQ(Pieces(&knot), QStringList({"Chars=ab", "TestKey"}));

  Doc()->SetVisualParent(nullptr, nullptr);
  UndoRedo.Clear();
  // Destroyed here and not in TearDown, because the second key writes to a local variable of this
  // test when it goes.
  Scheme.reset();
  EXPECT_TRUE(secondFreed);
  // TearDown reaches through Scheme to the root, so it needs a scheme again, shown on the sheet as
  // before.
  Scheme = std::make_unique<TScheme>(TElement_TestDoc::StaticClass(), "Keyquill");
  Scheme->UndoRedo = &UndoRedo;
  Doc()->SetVisualParent(Sheet->Root, nullptr);
}

TEST_F(TextorElement, CaretStateNamesASelectionThatMustExist)
{
  LoadDocument("<Keyquill><Chars Value=\"first\"/><Br/><Chars Value=\"second\"/></Keyquill>");
  // The numbers are start paragraph, start unit, end paragraph, end unit. Units 2 to 5 of "second"
  // are "con".
  Doc()->RestoreCaretState("1,2,1,5");
  EXPECT_EQ(Doc()->Textor->RangeText(Doc()->Selection()), "con");
  // A paragraph that does not exist, an end before its start, and a unit behind the five of
  // "first". Each is refused as a whole and the selection stays.
  for (const char* state : {"7,0,7,1", "1,5,1,2", "0,9,0,9"}) {
    Doc()->RestoreCaretState(state);
    EXPECT_EQ(Doc()->CaretState(), "1,2,1,5") << state;
  }
  Doc()->RestoreCaretState("x,3,,4");
  EXPECT_EQ(Doc()->CaretState(), "0,3,0,4") << "malformed numbers count as 0";
}

TEST_F(TextorElement, FocusPlacesTheCaret)
{
  LoadDocument(
      "<Keyquill><Chars Value=\"ab\"/><TestKey/><Chars Value=\"cd\"/><Br/><Chars Value=\"e\"/></Keyquill>");
  struct TCase
  {
    bool Forward;
    TVisualElement* From;
    QString Data;
    const char* Caret;
  };
  // Without an element to come from, the caret goes to the start when moving forward and to the
  // end when moving back. Coming from the key at unit 2 it goes behind it (3) or in front of it
  // (2). A stored state wins over the direction. The last case depends on the one before: its
  // state does not exist, so the earlier selection stays.
  const TCase cases[] = {
      {true, nullptr, "", "0,0,0,0"},        {false, nullptr, "", "1,1,1,1"},
      {true, Key(0), "", "0,3,0,3"},         {false, Key(0), "", "0,2,0,2"},
      {true, nullptr, "0,1,1,1", "0,1,1,1"}, {true, nullptr, "9,9,9,9", "0,1,1,1"},
  };
  for (const TCase& c : cases) {
    // Takes the focus away first, so each case really enters the text.
    Sheet->SetFocused(nullptr);
    Doc()->Focus(true, c.Forward, std::nullopt, c.From, c.Data);
    EXPECT_TRUE(Doc()->IsFocused());
    EXPECT_EQ(Doc()->CaretState(), c.Caret) << c.Data.toStdString();
  }
}

TEST_F(TextorElement, SizeFollowsTheRowsWithinTheLimits)
{
  // Sets a known font for the value text; the layout update after it makes the element take the
  // changed theme.
  Theme.GetFonts(stfValue) = {"DejaVu Sans", 10, 10, false, false, false, qRgb(0, 0, 0)};
  Doc()->UpdateLayout(false, true, false, false);
  Doc()->SetTextDirect("short");
  const int shortWidth = Doc()->Width;
  const int oneRow = Doc()->Height;
  EXPECT_GT(shortWidth, 10);
  EXPECT_EQ(Doc()->HeadHeight, oneRow) << "one row: the head is the whole height";
  int32_t asked = -1;
  // The message returns its answer through the pointer passed as a parameter; -1 would show that
  // nothing was written.
  EXPECT_TRUE(Doc()->Send(TTextorElement::emHeadHeight, reinterpret_cast<intptr_t>(&asked)));
  EXPECT_EQ(asked, oneRow);

  Doc()->SetTextDirect("short\r\nsecond");
  EXPECT_GT(Doc()->Height, oneRow);
  EXPECT_EQ(Doc()->HeadHeight, oneRow);

  Doc()->SetTextOptions(TTextorElement::toElements | TTextorElement::toMinWidth240);
  Doc()->SetTextDirect("short");
  // "short" alone is narrower, so the width is exactly the minimum.
  EXPECT_EQ(Doc()->Width, 240) << "the minimum width";

  // Long text wraps at the maximum width and grows in height.
  Doc()->SetTextOptions(TTextorElement::toElements | TTextorElement::toMaxWidth240);
  QString words;
  for (int i = 0; i < 60; ++i)
    words += "word ";
  Doc()->SetTextDirect(words);
  EXPECT_LE(Doc()->Width, 240);
  EXPECT_GT(Doc()->Height, 3 * oneRow);

  // An embedded element stands inside the text's area.
  LoadDocument("<Keyquill><Chars Value=\"ab\"/><TestKey/></Keyquill>");
  // Changes the element's size behind the text's back, so the layout is invalidated by hand to
  // place it anew.
  Key(0)->SetBounds(0, 0, 16, 16, 3);
  Doc()->Textor->InvalidateAllLayout();
  const QRect inside = Doc()->ClientRect().marginsRemoved(Doc()->Padding());
  EXPECT_TRUE(inside.contains(Key(0)->BoundsRect())) << Key(0)->Left << "," << Key(0)->Top;
}

TEST_F(TextorElement, DropDownPreselectsByTheText)
{
  TDropDownItem root;
  TDropDownItem* apple = root.Add(-1, "", "apple");
  TDropDownItem* group = root.Add(-1, "Fruit", "fruit");
  TDropDownItem* banana = group->Add(-1, "", "Banana");
  TDropDownItem* bandana = group->Add(-1, "", "bandana");
  TDropDownItem* cherry = root.Add(-1, "", "cherry");
  struct TCase
  {
    QString Text;
    TDropDownItem* Expected;
  };
  // Case is ignored, as "bAnDaNa" shows. A partial text finds the item that shares the longest
  // start: "band" rules out Banana, and "chx" still finds cherry by "ch". "Ban" fits both fruits
  // and gives Banana, the earlier one, which also matches in case. Items inside a group are
  // searched too.
  const TCase cases[] = {{"cherry", cherry}, {"band", bandana}, {"Ban", banana},  {"bAnDaNa", bandana},
                         {"ap", apple},      {"chx", cherry},   {"zzz", nullptr}, {"Apple", apple}};
  for (const TCase& c : cases) {
    Doc()->SetTextDirect(c.Text);
    EXPECT_EQ(Doc()->FindDropDownItem(&root), c.Expected) << c.Text.toStdString();
  }
  LoadDocument("<Keyquill><TestKey/></Keyquill>");
  EXPECT_EQ(Doc()->FindDropDownItem(&root), nullptr) << "a text with elements matches nothing";
}

TEST_F(TextorElement, DropDownChoiceReplacesTheWholeTextAndCommits)
{
  Doc()->TextOptions |= TTextorElement::toDeferChange;
  // Digits are not allowed, so the check shows when the change was reported.
  Doc()->ValueOptions = TTextorElement::voAnyText & ~TTextorElement::voDigits;
  Focus();
  LoadDocument("<Keyquill><Chars Value=\"old\"/></Keyquill>");
  // Behind "old", so the digit makes "old1" and the next input goes to unit 4.
  Doc()->SetSelection(Range(0, 3, 0, 3));
  Doc()->SetText("1");
  EXPECT_TRUE(Doc()->ChangePending()) << "a focused element with deferred changes waits";
  // The digit is already in the text, but the check waits until the change is reported.
  EXPECT_EQ(MessageTexts(Doc()->Messages.get()), QStringList());
  Sheet->CommitFocused();
  EXPECT_FALSE(Doc()->ChangePending()) << "the sheet's commit before a command reports the change";
  EXPECT_EQ(MessageTexts(Doc()->Messages.get()), QStringList({Shown(LoadStr(sid::TextDigits))}));
  Doc()->SetSelection(Range(0, 4, 0, 4));
  Doc()->SetText("!");
  EXPECT_TRUE(Doc()->ChangePending());
  TDropDownItem item;
  item.Value = "new";
  // The commit above may have sounded as well; from here only the choice counts.
  Sounds->Played.clear();
  // The choice replaces all of "old1!" although the caret merely stood in it, and it ends the
  // pending change: the report about digits goes with the old text.
  ASSERT_TRUE(Doc()->DropDownItemChosen(&item));
  EXPECT_EQ(Sounds->Played, QStringList({Keyquill::Sounds::Value})) << "committing sounds";
  EXPECT_EQ(Doc()->GetText(), "new");
  EXPECT_FALSE(Doc()->ChangePending());
  EXPECT_EQ(MessageTexts(Doc()->Messages.get()), QStringList());
  Doc()->SetVisualOptions(Doc()->VisualOptions | TVisualElement::voReadOnly);
  item.Value = "other";
  EXPECT_FALSE(Doc()->DropDownItemChosen(&item));
  EXPECT_EQ(Doc()->GetText(), "new");
}

// A save views the texts of the portions; it writes what a knot tree of the content writes, with
// runs split by data, by other formatting and by tab stops, and a surrogate pair split by data.
TEST_F(TextorElement, SavingWritesWhatTheKnotTreeOfTheContentWrites)
{
  LoadDocument(QStringLiteral(
      "<Keyquill><Chars Value=\"ab&#9;&#9;cd &amp; 😀 ef\"/><TestKey/><Chars Value=\"gh\"/><Br/>"
      "<Br/><Chars Value=\"&lt;ij&#9;\"/></Keyquill>"));
  // Varies the size apart from the data, so portions can differ in formatting while their data
  // stays the same.
  auto withData = [](const QString& AData, int ASize) {
    auto a = TAttributes::Create<TRichTextAttributes>();
    a->SetSize(ASize);
    a->SetData(AData);
    return static_cast<TRichTextAttributes*>(a->GetShared());
  };
  // The same data in two sizes: one run of several portions; the pair at 11 and 12 parted.
  Doc()->Textor->ApplyAttributes(Range(0, 1, 0, 5), false, withData("d1", 10));
  // Together with the call before, "d1" covers units 1 to 7: "b", two tabs and "cd &". The size
  // changes at "d", so a run with one data value spans several portions.
  Doc()->Textor->ApplyAttributes(Range(0, 5, 0, 8), false, withData("d1", 12));
  // The quotes in this data must be escaped in the file, which the check for &quot; below relies
  // on.
  Doc()->Textor->ApplyAttributes(Range(0, 8, 0, 12), false, withData("d\"2\"", 12));
  Doc()->Textor->ApplyAttributes(Range(2, 0, 2, 2), false, withData("d3", 10));
  TKnot tree;
  Scheme->SaveToKnot(Doc(), TSchemeFiler::fmFile, &tree, TSchemeFiler::foSaveToFile);
  const QByteArray expected = tree.SaveToBytes(QStringConverter::Utf8);
  // Makes sure the data is in the output at all; two results that both lacked it would compare
  // equal.
  EXPECT_TRUE(expected.contains("Data=\"d1\"") && expected.contains("Data=\"d&quot;2&quot;\""))
      << expected.toStdString();
  EXPECT_EQ(SavedDocument().toStdString(), expected.toStdString());
}

TEST_F(TextorElement, LinksGetLinkAttributesAndOtherFormattingGoes)
{
  LoadDocument("<Keyquill><Chars Value=\"see https://x.org, or &lt;ftp://a.b&gt;\"/><TestKey/>"
               "<Chars Value=\"url://abc&#9;http://\"/><Br/><Chars Value=\"http://next.one\"/></Keyquill>");
  Doc()->TextOptions |= TTextorElement::toLinks;
  // Earlier formatting of the run goes.
  Doc()->Textor->ApplyAttributes(Range(0, 0, 0, 3), false, SharedFont(12, Qt::red));
  TParagraph* first = Doc()->Textor->FirstParagraph();
  Doc()->PrepareParagraph(first);
  QStringList pieces;
  for (TPortion* p = first->FirstPortion(); p; p = p->Next()) {
    // A range from one portion to the start of the next holds exactly its characters. Behind the
    // last portion Next is null, which stands for the end of the paragraph.
    QString s = dynamic_cast<TElementPortion*>(p)
                    ? QString("E")
                    : Doc()->Textor->RangeText({{first, p, 0}, {first, p->Next(), 0}});
    if (TTextAttributes* a = p->Attributes()) {
      s += "{" + a->Link() + "}";
      EXPECT_EQ(a->LinkKind(), TTextAttributes::lkLink);
      auto* rich = dynamic_cast<TRichTextAttributes*>(a);
      ASSERT_NE(rich, nullptr);
      EXPECT_EQ(rich->Color(), QColor(0, 0, 255));
      EXPECT_TRUE(rich->Style() & TRichTextAttributes::fsUnderline);
    }
    pieces << s;
  }
  EXPECT_EQ(pieces, QStringList({"see", " ", "https://x.org,{https://x.org,}", " or <",
                                 "ftp://a.b{ftp://a.b}", ">", "E", "url://abc{url://abc}", "\t", "http://"}));
  EXPECT_EQ(first->Next()->FirstPortion()->Attributes(), nullptr) << "only the paragraph asked for";

  // The layout asks before it wraps a paragraph.
  Doc()->SetTextDirect("go http://a.b/c now");
  // The portion behind "go ". Setting the text was enough to mark it, without a call of
  // PrepareParagraph here.
  TPortion* link = Doc()->Textor->FirstPortion()->Next();
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->Attributes(), nullptr);
  EXPECT_EQ(link->Attributes()->Link(), "http://a.b/c");
  // A paragraph put in front moves the link's paragraph without wrapping it again.
  const int64_t wraps = Doc()->Textor->LayoutStats.Wraps;
  Doc()->Textor->AddParagraph(Doc()->Textor->FirstParagraph());
  EXPECT_EQ(Doc()->Textor->LayoutStats.Wraps, wraps + 1) << "only the new paragraph wraps";
}

TEST_F(TextorElement, TextAttributesComeFromTheThemeFontOrTheParent)
{
  Theme.GetFonts(stfValue) = {"DejaVu Sans", 10, 10, false, false, false, qRgb(1, 2, 3)};
  Theme.GetFonts(stfFixed) = {"DejaVu Sans Mono", 9, 9, true, false, false, qRgb(4, 5, 6)};
  Doc()->UpdateLayout(false, true, false, false);
  auto* value = dynamic_cast<TRichTextAttributes*>(Doc()->Textor->DefaultTextAttributes());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->FontName(), "DejaVu Sans");
  EXPECT_EQ(value->Color(), QColor(1, 2, 3));
  // The same element changes its font with the option, so the attributes are asked for again
  // instead of keeping the earlier pointer.
  Doc()->SetTextOptions(Doc()->TextOptions | TTextorElement::toFixedFont);
  auto* fixed = dynamic_cast<TRichTextAttributes*>(Doc()->Textor->DefaultTextAttributes());
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->FontName(), "DejaVu Sans Mono");
  EXPECT_EQ(fixed->Style(), TRichTextAttributes::fsBold);

  // A text that belongs to the document's text takes its options and attributes.
  auto* part = TElement::Create<TTextorElement>(Scheme.get(), nullptr, nullptr);
  part->TextOptions = TTextorElement::toInherit | TTextorElement::toField;
  part->SetParent(Doc());
  // The options are taken over when the parent is set: the part keeps its own toInherit and
  // toField and gains what the document has.
  EXPECT_EQ(part->TextOptions, TTextorElement::toInherit | TTextorElement::toField |
                                   TTextorElement::toElements | TTextorElement::toFixedFont);
  EXPECT_EQ(part->ValueOptions, Doc()->ValueOptions);
  EXPECT_EQ(part->ElementTextAttributes(), fixed);
  std::unique_ptr<TElement_TestKey> other(TElement::Create<TElement_TestKey>(nullptr, nullptr, nullptr));
  // Set to 0 so that the return to voAnyText below is visible.
  part->ValueOptions = 0;
  // A key is no text, so there is nothing to inherit from and the options taken from the document
  // go again.
  part->SetParent(other.get());
  EXPECT_EQ(part->TextOptions, TTextorElement::toInherit | TTextorElement::toField)
      << "no text above: cleared";
  EXPECT_EQ(part->ValueOptions, TTextorElement::voAnyText);
}

TEST(TextorLinks, WordsThatAreLinks)
{
  struct TCase
  {
    const char* Word;
    bool Link;
  };
  // A link needs a known scheme at the very start, in any case, then two slashes or backslashes
  // and at least one more character.
  const TCase cases[] = {{"https://x", true},       {"http://", false},    {"HTTP://ab.c", true},
                         {"file:\\\\srv\\d", true}, {"url://a", true},     {"ftp://", false},
                         {"ftp:/x.org", false},     {"mailto:a@b", false}, {"xhttp://abc", false}};
  for (const TCase& c : cases)
    EXPECT_EQ(IsLinkWord(QString::fromUtf8(c.Word)), c.Link) << c.Word;
  // The limit includes the scheme: 7 characters and 2050 more make 2057, which is a link; 2058 is
  // too long.
  EXPECT_FALSE(IsLinkWord(QString("http://") + QString(2051, u'a')));
  EXPECT_TRUE(IsLinkWord(QString("http://") + QString(2050, u'a')));
}

} // namespace
