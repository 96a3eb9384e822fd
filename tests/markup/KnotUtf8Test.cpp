// A data file in UTF-8 is parsed from its bytes as they are; it must give exactly the tree that
// parsing its decoded text gives, wherever the vectorised scans split a character or an entity.
#include "markup/KnotUtf8.h"
#include "KnotDump.h"
#include "markup/KnotParser.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringDecoder>

#include <random>
#include <string>

using namespace Keyquill;
using Keyquill::Test::Dump;

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// The tree and error bit through the bytes, and through the decoded text.
struct TBoth
{
  std::string FromBytes, FromText;
  bool Parsed = false; // from the bytes, not given up for the text
};

TBoth ParseBoth(const QByteArray& ABytes)
{
  TKnot bytes;
  const bool parsed = TKnotParser::ParseUtf8(&bytes, ABytes.constData(), ABytes.size());
  if (!parsed) bytes.LoadFromBytes(Bom + ABytes);
  const QString text = KnotUtf8::Decode(ABytes.constData(), ABytes.size());
  TKnot decoded;
  decoded.Parse(text.constData(), text.size());
  return {Dump(&bytes) + (bytes.HasParseError() ? " !" : ""),
          Dump(&decoded) + (decoded.HasParseError() ? " !" : ""), parsed};
}

// Well-formed UTF-8 is what reads back from Qt's own decoding unchanged.
bool QtFindsWellFormed(const QByteArray& ABytes)
{
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  const QString text = decoder.decode(ABytes);
  return !decoder.hasError() && text.toUtf8() == ABytes;
}

} // namespace

TEST(KnotUtf8Test, BytesAndDecodedTextGiveTheSameTree)
{
  const QByteArray pad(13, 'p'); // moves what follows across the sixteen-byte blocks
  const char* cases[] = {
      "<a b=\"x\"/>",
      "<a b=\"Grüße, Привет, 日本語 and 😀\" c=\"€\"/>",
      "<a b=\"&amp;&lt;&gt;&quot;&#65;&#0000065;&#9;&#70000;&foo;&;&\"/>",
      "<a b=\"x&amp\"/>",
      "<a b=\"&#65\"/>",
      "<a b=\"x\"\"y\" c=x\"y z\"w d=é/>",
      "<a b=\"never closed/>",
      "<a b=\"x\"y/>",
      "<a b=\"\" c= d/>",
      "<ä ö=\"ü\"><ß/></ä>",
      "<a><é></e></é>text é<b/></a>",
      "<a>\xEF\xBB\xBF<b/></a>",
      "<a b=\"\xEF\xBB\xBF\"/>",
      "  <?xml é?>\r\n<a/>  ",
      "<a/><b/>",
      "<a",
      "<a b=\"1\"><c d=\"2\"/></a>trailing é",
  };
  for (const char* c : cases) {
    for (int shift = 0; shift < 20; ++shift) {
      // The same document with the value content moved by a byte at a time.
      QByteArray bytes(c);
      const qsizetype quote = bytes.indexOf('"');
      if (shift > 0) {
        if (quote < 0) break;
        bytes.insert(quote + 1, pad.left(shift));
      }
      SCOPED_TRACE(bytes.toStdString());
      ASSERT_TRUE(KnotUtf8::IsWellFormed(bytes.constData(), bytes.size()));
      const TBoth both = ParseBoth(bytes);
      EXPECT_TRUE(both.Parsed);
      EXPECT_EQ(both.FromBytes, both.FromText);
    }
  }
  // Passing over half of a four-byte character is left to the decoded text, which gets it right.
  const TBoth half = ParseBoth("<a b/😀c d=\"1\"/>");
  EXPECT_FALSE(half.Parsed);
  EXPECT_EQ(half.FromBytes, half.FromText);
  TKnot loaded;
  loaded.LoadFromBytes(Bom + "<a b/😀c d=\"1\"/>");
  EXPECT_EQ(Dump(&loaded) + (loaded.HasParseError() ? " !" : ""), half.FromText);
}

// Documents of random pieces of markup, entities and characters of every UTF-8 length, and long
// values with a multi-byte character or an entity at every place of a block.
TEST(KnotUtf8Test, RandomDocumentsGiveTheSameTreeEitherWay)
{
  const char* pieces[] = {"<",        ">",    "/",     "=",    "\"",           " ",
                          "\t",       "\r\n", "&amp;", "&lt;", "&#65;",        "&#0009;",
                          "&#70000;", "&x;",  "&",     "a",    "Br",           "Chars",
                          "Value",    "é",    "日本",  "😀",    "\xEF\xBB\xBF", "?",
                          "<a v=\"",  "\"/>", "</a>",  "<a>",  "\"\""};
  std::mt19937 random(14);
  int differing = 0, parsed = 0;
  for (int round = 0; round < 4000; ++round) {
    QByteArray bytes;
    if (round % 2) {
      bytes = "<a v=\"";
      const int length = int(random() % 70);
      for (int i = 0; i < length; ++i) {
        const unsigned pick = random() % 10;
        bytes += pick < 6 ? QByteArray(1, char('a' + random() % 26))
                          : QByteArray(pieces[9 + random() % (std::size(pieces) - 9)]);
      }
      bytes += "\" w=\"1\"/>";
    } else {
      const int length = int(random() % 40);
      for (int i = 0; i < length; ++i)
        bytes += pieces[random() % std::size(pieces)];
    }
    ASSERT_TRUE(KnotUtf8::IsWellFormed(bytes.constData(), bytes.size()));
    const TBoth both = ParseBoth(bytes);
    parsed += both.Parsed;
    if (both.FromBytes != both.FromText && ++differing <= 5)
      ADD_FAILURE() << bytes.toStdString() << "\n  bytes: " << both.FromBytes
                    << "\n  text:  " << both.FromText;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(parsed, 3900);
}

// Ill-formed bytes are found wherever they stand, and such a file still loads as its decoded text
// (with replacement characters).
TEST(KnotUtf8Test, IllFormedBytesAreFoundAndLoadAsBefore)
{
  const char* sequences[] = {"\x80",
                             "\xC0\x80",
                             "\xC1\xBF",
                             "\xC3",
                             "\xC3(",
                             "\xE0\x80\x80",
                             "\xED\xA0\x80",
                             "\xE2\x82",
                             "\xF0\x8F\xBF\xBF",
                             "\xF4\x90\x80\x80",
                             "\xF8\x88\x80\x80\x80",
                             "\xFF",
                             "\xC3\xA9",
                             "\xE2\x82\xAC",
                             "\xF0\x9F\x98\x80"};
  for (const char* sequence : sequences)
    for (int at = 0; at < 20; ++at) {
      QByteArray bytes = "<a v=\"" + QByteArray(at, 'x') + sequence + "\"/>";
      SCOPED_TRACE(bytes.toHex().toStdString());
      EXPECT_EQ(KnotUtf8::IsWellFormed(bytes.constData(), bytes.size()), QtFindsWellFormed(bytes));
      // Ill-formed in a value, between tags or in a name: left to the decoded text.
      for (const QByteArray& document : {bytes, "<a>" + bytes + "<b/></a>", "<a" + bytes + "/>"}) {
        const TBoth both = ParseBoth(document);
        EXPECT_EQ(both.Parsed, QtFindsWellFormed(bytes));
        EXPECT_EQ(both.FromBytes, both.FromText);
      }
    }
  std::mt19937 random(8);
  for (int round = 0; round < 3000; ++round) {
    QByteArray bytes;
    const int length = int(random() % 24);
    for (int i = 0; i < length; ++i)
      bytes += char(random() % 4 ? 0x80 + random() % 128 : random() % 128);
    EXPECT_EQ(KnotUtf8::IsWellFormed(bytes.constData(), bytes.size()), QtFindsWellFormed(bytes))
        << bytes.toHex().toStdString();
  }
}
