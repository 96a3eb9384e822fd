// The snippet elements: date-and-time masks, the macro keys, the date-and-time element and its list
// of masks, the document root with its accepted classes and palette, and the document's scheme.
#include "FakeSoundSink.h"
#include "WaitUntil.h"
#include "document/ClassesGroups.h"
#include "document/DropDownList.h"
#include "document/Palette.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/Sounds.h"
#include "document/UndoRedo.h"
#include "elements/CommonElements.h"
#include "elements/DocumentRoot.h"
#include "elements/MacroElements.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/ImageList.h"

#include <gtest/gtest.h>

using namespace Keyquill;

// Checks how date masks become text, which rows the date element's list holds, how the macro keys
// look and are stored, and how the document root takes typing, choices and undo. The mask tests
// call FormatDateTimeMask directly with fixed times. The element tests share a fixture that builds
// an unshown document, and the last two put its root on a sheet, where keys travel from the sheet
// to the focused element and come back as zero once spent. PrintTo stands outside the unnamed
// namespace so that GoogleTest finds it through QString and prints readable text when a comparison
// fails.
void PrintTo(const QString& AText, std::ostream* AOut)
{
  *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// Day, month, minute and second have one digit, so padded and unpadded masks give different text,
// and hour 14 tells the 24-hour clock from the 12-hour one.
const QDateTime Afternoon(QDate(2014, 3, 5), QTime(14, 7, 9, 42)); // a Wednesday
// Hour 0 must read as 12 on the 12-hour clock, and 6 milliseconds show the padding of the z masks:
// 6, 06, 006.
const QDateTime Night(QDate(2014, 11, 23), QTime(0, 4, 5, 6));     // a Sunday
// With no time of day, the mask "c" leaves the time part out and gives the date alone.
const QDateTime Midnight(QDate(2014, 3, 5), QTime(0, 0));

// Names and separators come from two locales on purpose. With a German region "ddd" still gives
// "Wed", while "ddddd" gives the regional "05.03.14", so a formatter that mixes the two sources up
// fails the table below.
TDateTimeFormatSettings English(const QLocale& ARegion)
{
  TDateTimeFormatSettings s;
  s.Names = QLocale(QLocale::English, QLocale::UnitedStates);
  s.Region = ARegion;
  return s;
}

const QLocale German(QLocale::German, QLocale::Germany);
// Finnish separates hours and minutes with a point, so "hh:nn" becomes "14.07", which the German
// region could not show.
const QLocale Finnish(QLocale::Finnish, QLocale::Finland);

class SnippetElements : public testing::Test
{
protected:
  // Members are destroyed in reverse order, so the message list, whose address the document gets
  // in SetUp, outlives the document.
  TElementMessages Messages;
  TKeyquillDocument Document;

  void SetUp() override
  {
    // The tests compare shown texts such as "Date and Time", so localization starts before the
    // document is made.
    Localization().StartUp();
    Document.Create(&Messages);
  }
  TKeyquillRoot* Root() { return Document.Root(); }
  // Wraps the content in the root knot with its format version, so a test writes just the
  // children. The text goes through the same file-mode loading as a document.
  void Load(const QString& AContent)
  {
    TKnot knot;
    knot.SetText("<Keyquill FormatVersion=\"1.1\">" + AContent + "</Keyquill>");
    Document.Scheme->LoadFromKnot(Root(), TSchemeFiler::fmFile, &knot);
  }
  // Creates an element with the root as its last argument and leaves it to the document. The keys
  // test passes null there instead and holds its elements in a unique_ptr.
  template <class T> T* Add() { return TElement::Create<T>(Document.Scheme.get(), nullptr, Root()); }
};

} // namespace

// A table of masks with the moment to format and the text wanted. Most rows use the German region
// with English names, and the checks after the loop change one of the two at a time.
TEST(DateTimeMask, EveryLetter)
{
  struct TCase
  {
    QString Mask;
    QDateTime At;
    QString Want;
  };
  // A run longer than the longest known form counts as that form: nine d give the same long date
  // as six, "nnn" the same as "nn" and "zzzz" the same as "zzz". The letter m depends on what came
  // before it: "mm hh" gives month 03, but "hh:mm" gives minute 07.
  const TCase cases[] = {
      {"d dd", Afternoon, "5 05"},
      {"ddd dddd", Afternoon, "Wed Wednesday"},
      {"ddd dddd", Night, "Sun Sunday"},
      // The regional short and long date.
      {"ddddd", Afternoon, "05.03.14"},
      {"dddddd", Afternoon, "Mittwoch, 5. März 2014"},
      {"ddddddddd", Afternoon, "Mittwoch, 5. März 2014"},
      {"m mm mmm mmmm", Night, "11 11 Nov November"},
      // Minutes right after an hour, even across a separator; months otherwise.
      {"h:m hh:mm h m", Afternoon, "14:7 14:07 14 7"},
      {"mm hh", Afternoon, "03 14"},
      {"y yy yyy yyyy", Afternoon, "14 14 2014 2014"},
      {"n nn nnn", Afternoon, "7 07 07"},
      {"s ss", Night, "5 05"},
      {"z zz zzz zzzz", Night, "6 06 006 006"},
      {"t|tt", Afternoon, "14:07|14:07:09"},
      {"c", Afternoon, "05.03.14 14:07:09"},
      {"c", Midnight, "05.03.14"},
      {"", Afternoon, "05.03.14 14:07:09"},
      // The 12-hour clock, the marker in the case of the mask.
      {"h AM/PM", Afternoon, "2 PM"},
      {"hh am/pm", Night, "12 am"},
      {"h a/p|h A/P", Afternoon, "2 p|2 P"},
      {"AM/PM hh", Afternoon, "PM 02"},
      {"h AMPM", Afternoon, "2 PM"},
      {"hh 'AM/PM'", Afternoon, "14 AM/PM"},
      // Regional separators; the default mask's points stay points.
      {"yyyy/mm/dd hh:nn", Afternoon, "2014.03.05 14:07"},
      {"yyyy.mm.dd hh:nn:ss", Afternoon, "2014.03.05 14:07:09"},
      {"DD.MM.YY HH:NN", Afternoon, "05.03.14 14:07"},
      {"dd.mm.yy", Afternoon, "05.03.14"},
      // Quoted text and everything else copied.
      {"'d'd\"m\"m 'it''s'", Afternoon, "d5m3 its"},
      {"#1, [x] = €", Afternoon, "#1, [x] = €"},
      {"Week: dddd", Afternoon, "Week: Wednesday"},
  };
  // The mask is added to the failure message, because the two compared texts do not tell which row
  // they belong to.
  for (const TCase& c : cases)
    EXPECT_EQ(FormatDateTimeMask(c.Mask, c.At, English(German)), c.Want) << c.Mask.toStdString();
  // Another region's separators and time format.
  EXPECT_EQ(FormatDateTimeMask("hh:nn t", Afternoon, English(Finnish)), "14.07 14.07");
  // The slash stands for the region's date separator: it stays a slash for the United States and
  // turned into a point for Germany above.
  EXPECT_EQ(FormatDateTimeMask("dd/mm", Afternoon, English(QLocale(QLocale::English, QLocale::UnitedStates))),
            "05/03");
  // Names in the language the program shows.
  TDateTimeFormatSettings german = English(German);
  // Just the names change here and the region stays German, so a difference in the result can come
  // from the names alone: "dddd" now gives "Mittwoch" where the table had "Wednesday".
  german.Names = TDateTimeFormatSettings::LocaleOfLanguage(1031);
  EXPECT_EQ(FormatDateTimeMask("dddd, d. mmmm", Afternoon, german), "Mittwoch, 5. März");
}

// Formatting has no error result: whatever is not a mask letter is copied as it stands, and very
// long masks must finish as well.
TEST(DateTimeMask, BadMasksGetTheirCharactersBack)
{
  const TDateTimeFormatSettings s = English(German);
  EXPECT_EQ(FormatDateTimeMask("qwijkl", Afternoon, s), "qwijkl");
  EXPECT_EQ(FormatDateTimeMask("dd 'open", Afternoon, s), "05 open") << "an open quote runs to the end";
  // A lone quote opens a quoted text that ends at once, so nothing is left to copy.
  EXPECT_EQ(FormatDateTimeMask("\"", Afternoon, s), "");
  // The letter a can begin "am/pm" or "a/p", but without the rest it is plain text. The emoji
  // takes two UTF-16 units and the accent combines with what precedes it, so copying must keep the
  // units in their order.
  EXPECT_EQ(FormatDateTimeMask(QString::fromUtf8("a😀\u0301"), Afternoon, s), QString::fromUtf8("a😀\u0301"));

  const QString unknown(10000, u'x');
  EXPECT_EQ(FormatDateTimeMask(unknown, Afternoon, s), unknown);
  // Ten thousand d are one run and give one long date, not many short ones.
  EXPECT_EQ(FormatDateTimeMask(QString(10000, u'd'), Afternoon, s), "Mittwoch, 5. März 2014");
  // Here the points break the mask into 5000 runs of a single d, each giving "5", and the points
  // stay points.
  EXPECT_EQ(FormatDateTimeMask(QString("d.").repeated(5000), Afternoon, s), QString("5.").repeated(5000));
  // Two million characters of every kind: one pass, however the letters fall.
  const QString mixed = QString("hh:mm AM/PM 'q' c yyyy/ ").repeated(80000);
  // In each repetition the marker turns hour 14 into "02", mm after the hour gives minute 07, the
  // quotes around q go, and the slash becomes the German point.
  EXPECT_EQ(FormatDateTimeMask(mixed, Afternoon, s),
            QString("02:07 PM q 05.03.14 14:07:09 2014. ").repeated(80000));
}

// InitNew gives a new element its default mask, and the list must mark that mask's row as the
// current choice.
TEST_F(SnippetElements, DateTimeElementStartsWithTheDefaultMaskAndOffersNine)
{
  auto* element = Add<TElement_DateTime>();
  element->InitNew();
  EXPECT_EQ(element->GetText(), "yyyy.mm.dd hh:nn:ss");
  // The value options are compared as a whole, whereas the text options below are tested bit by
  // bit, so further text options may be set without failing the test.
  EXPECT_EQ(element->ValueOptions, TTextorElement::voTextAllowed);
  EXPECT_TRUE(element->TextOptions & TTextorElement::toIdentifierWords);
  EXPECT_TRUE(element->TextOptions & TTextorElement::toMaxWidth240);
  EXPECT_TRUE(element->HasDropDown());

  TDropDownItem items;
  // The rows are put under the item passed in, and the result is the row that matches the
  // element's text. Both the walk below and the chosen row therefore need items to stay alive.
  TDropDownItem* chosen = element->FindDropDownItem(&items);
  QStringList values;
  for (TDropDownItem* i = items.FirstItem(); i; i = i->NextItem())
    values << i->Value;
  EXPECT_EQ(values, QStringList({"yyyy.mm.dd", "yyyy.mm.dd hh:nn", "yyyy.mm.dd hh:nn:ss", "dd.mm.yy",
                                 "dd.mm.yy hh:nn", "dd.mm.yy hh:nn:ss", "dd.mm.yyyy", "dd.mm.yyyy hh:nn",
                                 "dd.mm.yyyy hh:nn:ss"}));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Value, "yyyy.mm.dd hh:nn:ss");

  // The text is in capitals while the list is in small letters. The row found keeps the list's
  // spelling, "dd.mm.yy", not the element's.
  element->SetTextDirect("DD.MM.YY");
  TDropDownItem again;
  ASSERT_NE(element->FindDropDownItem(&again), nullptr);
  EXPECT_EQ(element->FindDropDownItem(&again)->Value, "dd.mm.yy") << "matched ignoring case";
}

// Runs the check first on a valid mask and then on an empty one, so the single message expected
// can come just from the second run.
TEST_F(SnippetElements, EmptyMaskMustBeSet)
{
  auto* element = Add<TElement_DateTime>();
  element->SetTextDirect("hh:nn");
  element->RunCheck();
  EXPECT_TRUE(element->NoErrors());
  element->SetTextDirect("");
  element->RunCheck();
  // A missing list would crash the lines below, so the test stops here if there is none.
  ASSERT_NE(element->Messages, nullptr);
  ASSERT_EQ(element->Messages->Count(), 1);
  // The expected text is built by a second message list from the same kind, string and element
  // number. The test thus follows changes in the wording or in how the reference is written.
  TElementMessages shown;
  const QString id = QString::number(element->ID);
  EXPECT_EQ(
      element->Messages->GetItems(0)->Text(),
      shown.AddWithReference(TElementMessage::mkMissingValue, LoadStr(sid::ValueMustBeSet), id)->Text());
}

TEST_F(SnippetElements, KeysAreSmallPicturesOnlyTheDateCanBeDisabled)
{
  // Registration comes before the group is read. The palette test registers too, so either test
  // can run alone.
  RegisterMacroElements();
  const TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgDocument);
  ASSERT_NE(group, nullptr);
  QStringList knots;
  for (const TElementClass* c : *group)
    knots << c->KnotName();
  EXPECT_EQ(knots, QStringList({"Caret", "Return", "Tab", "Back", "Home", "End", "Left", "Up", "Right",
                                "Down", "Del", "Paste", "WordLeft", "WordRight", "DateTime"}));
  // The picture cell for the knot at the same place in the list above. The strip has its own
  // order: "Return" is second in the group but uses cell 7, and "Left" is seventh but uses cell 1.
  const int cells[] = {0, 7, 6, 5, 8, 9, 1, 2, 3, 4, 10, 11, 12, 13};
  // Fourteen leaves out "DateTime", the last of the fifteen, which is checked separately below
  // because it can be disabled.
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(knots[i].toStdString());
    // Made without an owner, so the unique_ptr destroys the element at the end of each round.
    std::unique_ptr<TElement> e(TElement::Create((*group)[i], Document.Scheme.get(), nullptr, nullptr));
    auto* key = dynamic_cast<TCustomMacroElement*>(e.get());
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(key->VisualOptions & TVisualElement::voDisablable);
    EXPECT_EQ(key->ImageIndex(), MacroSmallImage(cells[i]));
    EXPECT_EQ(key->Width, i == 0 ? 4 : 16);
    EXPECT_EQ(key->Height, 16);
    // Nothing but the knot is stored.
    TKnot knot(knots[i]);
    // The knot is new and carries just its name, so an attribute or child written by the key would
    // show up in the text and break the comparison with the empty tag.
    key->SaveToKnot(&knot, TSchemeFiler::fmFile, 0);
    EXPECT_EQ(knot.GetText().trimmed(), "<" + knots[i] + "/>");
  }
  auto* date = Add<TElement_DateTime>();
  EXPECT_TRUE(date->VisualOptions & TVisualElement::voDisablable);
  EXPECT_TRUE(date->Options & TElement::eoRequired);
  QString hint;
  date->GetHint(hint);
  EXPECT_EQ(hint, "Date and Time");
  EXPECT_EQ(date->FrameElement(), steSubstitution);

  // The pictures: fifteen cells of the strip and the caret's large picture.
  ASSERT_GE(SmallImages().Count(), MacroSmallImage(17) + 1);
  // The caret's mark is 4 pixels wide, so column 1 lies on the bar and column 8 beyond it. The
  // opacity is compared with 200, not 255, to allow for softened edges.
  EXPECT_GT(qAlpha(SmallImages().Image(MacroSmallImage(0)).pixel(1, 8)), 200) << "the caret bar";
  EXPECT_EQ(qAlpha(SmallImages().Image(MacroSmallImage(0)).pixel(8, 8)), 0)
      << "nothing beyond the mark's width";
  EXPECT_EQ(SmallImages().Image(MacroSmallImage(16)), SmallImages().Image(MacroSmallImage(17)))
      << "the last cells are empty";
  // Cells 14 and 15 must differ. Without this, a strip that was blank throughout its last cells
  // would pass the comparison of 16 and 17.
  EXPECT_NE(SmallImages().Image(MacroSmallImage(14)), SmallImages().Image(MacroSmallImage(15)));
  // The index is checked before it is used to fetch the picture below.
  ASSERT_GE(MacroLargeImage(), 0);
  EXPECT_GT(qAlpha(LargeImages().Image(MacroLargeImage()).pixel(16, 16)), 200);
}

TEST_F(SnippetElements, TheDocumentIsTheRootsTextInTheKeyquillKnot)
{
  EXPECT_EQ(Document.Scheme->RootName, "Keyquill");
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(Root()->ClassType(), TKeyquillRoot::StaticClass());
  EXPECT_EQ(Root()->ValueOptions, TTextorElement::voAnyText);
  // The options are masked before comparing, so the six named here must be set and others may be.
  const uint32_t options = TTextorElement::toElements | TTextorElement::toFixedFont |
                           TTextorElement::toFillHeight | TTextorElement::toNoMaxWidth |
                           TTextorElement::toParentMinWidth | TTextorElement::toParentMinHeight;
  EXPECT_EQ(Root()->TextOptions & options, options);

  // Characters and breaks become text, not elements. The first element is therefore the caret, the
  // second what became of the logic frame, and the single break makes two paragraphs.
  Load("<Chars Value=\"a\"/><Caret/><Chars Value=\"b\"/><Br/><LogicFrame/><Chars Value=\"c\"/>");
  TElement* first = Root()->FirstSubElement();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ClassType(), TElement_Caret::StaticClass());
  // The caret comes before the break, so its portion must belong to the first paragraph.
  EXPECT_EQ(static_cast<TVisualElement*>(first)->Portion()->Paragraph(), Root()->Textor->FirstParagraph());
  TElement* frame = first->NextElement();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->Options & TElement::eoUnaccepted) << "no logic frames inside snippets";
  EXPECT_EQ(Root()->Textor->ParagraphCount(), 2);
}

// Checks two separate lists: the classes the root accepts when content arrives, and the entries
// the palette offers for it.
TEST_F(SnippetElements, RootOffersTheKeysTheDateAndTheCaret)
{
  RegisterMacroElements();
  TElementClassList accepted;
  Root()->GetAcceptedClasses(accepted);
  for (const TElementClass* c : *ClassesGroups().GetGroups(TClassesGroups::cgDocument))
    EXPECT_TRUE(accepted.contains(c)) << c->Name;

  TPaletteItemList items;
  Root()->GetPaletteItems(items);
  struct TWant
  {
    const TElementClass* Class;
    TPaletteGroup* Group;
    int Weight;
    uint16_t Flags;
    // The string number of the hint; the macro keys and the caret expect 0, the date and the
    // comment a real number.
    int Hint;
  };
  const uint16_t small = TPaletteItem::pfNoCaption | 0x0042;
  const TWant want[] = {
      {TElement_Caret::StaticClass(), PaletteGroupInsert(), 1000, TPaletteItem::pfLarge | 0x0042, 0},
      {TElement_Home::StaticClass(), PaletteGroupControl(), 950, small, 0},
      {TElement_Up::StaticClass(), PaletteGroupControl(), 940, small, 0},
      {TElement_Left::StaticClass(), PaletteGroupControl(), 930, small, 0},
      {TElement_End::StaticClass(), PaletteGroupControl(), 920, small, 0},
      {TElement_Down::StaticClass(), PaletteGroupControl(), 910, small, 0},
      {TElement_Right::StaticClass(), PaletteGroupControl(), 890, small, 0},
      {TElement_WordLeft::StaticClass(), PaletteGroupControl(), 880, small, 0},
      {TElement_WordRight::StaticClass(), PaletteGroupControl(), 870, small, 0},
      {TElement_Return::StaticClass(), PaletteGroupEditing(), 990, small, 0},
      {TElement_Tab::StaticClass(), PaletteGroupEditing(), 980, small, 0},
      {TElement_Paste::StaticClass(), PaletteGroupEditing(), 960, small, 0},
      {TElement_Del::StaticClass(), PaletteGroupEditing(), 950, small, 0},
      {TElement_Back::StaticClass(), PaletteGroupEditing(), 940, small, 0},
      {TElement_DateTime::StaticClass(), PaletteGroupEditing(), 900, small, sid::DateAndTimeHint},
      {TElement_Comment::StaticClass(), PaletteGroupAdditional(), 1000, 0x0042, sid::CommentHint},
  };
  // The number of entries is checked here and the presence of each wanted one below. Together they
  // leave no room for an entry the table does not name.
  EXPECT_EQ(items.size(), qsizetype(std::size(want)));
  // Snippets stay flat and hold no signs: those belong in comments.
  for (const TElementClass* c : {TElement_LogicFrame::StaticClass(), TElement_Star::StaticClass()})
    EXPECT_FALSE(items.contains(FindElementItem(c))) << c->Name;
  for (const TWant& w : want) {
    SCOPED_TRACE(w.Class->Name);
    TElementPaletteItem* item = FindElementItem(w.Class);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(items.contains(item));
    EXPECT_EQ(item->Parent, w.Group);
    EXPECT_EQ(item->Weight, w.Weight);
    EXPECT_EQ(item->Flags, w.Flags);
    EXPECT_EQ(item->HintId, w.Hint);
  }
  EXPECT_EQ(FindElementItem(TElement_Caret::StaticClass())->LargeImageIndex, MacroLargeImage());
  EXPECT_EQ(FindElementItem(TElement_DateTime::StaticClass())->SmallImageIndex, MacroSmallImage(14));
  EXPECT_EQ(FindElementItem(TElement_DateTime::StaticClass())->Hint(),
            QString::fromUtf8("Date and time in\u00a0a\u00a0specified format."));
  EXPECT_EQ(PaletteGroupControl()->Weight, 200);
  EXPECT_EQ(PaletteGroupControl()->Caption(), "Control");
  EXPECT_EQ(PaletteGroupEditing()->Weight, 190);
  EXPECT_EQ(PaletteGroupEditing()->Caption(), "Editing");
}

namespace {

// The document root shown on a sheet, taken off again before the sheet goes.
struct TShownDocument
{
  // Declared before the sheet, which takes its address, so the theme is also destroyed after it.
  TSheetTheme Theme;
  TSheet Sheet{&Theme};
  TKeyquillRoot* Root;
  explicit TShownDocument(TKeyquillRoot* ARoot) : Root(ARoot)
  {
    Root->SetVisualParent(Sheet.Root, nullptr);
    Sheet.SetViewSize(QSize(800, 600));
  }
  // A destructor's body runs before the members are destroyed, so the sheet still exists while the
  // root leaves it. The root itself belongs to the document.
  ~TShownDocument() { Root->SetVisualParent(nullptr, nullptr); }
  // KeyDown takes the code by reference and sets it to zero when the key is used up. The caller
  // gets the code back, so 0 means spent.
  int Key(int AKey)
  {
    Sheet.KeyDown(AKey, Qt::NoModifier);
    return AKey;
  }
};

QStringList Values(TDropDownList* AList)
{
  // A null list gives no values, so a list that failed to open shows as a failed comparison
  // instead of a crash.
  QStringList values;
  for (TDropDownItem* i = AList ? AList->Root->FirstItem() : nullptr; i; i = i->NextItem())
    values << i->Value;
  return values;
}

} // namespace

TEST_F(SnippetElements, ANewDateElementOpensItsMasksAndTakesAChoiceAsOneUndoStep)
{
  QStringList log;
  Keyquill::Test::TFakeSoundSink sounds(&log);
  TSheetSettings settings;
  // With this setting a newly inserted element takes the focus, as the check of the focused
  // element below expects.
  settings.FocusNew->SetValue(true);
  // The sheet groups are shared by the whole program, so the previous ones are kept and put back.
  // The restoring object is declared after the settings and destroyed before them, so the shared
  // groups stop pointing at local settings in time, even when a failed ASSERT leaves the test
  // early.
  const TSheetGroups saved = SheetGroups();
  SetSheetGroups(TSheetGroups{&settings, nullptr});
  struct TRestore
  {
    TSheetGroups Groups;
    ~TRestore() { SetSheetGroups(Groups); }
  } restore{saved};
  TShownDocument shown(Root());
  shown.Sheet.SetFocused(Root());

  // Inserted into the focused text, the element is activated a moment later as a new element,
  // which opens its list with its own mask preselected.
  auto* date = dynamic_cast<TElement_DateTime*>(Root()->InsertElement(
      TElement_DateTime::StaticClass(), FindElementItem(TElement_DateTime::StaticClass()), nullptr));
  ASSERT_NE(date, nullptr);
  // Right after the insertion the element just waits for its activation; the list opens later,
  // which is why the next check waits.
  EXPECT_EQ(shown.Sheet.DelayedElement, date);
  ASSERT_TRUE(WaitUntil([&] { return shown.Sheet.DropDown != nullptr; }));
  EXPECT_EQ(shown.Sheet.Focused, date);
  TDropDownList* list = shown.Sheet.DropDown;
  EXPECT_EQ(Values(list), TCustomDateTimeMaskElement::Masks());
  ASSERT_NE(list->Current, nullptr);
  EXPECT_EQ(list->Current->Value, "yyyy.mm.dd hh:nn:ss");
  const QPoint origin = date->ToSheet(QPoint(0, 0));
  // The list hangs on the whole element, so its anchor is the element's rectangle in sheet
  // coordinates.
  EXPECT_EQ(list->Anchor, QRect(origin, QSize(date->Width, date->Height)));
  EXPECT_EQ(log.last(), Sounds::DropDown);

  // Enter takes the current row: the whole text becomes its mask, one step that undo takes back.
  list->SetCurrent(list->Root->FirstItem()->NextItem()->NextItem()->NextItem());
  log.clear();
  EXPECT_EQ(shown.Key(13), 0);
  EXPECT_EQ(shown.Sheet.DropDown, nullptr);
  // The row made current was three steps after the first, the fourth mask.
  EXPECT_EQ(date->GetText(), "dd.mm.yy");
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.first(), Sounds::Value);
  EXPECT_FALSE(log.contains("beep"));
  // A single undo must bring back the whole default mask, which shows that the choice was one
  // step.
  Document.UndoRedo->Undo();
  EXPECT_EQ(date->GetText(), "yyyy.mm.dd hh:nn:ss");

  // Enter opens the list again, under the sheet's key codes and under Qt's; the character Enter is
  // spent on it and never becomes a line break.
  EXPECT_EQ(shown.Key(13), 0);
  ASSERT_NE(shown.Sheet.DropDown, nullptr);
  EXPECT_EQ(shown.Key(27), 0);
  // KeyDown changes the code it is given, so the code needs a variable. The call goes straight to
  // the element because Key sends the sheet's own codes.
  int qtEnter = Qt::Key_Return;
  date->KeyDown(qtEnter, Qt::NoModifier);
  EXPECT_EQ(qtEnter, 0);
  EXPECT_NE(shown.Sheet.DropDown, nullptr);
  // The list is closed first, so the character below meets the element with no list open.
  shown.Sheet.CloseDropDown(false);
  QChar enter(13);
  shown.Sheet.KeyPress(enter);
  EXPECT_TRUE(enter.isNull());
  EXPECT_EQ(date->GetText(), "yyyy.mm.dd hh:nn:ss");
  date->DblClick();
  EXPECT_NE(shown.Sheet.DropDown, nullptr) << "a double click opens it too";

  // On a read-only sheet the choice is refused with a beep and nothing changes.
  shown.Sheet.SetReadOnly(true);
  date->ShowDropDown();
  ASSERT_NE(shown.Sheet.DropDown, nullptr);
  // The first row differs from the element's mask, so an unchanged text proves that the choice was
  // refused.
  shown.Sheet.DropDown->SetCurrent(shown.Sheet.DropDown->Root->FirstItem());
  log.clear();
  EXPECT_EQ(shown.Key(13), 0);
  EXPECT_EQ(log.last(), "beep");
  EXPECT_EQ(date->GetText(), "yyyy.mm.dd hh:nn:ss");
}

TEST_F(SnippetElements, EnterInTheDocumentIsSpentAsAKeyAndBreaksTheLineAsACharacter)
{
  TShownDocument shown(Root());
  shown.Sheet.SetFocused(Root());
  // Types one character through the sheet and tells whether it was used up: KeyPress clears the
  // character it has handled.
  const auto type = [&](QChar AChar) {
    shown.Sheet.KeyPress(AChar);
    return AChar.isNull();
  };
  EXPECT_TRUE(type('a'));
  EXPECT_EQ(shown.Key(13), 0) << "no list to open, and still spent";
  EXPECT_EQ(shown.Sheet.DropDown, nullptr);
  EXPECT_TRUE(type('\r'));
  EXPECT_TRUE(type('b'));
  // One press of Enter arrives both as a key and as a character. Just the character breaks the
  // line, so a single break, written as CR LF, stands between the letters.
  EXPECT_EQ(Root()->GetText(), "a\r\nb");
}
