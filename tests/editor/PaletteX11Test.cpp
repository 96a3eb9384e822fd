// The palette strip above a document sheet in a real window on the test display, driven by XTest:
// inserting elements by click and by Ctrl shortcut and undoing them, the letter badges, a
// read-only sheet, the hint window. Built twice: at 1x and with QT_SCALE_FACTOR=2.
#include "FakeSoundSink.h"
#include "SheetHost.h"
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"
#include "document/ElementMessages.h"
#include "document/PanelElement.h"
#include "document/SheetSettings.h"
#include "document/UndoRedo.h"
#include "editor/FormSettings.h"
#include "editor/PaletteForm.h"
#include "editor/PaletteHintWindow.h"
#include "elements/DocumentRoot.h"
#include "elements/MacroElements.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// The sheet's window as the edit form will wire it: the palette sees each key first.
class TPaletteSheetHost : public TSheetHost
{
public:
  TPaletteForm* Palette = nullptr;
  using TSheetHost::TSheetHost;

protected:
  void keyPressEvent(QKeyEvent* AEvent) override
  {
    if (Palette->ShortcutKeyEvent(AEvent)) return;
    if (!AEvent->text().isEmpty() && Palette->ShortcutChar(AEvent->text().at(0))) {
      // The key goes on, its character stays with the palette.
      QKeyEvent bare(AEvent->type(), AEvent->key(), AEvent->modifiers(), QString());
      TSheetHost::keyPressEvent(&bare);
      return;
    }
    TSheetHost::keyPressEvent(AEvent);
  }
  void keyReleaseEvent(QKeyEvent* AEvent) override
  {
    Palette->ShortcutKeyEvent(AEvent);
    TSheetHost::keyReleaseEvent(AEvent);
  }
  void focusOutEvent(QFocusEvent* AEvent) override
  {
    // A menu of the palette borrows the keyboard; the sheet stays the active one.
    if (AEvent->reason() != Qt::PopupFocusReason) TSheetHost::focusOutEvent(AEvent);
  }
};

class TPaletteWindow : public QWidget
{
public:
  TPaletteForm* Palette;
  TPaletteSheetHost* Host;
  TPaletteWindow(TSheet* ASheet, TPaletteFormSettings* ASettings)
  {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Palette = new TPaletteForm(this, ASettings);
    Host = new TPaletteSheetHost(ASheet);
    Host->Palette = Palette;
    layout->addWidget(Palette);
    layout->addWidget(Host, 1);
    Palette->Attach(ASheet);
  }
  ~TPaletteWindow() override { Palette->Attach(nullptr); }
};

using KqTest::TPointer;

QString ScaleName()
{
  return qEnvironmentVariable("QT_SCALE_FACTOR", "1") + "x";
}

class TPaletteX11Fixture : public testing::Test
{
protected:
  QStringList Sounds;
  std::unique_ptr<TFakeSoundSink> Sink;
  TSheetSettings SheetSettings;
  TPaletteFormSettings Settings;
  TElementMessages Messages;
  TKeyquillDocument Document;
  std::unique_ptr<TSheet> Sheet;
  std::unique_ptr<TPaletteWindow> Window;
  std::unique_ptr<KqTest::TKeyboard> Keys;
  TPointer Pointer;

  void SetUp() override
  {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "no X11 fixture display";
    ASSERT_TRUE(Pointer.Valid());
    Localization().StartUp();
    RegisterMacroElements();
    Sink = std::make_unique<TFakeSoundSink>(&Sounds);
    Document.Create(&Messages);
    Sheet = std::make_unique<TSheet>(&SheetSettings);
    Root()->SetVisualParent(Sheet->Root, nullptr);
    Keys = std::make_unique<KqTest::TKeyboard>(KqTest::TKeyboard::ksXTest);
    ASSERT_TRUE(Keys->Valid());
    Window = std::make_unique<TPaletteWindow>(Sheet.get(), &Settings);
    Window->setWindowTitle("palette");
    Window->resize(640, 260);
    Window->show();
    Window->raise();
    Window->activateWindow();
    Window->Host->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Window->Host->hasFocus() && Sheet->Active; }, 10000))
        << "the window got no focus";
    Sheet->SetFocused(Root());
    ASSERT_TRUE(WaitUntil([&] { return Window->Palette->Buttons().size() == 16; }, 3000));
  }
  void TearDown() override
  {
    // A failed check must not leave Ctrl held on the shared display.
    if (Keys) Keys->Release("Control_L");
    Window.reset();
    Document.UndoRedo->Clear();
    Sheet->SetFocused(nullptr);
    Root()->SetVisualParent(nullptr, nullptr);
    Sheet.reset();
    Sink.reset();
  }
  TKeyquillRoot* Root() const { return Document.Root(); }
  template <class T> int Count() const
  {
    int n = 0;
    for (TElement* e = Root()->FirstSubElement(); e; e = e->NextElement())
      if (dynamic_cast<T*>(e)) ++n;
    return n;
  }
  TPaletteButton* Button(const QString& AShortcut) const
  {
    return Window->Palette->ButtonOfShortcut(AShortcut);
  }
  // The X server's pixel of a point of a widget.
  QPoint Global(QWidget* AWidget, QPoint AAt) const
  {
    return AWidget->mapToGlobal(AAt) * AWidget->devicePixelRatioF();
  }
  // The window as the screen shows it, with the windows above it (badges, hints).
  QImage Shot(const QString& AName, int AExtraHeight = 0)
  {
    QCoreApplication::processEvents();
    const QRect r(Window->mapToGlobal(QPoint(0, 0)), Window->size() + QSize(0, AExtraHeight));
    QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    const QString dir = QDir::current().filePath("palette-shots");
    QDir().mkpath(dir);
    shot.save(dir + "/" + AName + "-" + ScaleName() + ".png");
    return shot;
  }
};

// Each scale's binary names its tests apart.
using KQ_PALETTE_SUITE = TPaletteX11Fixture;

} // namespace

TEST_F(KQ_PALETTE_SUITE, AClickAndACtrlShortcutInsertElementsAndUndoTakesThemOut)
{
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
    EXPECT_EQ(Window->devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
  }
  ASSERT_TRUE(Keys->Tap("a") && Keys->Tap("b"));
  ASSERT_TRUE(WaitUntil([&] { return Root()->Textor->GetText() == "ab"; }, 3000)) << "typing reached no text";
  // Home (Ctrl+2) by a click on its button.
  TPaletteButton* home = Button("2");
  ASSERT_TRUE(home);
  EXPECT_TRUE(home->HintText.startsWith("Home (Ctrl+2)"));
  Pointer.Click(Global(home, home->rect().center()));
  ASSERT_TRUE(WaitUntil([&] { return Count<TElement_Home>() == 1; }, 3000)) << "the click inserted nothing";
  EXPECT_TRUE(Window->Host->hasFocus()) << "the sheet keeps the keyboard";
  // Up (Ctrl+3) by its shortcut.
  ASSERT_TRUE(Keys->TapWith({"Control_L"}, "3"));
  ASSERT_TRUE(WaitUntil([&] { return Count<TElement_Up>() == 1; }, 3000)) << "Ctrl+3 inserted nothing";
  EXPECT_EQ(Root()->Textor->GetText(), "ab") << "the digit was not typed as text";
  EXPECT_EQ(Sounds, QStringList({"diClassesElementSound", "diClassesElementSound"}));
  Shot("inserted");
  // Each insert is one undo step.
  Document.UndoRedo->Undo();
  EXPECT_EQ(Count<TElement_Up>(), 0);
  EXPECT_EQ(Count<TElement_Home>(), 1);
  Document.UndoRedo->Undo();
  EXPECT_EQ(Count<TElement_Home>(), 0);
  EXPECT_EQ(Root()->Textor->GetText(), "ab");
}

TEST_F(KQ_PALETTE_SUITE, HoldingCtrlShowsTheBadgesAndTwoDigitsPickOneOfTen)
{
  ASSERT_TRUE(Keys->Press("Control_L"));
  ASSERT_TRUE(WaitUntil([&] { return Window->Palette->Badges().size() == 16; }, 3000)) << "no badges";
  for (QWidget* badge : Window->Palette->Badges())
    EXPECT_TRUE(badge->isVisible());
  Shot("badges");
  // "1" leaves the badges of 1 and 10 to 16 (the comment is the last); a second "1" picks Tab (11).
  ASSERT_TRUE(Keys->Tap("1"));
  ASSERT_TRUE(WaitUntil([&] { return Window->Palette->Badges().size() == 8; }, 3000))
      << Window->Palette->BadgeTexts().join(' ').toStdString();
  ASSERT_TRUE(Keys->Tap("1"));
  ASSERT_TRUE(WaitUntil([&] { return Count<TElement_Tab>() == 1; }, 3000));
  EXPECT_TRUE(Window->Palette->Badges().isEmpty());
  ASSERT_TRUE(Keys->Release("Control_L"));
  ASSERT_TRUE(WaitUntil([&] { return !Window->Palette->ShortcutsRunning(); }, 3000));
  // Ctrl with "1" alone, released: the Caret (1).
  ASSERT_TRUE(Keys->TapWith({"Control_L"}, "1"));
  ASSERT_TRUE(WaitUntil([&] { return Count<TElement_Caret>() == 1; }, 3000));
  EXPECT_EQ(Count<TElement_Tab>(), 1);
}

TEST_F(KQ_PALETTE_SUITE, AReadOnlySheetDisablesTheInsertingEntries)
{
  Sheet->SetReadOnly(true);
  for (TPaletteButton* b : Window->Palette->Buttons())
    EXPECT_FALSE(b->isEnabled()) << b->HintText.toStdString();
  QImage shot = Shot("read-only");
  TPaletteButton* home = Button("2");
  Pointer.Click(Global(home, home->rect().center()));
  ASSERT_TRUE(Keys->TapWith({"Control_L"}, "2"));
  ASSERT_TRUE(WaitUntil([&] { return Sounds.contains("beep"); }, 3000))
      << "a disabled shortcut beeps; focus " << Window->Host->hasFocus() << " "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  EXPECT_EQ(Count<TElement_Home>(), 0);
  // The disabled picture is faded: no dark pixel inside the Home button.
  const QRect r(home->mapTo(Window.get(), QPoint(0, 0)) * Window->devicePixelRatioF(),
                home->size() * Window->devicePixelRatioF());
  int dark = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(shot.pixel(x, y)) < 100) ++dark;
  EXPECT_EQ(dark, 0);
  Sheet->SetReadOnly(false);
  EXPECT_TRUE(home->isEnabled());
}

TEST_F(KQ_PALETTE_SUITE, TheHintWindowAppearsOverAButton)
{
  TPaletteButton* caret = Button("1");
  Pointer.MoveTo(Global(caret, caret->rect().center()));
  ASSERT_TRUE(WaitUntil([&] { return Window->Palette->HintWindow()->isVisible(); }, 5000)) << "no hint";
  EXPECT_TRUE(Window->Palette->HintWindow()->Text().startsWith("Caret (Ctrl+1)"));
  const QRect hint = Window->Palette->HintWindow()->geometry();
  EXPECT_GE(hint.top(), Window->mapToGlobal(QPoint(0, 0)).y());
  Shot("hint", 0);
  // Leaving the button hides it.
  Pointer.MoveTo(Global(Window->Host, Window->Host->rect().center()));
  ASSERT_TRUE(WaitUntil([&] { return !Window->Palette->HintWindow()->isVisible(); }, 3000));
}
