// The knot tree: structure, options, copies, attributes and read bookkeeping.
#include "markup/Knot.h"
#include "KnotDump.h"
#include "foundation/Exceptions.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace Keyquill;
using namespace Qt::StringLiterals;
using Keyquill::Test::Dump;

namespace {

// A subclass with nothing of its own. It serves the Assign test, which checks that a copied sub
// keeps the class it had in the source.
class TSpecialKnot : public TKnot
{
  KQ_OBJECT(TSpecialKnot, TKnot)
};
KQ_DEFINE_CLASS(TSpecialKnot, TKnot)

TKnot* Sub(TNode* AKnot, int AIndex)
{
  // The cast is unchecked. It holds because a knot refuses subs that are not knots, as
  // OnlyKnotsCanBeSubs shows. Indexes start at 0, and reaching a sub this way does not mark it
  // read.
  return static_cast<TKnot*>(AKnot->GetSub(AIndex));
}

TEST(KnotTest, FindsAndCreatesSubsAndMarksThemRead)
{
  TKnot root;
  root.SetText(u"<r><a/><b/><a x=1/></r>"_s);
  TKnot* first = root.FindKnot(u"a"_s);
  ASSERT_EQ(first, Sub(&root, 0));
  EXPECT_TRUE(first->IsRead());
  EXPECT_FALSE(Sub(&root, 1)->IsRead());
  // The second argument is where the search resumes: it looks behind that sub, so the first a
  // leads to the third sub, and the third sub leads to nothing.
  EXPECT_EQ(root.FindKnot(u"a"_s, first), Sub(&root, 2));
  EXPECT_EQ(root.FindKnot(u"a"_s, Sub(&root, 2)), nullptr);
  EXPECT_EQ(root.FindKnot(u"A"_s), nullptr);
  EXPECT_EQ(root.GetKnot(u"b"_s), Sub(&root, 1));
  EXPECT_EQ(root.SubCount(), 3);
  // GetKnot adds a sub when the name is missing, so the count goes from 3 to 4; FindKnot would
  // give null.
  TKnot* c = root.GetKnot(u"c"_s);
  EXPECT_EQ(root.SubCount(), 4);
  EXPECT_TRUE(c->IsRead());
  // With false the path is just looked up: c exists but d does not, so the answer is null. With
  // true the missing d and e are added below c.
  EXPECT_EQ(root.KnotByPath(u"c.d.e"_s, false), nullptr);
  TKnot* e = root.KnotByPath(u"c.d.e"_s, true);
  EXPECT_EQ(root.KnotByPath(u"c.d.e"_s, false), e);
  EXPECT_EQ(Dump(&root), "r{a,b,a(x=1),c{d{e}}}");
  EXPECT_EQ(root.KnotByPath(QString(), false), &root);
  EXPECT_EQ(e->ParentKnot()->Name(), u"d"_s);
  EXPECT_EQ(root.FirstKnot(), first);
  EXPECT_EQ(root.LastKnot(), c);
  EXPECT_EQ(first->NextKnot(), Sub(&root, 1));
  EXPECT_TRUE(Sub(&root, 1)->IsRead());
}

TEST(KnotTest, OnlyKnotsCanBeSubs)
{
  TKnot root(u"r"_s);
  TNode* node = new TNode();
  EXPECT_THROW(node->SetParent(&root), EKeyquillError);
  // The refused node got no parent, so the test still owns it and must delete it.
  delete node;
  EXPECT_EQ(root.SubCount(), 0);
}

struct TEmptyCase
{
  const char16_t* Text;
  TKnotOptions RootOptions;
  bool Empty;
};

class EmptyTest : public testing::TestWithParam<TEmptyCase>
{
};

TEST_P(EmptyTest, EmptyUnlessAnAttributeOrAListWithSubsIsFound)
{
  TKnot knot;
  knot.SetText(QString::fromUtf16(GetParam().Text));
  // Set after SetText, which clears the knot first and would drop the options.
  knot.OwnOptions = GetParam().RootOptions;
  EXPECT_EQ(knot.IsEmpty(), GetParam().Empty);
}

// An attribute counts below the root too: c with x=1 two levels down makes a non-empty, c alone
// does not. With koIndexed a bare sub is enough, but the list needs at least one.
INSTANTIATE_TEST_SUITE_P(Cases, EmptyTest,
                         testing::Values(TEmptyCase{u"<a/>", 0, true}, TEmptyCase{u"<a b/>", 0, false},
                                         TEmptyCase{u"<a><b><c/></b></a>", 0, true},
                                         TEmptyCase{u"<a><b><c x=1/></b></a>", 0, false},
                                         TEmptyCase{u"<a><b/></a>", TKnot::koIndexed, false},
                                         TEmptyCase{u"<a/>", TKnot::koIndexed, true}),
                         [](const auto& AInfo) {
                           // The index keeps the names unique, which GoogleTest requires: the
                           // first and the last case have the same text and become 0_a and 5_a.
                           return Keyquill::Test::CaseName(AInfo.index, AInfo.param.Text);
                         });

TEST(KnotTest, InheritedOptionsSpreadDownAndOwnOptionsStay)
{
  TKnot root(u"r"_s);
  TKnot* a = root.AddKnot(u"a"_s);
  TKnot* b = a->AddKnot(u"b"_s);
  root.SetOptions(TKnot::koUniqueParams | TKnot::koSkipEmpty);
  EXPECT_EQ(b->InheritedOptions(), TKnot::koUniqueParams | TKnot::koSkipEmpty);
  a->ClearedOptions = TKnot::koSkipEmpty;
  a->OwnOptions = TKnot::koIndexed;
  // Options are the inherited ones less ClearedOptions plus OwnOptions: unique and skip-empty,
  // less skip-empty, plus indexed. Below, b still inherits both root options, because what a
  // clears or owns applies to a alone.
  EXPECT_EQ(a->Options(), TKnot::koUniqueParams | TKnot::koIndexed);
  EXPECT_EQ(b->Options(), TKnot::koUniqueParams | TKnot::koSkipEmpty);
  // A knot attached elsewhere takes over its new parent's inherited options, subtree included.
  TKnot other(u"o"_s);
  other.SetOptions(TKnot::koDoubleQuotes);
  a->SetParent(&other);
  EXPECT_EQ(b->InheritedOptions(), TKnot::koDoubleQuotes);
  // A detached knot keeps the options it last inherited, and no parent owns it any more, hence the
  // delete at the end.
  a->SetParent(nullptr);
  EXPECT_EQ(a->InheritedOptions(), TKnot::koDoubleQuotes);
  delete a;
}

TEST(KnotTest, AssignCopiesDeeplyButNotInheritedOptions)
{
  TKnot source;
  source.SetText(u"<s a=1 b><x y=\"2\"><z/></x><w/></s>"_s);
  source.OwnOptions = TKnot::koIndexed;
  source.ClearedOptions = TKnot::koNoIndent;
  source.SetOptions(TKnot::koUnquotedValues);
  auto* special = new TSpecialKnot();
  special->SetName(u"v"_s);
  special->SetParent(Sub(&source, 0));
  TKnot target(u"old"_s);
  target.WriteString(u"gone"_s, u"1"_s);
  target.AddKnot(u"gone"_s);
  target.SetOptions(TKnot::koSkipEmpty);
  target.Assign(&source);
  EXPECT_EQ(Dump(&target), Dump(&source));
  EXPECT_EQ(Dump(&target), "s(a=1,b){x(y=2){z,v},w}");
  EXPECT_EQ(target.OwnOptions, TKnot::koIndexed);
  EXPECT_EQ(target.ClearedOptions, TKnot::koNoIndent);
  // The copy takes over OwnOptions and ClearedOptions but keeps the options target inherited
  // itself, and the copied subs get those too, not the koUnquotedValues of the source.
  EXPECT_EQ(target.InheritedOptions(), TKnot::koSkipEmpty);
  EXPECT_EQ(Sub(Sub(&target, 0), 1)->InheritedOptions(), TKnot::koSkipEmpty);
  EXPECT_TRUE(Sub(Sub(&target, 0), 1)->InheritsFrom(TSpecialKnot::StaticClass()));
  EXPECT_NE(Sub(&target, 0), Sub(&source, 0));
  // A knot may take over a copy of its own sub or of its parent.
  target.Assign(Sub(&target, 0));
  // The source lay inside the tree that was replaced, so its content has to be copied before the
  // old subs go.
  EXPECT_EQ(Dump(&target), "x(y=2){z,v}");
  TKnot* z = Sub(&target, 0);
  // Here z receives target as it was before the call: the copy still holds the plain z, so the
  // tree grows by one level and does not recurse.
  z->Assign(&target);
  EXPECT_EQ(Dump(&target), "x(y=2){x(y=2){z,v},v}");
  target.Assign(&target);
  EXPECT_EQ(Dump(&target), "x(y=2){x(y=2){z,v},v}");
}

TEST(KnotTest, AssignParamsCopiesOwnedDataAndBorrowsBorrowedData)
{
  // Declared before both knots so that it is destroyed after them: source and target keep a
  // pointer to it and no copy, which is why a later change to it shows in target.
  QByteArray borrowed("\x01\x02", 2);
  TKnot source(u"s"_s);
  source.WriteString(u"t"_s, u"text"_s);
  source.WriteStream(u"o"_s, QByteArray("\x0A", 1));
  source.WriteStreamRef(u"r"_s, &borrowed);
  source.AddParam(u"n"_s);
  TKnot target(u"t"_s);
  target.AssignParams(&source);
  EXPECT_EQ(Dump(&target), "t(t=text,o=#0A,r=#0102,n)");
  const TKnotParam* o = target.FindParam(u"o"_s);
  EXPECT_EQ(o->Kind(), TKnotParam::pkOwnedData);
  EXPECT_NE(o->Stream(), source.FindParam(u"o"_s)->Stream());
  EXPECT_EQ(target.FindParam(u"r"_s)->Kind(), TKnotParam::pkBorrowedData);
  EXPECT_EQ(target.FindParam(u"r"_s)->Stream(), &borrowed);
  borrowed.append('\x03');
  EXPECT_EQ(target.FindParam(u"r"_s)->AsText(), u"010203"_s);
}

TEST(KnotTest, ClearKeepsOnlyInheritedOptions)
{
  TKnot knot;
  knot.SetText(u"<a x=1><b/>"_s);
  knot.SetOptions(TKnot::koIndexed);
  knot.OwnOptions = TKnot::koSameLine;
  knot.ClearedOptions = TKnot::koIndexed;
  knot.SetRead(true);
  ASSERT_TRUE(knot.HasParseError());
  knot.Clear();
  EXPECT_EQ(Dump(&knot), "");
  EXPECT_EQ(knot.State(), 0);
  EXPECT_EQ(knot.OwnOptions | knot.ClearedOptions, 0);
  EXPECT_EQ(knot.InheritedOptions(), TKnot::koIndexed);
}

TEST(KnotParamTest, UniqueParamsReuseTheFirstAttributeOfAName)
{
  TKnot knot(u"k"_s);
  knot.WriteInteger(u"x"_s, 1);
  knot.WriteInteger(u"x"_s, 2);
  EXPECT_EQ(Dump(&knot), "k(x=1,x=2)");
  EXPECT_EQ(knot.FindParam(u"x"_s), knot.Params());
  TKnot unique(u"u"_s);
  unique.SetOptions(TKnot::koUniqueParams);
  unique.WriteInteger(u"x"_s, 1);
  unique.WriteBool(u"y"_s, true);
  // The second write changes the first x in place, so x stays ahead of y; the boolean true is
  // stored as 1.
  unique.WriteInteger(u"x"_s, 2);
  EXPECT_EQ(Dump(&unique), "u(x=2,y=1)");
}

TEST(KnotParamTest, FreeingAnAttributeUnlinksIt)
{
  TKnot knot(u"k"_s);
  knot.WriteString(u"a"_s, u"1"_s);
  knot.WriteString(u"b"_s, u"2"_s);
  knot.WriteString(u"c"_s, u"3"_s);
  // The last and the first attribute go, so both ends of the list have to be linked anew. The
  // later d then lands right behind b, which shows that the end was corrected.
  delete knot.FindParam(u"c"_s);
  delete knot.FindParam(u"a"_s);
  knot.WriteString(u"d"_s, u"4"_s);
  EXPECT_EQ(Dump(&knot), "k(b=2,d=4)");
  EXPECT_EQ(knot.FindParam(u"d"_s)->Knot(), &knot);
}

struct TReadCase
{
  const char16_t* Value; // null: no attribute
  // Min equal to Max means no range, so 700 with 3 and 3 passes. A value outside the range gives
  // Default and is not moved to the limit: 700 in 1 to 500 reads as 7, while 500 itself is
  // allowed.
  int Default, Min, Max, Integer;
  bool Bool; // read with the default false
};

class ReadTest : public testing::TestWithParam<TReadCase>
{
};

TEST_P(ReadTest, ReadsIntegersAndBooleansWithFallback)
{
  const TReadCase& c = GetParam();
  TKnot knot(u"k"_s);
  if (c.Value) knot.WriteString(u"v"_s, QString::fromUtf16(c.Value));
  EXPECT_EQ(knot.ReadInteger(u"v"_s, c.Default, c.Min, c.Max), c.Integer);
  EXPECT_EQ(knot.ReadBool(u"v"_s, false), c.Bool);
  // Only the text 0 turns a default of true into false here; 42 and yes leave the default as it
  // is, while 1 is true with either default.
  EXPECT_EQ(knot.ReadBool(u"v"_s, true), !(c.Value && QStringView(c.Value) == u"0"));
  if (c.Value) {
    // A read that fell back to the default marks the attribute too.
    EXPECT_TRUE(knot.FindParam(u"v"_s)->Read);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTest,
    testing::Values(TReadCase{nullptr, 7, 0, 0, 7, false}, TReadCase{u"42", 7, 0, 0, 42, false},
                    TReadCase{u"-5", 7, 0, 0, -5, false}, TReadCase{u"abc", 7, 0, 0, 7, false},
                    TReadCase{u"700", 7, 1, 500, 7, false}, TReadCase{u"500", 7, 1, 500, 500, false},
                    TReadCase{u"700", 7, 3, 3, 700, false}, TReadCase{u"1", 7, 0, 0, 1, true},
                    TReadCase{u"0", 7, 0, 0, 0, false}, TReadCase{u"yes", 7, 0, 0, 7, false},
                    TReadCase{u"99999999999", 7, 0, 0, 7, false}, TReadCase{u"", 7, 0, 0, 7, false},
                    // Only a value that converts exactly counts, with or without a sign.
                    TReadCase{u" 12", 7, 0, 0, 7, false}, TReadCase{u"12 ", 7, 0, 0, 7, false},
                    TReadCase{u"12\n", 7, 0, 0, 7, false}, TReadCase{u"\u00a012", 7, 0, 0, 7, false},
                    TReadCase{u"1 2", 7, 0, 0, 7, false}, TReadCase{u"0x10", 7, 0, 0, 7, false},
                    TReadCase{u"+12", 7, 0, 0, 12, false}),
    [](const auto& AInfo) { return Keyquill::Test::CaseName(AInfo.index, AInfo.param.Value); });

TEST(KnotParamTest, ReadStringFallsBackOnlyWhenMissing)
{
  TKnot knot;
  knot.SetText(u"<k a=x b/>"_s);
  EXPECT_EQ(knot.ReadString(u"a"_s, u"d"_s), u"x"_s);
  // The attribute b is there without a value, so it reads as an empty text and not as the default.
  EXPECT_EQ(knot.ReadString(u"b"_s, u"d"_s), QString());
  EXPECT_EQ(knot.ReadString(u"c"_s, u"d"_s), u"d"_s);
}

struct TStreamCase
{
  const char16_t* Value; // read from text; null: no attribute
  // A missing attribute counts as success and leaves the target alone. An odd number of digits
  // fails and leaves the target as it was; a wrong digit in a text of even length fails with the
  // target emptied.
  bool Ok;
  QByteArray Result; // the stream starts as "old"
};

class StreamTest : public testing::TestWithParam<TStreamCase>
{
};

TEST_P(StreamTest, ReadsHexadecimalText)
{
  const TStreamCase& c = GetParam();
  TKnot knot(u"k"_s);
  if (c.Value) knot.WriteString(u"v"_s, QString::fromUtf16(c.Value));
  QByteArray bytes("old");
  EXPECT_EQ(knot.ReadStream(u"v"_s, bytes), c.Ok);
  EXPECT_EQ(bytes, c.Result);
  QByteArray initial("old");
  QBuffer buffer(&initial);
  buffer.open(QIODevice::ReadWrite);
  // The position is moved off the start so that the check below proves the read replaced the whole
  // content and went back to 0.
  buffer.seek(2);
  EXPECT_EQ(knot.ReadStream(u"v"_s, buffer), c.Ok);
  EXPECT_EQ(buffer.data(), c.Result);
  if (c.Result != "old") {
    EXPECT_EQ(buffer.pos(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamTest,
                         testing::Values(TStreamCase{nullptr, true, "old"}, TStreamCase{u"", true, ""},
                                         TStreamCase{u"00fFa1", true, QByteArray("\x00\xff\xa1", 3)},
                                         TStreamCase{u"abc", false, "old"}, TStreamCase{u"zz", false, ""},
                                         TStreamCase{u"0g", false, ""}),
                         [](const auto& AInfo) {
                           return Keyquill::Test::CaseName(AInfo.index, AInfo.param.Value);
                         });

TEST(KnotParamTest, ValueKindsAndTheirText)
{
  TKnot knot(u"k"_s);
  TKnotParam* p = knot.AddParam(u"p"_s);
  EXPECT_EQ(p->Kind(), TKnotParam::pkNone);
  EXPECT_FALSE(p->Read);
  EXPECT_FALSE(p->HasValue());
  EXPECT_TRUE(p->Read);
  EXPECT_EQ(p->AsText(), QString());
  QByteArray untouched("x");
  EXPECT_TRUE(p->AsStream(untouched));
  EXPECT_EQ(untouched, "x");
  p->SetStream(QByteArray("\x0f\xf0", 2));
  EXPECT_EQ(p->Kind(), TKnotParam::pkOwnedData);
  EXPECT_EQ(p->AsText(), u"0FF0"_s);
  QByteArray copy;
  EXPECT_TRUE(p->AsStream(copy));
  EXPECT_EQ(copy, QByteArray("\x0f\xf0", 2));
  QBuffer buffer;
  buffer.setData("abc");
  p->SetStreamRef(&buffer);
  EXPECT_EQ(p->Kind(), TKnotParam::pkBorrowedData);
  EXPECT_EQ(p->AsText(), u"616263"_s);
  // The attribute lets go of the buffer here, before the buffer is destroyed ahead of the knot.
  p->SetValue(u"t"_s);
  EXPECT_EQ(p->Kind(), TKnotParam::pkText);
  EXPECT_EQ(p->Stream(), nullptr);
  p->SetNone();
  EXPECT_EQ(p->Kind(), TKnotParam::pkNone);
  EXPECT_EQ(p->Value(), QString());
}

TEST(KnotParamTest, OnlyReadAccessMarks)
{
  TKnot knot;
  knot.SetText(u"<k a=1 b=2/>"_s);
  // FindParam leaves the mark alone, so the test can use it to look at Read without changing it;
  // HasParam marks what it finds.
  EXPECT_NE(knot.FindParam(u"a"_s), nullptr);
  EXPECT_FALSE(knot.FindParam(u"a"_s)->Read);
  EXPECT_TRUE(knot.HasParam(u"a"_s));
  EXPECT_TRUE(knot.FindParam(u"a"_s)->Read);
  EXPECT_FALSE(knot.HasParam(u"c"_s));
  EXPECT_FALSE(knot.FindParam(u"b"_s)->Read);
}

QStringList Paths(const QList<TKnot*>& AKnots, const QList<TKnotParam*>& AParams)
{
  QStringList paths;
  for (TKnot* k : AKnots)
    paths << k->Path();
  for (TKnotParam* p : AParams)
    paths << p->Path();
  return paths;
}

TEST(BookkeepingTest, CollectsWhatWasNotRead)
{
  TKnot root;
  root.SetText(u"<r a=1 b=2><k c=3><s d=4/></k><u e=5/><v/></r>"_s);
  root.ReadInteger(u"a"_s);
  root.FindKnot(u"k"_s);
  root.FindKnot(u"v"_s);
  QList<TKnot*> knots;
  QList<TKnotParam*> params;
  EXPECT_TRUE(root.CollectUnread(&knots, &params, false));
  // An unread knot stands for everything below it: d=4 and e=5 are not listed, since s and u are.
  // The knot v is read and has nothing inside.
  EXPECT_EQ(Paths(knots, params), QStringList({u"r.k.s"_s, u"r.u"_s, u"r.b"_s, u"r.k.c"_s}));
  knots.clear();
  params.clear();
  // The root itself was never read, so nothing inside it is examined.
  EXPECT_TRUE(root.CollectUnread(&knots, &params, true));
  EXPECT_EQ(Paths(knots, params), QStringList({u"r"_s}));
  // Both lists may be null when just the answer is wanted.
  EXPECT_TRUE(root.CollectUnread(nullptr, nullptr, false));
  root.SetReadAll(true);
  EXPECT_FALSE(root.CollectUnread(&knots, &params, true));
  root.SetReadAll(false);
  EXPECT_FALSE(root.FindParam(u"a"_s)->Read);
  EXPECT_FALSE(Sub(&root, 0)->IsRead());
}

// A knot noted as read whole is passed over, until a change leaves part of it unread again.
TEST(BookkeepingTest, AKnotReadWholeIsPassedOverUntilPartOfItIsUnreadAgain)
{
  struct TCase
  {
    const char* Change;
    void (*Apply)(TKnot* AK, TKnot* AS);
    // In the order CollectUnread gives them: knots in tree order, then attributes.
    QStringList Unread;
  };
  // A new or cleared part counts as unread. The cleared s has lost its name, so its path ends in a
  // dot, and k made unread as a whole appears once, without s or its attributes.
  const TCase cases[] = {
      {"nothing", [](TKnot*, TKnot*) {}, {u"r.u"_s}},
      {"a sub unread", [](TKnot*, TKnot* AS) { AS->SetRead(false); }, {u"r.k.s"_s, u"r.u"_s}},
      {"all unread", [](TKnot* AK, TKnot*) { AK->SetReadAll(false); }, {u"r.k"_s, u"r.u"_s}},
      {"a new attribute", [](TKnot*, TKnot* AS) { AS->AddParam(u"n"_s); }, {u"r.u"_s, u"r.k.s.n"_s}},
      {"a new sub",
       [](TKnot*, TKnot* AS) { (new TKnot(u"n"_s))->MoveTo(AS, nullptr); },
       {u"r.k.s.n"_s, u"r.u"_s}},
      {"a cleared sub", [](TKnot*, TKnot* AS) { AS->Clear(); }, {u"r.k."_s, u"r.u"_s}},
      {"a new sub of the root",
       [](TKnot* AK, TKnot*) { (new TKnot(u"n"_s))->MoveTo(AK->Parent, nullptr); },
       {u"r.u"_s, u"r.n"_s}},
  };
  // With every sub of the root noted, as a content loader does, u is read and its subs are passed over too.
  for (const bool subsNoted : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Change);
      SCOPED_TRACE(subsNoted);
      TKnot root;
      root.SetText(u"<r><k c=3><s d=4/></k><u/></r>"_s);
      TKnot* k = root.FindKnot(u"k"_s);
      // FindKnot marked k itself, but its attribute c and its sub s are still unread, so k cannot
      // be noted yet.
      EXPECT_FALSE(k->NoteReadWhole()) << "not read yet";
      k->SetReadAll(true);
      EXPECT_TRUE(k->NoteReadWhole());
      QStringList unread = c.Unread;
      if (subsNoted) {
        root.NoteSubsReadWhole(true);
        TKnot* u = root.FindKnot(u"u"_s);
        EXPECT_TRUE(u->NoteReadWhole());
        unread.removeOne(u"r.u"_s);
      }
      // The change comes after the noting, since the point is whether it undoes a note already
      // made.
      c.Apply(k, Sub(k, 0));
      QList<TKnot*> knots;
      QList<TKnotParam*> params;
      root.CollectUnread(&knots, &params, false);
      EXPECT_EQ(Paths(knots, params), unread);
    }
}

TEST(PathTest, ListsNumberTheirSubs)
{
  TKnot root(u"r"_s);
  TKnot* list = root.AddKnot(u"a"_s);
  list->OwnOptions = TKnot::koIndexed;
  list->AddKnot(u"c"_s);
  TKnot* b = list->AddKnot(u"b"_s);
  b->AddKnot(u"d"_s)->WriteInteger(u"x"_s, 1);
  EXPECT_EQ(root.Path(), u"r"_s);
  // Numbers count from 1 over the subs of an indexed list, whatever their names: b comes behind c
  // and is 2. Neither a nor d has a number, as their parents are not indexed.
  EXPECT_EQ(b->Path(), u"r.a.b[2]"_s);
  EXPECT_EQ(static_cast<TKnot*>(b->FirstSub)->Params()->Path(), u"r.a.b[2].d.x"_s);
}

} // namespace
