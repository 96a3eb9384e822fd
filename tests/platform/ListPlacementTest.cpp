// Where the list opens without a caret: the screen that holds the foreground window, at the
// bottom centre of its work area.
#include "platform/ListPlacement.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

using namespace Keyquill;

TEST(ListPlacementTest, ScreenOfWindowIsTheOneWithItsCentreElseTheMostOverlapElsePrimary)
{
  const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080), QRect(-800, 0, 800, 600)};
  const struct
  {
    const char* Name;
    QRect Window;
    int Want;
  } cases[] = {
      {"inside the first", QRect(100, 100, 400, 300), 0},
      {"inside the second", QRect(1500, 200, 400, 300), 1},
      {"on the screen left of the origin", QRect(-700, 100, 300, 200), 2},
      {"centre on the second, reaching into the first", QRect(1000, 100, 900, 300), 1},
      {"centre in no screen, most of it on the second", QRect(1300, 1050, 400, 200), 1},
      {"centre in no screen, most of it on the first", QRect(900, 900, 500, 400), 0},
      {"on no screen at all", QRect(5000, 5000, 100, 100), 1},
      {"no window", QRect(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ScreenOfWindow(screens, 1, c.Window), c.Want);
  }
}

TEST(ListPlacementTest, BottomCentreOfAWorkArea)
{
  // On a work area at the origin: ((right - width) div 2, bottom - height).
  EXPECT_EQ(BottomCentre(QRect(0, 0, 1280, 1000), QSize(300, 200)), QPoint(490, 800));
  EXPECT_EQ(BottomCentre(QRect(0, 0, 1281, 1000), QSize(300, 200)), QPoint(490, 800));
  // A screen right of or above the first keeps the list on itself.
  EXPECT_EQ(BottomCentre(QRect(1280, 24, 1920, 1056), QSize(300, 200)), QPoint(1280 + 810, 880));
  EXPECT_EQ(BottomCentre(QRect(-800, -600, 800, 600), QSize(200, 100)), QPoint(-500, -100));
}

TEST(ListPlacementTest, FallbackUsesTheForegroundWindowsScreenAndPrimaryWithoutWindow)
{
  TFakePlatform platform;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint want = BottomCentre(area, QSize(250, 120));
  EXPECT_EQ(FallbackListPosition(platform, QSize(250, 120)), want);
  platform.WindowRect = QRect(area.center(), QSize(300, 200));
  EXPECT_EQ(FallbackListPosition(platform, QSize(250, 120)), want);
}
