// Saving as UTF-8 writes what the code writer and the encoder write, and described knots
// (TKnotViews) write what real knots in their place would.
#include "markup/CodeWriters.h"
#include "markup/Knot.h"
#include "markup/KnotViews.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

#include <memory>
#include <vector>

using namespace Keyquill;
using namespace Qt::StringLiterals;

namespace {

// Each number becomes one UTF-16 unit, taken as it is, so the result can hold a zero unit or half
// of a surrogate pair. Chars({0xDC00}) is a string of length one with no valid character in it.
QString Chars(std::initializer_list<char16_t> AUnits)
{
  QString s;
  for (char16_t c : AUnits)
    s += QChar(c);
  return s;
}

// Values with every kind of character the writers treat apart.
std::vector<QString> AwkwardValues()
{
  QString longText;
  // Whole chunks are added until at least 3000 units are reached. The chunk mixes characters of
  // one to four UTF-8 bytes with markup characters, so these fall at many different offsets in the
  // output.
  while (longText.size() < 3000)
    longText += u"Grüße \t x<y a&b \"q\" Привет 日本語 € 😀 /> "_s;
  return {
      QString(),
      u"plain"_s,
      u"\t<a href=\"x\">&amp; R&D</a>/ "_s,
      u"&#9; &lt &amp; &quot;"_s,
      Chars({1, 9, 10, 13, 31, 0, u'z'}),
      u"😀 日本語 Привет café €"_s,
      Chars({0xD83D, u'x', 0xDE00, 0xDBFF}),
      Chars({0xDC00}),
      u"  spaced  "_s,
      longText,
  };
}

QByteArray Encoded(const QString& AText, QStringConverter::Encoding AEncoding)
{
  QStringConverter::Flags flags = QStringConverter::Flag::Default;
  // A named encoding saves with a byte order mark, the system one without, so the expected bytes
  // must differ in the same way.
  if (AEncoding != QStringConverter::System) flags |= QStringConverter::Flag::WriteBom;
  return QStringEncoder(AEncoding, flags).encode(AText);
}

// The two quoting options come in all four combinations, because together they decide how a value
// is escaped; the others are tried one at a time.
const TKnotOptions OptionSets[] = {
    0,
    TKnot::koUnquotedValues,
    TKnot::koDoubleQuotes,
    TKnot::koUnquotedValues | TKnot::koDoubleQuotes,
    TKnot::koNoIndent,
    TKnot::koNoLineBreaks,
    TKnot::koSkipEmpty,
};

// The expected bytes come from GetText and Qt's encoder, a separate route from the one SaveToBytes
// takes for UTF-8. A failure names the option set and the value on which the two differ.
TEST(KnotSave, Utf8WriterWritesWhatTheCodeWriterAndTheEncoderWrite)
{
  for (TKnotOptions options : OptionSets)
    for (const QString& value : AwkwardValues()) {
      TKnot root(u"Root"_s);
      root.WriteString(u"Value"_s, value);
      TKnot* sub = root.AddKnot(u"Süb"_s);
      sub->AddParam(u"Flag"_s);
      // The length is given because the bytes begin with a zero, which would end a plain C string.
      sub->WriteStream(u"Bytes"_s, QByteArray("\x00\x7F\xFF", 3));
      TKnot* deep = sub->AddKnot(u"Deep"_s)->AddKnot(u"Deeper"_s);
      deep->WriteString(u"Value"_s, value);
      deep->WriteString(u"Other"_s, u"x"_s);
      root.AddKnot(u"Empty"_s);
      root.AddKnot(u"Br"_s)->OwnOptions |= TKnot::koSameLine;
      root.AddKnot(u"Chars"_s)->WriteString(u"Value"_s, value);
      root.SetOptions(options);
      const QByteArray expected = Encoded(root.GetText(), QStringConverter::Utf8);
      EXPECT_EQ(root.SaveToBytes(QStringConverter::Utf8), expected)
          << "options " << options << " value " << value.toStdString();
      EXPECT_EQ(root.SaveToBytes(), Encoded(root.GetText(), QStringConverter::System));
      // The other encodings go through the code writer and the encoder.
      EXPECT_EQ(root.SaveToBytes(QStringConverter::Utf16LE),
                Encoded(root.GetText(), QStringConverter::Utf16LE));
    }
}

// An entry among the subs of a list: a knot without subs, or one with a subtree.
struct TEntry
{
  QString Name;
  TKnotOptions OwnOptions = 0;
  std::vector<std::pair<QString, std::vector<QString>>> Params; // name, the pieces of its text
  // True also makes AddViews use a real knot for the entry, as the described knots here carry
  // attributes but no subs.
  bool Subtree = false;
};

void AddReal(TKnot* AParent, const TEntry& AEntry)
{
  TKnot* k = AParent->AddKnot(AEntry.Name);
  k->OwnOptions = AEntry.OwnOptions;
  for (const auto& [name, pieces] : AEntry.Params) {
    // With no pieces the text stays null, yet the attribute is still written. AddViews matches
    // this by calling AddParam without AddPiece.
    QString text;
    for (const QString& piece : pieces)
      text += piece;
    k->WriteString(name, text);
  }
  if (AEntry.Subtree) k->AddKnot(u"Layer"_s)->WriteString(u"A"_s, u"1"_s);
}

// The entries as described knots where they can be, the others as real subs of the views.
TKnotViews* AddViews(TKnot* AParent, const std::vector<TEntry>& AEntries)
{
  auto* views = new TKnotViews;
  views->MoveTo(AParent, nullptr);
  for (const TEntry& e : AEntries) {
    if (e.Subtree) {
      AddReal(views, e);
      // AddReal put the knot in with AddKnot, past AddItem, so the views are told of it before the
      // next entry is described and the order of the entries holds.
      views->NoteNewSubs();
      continue;
    }
    views->AddItem(e.Name, e.OwnOptions);
    for (const auto& [name, pieces] : e.Params) {
      views->AddParam(name);
      for (const QString& piece : pieces)
        views->AddPiece(piece);
    }
  }
  return views;
}

TEST(KnotSave, DescribedKnotsWriteWhatRealKnotsWrite)
{
  // Joined, the two pieces hold one surrogate pair between a and b. Converting each piece on its
  // own would turn the halves into two broken characters.
  const QString pairHigh = Chars({u'a', 0xD83D}), pairLow = Chars({0xDE00, u'b'});
  const TEntry br{u"Br"_s, TKnot::koSameLine, {}, false};
  const TEntry chars{u"Chars"_s, 0, {{u"Value"_s, {u"Dear "_s, u"\t\t"_s, u"R&D <x>"_s}}}, false};
  const TEntry split{u"Chars"_s, 0, {{u"Value"_s, {pairHigh, pairLow}}, {u"Data"_s, {u"d"_s}}}, false};
  // The cut falls inside an entity, so a writer that decides on the ampersand from the first piece
  // alone would not see what follows it.
  const TEntry entity{u"Chars"_s, 0, {{u"Value"_s, {u"x &am"_s, u"p; \"y\""_s}}}, false};
  const TEntry empty{u"Caret"_s, 0, {}, false};
  const TEntry noPieces{u"Chars"_s, 0, {{u"Value"_s, {}}}, false};
  const TEntry element{u"Hologram"_s, 0, {{u"Disabled"_s, {u"1"_s}}}, true};
  const TEntry simple{u"DateTime"_s, 0, {{u"Value"_s, {u"dd.mm.yyyy"_s}}}, true};
  const TEntry unnamed{QString(), 0, {{u"Value"_s, {u"lost"_s}}}, false};
  const std::vector<std::vector<TEntry>> lists = {
      {},
      {br},
      {br, br, chars, br},
      {chars, br, empty, element, br, br},
      {element, split, entity, noPieces, br},
      {empty, unnamed, simple, empty},
      {br, element, br, element},
  };
  // The views keep views of these texts.
  const std::vector<TEntry> tail{chars};
  for (TKnotOptions options : OptionSets)
    for (size_t i = 0; i < lists.size(); ++i)
      for (int around = 0; around < 4; ++around) {
        // The views alone, after a knot, before a knot on the same line, between two others.
        TKnot real(u"Root"_s), viewed(u"Root"_s);
        for (TKnot* root : {&real, &viewed}) {
          root->WriteString(u"FormatVersion"_s, u"1.1"_s);
          // The counter is used as two bits: 1 puts a knot before the list, 2 puts one after it,
          // so 3 has both.
          if (around & 1) root->AddKnot(u"Before"_s)->WriteString(u"A"_s, u"b"_s);
        }
        TKnot* realList = real.AddKnot(u"List"_s);
        TKnot* viewedList = viewed.AddKnot(u"List"_s);
        for (TKnot* list : {realList, viewedList})
          list->AddKnot(u"First"_s);
        for (const TEntry& e : lists[i])
          AddReal(realList, e);
        AddViews(viewedList, lists[i]);
        // A second run of views right after the first.
        AddReal(realList, chars);
        AddViews(viewedList, tail);
        for (TKnot* root : {&real, &viewed})
          if (around & 2) {
            TKnot* after = root->AddKnot(u"Br"_s);
            after->OwnOptions |= TKnot::koSameLine;
          }
        real.SetOptions(options);
        viewed.SetOptions(options);
        const QByteArray expected = real.SaveToBytes(QStringConverter::Utf8);
        EXPECT_EQ(viewed.SaveToBytes(QStringConverter::Utf8).toStdString(), expected.toStdString())
            << "list " << i << " around " << around << " options " << options;
        EXPECT_EQ(viewed.GetText(), real.GetText()) << "list " << i << " around " << around;
        EXPECT_EQ(viewed.IsEmpty(), real.IsEmpty());
        EXPECT_EQ(viewedList->IsEmpty(), realList->IsEmpty()) << "list " << i;
      }
}

// Breaks without attributes leave the list empty. One attribute is enough to change that, even
// with no piece of text, and the second call must see it although the first already answered for
// the same list.
TEST(KnotSave, AViewsKnotWithAttributesIsNotEmpty)
{
  TKnot list(u"List"_s);
  const std::vector<TEntry> breaks{{u"Br"_s, TKnot::koSameLine, {}, false}};
  TKnotViews* views = AddViews(&list, breaks);
  EXPECT_TRUE(list.IsEmpty());
  views->AddItem(u"Chars"_s);
  views->AddParam(u"Value"_s);
  EXPECT_FALSE(list.IsEmpty());
}

} // namespace
