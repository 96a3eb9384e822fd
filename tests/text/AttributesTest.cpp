/*
 * Checks how text and paragraph attributes are shared, counted, measured and painted. GetShared
 * leads from a private, changeable object to the one registered instance with equal values, which
 * references can hold, which refuses changes, and which goes when its last reference is released.
 * The registry is common to the whole program, so tests that look at its count compare differences
 * and use values of their own. The painting tests draw into small images and count pixels.
 */
#include "TextTestSupport.h"
#include "render/DeviceContextManager.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace Keyquill;
using namespace KqTest;

namespace {

// Made before anything is shared, so it outlives the shared-attributes registry at program end.
TTextAttributesRef GEarlyHolder;

// Compares addresses without reading through A, so a test may pass a pointer whose object has
// already been freed.
bool InSharedList(const TAttributes* A)
{
  for (TAttributes* s = TAttributes::FirstShared(); s; s = s->NextShared())
    if (s == A) return true;
  return false;
}

// Gives a new unshared object on each call. Two calls with the same size are equal in value, which
// the sharing tests build on.
std::unique_ptr<TRichTextAttributes> Private(int ASize = 10)
{
  auto a = TAttributes::Create<TRichTextAttributes>();
  a->SetFontName(QStringLiteral("DejaVu Sans"));
  a->SetSize(ASize);
  return a;
}

// Pixels of AImage inside ARect that have AColor.
int CountColor(const QImage& AImage, const QRect& ARect, QColor AColor)
{
  // QRect's right and bottom are the last pixels inside, hence <=. The match is exact, so blended
  // pixels at the edges of letters are not counted.
  int n = 0;
  for (int y = ARect.top(); y <= ARect.bottom(); ++y)
    for (int x = ARect.left(); x <= ARect.right(); ++x)
      if (AImage.pixelColor(x, y) == AColor) ++n;
  return n;
}

} // namespace

TEST(Attributes, EqualValuesShareOneInstance)
{
  auto one = Private();
  auto two = Private();
  TTextAttributesRef shared{static_cast<TTextAttributes*>(one->GetShared())};
  EXPECT_TRUE(shared->Shared());
  EXPECT_FALSE(one->Shared());
  EXPECT_EQ(two->GetShared(), shared.Get());
  EXPECT_EQ(shared->GetShared(), shared.Get());
  // GetShared was called three times by now, yet the count is 1: it adds no reference, and the
  // holder has the only one.
  EXPECT_EQ(shared->RefCount(), 1);

  struct TCase
  {
    const char* Name;
    std::function<void(TRichTextAttributes&)> Change;
  } cases[] = {
      {"data", [](TRichTextAttributes& a) { a.SetData("x"); }},
      {"link", [](TRichTextAttributes& a) { a.SetLink("target"); }},
      {"link kind", [](TRichTextAttributes& a) { a.SetLinkKind(TTextAttributes::lkLink); }},
      {"colour", [](TRichTextAttributes& a) { a.SetColor(Qt::red); }},
      {"background", [](TRichTextAttributes& a) { a.SetBackColor(Qt::yellow); }},
      {"face, by case", [](TRichTextAttributes& a) { a.SetFontName("dejavu sans"); }},
      {"size", [](TRichTextAttributes& a) { a.SetSize(11); }},
      {"style", [](TRichTextAttributes& a) { a.SetStyle(TRichTextAttributes::fsItalic); }},
      {"pitch", [](TRichTextAttributes& a) { a.SetPitch(TRichTextAttributes::fpFixed); }},
  };
  for (const TCase& c : cases) {
    auto changed = Private();
    c.Change(*changed);
    EXPECT_FALSE(changed->Equals(*shared.Get())) << c.Name;
    // This instance has no holder, but it stays registered while its count is still 0, so the
    // second object with the same change finds it again.
    TAttributes* other = changed->GetShared();
    EXPECT_NE(other, shared.Get()) << c.Name;
    auto again = Private();
    c.Change(*again);
    EXPECT_EQ(again->GetShared(), other) << c.Name;
  }

  // Equality needs the same class.
  auto plain = TAttributes::Create<TParagraphAttributes>();
  auto rich = TAttributes::Create<TRichParagraphAttributes>();
  EXPECT_FALSE(plain->Equals(*rich));
  EXPECT_NE(plain->GetShared(), rich->GetShared());
}

TEST(Attributes, TheLastReleaseFreesAndOverReleasingIsCaught)
{
  // No other test in this file uses size 31. The shared instance is therefore new and unheld, and
  // the counts below can be compared exactly.
  auto value = Private(31);
  TAttributes* shared = value->GetShared();
  const int count = TAttributes::SharedCount();
  EXPECT_TRUE(InSharedList(shared));
  EXPECT_EQ(shared->RefCount(), 0);
  // Releasing at a count of 0 raises and leaves the instance as it was: it is held and released
  // normally right after.
  EXPECT_THROW(shared->Release(), ETextError);
  shared->AddRef();
  shared->AddRef();
  shared->Release();
  EXPECT_TRUE(InSharedList(shared));
  shared->Release();
  EXPECT_FALSE(InSharedList(shared));
  EXPECT_EQ(TAttributes::SharedCount(), count - 1);

  // The private object outlives the shared instance made from it, so it can register a new one.
  // The new address may equal the old, so the two are not compared.
  TAttributes* renewed = value->GetShared();
  EXPECT_TRUE(InSharedList(renewed));
  EXPECT_EQ(TAttributes::SharedCount(), count);
  EXPECT_EQ(renewed->RefCount(), 0);

  // Private instances are not counted, cannot be held and may be changed; shared ones may not.
  value->AddRef();
  value->Release();
  EXPECT_EQ(value->RefCount(), 0);
  TTextAttributesRef holder;
  EXPECT_THROW(holder.Reset(value.get()), ETextError);
  EXPECT_FALSE(holder);
  EXPECT_THROW(static_cast<TRichTextAttributes*>(renewed)->SetSize(12), ETextError);
  EXPECT_EQ(static_cast<TRichTextAttributes*>(renewed)->Size(), 31);
}

TEST(Attributes, HoldersCountTheirReferences)
{
  // The private object dies at the end of this statement; the shared instance stays in the
  // registry without it.
  TAttributes* shared = Private(33)->GetShared();
  {
    TTextAttributesRef a{static_cast<TTextAttributes*>(shared)};
    TTextAttributesRef b = a;
    EXPECT_EQ(shared->RefCount(), 2);
    // Resetting to the instance already held reports no change by returning false.
    EXPECT_FALSE(b.Reset(static_cast<TTextAttributes*>(shared)));
    b.Reset(nullptr);
    EXPECT_EQ(shared->RefCount(), 1);
    EXPECT_TRUE(InSharedList(shared));
  }
  EXPECT_FALSE(InSharedList(shared));
}

TEST(AttributesDeathTest, HoldersThatOutliveTheRegistryReleaseSafelyAtExit)
{
  // The threadsafe style runs the program anew for the child, so the exit below does not end this
  // process or disturb its registry.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit destroys statics in reverse order, so the registry goes before GEarlyHolder, whose
  // release then has to cope. It does not destroy locals, which is why the second holder is reset
  // by hand. A wrong count exits with 2, and a crash on the way out fails the check as well.
  EXPECT_EXIT(
      {
        GEarlyHolder.Reset(static_cast<TTextAttributes*>(Private(35)->GetShared()));
        TTextAttributesRef second = GEarlyHolder;
        second.Reset(nullptr);
        Private(36)->GetShared(); // held by nobody: the registry frees it
        std::exit(GEarlyHolder->RefCount() == 1 ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Attributes, FontChangesDropTheFontAndTheCachedMetrics)
{
  auto a = Private(10);
  // The font and metrics are made on first use. Until then the ascent and descent caches hold -1
  // and the tab width 0.
  EXPECT_EQ(a->Font(), nullptr);
  EXPECT_EQ(a->CachedAscent(), -1);
  const int ascent = a->Ascent();
  EXPECT_GT(ascent, 0);
  EXPECT_GT(a->Descent(), 0);
  EXPECT_GT(a->CachedTabWidth(), 0);
  const TFontHandle* font = a->Font();
  ASSERT_NE(font, nullptr);

  // Setting the value it already has is no change, so the font and metrics survive.
  a->SetSize(10);
  EXPECT_EQ(a->Font(), font);
  EXPECT_EQ(a->CachedAscent(), ascent);

  a->SetSize(20);
  EXPECT_EQ(a->Font(), nullptr);
  EXPECT_EQ(a->CachedAscent(), -1);
  EXPECT_EQ(a->CachedDescent(), -1);
  EXPECT_EQ(a->CachedTabWidth(), 0);
  EXPECT_GT(a->Ascent(), ascent);

  // A colour is not part of the font.
  a->TextWidth(u"x");
  font = a->Font();
  a->SetColor(Qt::blue);
  EXPECT_EQ(a->Font(), font);

  // Copies take the metrics but make their own font; equal looks share one cached font.
  auto copy = TAttributes::Create<TRichTextAttributes>();
  copy->Assign(*a);
  EXPECT_TRUE(copy->Equals(*a));
  EXPECT_EQ(copy->CachedAscent(), a->CachedAscent());
  EXPECT_EQ(copy->Font(), nullptr);
  // The count is taken before the copy measures anything. Its first measurement asks for a font of
  // the same look, which must come from the cache and leave the count unchanged.
  const int fonts = TDeviceContextManager::Instance().FontCount();
  copy->TextWidth(u"x");
  EXPECT_EQ(TDeviceContextManager::Instance().FontCount(), fonts);
  EXPECT_EQ(copy->Font(), a->Font());
}

TEST(Attributes, MeasuringText)
{
  auto a = Private(10);
  // Control characters measure as the replacement character in their place.
  EXPECT_EQ(a->TextWidth(u"a\tb"), a->TextWidth(u"a\uFFFDb"));
  EXPECT_EQ(a->TextWidth(u"a\nb"), a->TextWidth(u"a\uFFFDb"));
  EXPECT_EQ(a->TextWidth(u""), 0);
  EXPECT_GT(a->TextWidth(u"mmmm"), a->TextWidth(u"iiii"));
  EXPECT_EQ(a->LineHeight(), a->Ascent() + a->Descent());

  auto bold = Private(10);
  bold->SetStyle(TRichTextAttributes::fsBold);
  EXPECT_GT(bold->TextWidth(u"mmmm"), a->TextWidth(u"mmmm"));
  auto big = Private(20);
  EXPECT_GT(big->LineHeight(), a->LineHeight());
  EXPECT_GT(big->TabWidth(), a->TabWidth());

  // Sizes are points at the logical resolution; absurd sizes stay measurable.
  TDeviceContextManager& m = TDeviceContextManager::Instance();
  // At a resolution of 96, for example, 9 points give 9 * 96 / 72 = 12 pixels. The result is kept
  // between 1 and 1024.
  EXPECT_EQ(m.PixelHeight(9), MulDiv(9, m.Resolution(), 72));
  EXPECT_EQ(m.PixelHeight(-5), 1);
  EXPECT_EQ(m.PixelHeight(INT32_MAX), 1024);
  auto tiny = Private(0);
  EXPECT_GE(tiny->LineHeight(), 1);
}

TEST(Attributes, MulDivRoundsHalfAwayFromZero)
{
  // 8 * 96 / 72 is 10.67 and gives 11; 3 / 2 gives 2 and -3 / 2 gives -2, whichever factor carries
  // the sign. A divisor of 0 gives -1.
  struct TCase
  {
    int A, B, C, Result;
  } cases[] = {{8, 96, 72, 11}, {3, 1, 2, 2}, {-3, 1, 2, -2}, {3, -1, 2, -2}, {3, 1, -2, -2}, {1, 1, 0, -1}};
  for (const TCase& c : cases)
    EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.Result) << c.A << " " << c.B << " " << c.C;
}

TEST(Attributes, ParagraphIndents)
{
  TTextAttributesRef text{SharedFont(10)};
  auto p = TAttributes::Create<TRichParagraphAttributes>();
  p->SetFirstRowIndent(7);
  p->SetLeftMargin(5);
  p->SetRightMargin(3);
  EXPECT_EQ(p->FirstIndent(text.Get()), 7);
  EXPECT_EQ(p->LeftIndent(text.Get()), 5);
  EXPECT_EQ(p->RightIndent(text.Get()), 3);
  p->SetBullet(true);
  EXPECT_EQ(p->LeftIndent(text.Get()), 5 + text->TabWidth());

  const TParagraphAttributes* base = DefaultRichParagraphAttributes();
  EXPECT_EQ(base->FirstIndent(text.Get()) + base->LeftIndent(text.Get()) + base->RightIndent(text.Get()), 0);
  EXPECT_EQ(base->Alignment(), TParagraphAttributes::paLeft);
  EXPECT_TRUE(base->Shared());
  EXPECT_GE(base->RefCount(), 1);
  const TRichTextAttributes* d = DefaultRichTextAttributes();
  EXPECT_EQ(d->FontName(), "Tahoma");
  EXPECT_EQ(d->Size(), 8);
  EXPECT_FALSE(d->BackColor().isValid());
}

TEST(Attributes, PaintingBackgroundsAndText)
{
  QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  auto a = Private(12);
  a->SetColor(Qt::red);
  {
    QPainter painter(&image);
    a->PaintBackground(painter, QRect(0, 0, 120, 40));
  }
  EXPECT_EQ(CountColor(image, image.rect(), Qt::white), 120 * 40);

  a->SetBackColor(Qt::yellow);
  QPainter painter(&image);
  const QFont before = painter.font();
  int width = 0;
  // The cell starts at x 10 and reaches from y 5 to 35; width receives the measured width, tab
  // included.
  a->DrawText(painter, width, u"Hi\t", 30, 10, 5, 35);
  EXPECT_EQ(width, a->TextWidth(u"Hi\t"));
  EXPECT_EQ(painter.font(), before);
  painter.end();
  const QRect cell(10, 5, width, 30);
  EXPECT_GT(CountColor(image, cell, Qt::red), 10);
  EXPECT_GT(CountColor(image, cell, Qt::yellow), cell.width() * cell.height() / 2);
  // Exactly the cell has lost its white: nothing is painted outside it, and no pixel inside is
  // left out.
  EXPECT_EQ(CountColor(image, image.rect(), Qt::white), 120 * 40 - cell.width() * cell.height());
}

TEST(Attributes, PaintingAParagraphBackgroundAndBullet)
{
  TTextAttributesRef text{SharedFont(12, Qt::blue)};
  auto p = TAttributes::Create<TRichParagraphAttributes>();
  p->SetBackColor(Qt::green);
  p->SetLeftMargin(10);
  p->SetRightMargin(20);
  QImage image(100, 30, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    p->Paint(painter, 20, 40, text.Get(), QRect(0, 0, 100, 30));
  }
  // The margins take 10 and 20 of the 100 pixels, which leaves 70 from x 10 to 79. The first row's
  // start at 40 does not move the background.
  EXPECT_EQ(CountColor(image, QRect(10, 0, 70, 30), Qt::green), 70 * 30);
  EXPECT_EQ(CountColor(image, QRect(0, 0, 10, 30), Qt::white), 10 * 30);
  EXPECT_EQ(CountColor(image, QRect(80, 0, 20, 30), Qt::white), 20 * 30);

  // An invalid colour means no background, so the bullet is the one thing painted and blue can be
  // counted over the whole image.
  p->SetBackColor(QColor());
  p->SetBullet(true);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    p->Paint(painter, 20, 60, text.Get(), QRect(0, 0, 100, 30));
  }
  // The bullet sits half a tab width left of the first row, inside the first row's height.
  const int left = 60 - text->TabWidth() / 2;
  const QRect bullet(left, 0, text->TextWidth(u"\u2022"), 20);
  EXPECT_GT(CountColor(image, bullet, Qt::blue), 0);
  EXPECT_EQ(CountColor(image, image.rect(), Qt::blue), CountColor(image, bullet, Qt::blue));
}
