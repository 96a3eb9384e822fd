/*
 * Tests elements inside a scheme, from their creation and identity through saving, loading and
 * checking to their behaviour on a sheet. Tests of the data alone build a bare TScheme; those that
 * need layout, painting, focus, mouse or reported messages use TDocumentFixture, which brings a
 * sheet and a message list along. Many of them rest on the same chain: setting a value or an
 * option queues or runs a check, the check fills or frees the element's message list, and on a
 * sheet the messages decide whether a sign is there. Items are stacked downwards at 50 by 20, and
 * many expected coordinates follow from that.
 */
#include "TestElements.h"
#include "document/Element_Unaccepted.h"
#include "document/MessagesSignElement.h"
#include "document/Palette.h"
#include "document/UndoRedo.h"
#include "foundation/Exceptions.h"
#include "foundation/Localization.h"
#include "markup/Knot.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <functional>
#include <memory>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// Looks at AKnot itself and everything below it, so one call answers for a whole saved tree.
bool AnyKnotHasParam(TKnot* AKnot, const QString& AName)
{
  for (TNode* n = AKnot; n; n = n->NextInOrder(AKnot))
    if (static_cast<TKnot*>(n)->FindParam(AName)) return true;
  return false;
}

QStringList MessageTexts(const TElementMessages& AMessages)
{
  QStringList texts;
  for (int i = 0; i < AMessages.Count(); ++i)
    texts.append(AMessages.GetItems(i)->Text());
  return texts;
}

// A document file whose formatting is our writer's own, so a faithful round trip is byte-equal.
QByteArray FileWithUnknownKnot()
{
  // The unknown knot stands between two known items, so its place among its siblings is tested
  // too. It holds characters that need escaping, a tab, a nested knot and an empty one, each of
  // which could be lost or rewritten on the way.
  TKnot top(QStringLiteral("Keyquill"));
  top.WriteString("FormatVersion", "1.1");
  top.AddKnot("TestItem")->WriteString("Name", "a");
  TKnot* future = top.AddKnot("Future");
  future->WriteString("Kind", "x & \"y\" <z>");
  future->WriteString("Count", "3");
  future->AddKnot("Inner")->WriteString("Deep", "1\t2");
  future->AddKnot("Other");
  top.AddKnot("TestItem")->WriteString("Name", "b");
  return top.SaveToBytes(QStringConverter::Utf8);
}

// Records what its constructor was given, and makes an inner part of the same class when asked.
class TElement_TestWitness : public TElement
{
  KQ_ELEMENT(TElement_TestWitness, TElement)
public:
  TScheme* SchemeSeen = nullptr;
  uint8_t OptionsSeen = 0;
  TElement_TestWitness* Inner = nullptr;
  // Static, because an element's constructor takes only the context and the test has no other way
  // to reach it before it runs.
  static inline bool MakeInner = false;

  explicit TElement_TestWitness(const TElementContext& AContext) : inherited(AContext)
  {
    // Copied in the constructor body, to prove that scheme and options are in place before a
    // derived constructor runs, not just after Create returns.
    SchemeSeen = Scheme;
    OptionsSeen = Options;
    if (MakeInner) {
      // Cleared first, since CreatePart runs this same constructor again; otherwise every part
      // would make a further part without end.
      MakeInner = false;
      Inner = CreatePart<TElement_TestWitness>(this);
    }
    // Comes after the copy into OptionsSeen, which is why the outer element shows 0 there but
    // eoRequired in Options.
    IncludeOptions(eoRequired);
  }
};

class TElement_TestAbstract : public TVisualElement
{
  KQ_ELEMENT(TElement_TestAbstract, TVisualElement)
public:
  // Left pure, so the class cannot be instantiated and Create has to refuse it.
  virtual int Kind() = 0;
};

KQ_DEFINE_ELEMENT(TElement_TestWitness, TElement)
KQ_DEFINE_ELEMENT(TElement_TestAbstract, TVisualElement)

TEST(Element, ConstructorsSeeTheirSchemeAndFirstOptions)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  // Serves for one creation only: the constructor resets it, so the later elements of this test
  // get no inner part.
  TElement_TestWitness::MakeInner = true;
  auto* outer = TElement::Create<TElement_TestWitness>(&scheme, nullptr, scheme.Root);
  ASSERT_NE(outer->Inner, nullptr);
  TElement_TestWitness* inner = outer->Inner;
  // The part made inside the constructor takes eoInner; the element around it does not.
  EXPECT_EQ(outer->SchemeSeen, &scheme);
  EXPECT_EQ(outer->OptionsSeen, 0);
  EXPECT_EQ(outer->Options, TElement::eoRequired);
  EXPECT_EQ(inner->SchemeSeen, &scheme);
  EXPECT_EQ(inner->OptionsSeen, TElement::eoInner);
  EXPECT_EQ(inner->Options, TElement::eoInner | TElement::eoRequired);
  EXPECT_EQ(inner->ParentElement(), outer);
  EXPECT_EQ(scheme.FindByID(inner->ID), inner);

  // After a part, a plain element and a free one start clean.
  auto* next = TElement::Create<TElement_TestWitness>(&scheme, nullptr, scheme.Root);
  EXPECT_EQ(next->OptionsSeen, 0);
  // Held by a unique_ptr because no scheme or owner is there to delete it. Without a scheme it
  // also gets no identity, and its ID stays 0.
  std::unique_ptr<TElement_TestWitness> free(
      TElement::Create<TElement_TestWitness>(nullptr, nullptr, nullptr));
  EXPECT_EQ(free->SchemeSeen, nullptr);
  EXPECT_EQ(free->ID, 0);

  // A creation that throws must leave nothing behind in the scheme's list, so the count is
  // compared after both failures.
  const qsizetype count = scheme.Elements.size();
  EXPECT_THROW(TElement::Create<TElement_TestAbstract>(&scheme, nullptr, scheme.Root), EKeyquillError);
  EXPECT_THROW(TElement::Create(nullptr, &scheme, nullptr, scheme.Root), EKeyquillError);
  EXPECT_EQ(scheme.Elements.size(), count);
  EXPECT_EQ(TElement_TestWitness::StaticClass()->Create(), nullptr) << "only Create makes elements";
}

TEST(Element, IdentitiesAreRegisteredAndFound)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  auto* root = static_cast<TElement_TestRoot*>(scheme.Root);
  TElement_TestItem* a = root->AddItem("a");
  TElement_TestItem* b = root->AddItem("b");
  // Identities rise in order of creation. The part of a is made along with a, so its ID lies below
  // that of b.
  EXPECT_GT(a->ID, root->ID);
  EXPECT_GT(b->ID, a->Part->ID);
  EXPECT_EQ(scheme.FindByID(b->ID), b);
  EXPECT_EQ(scheme.FindByID(0), nullptr);
  EXPECT_EQ(a->Part->OwnerElement(), a);
  // The ID is copied because a can no longer be read once it is deleted.
  const int32_t id = a->ID;
  const qsizetype count = scheme.Elements.size();
  delete a;
  EXPECT_EQ(scheme.FindByID(id), nullptr);
  EXPECT_EQ(scheme.Elements.size(), count - 2) << "the item and its part leave the scheme";
}

TEST(Element, SnapshotsCarryIdentitiesFilesDoNot)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  auto* root = static_cast<TElement_TestRoot*>(scheme.Root);
  TElement_TestItem* a = root->AddItem("a", "1");
  root->AddItem("b", "2");

  TKnot file;
  scheme.SaveToKnot(root, TSchemeFiler::fmFile, &file, TSchemeFiler::foSaveToFile);
  EXPECT_FALSE(AnyKnotHasParam(&file, "ID"));

  // Only the mode differs in substance from the save above: a snapshot has to lead back to the
  // same elements, so each item carries its ID.
  TKnot snapshot;
  scheme.SaveToKnot(root, TSchemeFiler::fmSnapshot, &snapshot, 0);
  TKnot* first = snapshot.FindKnot("TestItem");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ReadInteger("ID"), a->ID);

  // A snapshot read into another scheme gives back the same identities and raises the counter.
  TScheme other(TElement_TestRoot::StaticClass(), "Keyquill");
  other.LoadFromKnot(other.Root, TSchemeFiler::fmSnapshot, &snapshot);
  auto* copy = static_cast<TElement_TestRoot*>(other.Root)->Item(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ID, a->ID);
  EXPECT_EQ(copy->Value, "1");
  EXPECT_EQ(other.FindByID(a->ID), copy);

  // The same snapshot with one ID raised by hand. The second load must not add behind the items of
  // the first, since Item(0) itself has to show 900000. NewID must then go beyond that number, or
  // an element made later could take an identity that a loaded one already has.
  TKnot raised;
  scheme.SaveToKnot(root, TSchemeFiler::fmSnapshot, &raised, 0);
  raised.FindKnot("TestItem")->FindParam("ID")->SetValue("900000");
  other.LoadFromKnot(other.Root, TSchemeFiler::fmSnapshot, &raised);
  EXPECT_EQ(static_cast<TElement_TestRoot*>(other.Root)->Item(0)->ID, 900000);
  EXPECT_GT(TElement::NewID(), 900000);
}

TEST(Element, IdentityChangeRewritesReferences)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  TElement_TestItem* item = static_cast<TElement_TestRoot*>(scheme.Root)->AddItem("a", "bad");
  ASSERT_TRUE(item->Messages);
  const int32_t old = item->ID;
  EXPECT_EQ(item->Messages->GetItems(0)->Parts[0].Data, QString::number(old));
  // Assigning ID does not touch the messages, which hold the old number as text. IDChanged has to
  // follow with the old value, so that it can find the references and rewrite them.
  item->ID = old + 1000;
  item->IDChanged(old);
  EXPECT_EQ(item->Messages->GetItems(0)->Parts[0].Data, QString::number(old + 1000));
}

TEST(Element, InnerPartKnotsAreDroppedWhenEmpty)
{
  struct TCase
  {
    const char* Text;
    bool StoresNothing;
    bool Checked;
    bool KnotKept;
  };
  const TCase cases[] = {{"", false, false, false},  // no value: no knot
                         {"t", false, false, true},  // a stored value
                         {"v", true, true, true},    // a checked part with a value keeps its empty knot
                         {"v", true, false, false}}; // an unchecked one does not
  // Each case gets a fresh scheme, so options and values set for one part cannot reach the next
  // case.
  for (const TCase& c : cases) {
    TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
    TElement_TestItem* item = static_cast<TElement_TestRoot*>(scheme.Root)->AddItem("a");
    item->Part->Text = c.Text;
    item->Part->StoresNothing = c.StoresNothing;
    if (c.Checked) item->Part->SetOptions(item->Part->Options | TElement::eoChecked);
    item->Part->Evaluate();
    TKnot knot;
    // Whether the knot is there depends on more than the text: with "v" and StoresNothing nothing
    // is written into it, and only eoChecked decides if the empty knot stays.
    item->SaveToKnot(&knot, TSchemeFiler::fmFile, 0);
    EXPECT_EQ(knot.FindKnot("Part") != nullptr, c.KnotKept) << c.Text << c.StoresNothing << c.Checked;
  }
}

TEST(Element, DisabledStateIsStoredOnlyWhenSet)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  TElement_TestItem* item = static_cast<TElement_TestRoot*>(scheme.Root)->AddItem("a");
  TKnot enabled;
  item->SaveToKnot(&enabled, TSchemeFiler::fmFile, 0);
  EXPECT_EQ(enabled.FindParam("Disabled"), nullptr);

  item->SetDisabled(true);
  TKnot disabled;
  item->SaveToKnot(&disabled, TSchemeFiler::fmFile, 0);
  ASSERT_NE(disabled.FindParam("Disabled"), nullptr);
  EXPECT_EQ(disabled.ReadString("Disabled"), "1");

  TElement_TestItem* other = static_cast<TElement_TestRoot*>(scheme.Root)->AddItem("b");
  // A single item is read here, not the root, so the loader is driven by hand: read first, then
  // Finish, and only then is the state looked at.
  TSchemeLoader loader(&scheme, nullptr, &disabled, 0, TSchemeFiler::fmFile);
  other->LoadFromFiler(&loader, &disabled);
  loader.Finish();
  EXPECT_TRUE(other->IsDisabled());
  EXPECT_TRUE(other->IsEffectivelyDisabled());
  EXPECT_FALSE(other->IsActive());
}

TEST(Element, ChecksWaitForTheEndOfTheUpdateInQueueOrder)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  auto* root = static_cast<TElement_TestRoot*>(scheme.Root);
  TElement_TestItem* a = root->AddItem("a");
  TElement_TestItem* b = root->AddItem("b");
  TElement_TestItem* c = root->AddItem("c");
  // The log is shared, so whatever it holds from before is dropped and only the checks of the
  // update below are compared.
  CheckLog().clear();
  {
    // While this object lives, changed elements are queued and not checked; its destructor ends
    // the update and works through the queue. The second change of c finds it already queued, so c
    // keeps its first place and is checked once: c, a, b for the changes c, a, c, b.
    TSchemeUpdate update(&scheme);
    c->SetValue("1");
    a->SetValue("2");
    c->SetValue("3");
    b->SetValue("4");
    EXPECT_TRUE(CheckLog().isEmpty());
    EXPECT_TRUE(c->State & TElement::esCheckQueued);
  }
  EXPECT_EQ(CheckLog(), QStringList({"c", "a", "b"}));
  EXPECT_FALSE(c->State & TElement::esCheckQueued);
  EXPECT_TRUE(scheme.CheckQueue.isEmpty());
}

TEST(Element, RequiredElementWithoutValue)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  TElement_TestItem* item = static_cast<TElement_TestRoot*>(scheme.Root)->AddItem("a");
  EXPECT_FALSE(item->Messages);
  // Outside an update the check runs at once, so the message is there as soon as the option is
  // set, with no change of the value.
  item->SetOptions(item->Options | TElement::eoRequired);
  ASSERT_TRUE(item->Messages);
  ASSERT_EQ(item->Messages->Count(), 1);
  TElementMessage* m = item->Messages->GetItems(0);
  EXPECT_EQ(m->Kind, TElementMessage::mkMissingValue);
  EXPECT_EQ(m->Text(), QStringLiteral("The value must\u00a0be set"));
  // The text ends in its bracketed word, so the last part is the reference, and it carries the ID
  // of the element that lacks the value.
  EXPECT_EQ(m->Parts.last().Data, QString::number(item->ID));
  item->SetValue("now set");
  EXPECT_FALSE(item->Messages) << "a check without messages frees the list";
}

TEST(Element, UnacceptedKnotRoundTripsByteForByte)
{
  const QByteArray original = FileWithUnknownKnot();
  TDocumentFixture f;
  TKnot knot;
  knot.LoadFromBytes(original);
  f.Scheme->LoadFromKnot(f.Root(), TSchemeFiler::fmFile, &knot);

  // The unknown knot was written second, so its element must be the second child. The dynamic_cast
  // gives null if another class took its place, and the assertion then ends the test before it is
  // used.
  auto* unaccepted = dynamic_cast<TElement_Unaccepted*>(f.Root()->FirstSubElement()->NextElement());
  ASSERT_NE(unaccepted, nullptr);
  EXPECT_EQ(unaccepted->StoredKnotName, "Future");
  EXPECT_TRUE(unaccepted->Options & TElement::eoUnaccepted);
  EXPECT_EQ(MessageTexts(f.Messages), QStringList()) << "nothing in the kept knot is reported unread";
  ASSERT_TRUE(unaccepted->Messages);
  EXPECT_EQ(unaccepted->Messages->GetItems(0)->Text(),
            QStringLiteral("Unsupported element \"Future\" in\u00a0this editor"));
  EXPECT_EQ(unaccepted->Messages->GetItems(0)->Kind, TElementMessage::mkInvalidValue);
  EXPECT_NE(unaccepted->MessagesSign, nullptr) << "shown on the sheet, it carries a sign";
  EXPECT_GT(unaccepted->Height, 0);

  TKnot saved;
  // Comparing bytes covers order, escaping, the tab and the empty knot in one step, which works
  // only because the original came from the same writer.
  f.Scheme->SaveToKnot(f.Root(), TSchemeFiler::fmFile, &saved, TSchemeFiler::foSaveToFile);
  EXPECT_EQ(saved.SaveToBytes(QStringConverter::Utf8), original);

  // Through an undo snapshot and back the knot is still the same.
  TKnot snapshot;
  f.Scheme->SaveToKnot(f.Root(), TSchemeFiler::fmSnapshot, &snapshot, 0);
  // A second scheme takes part so that the kept knot must come out of the snapshot alone and not
  // from the elements that first read it.
  TScheme other(TElement_TestRoot::StaticClass(), "Keyquill");
  other.LoadFromKnot(other.Root, TSchemeFiler::fmSnapshot, &snapshot);
  TKnot again;
  other.SaveToKnot(other.Root, TSchemeFiler::fmFile, &again, TSchemeFiler::foSaveToFile);
  EXPECT_EQ(again.SaveToBytes(QStringConverter::Utf8), original);

  // Filers that leave unaccepted elements out do so.
  TKnot filtered;
  f.Scheme->SaveToKnot(f.Root(), TSchemeFiler::fmClipboard, &filtered, TSchemeFiler::foSkipUnaccepted);
  EXPECT_EQ(filtered.FindKnot("Future"), nullptr);
}

TEST(Element, DisplayLinesOfUnacceptedElements)
{
  // A tab at the start becomes eight spaces. A long line is cut to 100 characters including the
  // dots, so 97 of the 150 letters remain.
  EXPECT_EQ(TElement_Unaccepted::DisplayLine("\tx"), QString(8, u' ') + "x");
  const QString shown = TElement_Unaccepted::DisplayLine(QString(150, u'a'));
  EXPECT_EQ(shown.size(), 100);
  EXPECT_TRUE(shown.endsWith("aaa..."));
}

TEST(Element, DisablingClearsMessagesAndSign)
{
  TDocumentFixture f;
  TElement_TestItem* item = f.Root()->AddItem("a", "bad");
  ASSERT_TRUE(item->Messages);
  ASSERT_NE(item->MessagesSign, nullptr);
  EXPECT_EQ(item->MessagesSign->Owner, item);

  item->SetDisabled(true);
  EXPECT_FALSE(item->Messages);
  EXPECT_EQ(item->MessagesSign, nullptr);

  // The value is still "bad", so enabling has to run the check again by itself to bring back both
  // messages and sign.
  item->SetDisabled(false);
  ASSERT_TRUE(item->Messages);
  EXPECT_NE(item->MessagesSign, nullptr);
  QString hint;
  item->MessagesSign->GetHint(hint);
  EXPECT_EQ(hint, QStringLiteral("\u2022 Bad value"));
}

TEST(Element, MessagesSignStaysNearTheTopEdge)
{
  TDocumentFixture f;
  for (int i = 0; i < 5; ++i)
    f.Root()->AddItem(QString::number(i));
  TElement_TestItem* top = f.Root()->Item(0);
  TElement_TestItem* lower = f.Root()->Item(4);
  top->SetValue("bad");
  lower->SetValue("bad");
  ASSERT_NE(top->MessagesSign, nullptr);
  ASSERT_NE(lower->MessagesSign, nullptr);
  EXPECT_EQ(top->MessagesSign->Height, 13);
  // Half the height above the owner, but never more than a quarter above the sheet.
  EXPECT_EQ(top->MessagesSign->Top, -3);
  // The sign is 13 high, and half of that rounds down to 6. The fifth item starts at 80, so its
  // sign starts at 74. For the first item the same rule would give -6, but a quarter of 13 rounds
  // down to 3 and stops it at -3.
  EXPECT_EQ(lower->MessagesSign->Top, lower->Top - 6);
  EXPECT_EQ(lower->MessagesSign->Left, lower->Left);
  lower->SetBounds(10, 200, lower->Width, lower->Height, lower->Baseline);
  EXPECT_EQ(lower->MessagesSign->Top, 194) << "the sign follows its owner";
  EXPECT_EQ(lower->MessagesSign->Left, 10);
}

TEST(Element, HitTestingPrefersTheLaterChild)
{
  TDocumentFixture f;
  TElement_TestItem* a = f.Root()->AddItem("a");
  TElement_TestItem* b = f.Root()->AddItem("b");
  // Moves b up by 10, so that it covers the lower half of a. The point (5, 15) then lies in both
  // and must go to b, the later child, while (5, 5) lies in a alone.
  b->SetBounds(0, 10, 50, 20, 3);
  EXPECT_EQ(f.Sheet->ElementAt(QPoint(5, 5), true, true), a);
  EXPECT_EQ(f.Sheet->ElementAt(QPoint(5, 15), true, true), b);
  EXPECT_EQ(f.Sheet->ElementAt(QPoint(500, 500), true, true), nullptr);

  // Signs do not take mouse hits, but the hint lookup finds them.
  b->SetValue("bad");
  ASSERT_NE(b->MessagesSign, nullptr);
  // The sign of b starts 6 above b, at 4, so this point is (1, 5) on the sheet: on the sign and on
  // a, but above b. The last argument of ElementAt decides which of the two is found.
  const QPoint onSign = b->MessagesSign->ToSheet(QPoint(1, 1));
  EXPECT_EQ(f.Sheet->ElementAt(onSign, true, true), a);
  EXPECT_EQ(f.Sheet->ElementAt(onSign, true, false), b->MessagesSign);

  // Elements inside a selection count only when the test asks for them.
  b->SetSelected(true);
  EXPECT_TRUE(b->IsInSelection());
  // The point lies below a and inside b. The flags do not ask for selected elements, so b is
  // passed over and only the root is left.
  EXPECT_EQ(f.Root()->ElementAt(QPoint(5, 25), TVisualElement::htSelf | TVisualElement::htChildren),
            f.Root());
}

TEST(Element, PanelsSizeToVisibleChildren)
{
  TDocumentFixture f;
  f.Root()->AddItem("a");
  TElement_TestItem* b = f.Root()->AddItem("b");
  EXPECT_EQ(f.Root()->Width, 50);
  EXPECT_EQ(f.Root()->Height, 40);
  EXPECT_EQ(f.Sheet->Height(), 40);
  // The panel reaches to the far edges of its children: 80 wide from b, and 20 + 30 = 50 high.
  b->SetBounds(0, 20, 80, 30, 3);
  EXPECT_EQ(f.Root()->Width, 80);
  EXPECT_EQ(f.Root()->Height, 50);
  delete f.Root()->Item(0);
  delete b;
  EXPECT_EQ(f.Root()->Width, 80) << "a panel without visible children keeps its size";
  EXPECT_EQ(f.Root()->Height, 50);
}

TEST(Element, ADisabledSubtreeIsVeiledOnce)
{
  TDocumentFixture f;
  TElement_TestItem* outer = f.Root()->AddItem("outer");
  outer->SetBounds(0, 0, 40, 40, 3);
  // The root owns the inner element, but SetVisualParent places it inside outer. Painting and the
  // disabled state follow the visual parent.
  TElement_TestItem* inner = TElement::Create<TElement_TestItem>(f.Scheme.get(), nullptr, f.Root());
  inner->SetVisualParent(outer, nullptr);
  inner->SetBounds(10, 10, 10, 10, 3);
  outer->SetDisabled(true);
  inner->SetDisabled(true);
  EXPECT_TRUE(inner->IsEffectivelyDisabled());

  QImage target(60, 60, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  QPainter painter(&target);
  f.Sheet->Paint(&painter, QRect(0, 0, 60, 60), 0);
  painter.end();
  // The point (5, 5) lies in outer alone, (15, 15) in both elements and (50, 50) in neither. A
  // second veil over the inner element would give a different colour from the first.
  const QRgb veiled = target.pixel(5, 5);
  EXPECT_NE(veiled, qRgb(255, 255, 255));
  EXPECT_EQ(target.pixel(15, 15), veiled) << "the inner element is not veiled a second time";
  EXPECT_EQ(target.pixel(50, 50), qRgb(255, 255, 255));

  // Only the part of the sheet that is repainted changes.
  outer->SetDisabled(false);
  target.fill(Qt::white);
  QPainter part(&target);
  // The rectangle covers 12 to 15 in both directions, so (13, 13) is repainted and (5, 5) stays as
  // filled.
  f.Sheet->Paint(&part, QRect(12, 12, 4, 4), 0);
  part.end();
  EXPECT_EQ(target.pixel(13, 13), veiled) << "the inner element is still disabled";
  EXPECT_EQ(target.pixel(5, 5), qRgb(255, 255, 255));
}

TEST(Element, KeyboardNavigationAndFocus)
{
  TDocumentFixture f;
  TElement_TestItem* a = f.Root()->AddItem("a");
  TElement_TestItem* b = f.Root()->AddItem("b");
  TElement_TestItem* c = f.Root()->AddItem("c");
  f.Sheet->ActivateFirst();
  EXPECT_EQ(f.Sheet->Focused, a);
  EXPECT_EQ(f.Sheet->FocusFrameStyle, TVisualElement::ffFrame);
  EXPECT_EQ(f.Sheet->FocusFrameRect, QRect(0, 0, 50, 20));

  // KeyDown takes the key by reference and sets it to 0 once it is handled, so the variable has to
  // be set again before the next call.
  int key = 40; // down
  f.Sheet->KeyDown(key, Qt::NoModifier);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(f.Sheet->Focused, b);
  EXPECT_EQ(f.Sheet->FocusFrameRect, QRect(0, 20, 50, 20));
  key = 40;
  f.Sheet->KeyDown(key, Qt::ShiftModifier);
  EXPECT_EQ(f.Sheet->Focused, b) << "Shift with an arrow never moves between elements";

  // A disabled element is still reached (arrows do not skip disabled elements).
  c->SetDisabled(true);
  f.Sheet->Navigate(false, true);
  EXPECT_EQ(f.Sheet->Focused, c);
  f.Sheet->Navigate(false, true);
  EXPECT_EQ(f.Sheet->Focused, c) << "nothing beyond the last element";

  // Inside a focusable element, the way out leads to the element, arriving through the child.
  TElement_TestItem* inner = TElement::Create<TElement_TestItem>(f.Scheme.get(), nullptr, f.Root());
  // With b as its visual parent, inner has a focusable element around it. FindNeighbour returns
  // that element and hands back in from the child through which it was reached.
  inner->SetVisualParent(b, nullptr);
  TVisualElement* from = nullptr;
  EXPECT_EQ(inner->FindNeighbour(true, true, true, false, from), b);
  EXPECT_EQ(from, inner);

  // An element that leaves the sheet stops being focused.
  f.Sheet->SetFocused(c);
  // The sheet holds a plain pointer to the focused element, so the removal has to clear it along
  // with the frame.
  delete c;
  EXPECT_EQ(f.Sheet->Focused, nullptr);
  EXPECT_EQ(f.Sheet->FocusFrameStyle, TVisualElement::ffNone);
}

TEST(Element, MouseClickFocusesCapturesAndClicks)
{
  TDocumentFixture f;
  f.Root()->AddItem("a");
  TElement_TestItem* b = f.Root()->AddItem("b");
  // The second item covers 20 to 40 downwards, so both this press and the release at (12, 26) hit
  // it. A click needs the release on the same element, not at the same point.
  f.Sheet->MouseDown(QPoint(10, 25), true, false, false, false, false, false, false);
  EXPECT_EQ(f.Sheet->Hot, b);
  EXPECT_EQ(f.Sheet->Focused, b);
  EXPECT_EQ(f.Sheet->Capture, b);
  f.Sheet->MouseUp(QPoint(12, 26), true, false, false, false);
  EXPECT_EQ(f.Sheet->Capture, nullptr);
  EXPECT_EQ(b->Clicks, 1);
  // Released outside: no click.
  f.Sheet->MouseDown(QPoint(10, 25), true, false, false, false, false, false, false);
  // The capture still belongs to b here, yet the release lies outside its bounds, so the count
  // stays at 1.
  f.Sheet->MouseUp(QPoint(400, 400), true, false, false, false);
  EXPECT_EQ(b->Clicks, 1);
}

TEST(Element, ReadingFailureFreesTheElementAndEndsTheLoad)
{
  TDocumentFixture f;
  TKnot knot;
  // The middle element fails while it is read. What came before it stays, and what follows is not
  // read.
  knot.SetText("<Keyquill><TestItem Name=\"first\"/><TestBad/><TestItem Name=\"never\"/></Keyquill>");
  const qsizetype before = f.Scheme->Elements.size();
  EXPECT_THROW(f.Scheme->LoadFromKnot(f.Root(), TSchemeFiler::fmFile, &knot), EKeyquillError);
  // The load opens an update, which must be closed on the way out of the exception too, or later
  // checks would wait forever.
  EXPECT_FALSE(f.Scheme->IsUpdating());
  ASSERT_NE(f.Root()->Item(0), nullptr);
  EXPECT_EQ(f.Root()->Item(0)->Name, "first");
  EXPECT_EQ(f.Root()->Item(1), nullptr);
  for (TElement* e : f.Scheme->Elements)
    EXPECT_FALSE(e->InheritsFrom(TElement_TestBad::StaticClass()));
  EXPECT_EQ(f.Scheme->Elements.size(), before + 2) << "the first item and its part";
  // The knot after the failure is still reported as unread, although the load ended with an
  // exception.
  EXPECT_TRUE(MessageTexts(f.Messages).contains("Node \"Keyquill.TestItem\" was not read"));
}

TEST(Element, PaletteEntriesAndTheDisableEntry)
{
  // Declared before the fixture and so destroyed after it, because the scheme holds a plain
  // pointer to it until the last line of the test resets that.
  TUndoRedo undo;
  TDocumentFixture f;
  f.Scheme->UndoRedo = &undo;
  TElement_TestItem* a = f.Root()->AddItem("a");
  TElement_TestItem* b = f.Root()->AddItem("b");
  TElementPaletteItem insertItem(PaletteGroupInsert(), 5, TElement_TestItem::StaticClass(), 0, 0, -1, 0);
  struct TRemove
  {
    TPaletteItem* Item;
    // Runs however the test is left, and before insertItem is destroyed, since the guard is
    // declared after it. The shared palette must not keep a pointer to a local entry.
    ~TRemove() { Item->MoveTo(nullptr, nullptr); }
  } remove{&insertItem};

  TPaletteItemList own;
  f.Root()->GetPaletteItems(own);
  EXPECT_TRUE(own.contains(&insertItem)) << "the root accepts items";
  EXPECT_FALSE(own.contains(DisablePaletteItem()));

  f.Sheet->SetFocused(f.Root()->Item(0));
  TPaletteItemList list;
  bool forSelection = false;
  CollectPaletteItems(a, list, forSelection);
  EXPECT_FALSE(forSelection);
  EXPECT_FALSE(list.contains(DisablePaletteItem())) << "never for the focused element alone";

  // With two elements selected the palette turns to the selection: forSelection becomes true, and
  // the list holds only the disable entry, even though the call passes the root and not a selected
  // element.
  a->SetSelected(true);
  b->SetSelected(true);
  forSelection = false;
  CollectPaletteItems(f.Root(), list, forSelection);
  EXPECT_TRUE(forSelection);
  EXPECT_EQ(list, TPaletteItemList({DisablePaletteItem()}));

  DisablePaletteItem()->ExecuteList({a, b}, true);
  EXPECT_TRUE(a->IsDisabled());
  EXPECT_TRUE(b->IsDisabled());
  TPaletteItemState state;
  a->GetPaletteItemState(DisablePaletteItem(), state);
  EXPECT_TRUE(state.Checked);
  // Called twice, as two elements were disabled; after both calls neither of them may still be
  // disabled.
  undo.Undo();
  undo.Undo();
  EXPECT_FALSE(a->IsDisabled());
  EXPECT_FALSE(b->IsDisabled());
  f.Scheme->UndoRedo = nullptr;
}

} // namespace
