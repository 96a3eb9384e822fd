/*
 * Checks how attribute values are escaped and restored, and how the code writers put text
 * together. Encode and Decode run over tables of cases, each giving a text, its settings and the
 * expected outcome; the result string starts with junk, so a function that leaves it untouched
 * fails. The writer tests drive a fresh writer through writes and line breaks, then compare its
 * list of lines or the joined text. The joined text ends every line, the last one included, with
 * CR LF.
 */
#include "markup/CodeWriters.h"
#include "KnotDump.h"

#include <gtest/gtest.h>

using namespace Keyquill;
using namespace Qt::StringLiterals;

namespace {

// One call of Encode. Both texts end at their first null character, so a case cannot contain one.
struct TEncodeCase
{
  const char16_t* Text;
  // True writes a quote as two quotes and keeps tabs and angle brackets; false turns all of these
  // into entities.
  bool DoubleQuotes;
  const char16_t* Result;
  // Judged on the encoded form: a quote that became an entity needs no quotes around the value, a
  // doubled one does.
  bool NeedsQuotes;
};

class EncodeTest : public testing::TestWithParam<TEncodeCase>
{
};

TEST_P(EncodeTest, EscapesAndTellsWhetherQuotesAreNeeded)
{
  const TEncodeCase& c = GetParam();
  QString result = u"stale"_s;
  // Starts as the opposite of the expected flag, so a case passes only if Encode assigns it, even
  // for empty text.
  bool needsQuotes = !c.NeedsQuotes;
  TCustomXmlCodeWriter::Encode(QStringView(c.Text), c.DoubleQuotes, result, needsQuotes);
  EXPECT_EQ(result, QString::fromUtf16(c.Result));
  EXPECT_EQ(needsQuotes, c.NeedsQuotes);
}

// A space or a slash calls for quotes in both modes, a closing angle bracket only in quote mode,
// because the other mode escapes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    testing::Values(
        TEncodeCase{u"plain", false, u"plain", false}, TEncodeCase{u"", false, u"", false},
        TEncodeCase{u"p q", false, u"p q", true}, TEncodeCase{u"p q", true, u"p q", true},
        TEncodeCase{u"a\"b", false, u"a&quot;b", false}, TEncodeCase{u"a\"b", true, u"a\"\"b", true},
        TEncodeCase{u"<&>", false, u"&lt;&amp;&gt;", false}, TEncodeCase{u"a<b", true, u"a<b", false},
        TEncodeCase{u"a>b", true, u"a>b", true}, TEncodeCase{u"x/y", false, u"x/y", true},
        TEncodeCase{u"x/y", true, u"x/y", true}, TEncodeCase{u"\t\n\r", false, u"&#9;&#10;&#13;", false},
        TEncodeCase{u"a\tb", true, u"a\tb", true}, TEncodeCase{u"a\nb", true, u"a\nb", true},
        TEncodeCase{u"a\rb", true, u"a\rb", true}, TEncodeCase{u"\x01\x1f", false, u"&#1;&#31;", false},
        TEncodeCase{u"\x01", true, u"\x01", false},
        // Quote mode leaves ampersands alone, except where one would read back as an entity.
        TEncodeCase{u"R&D a&b", true, u"R&D a&b", true},
        TEncodeCase{u"&lt;&#65;&foo;", true, u"&amp;lt;&amp;#65;&foo;", false},
        TEncodeCase{u"Grüße € 😀", false, u"Grüße € 😀", true},
        TEncodeCase{u"a long text of more than sixteen characters \"with\" specials & more", false,
                    u"a long text of more than sixteen characters &quot;with&quot; specials &amp; more",
                    true}),
    [](const auto& AInfo) { return Keyquill::Test::CaseName(AInfo.index, AInfo.param.Text); });

struct TDecodeCase
{
  const char16_t* Text;
  // Counts quote characters, not pairs: 4 allows two replacements, and an odd 3 allows only one.
  int QuoteCount;
  // The number of ampersands in the text. With 0, entities are left as they stand.
  int AmpCount;
  const char16_t* Result;
};

class DecodeTest : public testing::TestWithParam<TDecodeCase>
{
};

TEST_P(DecodeTest, UndoesDoubledQuotesThenEntities)
{
  const TDecodeCase& c = GetParam();
  QString result = u"stale"_s;
  TCustomXmlCodeWriter::Decode(QStringView(c.Text), c.QuoteCount, result, c.AmpCount);
  EXPECT_EQ(result, QString::fromUtf16(c.Result));
}

// What does not decode stays as written: 70000, which exceeds one UTF-16 unit, hexadecimal and
// negative numbers, names in capitals, and a name without its semicolon. Leading zeros are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    testing::Values(TDecodeCase{u"x \"\"y\"\"", 4, 0, u"x \"y\""}, TDecodeCase{u"\"\"\"\"", 4, 0, u"\"\""},
                    // Only as many pairs as the count allows, taken from the end.
                    TDecodeCase{u"\"\"\"\"", 2, 0, u"\"\"\""}, TDecodeCase{u"\"\"\"", 3, 0, u"\"\""},
                    TDecodeCase{u"a\"\"b", 0, 0, u"a\"\"b"}, TDecodeCase{u"&#65;", 0, 1, u"A"},
                    TDecodeCase{u"&#70000;&foo;", 0, 2, u"&#70000;&foo;"},
                    TDecodeCase{u"&quot;&lt;&gt;&amp;", 0, 4, u"\"<>&"},
                    TDecodeCase{u"&#0065;&#9;", 0, 2, u"A\t"},
                    // An ampersand that decoding produced starts no entity.
                    TDecodeCase{u"&amp;lt;", 0, 1, u"&lt;"}, TDecodeCase{u"&&lt;", 0, 2, u"&<"},
                    TDecodeCase{u"&;&#;&#x41;&#-1;&LT;", 0, 5, u"&;&#;&#x41;&#-1;&LT;"},
                    TDecodeCase{u"a&b c&lt", 0, 2, u"a&b c&lt"}, TDecodeCase{u"&lt;", 0, 0, u"&lt;"},
                    TDecodeCase{u"\"\"&quot;", 2, 1, u"\"\""}, TDecodeCase{u"", 0, 0, u""}),
    [](const auto& AInfo) { return Keyquill::Test::CaseName(AInfo.index, AInfo.param.Text); });

TEST(CodeWriterTest, WritesIndentedLinesWithFlags)
{
  TXmlCodeWriter w;
  EXPECT_EQ(w.IndentSize, 1);
  EXPECT_EQ(w.IndentChar, QChar(9));
  w.Write(u"a");
  w.NewLine();
  // The indent is added by the first write to an empty line, so two levels put two tabs before
  // "b".
  w.IncLevel();
  w.IncLevel();
  w.Write(u"b");
  w.Write(u"c"); // the line is no longer empty: no second indent
  w.NewLine();
  w.Indenting = false;
  w.Write(u"d");
  w.LineBreaks = false;
  // Ignored while LineBreaks is off, so "e" joins "d" on the same line.
  w.NewLine();
  w.Write(u"e");
  w.LineBreaks = true;
  w.Indenting = true;
  w.DecLevel();
  // The first break ends "de"; the second leaves an empty line, which gets no indent because
  // nothing is written to it.
  w.NewLine();
  w.NewLine();
  // A break inside written text neither starts a new entry in Lines nor gets an indent, so the
  // list has five entries.
  w.Write(u"f\r\ng");
  EXPECT_EQ(w.Lines(), QStringList({u"a"_s, u"\t\tbc"_s, u"de"_s, u""_s, u"\tf\r\ng"_s}));
  const QString expected = u"a\r\n\t\tbc\r\nde\r\n\r\n\tf\r\ng\r\n"_s;
  EXPECT_EQ(w.Text(), expected);
  // Taking the text also empties the writer, unlike Text, which can be called repeatedly.
  EXPECT_EQ(w.TakeText(), expected);
  EXPECT_EQ(w.LineCount(), 0);
  EXPECT_EQ(w.Text(), QString());
}

TEST(CodeWriterTest, BaseWriterDoesNotIndentAndStartsWithoutLines)
{
  TCodeWriter w;
  EXPECT_EQ(w.Text(), QString());
  // Has no effect here: the base writer keeps the level but writes "x" without an indent.
  w.Level = 3;
  w.Write(u"x");
  w.NewLine();
  EXPECT_EQ(w.Lines(), QStringList({u"x"_s, u""_s}));
  TCodeWriter empty;
  empty.NewLine(); // the first line break makes one empty line
  EXPECT_EQ(empty.LineCount(), 1);
  EXPECT_EQ(empty.Text(), u"\r\n"_s);
}

TEST(CodeWriterTest, WriteFmtFillsArgumentsAndSkipsEmptyResults)
{
  TXmlCodeWriter w;
  w.WriteFmt(u"", {});
  // An empty outcome must not even start a line, or Text would return a stray line break.
  w.WriteFmt(u"%s", {u""});
  EXPECT_EQ(w.LineCount(), 0);
  // Arguments are strings, also for %d, and a doubled percent sign yields one.
  w.WriteFmt(u"<%s %d%%>", {u"a", u"7"});
  EXPECT_EQ(w.Text(), u"<a 7%>\r\n"_s);
}

// The attribute calls supply the space before the name, so the caller adds none. No tag call
// breaks the line, which is why everything ends up on one.
TEST(CodeWriterTest, MarkupWrites)
{
  TXmlCodeWriter w;
  w.WriteStartTagBegin(u"a");
  w.WriteAttribute(u"b");
  w.WriteUnquotedAttribute(u"c", u"1");
  w.WriteQuotedAttribute(u"d", u"p q");
  w.WriteStartTagEnd();
  w.WriteStartTag(u"e");
  w.WriteEmptyTag(u"f");
  w.WriteEndTag(u"e");
  w.WriteStartTagBegin(u"g");
  w.WriteEmptyTagEnd();
  EXPECT_EQ(w.Text(), u"<a b c=1 d=\"p q\"><e><f/></e><g/>\r\n"_s);
}

} // namespace
