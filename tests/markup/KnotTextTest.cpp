// The markup text format: parsing, writing, encodings and files.
#include "KnotDump.h"
#include "foundation/Exceptions.h"
#include "foundation/FileReplace.h"
#include "foundation/Localization.h"
#include "markup/CodeWriters.h"
#include "markup/Knot.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <functional>

using namespace Keyquill;
using namespace Qt::StringLiterals;
using Keyquill::Test::Dump;

namespace {

struct TParseCase
{
  const char16_t* Text;
  // What Dump gives for the knot, also when an error is expected, as the parts that could be read
  // stay in the tree. A result of a{} means that an end tag which did not match left a sub without
  // a name behind.
  const char* Tree;
  bool Error;
};

class ParseTest : public testing::TestWithParam<TParseCase>
{
};

TEST_P(ParseTest, ReadsWhatItCanAndFlagsErrors)
{
  const TParseCase& c = GetParam();
  TKnot knot;
  knot.SetText(QString::fromUtf16(c.Text));
  EXPECT_EQ(Dump(&knot), c.Tree);
  EXPECT_EQ(knot.HasParseError(), c.Error);
}

// Number entities decode when they fit: &#65; gives A, while &#70000; and the unknown &foo; stay
// as written. Quotes in the middle of an unquoted value belong to it and protect the space between
// them, so p"q r"s is one value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    testing::Values(
        TParseCase{u"<a b c=1/>", "a(b,c=1)", false},
        TParseCase{u"<a x=\"1 2\" y=3>\r\n\t<b/>\r\n</a>\r\n", "a(x=1 2,y=3){b}", false},
        TParseCase{u"<r><a x=\"1\"><b/></a><c/></r>", "r{a(x=1){b},c}", false},
        TParseCase{u"<a x=\"x \"\"y\"\"\"/>", "a(x=x \"y\")", false},
        TParseCase{u"<a v=\"&#65;&#70000;&foo;\" w=a&amp;b/>", "a(v=A&#70000;&foo;,w=a&b)", false},
        TParseCase{u"<a x=p\"q r\"s/>", "a(x=p\"q r\"s)", false},
        TParseCase{u"<a x=1 x=2/>", "a(x=1,x=2)", false},
        // An empty value text gives no value; empty quotes give an empty text.
        TParseCase{u"<a x= y=\"\"/>", "a(x,y=)", false}, TParseCase{u"<a / >", "a", false},
        TParseCase{u"<a></ a>", "a", false}, TParseCase{u"<ä x=\"ü €\"/>", "ä(x=ü €)", false},
        TParseCase{u"<?xml version=\"1.0\"?>\r\n<a/>", "a", false}, TParseCase{u"< ?x?><a/>", "a", false},
        TParseCase{u"<?xml version=\"1.0\"", "", true}, TParseCase{u"<?xml?>", "", true},
        TParseCase{u"", "", true}, TParseCase{u"  \r\n", "", true}, TParseCase{u"abc<a/>", "", true},
        // Text between tags is an error; the tags around it are read.
        TParseCase{u"<a><b/>text<c/></a>", "a{b,c}", true},
        // What follows an end tag up to the next tag is skipped.
        TParseCase{u"<a><b></b>text<c/></a>", "a{b,c}", false}, TParseCase{u"<a></a> trailing", "a", false},
        TParseCase{u"<a/> trailing", "a", true}, TParseCase{u"<a/><b/>", "a", true},
        TParseCase{u"<a><b><c/>", "a{b{c}}", true}, TParseCase{u"<a x=\"abc", "a(x=\"abc)", true},
        TParseCase{u"<a b/c>", "a(b)", true}, TParseCase{u"<a <b/></a>", "a{b}", true},
        // End tags compare case-sensitively and must be followed directly by '>'.
        TParseCase{u"<a></A>", "a{}", true}, TParseCase{u"<a></a >", "a{}", true}),
    [](const auto& AInfo) { return Keyquill::Test::CaseName(AInfo.index, AInfo.param.Text); });

TEST(ParseTest, ClearsTheKnotFirstButKeepsInheritedOptions)
{
  TKnot knot;
  knot.SetText(u"<a x=1><b/></a>"_s);
  knot.SetOptions(TKnot::koIndexed);
  knot.OwnOptions = TKnot::koSkipEmpty;
  knot.SetText(u"<c/>"_s);
  EXPECT_EQ(Dump(&knot), "c");
  // SetText drops the knot's own options with its old content; the inherited ones come from
  // outside and stay.
  EXPECT_EQ(knot.OwnOptions, 0);
  EXPECT_EQ(knot.InheritedOptions(), TKnot::koIndexed);
  knot.SetText(u"junk"_s);
  // A text that cannot be read still empties the knot, so the c of the last parse is gone.
  EXPECT_EQ(Dump(&knot), "");
  EXPECT_TRUE(knot.HasParseError());
  knot.SetText(u"<d><e/></d>"_s);
  // The error flag belongs to the last parse, so a good text resets it.
  EXPECT_FALSE(knot.HasParseError());
  // Parsed subs take over the parsed knot's inherited options and are not marked read.
  EXPECT_EQ(static_cast<TKnot*>(knot.FirstSub)->InheritedOptions(), TKnot::koIndexed);
  EXPECT_FALSE(static_cast<TKnot*>(knot.FirstSub)->IsRead());
}

struct TWriteCase
{
  const char* Title;
  // Fills a new, nameless knot; without a SetName call nothing would be written.
  std::function<void(TKnot&)> Build;
  const char16_t* Text;
};

class WriteTest : public testing::TestWithParam<TWriteCase>
{
};

TEST_P(WriteTest, WritesTheMarkup)
{
  TKnot knot;
  GetParam().Build(knot);
  EXPECT_EQ(knot.GetText(), QString::fromUtf16(GetParam().Text));
}

std::function<void(TKnot&)> OneValue(const QString& AValue, TKnotOptions AOptions)
{
  // Captures by copy, because the function runs after OneValue has returned and its arguments are
  // gone.
  return [=](TKnot& K) {
    K.SetName(u"a"_s);
    K.SetOptions(AOptions);
    K.WriteString(u"v"_s, AValue);
  };
}

// A quote in a value is doubled with koDoubleQuotes and becomes an entity otherwise. The doubled
// form needs quotes around the value, the entity does not: a"b gives "a""b" in one mode and
// a&quot;b in the other. Likewise a tab is written as it is in the first mode, which forces
// quotes, and as &#9; in the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTest,
    testing::Values(
        TWriteCase{"Example",
                   [](TKnot& K) {
                     K.SetName(u"a"_s);
                     K.SetOptions(TKnot::koUnquotedValues);
                     K.WriteString(u"x"_s, u"1"_s);
                     K.WriteString(u"y"_s, u"p q"_s);
                     K.AddKnot(u"b"_s);
                   },
                   u"<a x=1 y=\"p q\">\r\n\t<b/>\r\n</a>\r\n"},
        TWriteCase{"QuoteMode", OneValue(u"a\"b"_s, TKnot::koDoubleQuotes | TKnot::koUnquotedValues),
                   u"<a v=\"a\"\"b\"/>\r\n"},
        TWriteCase{"EntityUnquoted", OneValue(u"a\"b"_s, TKnot::koUnquotedValues), u"<a v=a&quot;b/>\r\n"},
        TWriteCase{"EntityQuoted", OneValue(u"a\"b"_s, 0), u"<a v=\"a&quot;b\"/>\r\n"},
        TWriteCase{"SlashForcesQuotes", OneValue(u"x/y"_s, TKnot::koUnquotedValues), u"<a v=\"x/y\"/>\r\n"},
        TWriteCase{"TabForcesQuotesInQuoteMode",
                   OneValue(u"a\tb"_s, TKnot::koDoubleQuotes | TKnot::koUnquotedValues),
                   u"<a v=\"a\tb\"/>\r\n"},
        TWriteCase{"TabIsAnEntityOtherwise", OneValue(u"a\tb"_s, TKnot::koUnquotedValues),
                   u"<a v=a&#9;b/>\r\n"},
        TWriteCase{"EmptyUnquoted", OneValue(QString(), TKnot::koUnquotedValues), u"<a v=/>\r\n"},
        TWriteCase{"BytesAndNoValue",
                   [](TKnot& K) {
                     K.SetName(u"a"_s);
                     K.WriteStream(u"d"_s, QByteArray("\x01\xab", 2));
                     K.AddParam(u"b"_s);
                     TKnot* s = K.AddKnot(u"s"_s);
                     // Set on s alone, so its bytes lose their quotes while those of the root keep
                     // them.
                     s->SetOptions(TKnot::koUnquotedValues);
                     s->WriteStream(u"d"_s, QByteArray("\xff", 1));
                   },
                   u"<a d=\"01AB\" b>\r\n\t<s d=FF/>\r\n</a>\r\n"},
        TWriteCase{"SkipEmpty",
                   [](TKnot& K) {
                     K.SetName(u"r"_s);
                     // An own option is not inherited, so it drops empty subs of the root but not
                     // s inside l.
                     K.OwnOptions = TKnot::koSkipEmpty;
                     // Here e has a sub, yet there is no attribute on it or below it, so both go.
                     K.AddKnot(u"e"_s)->AddKnot(u"f"_s);
                     TKnot* list = K.AddKnot(u"l"_s);
                     // An indexed list with a sub is not empty, so l stays although s holds
                     // nothing.
                     list->OwnOptions = TKnot::koIndexed;
                     list->AddKnot(u"s"_s);
                     K.AddKnot(u"x"_s)->WriteInteger(u"v"_s, 1);
                     K.AddKnot(u"g"_s);
                   },
                   u"<r>\r\n\t<l>\r\n\t\t<s/>\r\n\t</l>\r\n\t<x v=\"1\"/>\r\n</r>\r\n"},
        TWriteCase{"SameLine",
                   [](TKnot& K) {
                     K.SetName(u"a"_s);
                     K.AddKnot(u"b"_s);
                     K.AddKnot(u"c"_s)->OwnOptions = TKnot::koSameLine;
                   },
                   u"<a>\r\n\t<b/><c/>\r\n</a>\r\n"},
        TWriteCase{"NoIndent",
                   [](TKnot& K) {
                     K.SetName(u"a"_s);
                     K.AddKnot(u"b"_s)->AddKnot(u"c"_s);
                     // As an own option it reaches b alone: both tags of b lose their indent,
                     // while c keeps its two tabs.
                     static_cast<TKnot*>(K.FirstSub)->OwnOptions = TKnot::koNoIndent;
                   },
                   u"<a>\r\n<b>\r\n\t\t<c/>\r\n</b>\r\n</a>\r\n"},
        TWriteCase{"NoLineBreaks",
                   [](TKnot& K) {
                     K.SetName(u"a"_s);
                     K.AddKnot(u"b"_s)->AddKnot(u"c"_s);
                     K.AddKnot(u"d"_s);
                     // SetOptions also reaches c, so b is written in one line, and no break
                     // follows its end tag: d comes right behind it.
                     static_cast<TKnot*>(K.FirstSub)->SetOptions(TKnot::koNoLineBreaks);
                   },
                   u"<a>\r\n\t<b><c/></b><d/>\r\n</a>\r\n"},
        // No markup of a knot without a name reads back: "< x=1/>" is a knot named x, and "</>"
        // ends no element.
        TWriteCase{"NamelessKnotsAreLeftOut",
                   [](TKnot& K) {
                     K.SetName(u"r"_s);
                     K.AddKnot(u"a"_s);
                     K.AddKnot(QString())->WriteInteger(u"x"_s, 1);
                     // The inner b has a name and an attribute but goes with its nameless parent.
                     K.AddKnot(QString())->AddKnot(u"b"_s)->WriteInteger(u"y"_s, 2);
                     // The knot c still counts as having a sub, so it gets a start and an end tag
                     // with nothing between them instead of the short form.
                     K.AddKnot(u"c"_s)->AddKnot(QString());
                   },
                   u"<r>\r\n\t<a/>\r\n\t<c>\r\n\t</c>\r\n</r>\r\n"},
        TWriteCase{"NamelessRootWritesNothing",
                   [](TKnot& K) {
                     // GetText gives an empty text here; saving such a root throws, as
                     // TreesThatCannotBeReadBackAreNotSaved checks.
                     K.WriteInteger(u"x"_s, 1);
                     K.AddKnot(u"b"_s);
                   },
                   u""}),
    [](const testing::TestParamInfo<TWriteCase>& AInfo) { return std::string(AInfo.param.Title); });

TEST(WriteTest, MarksWhatItWritesRead)
{
  TKnot knot;
  knot.SetText(u"<a x=1><b y=2/><c/></a>"_s);
  knot.OwnOptions = TKnot::koSkipEmpty;
  // Called for its side effect: writing counts as reading, and the text itself is not needed.
  knot.GetText();
  EXPECT_TRUE(knot.IsRead());
  EXPECT_TRUE(knot.Params()->Read);
  auto* b = static_cast<TKnot*>(knot.FirstSub);
  EXPECT_TRUE(b->IsRead());
  EXPECT_TRUE(b->Params()->Read);
  EXPECT_FALSE(static_cast<TKnot*>(knot.LastSub)->IsRead()); // empty, so skipped
}

// Every value reads back as written, whatever the escaping and quoting options.
TEST(RoundTripTest, ValuesReadBackAsWritten)
{
  const QString values[] = {u"plain"_s,
                            u"p q"_s,
                            u"a\"b"_s,
                            u"\"\""_s,
                            u"\"leading"_s,
                            u"trailing\""_s,
                            u"x/y"_s,
                            u"a>b<c"_s,
                            u"&amp;"_s,
                            u"&lt;&#65;&quot;"_s,
                            u"R&D"_s,
                            u"&"_s,
                            u"&;"_s,
                            u"="_s,
                            u"a=b"_s,
                            u"tab\there"_s,
                            u"line\r\nbreak"_s,
                            u"\x01\x1f"_s,
                            QString(QChar(0)) + u"nul"_s,
                            u"Grüße € 😀"_s,
                            u"' '"_s,
                            QString(300, u'"')};
  const TKnotOptions modes[] = {0, TKnot::koUnquotedValues, TKnot::koDoubleQuotes,
                                TKnot::koDoubleQuotes | TKnot::koUnquotedValues};
  for (TKnotOptions mode : modes)
    for (const QString& value : values) {
      TKnot knot(u"a"_s);
      knot.SetOptions(mode);
      knot.WriteString(u"v"_s, value);
      // The second attribute and the sub show whether the value ended where it should: a quote or
      // slash written wrongly would swallow or cut off what follows.
      knot.WriteString(u"w"_s, u"after"_s);
      knot.AddKnot(u"b"_s);
      const QString text = knot.GetText();
      TKnot read;
      read.SetText(text);
      EXPECT_FALSE(read.HasParseError()) << qPrintable(text);
      EXPECT_EQ(read.ReadString(u"v"_s), value) << "mode " << mode << ": " << qPrintable(text);
      EXPECT_EQ(read.ReadString(u"w"_s), u"after"_s) << qPrintable(text);
      EXPECT_EQ(Dump(read.FirstKnot()), "b");
    }
}

// The exception to the round trip: unquoted, an empty text is written as v= with nothing behind
// it, which reads as an attribute without a value. The attribute exists, so ReadString gives an
// empty text and not the default.
TEST(RoundTripTest, EmptyUnquotedTextReadsBackAsNoValue)
{
  TKnot knot(u"a"_s);
  knot.SetOptions(TKnot::koUnquotedValues);
  knot.WriteString(u"v"_s, QString());
  TKnot read;
  read.SetText(knot.GetText());
  ASSERT_NE(read.FindParam(u"v"_s), nullptr);
  EXPECT_FALSE(read.FindParam(u"v"_s)->HasValue());
  EXPECT_EQ(read.ReadString(u"v"_s, u"default"_s), QString());
}

// A tree of the kinds the data file holds, with text outside ASCII.
void BuildSample(TKnot& AKnot)
{
  AKnot.SetName(u"Keyquill"_s);
  AKnot.WriteInteger(u"FormatVersion"_s, 3);
  TKnot* frame = AKnot.AddKnot(u"Frame"_s);
  frame->WriteString(u"Name"_s, u"Grüße & Привет 日本語 😀"_s);
  frame->AddKnot(u"Snippet"_s)->WriteString(u"Text"_s, u"line 1\r\n\"line\" 2"_s);
  AKnot.AddKnot(u"Empty"_s);
}

struct TEncodingCase
{
  TKnotEncoding Encoding;
  // The first bytes expected, including the opening bracket of the first tag, so that a missing
  // mark and an unexpected one both show.
  QByteArray Mark;
};

TEST(EncodingTest, SavesWithByteOrderMarkAndLoadsByIt)
{
  // No encoding and the system encoding give no mark. The UTF-16 entries state their length, since
  // a zero byte belongs to them.
  const TEncodingCase cases[] = {{std::nullopt, QByteArray("<")},
                                 {QStringConverter::System, QByteArray("<")},
                                 {QStringConverter::Utf8, QByteArray("\xEF\xBB\xBF<")},
                                 {QStringConverter::Utf16LE, QByteArray("\xFF\xFE<\0", 4)},
                                 {QStringConverter::Utf16BE, QByteArray("\xFE\xFF\0<", 4)}};
  TKnot sample;
  BuildSample(sample);
  const std::string tree = Dump(&sample);
  for (const TEncodingCase& c : cases) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sample.SaveToStream(buffer, c.Encoding);
    buffer.close();
    EXPECT_TRUE(bytes.startsWith(c.Mark)) << bytes.left(4).toHex().toStdString();
    // Loading starts at the stream's position.
    QByteArray prefixed = "junk" + bytes;
    QBuffer in(&prefixed);
    in.open(QIODevice::ReadOnly);
    in.seek(4);
    TKnot read;
    read.LoadFromStream(in);
    EXPECT_FALSE(read.HasParseError());
    EXPECT_EQ(Dump(&read), tree);
  }
}

// Well-formed or not, UTF-8 text reads as Qt decodes it (ill-formed bytes become replacement
// characters), wherever in a long run of ASCII the odd bytes fall.
TEST(EncodingTest, Utf8DecodesLikeQt)
{
  const QByteArray samples[] = {
      "\xC3\xA4",         "\xE2\x82\xAC",     "\xF0\x9F\x98\x80",     "\xF4\x8F\xBF\xBF",
      "\xC0\x80",         "\xC1\xBF",         "\xE0\x80\x80",         "\xED\xA0\x80",
      "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\x80",
      "\xBF\xC3",         "\xE2\x82",         "\xF0\x9F\x98",         "\xFF\xFE",
      "\xEF\xBB\xBF"};
  for (const QByteArray& sample : samples)
    for (int offset : {0, 1, 7, 15, 16, 17, 40}) {
      // The ASCII in front varies the place of the sample: offsets 15, 16 and 17 put it just
      // before, at and just behind a 16-byte boundary of the value.
      const QByteArray value = QByteArray(offset, 'x') + sample + QByteArray(20, 'y');
      const QByteArray text = "<a v=\"" + value + "\"/>";
      TKnot knot;
      // The mark makes the loader take the bytes as UTF-8; without it they would be read as the
      // system code page.
      knot.LoadFromBytes("\xEF\xBB\xBF" + text);
      TKnot qt;
      // Decoded by Qt and parsed from a string, so the loader's own decoding has no part in the
      // expected value.
      qt.SetText(QString::fromUtf8(text));
      EXPECT_EQ(knot.ReadString(u"v"_s), qt.ReadString(u"v"_s))
          << sample.toHex().toStdString() << " at " << offset;
    }
}

// The loader skips one mark; a second one is text before the first tag, whatever the encoding.
TEST(EncodingTest, ASecondByteOrderMarkIsAnError)
{
  const QByteArray marks[] = {"\xEF\xBB\xBF", QByteArray("\xFF\xFE", 2), QByteArray("\xFE\xFF", 2)};
  const QStringConverter::Encoding encodings[] = {QStringConverter::Utf8, QStringConverter::Utf16LE,
                                                  QStringConverter::Utf16BE};
  for (int i = 0; i < 3; ++i) {
    // The encoder adds no mark unless told to, so the marks in front are exactly those put there
    // by hand.
    const QByteArray body = QStringEncoder(encodings[i]).encode(u"<a x=\"\u00e4\"/>"_s);
    TKnot once;
    once.LoadFromBytes(marks[i] + body);
    EXPECT_FALSE(once.HasParseError()) << i;
    EXPECT_EQ(Dump(&once), "a(x=\u00e4)") << i;
    TKnot twice;
    twice.LoadFromBytes(marks[i] + marks[i] + body);
    EXPECT_TRUE(twice.HasParseError()) << i;
  }
  // Ill-formed text after the marks takes the other decoding path.
  TKnot illFormed;
  illFormed.LoadFromBytes("\xEF\xBB\xBF\xEF\xBB\xBF<a x=\"\xFF\"/>");
  EXPECT_TRUE(illFormed.HasParseError());
}

TEST(EncodingTest, TextWithoutMarkIsTheSystemCodePage)
{
  TKnot knot;
  // The bytes carry no mark, so LoadFromBytes has to decode them with the same system encoding for
  // ü and ß to come back.
  knot.LoadFromBytes(u"<a v=\"Grüße\"/>"_s.toLocal8Bit());
  EXPECT_EQ(knot.ReadString(u"v"_s), u"Grüße"_s);
}

TEST(FileTest, SavesAndLoadsFiles)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString name = dir.filePath(u"data.tpt"_s);
  TKnot sample;
  BuildSample(sample);
  sample.SaveToFile(name, QStringConverter::Utf8);
  // Saving again replaces the file whole.
  TKnot small(u"s"_s);
  small.SaveToFile(name, QStringConverter::Utf8);
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The larger file came first, so bytes left over from it would appear behind the short tag.
  EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF<s/>\r\n"));
  sample.SaveToFile(name, QStringConverter::Utf8);
  TKnot read;
  read.LoadFromFile(name);
  EXPECT_EQ(Dump(&read), Dump(&sample));
}

TEST(FileTest, MissingFilesAndFoldersRaise)
{
  // The test compares message texts, so the localization is started before the first error is
  // raised.
  Localization().StartUp();
  QTemporaryDir dir;
  const QString missing = dir.filePath(u"missing.tpt"_s);
  TKnot knot;
  try {
    knot.LoadFromFile(missing);
    FAIL() << "no exception";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), u"File not found: "_s + missing);
  }
  const QString noFolder = dir.filePath(u"no/such/folder/x.tpt"_s);
  try {
    knot.SaveToFile(noFolder);
    FAIL() << "no exception";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), u"Path not found: "_s + noFolder);
  }
  EXPECT_THROW(knot.LoadFromFile(dir.path()), EFileError);
}

TEST(FileTest, SavesThroughTheReplacementHelper)
{
  QTemporaryDir dir;
  const QString name = dir.filePath(u"data.tpt"_s);
  TKnot(u"old"_s).SaveToFile(name, QStringConverter::Utf8);
  QStringList steps;
  // The hook runs inside SaveToFile and notes the temporary file's name at each step it is told
  // of. Throwing at Flushed plays a disk failure at a point where the new content has not yet
  // taken the place of the old.
  TReplaceHook previous = SetReplaceHook([&](TReplaceStep AStep, const QString& ATemp) {
    steps.append(QFileInfo(ATemp).fileName());
    if (AStep == TReplaceStep::Flushed) throw EFileError(u"disk gone"_s);
  });
  TKnot sample;
  BuildSample(sample);
  EXPECT_THROW(sample.SaveToFile(name, QStringConverter::Utf8), EFileError);
  // The hook outlives this call and refers to the local steps, so the previous one must be back
  // before the test ends.
  SetReplaceHook(previous);
  // Three calls came with one and the same name. The folder then holds just data.tpt, so the
  // temporary file was removed after the failure.
  EXPECT_EQ(steps, QStringList({u"Knot1.tmp"_s, u"Knot1.tmp"_s, u"Knot1.tmp"_s}));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({u"data.tpt"_s}));
  TKnot read;
  read.LoadFromFile(name);
  EXPECT_EQ(Dump(&read), "old");
}

// What could not be read back whole is refused, and the old file stays.
TEST(FileTest, TreesThatCannotBeReadBackAreNotSaved)
{
  QTemporaryDir dir;
  const QString name = dir.filePath(u"data.tpt"_s);
  TKnot(u"old"_s).SaveToFile(name, QStringConverter::Utf8);
  TKnot nameless;
  nameless.AddKnot(u"a"_s);
  TKnot deep(u"r"_s);
  TKnot* deepest = &deep;
  // The root r is the top, and the loop puts MaxParseDepth knots below it, one inside the other,
  // which is the deepest tree that may be saved.
  for (int i = 0; i < TKnot::MaxParseDepth; ++i)
    deepest = deepest->AddKnot(u"a"_s);
  // Nameless knots are left out, so they may lie deeper.
  deepest->AddKnot(QString())->AddKnot(u"z"_s);
  // The innermost a has a sub, even if that is left out, so it is written with a start and an end
  // tag and is counted. Without a sub it would get the short form and the count would be one less.
  EXPECT_EQ(deep.SaveToBytes().count("<a>"), TKnot::MaxParseDepth);
  // This b lies one level below the limit, and having a name it would be written, so from here on
  // deep is refused.
  deepest->AddKnot(u"b"_s);
  // The nameless root is refused because nothing would be written of it, the deep tree because it
  // could not be read back. Neither attempt may touch data.tpt.
  for (TKnot* knot : {&nameless, &deep}) {
    EXPECT_THROW(knot->SaveToFile(name, QStringConverter::Utf8), EKeyquillError);
    EXPECT_THROW(knot->SaveToBytes(), EKeyquillError);
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({u"data.tpt"_s}));
  TKnot read;
  read.LoadFromFile(name);
  EXPECT_EQ(Dump(&read), "old");
}

} // namespace
