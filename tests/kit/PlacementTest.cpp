/*
 * Checks that a window's position, size and maximized state survive a trip through a TKnot: first
 * with WritePlacement and ReadPlacement on bare widgets, then with TFormPlace, which ties a form
 * to a knot of a session file. The second window of a round trip starts elsewhere, so a match has
 * to come from the stored values. The session test closes a form, saves, loads the file into
 * another TSessionFile and shows a new form of the same name.
 */
#include "kit/Placement.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

using namespace Keyquill;

TEST(Placement, RoundTripsOnRealWindows)
{
  struct TCase
  {
    const char* What;
    std::function<QWidget*()> Make;
    // Whether Width is expected in the knot. The frameless window is fixed at 120 x 80 and still
    // stores its size, so a fixed size alone does not decide this.
    bool KeepsSize;
    bool Maximizable;
  };
  const TCase cases[] = {
      {"resizable window", [] { return new QWidget(); }, true, true},
      {"fixed dialog",
       [] {
         auto* d = new QDialog();
         d->setFixedSize(300, 200);
         return d;
       },
       false, false},
      {"frameless",
       [] {
         auto* w = new QWidget(nullptr, Qt::FramelessWindowHint);
         w->setFixedSize(120, 80);
         return w;
       },
       true, false},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.What);
    std::unique_ptr<QWidget> source(tc.Make());
    // Equal minimum and maximum sizes mark a fixed window, which keeps the size its factory set.
    source->resize(source->minimumSize() == source->maximumSize() ? source->size() : QSize(320, 240));
    source->move(40, 50);
    TKnot knot;
    WritePlacement(&knot, source.get());
    EXPECT_EQ(knot.ReadInteger("Left", -1, 0, 0), 40);
    EXPECT_EQ(knot.ReadInteger("Top", -1, 0, 0), 50);
    EXPECT_EQ(knot.FindParam("Width") != nullptr, tc.KeepsSize);
    EXPECT_EQ(knot.FindParam("Maximized") != nullptr, tc.Maximizable);

    std::unique_ptr<QWidget> target(tc.Make());
    target->move(5, 5);
    ReadPlacement(&knot, target.get());
    EXPECT_EQ(target->pos(), QPoint(40, 50));
    EXPECT_EQ(target->size(), source->size());
  }
}

TEST(Placement, OutOfDesktopPositionsAndMaximizedState)
{
  const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
  TKnot knot;
  // Left lies beyond the desktop while Top is usable, so the axes have to be judged separately: x
  // keeps its 11, y becomes 30.
  knot.WriteInteger("Left", desk.right() + 1000);
  knot.WriteInteger("Top", 30);
  knot.WriteInteger("Width", 200);
  knot.WriteInteger("Height", 100);
  QWidget w;
  w.move(11, 12);
  ReadPlacement(&knot, &w);
  EXPECT_EQ(w.pos(), QPoint(11, 30)); // the stored left is off the desktop
  EXPECT_EQ(w.size(), QSize(200, 100));

  TKnot empty;
  QWidget untouched;
  untouched.move(70, 80);
  ReadPlacement(&empty, &untouched);
  EXPECT_EQ(untouched.pos(), QPoint(70, 80));

  TKnot maximized;
  maximized.WriteBool("Maximized", true);
  maximized.WriteInteger("Left", 1);
  QWidget m;
  ReadPlacement(&maximized, &m);
  EXPECT_TRUE(m.windowState() & Qt::WindowMaximized);
  m.showMaximized();
  TKnot written;
  WritePlacement(&written, &m);
  EXPECT_TRUE(written.ReadBool("Maximized", false));
  EXPECT_EQ(written.FindParam("Left"), nullptr);
}

TEST(FormPlace, PlacesOnFirstShowAndKeepsOnClose)
{
  QTemporaryDir dir;
  TSessionFile session;
  session.FileName = dir.filePath("Keyquill.session");
  {
    QWidget form;
    form.setObjectName("EditForm");
    // Nothing is stored yet, so the first show leaves (60, 70) alone. The knot's path is the base
    // path plus the object name: Forms.Main.EditForm.
    TFormPlace place(&form, &session, "Forms.Main");
    form.resize(300, 200);
    form.move(60, 70);
    form.show();
    form.close();
  }
  ASSERT_TRUE(session.Save());
  TSessionFile reread;
  reread.FileName = session.FileName;
  reread.Load();
  TKnot* knot = reread.Knot()->KnotByPath("Forms.Main.EditForm", false);
  ASSERT_NE(knot, nullptr);
  EXPECT_EQ(knot->ReadInteger("Left", 0, 0, 0), 60);

  QWidget form;
  form.setObjectName("EditForm");
  auto* child = new QObject(&form);
  TFormPlace place(child, &reread, "Forms.Main");
  EXPECT_EQ(place.Form(), &form);
  form.move(1, 1);
  form.show();
  EXPECT_EQ(form.pos(), QPoint(60, 70));
  EXPECT_EQ(form.size(), QSize(300, 200));

  TFormPlace orphan(nullptr, &reread);
  EXPECT_EQ(orphan.PlacementKnot(), nullptr);
}
