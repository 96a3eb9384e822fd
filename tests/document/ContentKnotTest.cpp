// The knots that elements write: copied content is a list only at its top, and no element leaves a
// knot without a name (it has no markup that reads back).
#include "TestElements.h"
#include "document/ClipboardContent.h"
#include "markup/Knot.h"

#include <gtest/gtest.h>

using namespace Keyquill;
using namespace Keyquill::Test;
using namespace Qt::StringLiterals;

namespace {

TEST(ContentKnotTest, CopiedContentIsAListOnlyAtItsTop)
{
  TKnot content;
  auto saver = TClipboardContent::CreateSaver(&content);
  EXPECT_EQ(content.Name(), u"OmnipadContent"_s);
  EXPECT_TRUE(content.Options() & TKnot::koIndexed);
  // What elements add below reads as it does in a file: an element's parts are no list.
  TKnot* item = content.AddKnot(u"TestItem"_s);
  TKnot* part = item->AddKnot(u"Part"_s);
  part->AddKnot(u"Entries"_s);
  EXPECT_FALSE(item->Options() & TKnot::koIndexed);
  EXPECT_EQ(part->Path(), u"OmnipadContent.TestItem[1].Part"_s);
  EXPECT_TRUE(part->IsEmpty());
  EXPECT_TRUE(item->IsEmpty());
}

TEST(ContentKnotTest, PartsWithoutAKnotNameAreNotWritten)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), u"Keyquill"_s);
  TElement_TestItem* item = static_cast<TElement_TestRoot*>(scheme.Root)->AddItem(u"a"_s);
  item->Part->Text = u"p"_s;
  // The item names only its own part; this one gets no knot name.
  auto* unnamed = TElement::CreatePart<TElement_TestPart>(item);
  unnamed->Text = u"x"_s;
  for (uint8_t mode : {TSchemeFiler::fmFile, TSchemeFiler::fmClipboard, TSchemeFiler::fmSnapshot}) {
    TKnot knot(u"TestItem"_s);
    item->SaveToKnot(&knot, mode, 0);
    for (TNode* n = &knot; n; n = n->NextInOrder(&knot))
      EXPECT_FALSE(static_cast<TKnot*>(n)->Name().isEmpty())
          << int(mode) << ": " << knot.GetText().toStdString();
    EXPECT_EQ(knot.FindKnot(u"Part"_s)->ReadString(u"Text"_s), u"p"_s) << int(mode);
    EXPECT_EQ(knot.FindKnot(u"Text"_s), nullptr) << int(mode);
  }
}

} // namespace
