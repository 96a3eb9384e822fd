// Damaged, truncated, binary, deep and enormous input: the parser loads what it can, flags the
// error and neither crashes nor hangs; deep trees are written, copied and freed without recursion.
#include "KnotDump.h"
#include "markup/Knot.h"

#include <gtest/gtest.h>

#include <random>

using namespace Keyquill;
using namespace Qt::StringLiterals;
using Keyquill::Test::Dump;
using Keyquill::Test::DumpWritten;

namespace {

// Follows only the first sub at each level, so it measures the leftmost branch, with the starting
// knot as 0. It is a loop because some trees here are a million levels deep.
int Depth(const TKnot* AKnot)
{
  int depth = 0;
  for (const TNode* n = AKnot; n->FirstSub; n = n->FirstSub)
    ++depth;
  return depth;
}

QString Repeat(QStringView AText, qsizetype ACount)
{
  QString text;
  text.reserve(AText.size() * ACount);
  for (qsizetype i = 0; i < ACount; ++i)
    text += AText;
  return text;
}

// What was loaded, written and read again, is the same tree less its nameless knots, which are not
// written. A root named like a declaration ("<?x" after a skipped declaration) cannot read back.
void ExpectRewriteReadsBack(TKnot& AKnot)
{
  if (AKnot.Name().startsWith(u'?')) return;
  TKnot again;
  again.SetText(AKnot.GetText());
  EXPECT_EQ(Dump(&again), DumpWritten(&AKnot));
}

// Knots beyond the limit are dropped, but their end tags must still be matched up. Otherwise the
// surplus ones would close "r" early and "z" would not arrive as its last sub.
TEST(BadInputTest, DeepNestingStopsAtTheDepthLimitAndReadsOn)
{
  const int levels = 1000000;
  const QString text = u"<r>"_s + Repeat(u"<a>", levels) + Repeat(u"</a>", levels) + u"<z x=1/></r>"_s;
  TKnot knot;
  knot.SetText(text);
  EXPECT_TRUE(knot.HasParseError());
  EXPECT_EQ(Depth(&knot), TKnot::MaxParseDepth);
  EXPECT_EQ(Dump(static_cast<TKnot*>(knot.LastSub)), "z(x=1)");
  ExpectRewriteReadsBack(knot);

  TKnot unclosed;
  unclosed.SetText(Repeat(u"<a x=\"1\">", levels));
  EXPECT_TRUE(unclosed.HasParseError());
  EXPECT_EQ(Depth(&unclosed), TKnot::MaxParseDepth);
}

// The outermost knot has depth 0, so one more than MaxParseDepth nested knots just reach the limit
// without an error.
TEST(BadInputTest, TreesAtTheDepthLimitLoadWhole)
{
  TKnot knot;
  knot.SetText(Repeat(u"<a>", TKnot::MaxParseDepth + 1) + Repeat(u"</a>", TKnot::MaxParseDepth + 1));
  EXPECT_FALSE(knot.HasParseError());
  EXPECT_EQ(Depth(&knot), TKnot::MaxParseDepth);
}

// The parse limit does not apply to AddKnot, so this tree is far deeper than a parsed one. A
// method that used a stack frame per level would risk overflowing the stack.
TEST(BadInputTest, DeepTreesBuiltInCodeNeedNoRecursion)
{
  const int levels = 1000000;
  auto* root = new TKnot(u"r"_s);
  root->SetOptions(TKnot::koNoIndent | TKnot::koSkipEmpty);
  TKnot* deepest = root;
  for (int i = 0; i < levels; ++i)
    deepest = deepest->AddKnot(u"a"_s);
  EXPECT_TRUE(root->IsEmpty());
  // One value at the very bottom makes the root count as filled, so IsEmpty has to look through
  // all the levels.
  deepest->WriteInteger(u"x"_s, 1);
  EXPECT_FALSE(root->IsEmpty());
  root->SetOptions(TKnot::koNoIndent | TKnot::koUnquotedValues);
  EXPECT_EQ(deepest->InheritedOptions(), TKnot::koNoIndent | TKnot::koUnquotedValues);
  root->OwnOptions = TKnot::koSkipEmpty;
  // The options without indent matter: at one character per level, a million levels would take
  // about a million million characters.
  const QString text = root->GetText();
  EXPECT_TRUE(text.startsWith(u"<r>\r\n<a>\r\n<a>\r\n"_s));
  EXPECT_EQ(text.count(u"<a>\r\n<a x=1/>\r\n</a>\r\n</a>\r\n"_s), 1);
  EXPECT_TRUE(text.endsWith(u"</a>\r\n</a>\r\n</r>\r\n"_s));
  // The deepest knot is written as an empty tag and has no end tag, hence one less.
  EXPECT_EQ(text.count(u"</a>"_s), levels - 1);
  // One character for the root, then two for each level.
  EXPECT_EQ(deepest->Path().size(), 1 + 2 * levels);
  root->SetReadAll(false);
  QList<TKnot*> knots;
  EXPECT_TRUE(root->CollectUnread(&knots, nullptr, false));
  // One entry stands for the whole unread tree, not one for each knot.
  EXPECT_EQ(knots.size(), 1);
  root->SetReadAll(true);
  EXPECT_FALSE(root->CollectUnread(nullptr, nullptr, true));
  TKnot copy;
  copy.Assign(root);
  EXPECT_EQ(Depth(&copy), levels);
  // The original goes first, so the copy must own all its nodes for the Clear below to work.
  delete root;
  copy.Clear();
  EXPECT_EQ(copy.FirstSub, nullptr);
}

TEST(BadInputTest, EnormousValuesLoadInOnePass)
{
  const qsizetype size = 100 * 1000 * 1000;
  QByteArray bytes = "<a v=\"";
  bytes += QByteArray(size, 'x');
  bytes += "\"/>";
  {
    // Each load has its own block, so the first value, about 200 MB as UTF-16, is freed before the
    // second is built.
    TKnot knot;
    knot.LoadFromBytes(bytes);
    EXPECT_FALSE(knot.HasParseError());
    EXPECT_EQ(knot.FindParam(u"v"_s)->Value().size(), size);
  }
  bytes.chop(3); // the closing quote never comes
  {
    TKnot knot;
    knot.LoadFromBytes(bytes);
    EXPECT_TRUE(knot.HasParseError());
    // The extra character is the opening quote, which stays in the value when no closing one is
    // found.
    EXPECT_EQ(knot.FindParam(u"v"_s)->Value().size(), size + 1);
  }
}

// Patterns whose naive handling is quadratic: ampersands without a semicolon, many entities, many
// doubled quotes, many attributes and siblings.
TEST(BadInputTest, PathologicalPatternsStayLinear)
{
  // No time is measured: a quadratic pass would need about 10^14 steps, so it would show as a test
  // that does not finish.
  const qsizetype count = 10 * 1000 * 1000;
  struct TCase
  {
    QString Text;
    qsizetype Length; // of the value of v
  } cases[] = {
      {u"<a v=\""_s + QString(count, u'&') + u"\"/>"_s, count},
      {u"<a v=\""_s + QString(count, u'&') + u";\"/>"_s, count + 1},
      {u"<a v=\""_s + Repeat(u"&#65;", count / 5) + u"\"/>"_s, count / 5},
      {u"<a v=\""_s + QString(count, u'"') + u"\"/>"_s, count / 2},
      {u"<a v="_s + QString(count, u'&') + u" />"_s, count},
  };
  // Bare ampersands keep their length, each five-character entity becomes one letter, and each
  // pair of quotes becomes one quote.
  for (const TCase& c : cases) {
    TKnot knot;
    knot.SetText(c.Text);
    EXPECT_EQ(knot.FindParam(u"v"_s)->Value().size(), c.Length);
  }
  TKnot wide;
  wide.SetText(u"<a"_s + Repeat(u" b=1", 1000000) + u">"_s + Repeat(u"<c/>", 1000000) + u"</a>"_s);
  // A million attributes of the same name are no error, and SubCount leaves them out.
  EXPECT_FALSE(wide.HasParseError());
  EXPECT_EQ(wide.SubCount(), 1000000);
  // Writing many encoded values is linear as well.
  TKnot big(u"a"_s);
  big.WriteString(u"v"_s, QString(count, u'"'));
  big.SetOptions(TKnot::koDoubleQuotes);
  // Every quote is doubled; the other 11 characters are the six up to the opening quote, the
  // closing quote, the two that end the tag, and CR LF.
  EXPECT_EQ(big.GetText().size(), 2 * count + 11);
}

TEST(BadInputTest, EveryTruncationFlagsAnError)
{
  const QString full =
      u"<?xml version=\"1.0\"?>\r\n<r a=\"1 2\" b=x&amp;y c>\r\n\t<s d=\"\"\"q\"\"\"/>\r\n\t<t></t>\r\n</r>"_s;
  TKnot whole;
  whole.SetText(full);
  // Without this, an error in the full text would make every check below pass for the wrong
  // reason.
  ASSERT_FALSE(whole.HasParseError());
  for (qsizetype length = 0; length < full.size(); ++length) {
    TKnot knot;
    // The rest of the text follows in memory, so the parser must stop at the length given, not at
    // a null. Length 0 counts as an error too.
    knot.Parse(full.constData(), length);
    EXPECT_TRUE(knot.HasParseError()) << length;
    ExpectRewriteReadsBack(knot);
  }
}

TEST(BadInputTest, RandomBytesAndMutationsNeitherCrashNorLoseTheTree)
{
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  const QByteArray seed = "\xEF\xBB\xBF<r a=\"1\" b=\"&lt;\xC3\xA4\"><s c=2/><t><u/></t></r>";
  // Mostly characters with a meaning in markup, so that random picks reach deep into the parser.
  // The picks below leave out the terminating null.
  const char alphabet[] = "<>/=\"& \t\r\n?abc;#0\xC3\xA4\xFF";
  for (int round = 0; round < 2000; ++round) {
    QByteArray bytes;
    if (round % 2) {
      bytes = seed;
      for (int m = 0, n = 1 + int(random() % 4); m < n; ++m) {
        const int at = int(random() % bytes.size());
        switch (random() % 3) {
        case 0:
          bytes[at] = alphabet[random() % (sizeof alphabet - 1)];
          break;
        case 1:
          bytes.remove(at, 1 + int(random() % 4));
          break;
        default:
          bytes.insert(at, alphabet[random() % (sizeof alphabet - 1)]);
        }
        // The next position is taken modulo the size, which must not be zero.
        if (bytes.isEmpty()) break;
      }
    } else {
      // From 0 to 63 bytes, so empty input occurs as well.
      bytes.resize(int(random() % 64));
      for (char& b : bytes)
        b = random() % 2 ? alphabet[random() % (sizeof alphabet - 1)] : char(random());
    }
    // HasParseError is not checked, since a changed text may still be valid. Whatever was loaded
    // must survive being written and read again.
    TKnot knot;
    knot.LoadFromBytes(bytes);
    ExpectRewriteReadsBack(knot);
  }
}

} // namespace
