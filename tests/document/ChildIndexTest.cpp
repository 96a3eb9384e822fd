// Painting and hit tests of containers with many children ask only the children that meet the
// area. These tests compare them with a walk of every child, over layouts that are laid out in
// order, in reverse, overlapping and in rows, while children move, come and go.
#include "TestElements.h"
#include "render/SheetCanvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <random>
#include <set>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// Hides the children it is told to hide.
class TElement_IndexedBox : public TVisualElement
{
  KQ_ELEMENT(TElement_IndexedBox, TVisualElement)
public:
  // The pointers are only compared, never followed. After a change, UpdateVisible has to be called
  // on the child concerned, as the tests do, for the change to take effect.
  std::set<const TVisualElement*> Hidden;
  bool IsSubVisible(TVisualElement* ASub) override { return !Hidden.count(ASub); }
};

// Fills its bounds with its own colour.
class TElement_IndexedCell : public TVisualElement
{
  KQ_ELEMENT(TElement_IndexedCell, TVisualElement)
public:
  QColor Colour;
  void Paint(TCustomSheetCanvas* ACanvas, int) override { ACanvas->FilledRect(ClientRect(), Colour); }
};

KQ_DEFINE_ELEMENT(TElement_IndexedBox, TVisualElement)
KQ_DEFINE_ELEMENT(TElement_IndexedCell, TVisualElement)

enum class TLayout { Column, ReversedColumn, Scattered, Row, WrappedRows };

const char* Name(TLayout ALayout)
{
  switch (ALayout) {
  case TLayout::Column:
    return "column";
  case TLayout::ReversedColumn:
    return "reversed column";
  case TLayout::Scattered:
    return "scattered";
  case TLayout::Row:
    return "row";
  case TLayout::WrappedRows:
    return "wrapped rows";
  }
  return "";
}

// Only the scattered layout draws from ARandom. Its sizes may be 0, which gives rectangles that
// meet no area.
QRect Place(TLayout ALayout, int AIndex, int ACount, std::mt19937& ARandom)
{
  std::uniform_int_distribution<int> coord(0, 2000), size(0, 120);
  switch (ALayout) {
  case TLayout::Column:
    return QRect(0, AIndex * 10, 200, 10);
  case TLayout::ReversedColumn:
    // The first child lies lowest: of 5 children, child 0 starts at y 40 and child 4 at y 0.
    return QRect(0, (ACount - 1 - AIndex) * 10, 200, 10);
  case TLayout::Scattered:
    return QRect(coord(ARandom), coord(ARandom), size(ARandom), size(ARandom));
  case TLayout::Row:
    return QRect(AIndex * 12, 0, 12, 16);
  // Child 23 stands in the second row at x 42, y 22 and is 15 high. Tops and heights vary within a
  // row, so neither top nor bottom edges rise steadily along the chain.
  case TLayout::WrappedRows:
    // As inline elements in text: rows of 20, each element sitting on the row's baseline.
    return QRect((AIndex % 20) * 14, (AIndex / 20) * 20 + (AIndex % 3), 12, 12 + (AIndex % 5));
  }
  return {};
}

// Holds a box and its cells, and compares the box's own answers with plain walks over the chain.
// The fixed seed makes each run draw the same sequence of random numbers.
struct TBoxFixture
{
  TElement_IndexedBox* Box = TElement::Create<TElement_IndexedBox>(nullptr, nullptr, nullptr);
  // Keeps the order in which cells were added, which differs from the chain once cells are moved
  // or inserted in front. A cell that is deleted has to be erased here as well.
  std::vector<TElement_IndexedCell*> Cells;
  std::mt19937 Random{7};

  TBoxFixture() { Box->SetBounds(0, 0, 5000, 5000, 3); }
  ~TBoxFixture() { delete Box; }

  // Without ABefore the cell goes to the end of the chain, on top of its siblings.
  TElement_IndexedCell* Add(const QRect& ABounds, TVisualElement* ABefore = nullptr)
  {
    auto* cell = TElement::Create<TElement_IndexedCell>(nullptr, nullptr, nullptr);
    cell->SetVisualParent(Box, ABefore);
    cell->SetBounds(ABounds.left(), ABounds.top(), ABounds.width(), ABounds.height(), 3);
    Cells.push_back(cell);
    return cell;
  }
  void Fill(TLayout ALayout, int ACount)
  {
    for (int i = 0; i < ACount; ++i) {
      QRect bounds = Place(ALayout, i, ACount, Random);
      // Children 5, 22, 39 and so on become empty, while 3, 14, 25 and so on are hidden below.
      // Both kinds stay in the chain but must not be found.
      if (i % 17 == 5) bounds.setWidth(0); // meets nothing
      TElement_IndexedCell* cell = Add(bounds);
      if (i % 11 == 3) Box->Hidden.insert(cell);
      cell->UpdateVisible();
    }
  }

  // The walk over every child that the index replaces.
  std::vector<TVisualElement*> Walk(const QRect& ARect) const
  {
    std::vector<TVisualElement*> result;
    // Follows the chain from its first child, so comparing the results checks their order as well
    // as their content.
    for (TVisualElement* child = Box->FirstVisual; child; child = child->NextVisual)
      if (child->IsVisible() && ARect.intersects(child->BoundsRect())) result.push_back(child);
    return result;
  }
  TVisualElement* WalkHit(const QPoint& APoint) const
  {
    // Starts at the last child because later ones lie on top, and the first hit wins. The point is
    // shifted into the child's own coordinates before it is asked.
    for (TVisualElement* child = Box->LastVisual; child; child = child->PrevVisual)
      if (child->IsVisible())
        if (TVisualElement* found =
                child->ElementAt(APoint - child->BoundsRect().topLeft(), TVisualElement::htSelf))
          return found;
    return nullptr;
  }

  // Random areas and points over the content, and a few at its edges.
  void ExpectSameAsWalk(const std::string& AWhat)
  {
    std::uniform_int_distribution<int> coord(-50, 2600), size(0, 400);
    // For the column layout, whose first cell covers x 0 to 199 and y 0 to 9, the last two areas
    // are that cell's last pixel and the one diagonally outside it.
    std::vector<QRect> areas = {QRect(0, 0, 1, 1), QRect(-10, -10, 5, 5), QRect(0, 0, 5000, 5000),
                                QRect(199, 9, 1, 1), QRect(200, 10, 1, 1)};
    for (int i = 0; i < 300; ++i)
      areas.emplace_back(coord(Random), coord(Random), size(Random), size(Random));
    for (const QRect& area : areas) {
      std::vector<TVisualElement*> met;
      Box->VisibleChildrenIn(area, met);
      ASSERT_EQ(met, Walk(area)) << AWhat << ": area " << area.x() << "," << area.y() << " " << area.width()
                                 << "x" << area.height();
      const QPoint point = area.topLeft();
      const int flags = TVisualElement::htSelf | TVisualElement::htChildren;
      TVisualElement* hit = Box->ElementAt(point, flags);
      TVisualElement* expected = WalkHit(point);
      // Where no child is hit, the box itself is the answer, but only inside its bounds; points
      // with negative coordinates must give null.
      if (!expected && Box->ClientRect().contains(point)) expected = Box;
      ASSERT_EQ(hit, expected) << AWhat << ": point " << point.x() << "," << point.y();
    }
  }
};

} // namespace

TEST(ChildIndex, ContainersWithManyChildrenMeetTheSameChildrenAsAWalk)
{
  for (TLayout layout :
       {TLayout::Column, TLayout::ReversedColumn, TLayout::Scattered, TLayout::Row, TLayout::WrappedRows})
    for (int count : {5, 31, 32, 400}) {
      TBoxFixture f;
      f.Fill(layout, count);
      // The count includes hidden and empty children.
      ASSERT_EQ(f.Box->VisualCount(), count);
      const std::string what = std::string(Name(layout)) + " of " + std::to_string(count);
      f.ExpectSameAsWalk(what);

      // Children move, grow, change places in the chain, come and go: the next query follows.
      std::uniform_int_distribution<int> pick(0, int(f.Cells.size()) - 1), coord(0, 2000);
      for (int i = 0; i < 10; ++i) {
        TElement_IndexedCell* cell = f.Cells[size_t(pick(f.Random))];
        // The same cell may be picked more than once, and an empty one may gain a size and so
        // become findable.
        cell->SetBounds(coord(f.Random), coord(f.Random), 30 + i, 40, 3);
      }
      f.ExpectSameAsWalk(what + ", moved");
      // Giving a child its present parent again with another successor only changes its place: the
      // last cell goes to the front, then the middle one to the end.
      f.Cells.back()->SetVisualParent(f.Box, f.Box->FirstVisual);
      f.Cells[f.Cells.size() / 2]->SetVisualParent(f.Box, nullptr);
      f.ExpectSameAsWalk(what + ", reordered");
      // Child 1 is never among the hidden ones, so Hidden keeps no pointer to the deleted cell.
      delete f.Cells[1];
      f.Cells.erase(f.Cells.begin() + 1);
      // The large cell goes to the front of the chain, beneath the others, so it may be hit only
      // where no other visible cell lies.
      f.Add(QRect(0, 0, 3000, 3000), f.Box->FirstVisual);
      f.Add(QRect(100, 100, 20, 20));
      f.ExpectSameAsWalk(what + ", children gone and added");
      f.Box->Hidden.insert(f.Cells.back());
      f.Cells.back()->UpdateVisible();
      f.ExpectSameAsWalk(what + ", one more hidden");
    }
}

TEST(ChildIndex, OverlappingChildrenPaintInChainOrderAndOnlyWhereTheyShow)
{
  TSheetTheme theme;
  TSheet sheet(&theme);
  TBoxFixture f;
  // Overlapping squares in an order unrelated to their places: the later one covers the earlier.
  std::uniform_int_distribution<int> coord(0, 300), size(10, 80);
  for (int i = 0; i < 200; ++i) {
    TElement_IndexedCell* cell =
        f.Add(QRect(coord(f.Random), coord(f.Random), size(f.Random), size(f.Random)));
    // Gives each cell its own opaque colour: the highest value, 199 * 977 + 1 = 194424, fits into
    // the 24 colour bits and is not the white of the background.
    cell->Colour = QColor::fromRgb(QRgb(0xff000000u | uint32_t(i * 977 + 1)));
  }
  f.Box->SetVisualParent(sheet.Root, nullptr);
  const QRect area(40, 60, 200, 150);
  QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels of its target are read.
    QPainter painter(&target);
    sheet.Paint(&painter, area, TVisualElement::pfNoFocusFrame | TVisualElement::pfNoCaret);
  }
  int checked = 0;
  for (int y = area.top(); y <= area.bottom(); y += 3)
    for (int x = area.left(); x <= area.right(); x += 3) {
      const TElement_IndexedCell* top = nullptr;
      // No cell was reordered here, so Cells matches the chain, and the last cell that contains
      // the point is the one on top.
      for (TElement_IndexedCell* cell : f.Cells)
        if (cell->BoundsRect().contains(x, y)) top = cell;
      if (!top) continue;
      ++checked;
      ASSERT_EQ(QColor(target.pixel(x, y)), top->Colour) << x << "," << y;
    }
  // The grid has 67 by 50 = 3350 points. Those without a cell are skipped, so this makes sure that
  // enough were really compared.
  EXPECT_GT(checked, 1000);
  // The fixture deletes the box itself, so it is taken out of the sheet first.
  f.Box->SetVisualParent(nullptr, nullptr);
}
