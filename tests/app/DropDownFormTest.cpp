// The drop-down typing window against the fake desktop and a hook library that writes down its
// calls: what the list holds for a filter, how the keys steer it, what choosing types, where it
// opens, when it closes, and the accessibility switch.
#include "app/DropDownForm.h"
#include "app/AppDocument.h"
#include "app/Settings.h"
#include "document/Sounds.h"
#include "foundation/Exceptions.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"
#include "platform/fake/FakeDesktop.h"
#include "render/SheetTheme.h"
#include "text/Paragraph.h"
#include "text/TextorElement.h"

#include "FakeSoundSink.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QLibrary>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace Keyquill;

namespace {

// Opens the drop-down list over a small document of snippets and plays the user by feeding key
// names and mouse events straight to it. The desktop is a fake whose foreground window, focus and
// caret the tests set by hand, and whose log of sent input shows what was typed into the target.
// The hook library only records its calls, so a test can also check when keys are hooked, when
// Backspace is allowed through and when the hook is released. Both logs grow until they are
// cleared or read, so a test covering several openings has to mind what earlier steps left there.
const char* const Snippets = "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\">"
                             "<Chars Value=\"Hello\"/><Br/>"
                             "<Chars Value=\"help \"/><Caret/><Chars Value=\"me\"/><Br/>"
                             "<Br/>"
                             "<Chars Value=\"HEAP\"/><Br/>"
                             "<Chars Value=\"world\"/><Br/>"
                             "<Chars Value=\"h\xC3\xA9\xF0\x9F\x98\x80 smile\"/><Br/>"
                             "<Caret/><DateTime Value=\"yyyy\"/>"
                             "</Keyquill>";

// The form is given the document, settings, session and desktop from outside, so it is declared
// after them and goes first.
class DropDownForm : public testing::Test
{
protected:
  void SetUp() override
  {
    Localization().StartUp();
    TSettings::SetProgram(&Settings);
    // Exceptions that reach the guard are collected as text instead of being shown, and the
    // previous sink is kept for TearDown to put back.
    PreviousSink = SetErrorSink([this](const std::exception& e) { Errors << QString::fromUtf8(e.what()); });
    Data = Dir.filePath(QStringLiteral("snippets.tpt"));
    QFile file(Data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Snippets);
    file.close();
    Document = std::make_unique<TAppDocument>(&Themes.Theme());
    ASSERT_TRUE(Document->Load(Data).isEmpty());
    Hook.setFileName(QStringLiteral(KQ_DROPDOWN_FAKE_HOOK));
    ASSERT_TRUE(Hook.load());
    // The form loads the library from the same path, so both use one loaded copy, and this
    // function sees the calls the form makes.
    HookCalls = reinterpret_cast<const char* (*)()>(Hook.resolve("FakeHookCalls"));
    ASSERT_TRUE(HookCalls);
    Form = Make();
    // Reading the log also empties it, so each test starts with no hook calls.
    HookCalls();
  }
  // The form goes first, while the sink and the program settings it may still use are in place.
  // The sink captures this fixture and must not outlive it.
  void TearDown() override
  {
    Form.reset();
    SetErrorSink(PreviousSink);
    TSettings::SetProgram(nullptr);
  }

  // Another library path lets a test try a missing or incomplete hook with everything else
  // unchanged.
  std::unique_ptr<TDropDownForm> Make(const QString& AHook = QStringLiteral(KQ_DROPDOWN_FAKE_HOOK))
  {
    return std::make_unique<TDropDownForm>(Document.get(), Desktop.Services, &Settings, &Session, AHook);
  }

  QStringList Items() const
  {
    QStringList out;
    for (int i = 0; i < Form->RowCount(); ++i)
      out << Form->List()->model()->index(i, 0).data().toString();
    return out;
  }
  QString Selected() const
  {
    return Form->List()->currentIndex().data().toString();
  }
  // Reports each name to the fake receiver, the way in for hooked keys. Names in brackets are
  // command keys and anything else is typed text.
  void Keys(const QStringList& ANames)
  {
    for (const QString& name : ANames)
      Desktop.KeyReceiver.Report(name);
  }
  // What reached the target: erasing Backspaces as "<", typed characters as themselves.
  QString Typed()
  {
    // Rebuilt from the whole log on each call, so it covers every opening since the log was last
    // cleared.
    QString out;
    for (const TFakeCall& call : Desktop.Platform.Log) {
      if (call.Kind != TFakeCall::fcSendInput) continue;
      for (const TInputRecord& r : call.Inputs) {
        // Key releases are skipped, so each press counts once.
        if (r.Type != TInputRecord::itKeyboard || r.KeyUp()) continue;
        // For text the scan field carries a whole code point, so an emoji arrives as one record.
        if (r.IsText)
          out += QString::fromUcs4(&r.Scan, 1);
        else if (r.Vk == VK::Back)
          out += u'<';
        else if (r.Vk == VK::Left)
          out += u'[';
      }
    }
    return out;
  }
  // Moves the real cursor as well as sending the event, so that both give the same position. The
  // event is handled before the call returns, and tests can check the result at once.
  void MouseTo(const QPoint& APos, QEvent::Type AType = QEvent::MouseMove,
               Qt::MouseButton AButton = Qt::NoButton)
  {
    QWidget* viewport = Form->List()->viewport();
    const QPoint global = viewport->mapToGlobal(APos);
    QCursor::setPos(global);
    const Qt::MouseButtons buttons =
        AType == QEvent::MouseButtonPress ? Qt::MouseButtons(AButton) : Qt::NoButton;
    QMouseEvent e(AType, QPointF(APos), QPointF(global), AButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &e);
  }
  int ItemHeight() const { return Form->List()->visualRect(Form->List()->model()->index(0, 0)).height(); }

  TSettings Settings;
  TSheetThemeHolder Themes;
  TFakeDesktop Desktop;
  TSessionFile Session;
  QTemporaryDir Dir;
  QString Data;
  std::unique_ptr<TAppDocument> Document;
  QLibrary Hook;
  // The returned text lasts only until the next call, so callers copy it into a QString at once.
  const char* (*HookCalls)() = nullptr;
  std::unique_ptr<TDropDownForm> Form;
  TErrorSink PreviousSink;
  QStringList Errors;
};

} // namespace

TEST_F(DropDownForm, ListsTheNonEmptyParagraphsAndFiltersByTheirStartWithoutRegardToCase)
{
  Form->DropDown();
  ASSERT_TRUE(Form->isVisible());
  // The empty paragraph is left out, but the last one, a caret mark and a date, is listed although
  // its text is empty.
  EXPECT_EQ(Items(), (QStringList{"Hello", "help me", "HEAP", "world", QString::fromUtf8("hé😀 smile"), ""}));
  EXPECT_EQ(Selected(), "Hello");
  // The numbers are the receiver, 0x200, and the target window, 0x100, in decimal. Backspace
  // starts denied because there is no filter text to erase yet.
  EXPECT_EQ(QString(HookCalls()), "Hook(512,256,0) Deny");

  Keys({"h", "E"});
  EXPECT_EQ(Form->FilterText(), "hE");
  EXPECT_EQ(Items(), (QStringList{"Hello", "help me", "HEAP"}));
  Keys({"l", "p"});
  EXPECT_EQ(Items(), (QStringList{"help me"}));
  Keys({"x"});
  EXPECT_TRUE(Items().isEmpty());
  EXPECT_EQ(Form->SelectedParagraph(), nullptr);
  Keys({"[BACKSPACE]", "[BACKSPACE]", "[BACKSPACE]"});
  EXPECT_EQ(Form->FilterText(), "hE");
  EXPECT_EQ(Items(), (QStringList{"Hello", "help me", "HEAP"}));
  // One call for each key: five letters made the filter "hElpx" and three Backspaces cut it back
  // to "hE", which is still not empty.
  EXPECT_EQ(QString(HookCalls()), "Allow Allow Allow Allow Allow Allow Allow Allow");

  // Emptied, the filter lets Backspace no more reach the target; once empty, Backspace changes
  // nothing at all.
  Keys({"[BACKSPACE]", "[BACKSPACE]"});
  EXPECT_EQ(QString(HookCalls()), "Allow Deny");
  EXPECT_EQ(Items().size(), 6);
  Keys({"[BACKSPACE]"});
  EXPECT_EQ(QString(HookCalls()), "");
  EXPECT_EQ(Items().size(), 6);

  // Control characters are no filter text.
  Keys({QString(QChar(9)), QString(QChar(27))});
  EXPECT_EQ(Form->FilterText(), "");
  EXPECT_EQ(QString(HookCalls()), "");
}

TEST_F(DropDownForm, CommandKeysSteerTheSelectionWithinTheListAndOtherNamesBeep)
{
  QStringList sounds;
  Keyquill::Test::TFakeSoundSink sink(&sounds);
  Form->DropDown();
  ASSERT_EQ(Form->RowCount(), 6);
  // Two items to a page.
  Form->resize(300, 2 * ItemHeight() + 4);
  // Makes sure the page size the steps below rely on is really two rows.
  ASSERT_EQ(Form->List()->viewport()->height() / ItemHeight(), 2);
  struct TStep
  {
    const char* Key;
    int Row;
  };
  // Each step starts from the row the one before it reached. Moves stop at the ends: from row 4 a
  // page down gives 5, not 6, and from row 1 a page up gives 0.
  const TStep steps[] = {{"[UP]", 0},    {"[DOWN]", 1}, {"[END]", 5},  {"[DOWN]", 5}, {"[HOME]", 0},
                         {"[RIGHT]", 5}, {"[LEFT]", 0}, {"[PGDN]", 2}, {"[PGDN]", 4}, {"[PGDN]", 5},
                         {"[PGUP]", 3},  {"[PGUP]", 1}, {"[PGUP]", 0}, {"[F1]", 0}};
  for (const TStep& s : steps) {
    Keys({s.Key});
    EXPECT_EQ(Form->List()->currentIndex().row(), s.Row) << s.Key;
  }
  // Only the unknown [F1] beeps; [UP] on the first row and [DOWN] on the last stay silent.
  EXPECT_EQ(sounds, QStringList{"beep"});
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Typed(), "");
}

TEST_F(DropDownForm, EnterErasesTheFilterAsTypedAndTypesTheSelectedSnippet)
{
  QStringList sounds;
  Keyquill::Test::TFakeSoundSink sink(&sounds);
  Form->DropDown();
  HookCalls();
  // "he", then the second match: the caret mark is reached by one Left.
  Keys({"h", "e", "[DOWN]", "[ENTER]"});
  EXPECT_FALSE(Form->isVisible());
  // Two Backspaces erase "he", then the snippet follows, and two Lefts step back over "me" to the
  // caret mark.
  EXPECT_EQ(Typed(), "<<help me[[");
  EXPECT_EQ(QString(HookCalls()), "Allow Allow Unhook");
  EXPECT_EQ(sounds, QStringList{Sounds::Value});

  // An emoji is one character the user typed, and one Backspace erases it.
  Desktop.Platform.Log.clear();
  Form->DropDown();
  const QString emoji = QString::fromUtf8("😀");
  // The emoji takes two UTF-16 units, so the filter below is four units long but must count as
  // three characters to erase.
  ASSERT_EQ(emoji.size(), 2);
  Keys({"h", QString::fromUtf8("é"), emoji});
  EXPECT_EQ(Form->EraseCount(), 3);
  EXPECT_EQ(Items(), QStringList{QString::fromUtf8("hé😀 smile")});
  // One Backspace has to remove both units of the emoji; removing one would leave half a character
  // in the filter.
  Keys({"[BACKSPACE]"});
  EXPECT_EQ(Form->FilterText(), QString::fromUtf8("hé"));
  Keys({emoji, "[ENTER]"});
  EXPECT_EQ(Typed(), QString::fromUtf8("<<<hé😀 smile"));
}

TEST_F(DropDownForm, EscapeAForegroundChangeAndAGoneTargetCloseWithoutTyping)
{
  // Escape.
  Form->DropDown();
  // The "h" leaves filter text behind, so this also shows that Escape sends no Backspaces to erase
  // it.
  Keys({"h", "[ESC]"});
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Desktop.ForegroundWatch.Started);

  // Another window comes to the front.
  Form->DropDown();
  EXPECT_TRUE(Desktop.ForegroundWatch.Started);
  HookCalls();
  Desktop.ForegroundWatch.Activate(0x300);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Desktop.ForegroundWatch.Started);
  EXPECT_EQ(QString(HookCalls()), "Unhook");
  // Reports on their way when it closed are not for the list.
  Keys({"[ENTER]"});

  // The target went away while the list was open.
  Desktop.Platform.Foreground = 0x100;
  Form->DropDown();
  // Changed without reporting an activation, so the list is still open when Enter arrives and has
  // to find out then that its target is no longer in front.
  Desktop.Platform.Foreground = 0x400;
  Desktop.Platform.Focus = 0x401;
  Keys({"[ENTER]"});
  EXPECT_FALSE(Form->isVisible());

  // The target closed while the window manager still names it active.
  Desktop.Platform.Foreground = 0x100;
  Desktop.Platform.Focus = 0x101;
  Form->DropDown();
  ASSERT_TRUE(Form->isVisible());
  // Neither a key nor an activation is reported here, so the list has to notice by itself; hence
  // the wait of up to three seconds.
  Desktop.Platform.Foreground = 0x500;
  Desktop.Platform.Focus = 0x501;
  EXPECT_TRUE(WaitUntil([&] { return !Form->isVisible(); }, 3000));

  // The document lost the snippet while the list was open.
  Desktop.Platform.Foreground = 0x100;
  Form->DropDown();
  Keys({"w"});
  ASSERT_EQ(Selected(), "world");
  // Replaces the whole text, so the paragraph behind the selected row no longer exists when Enter
  // chooses it.
  Document->Root()->Textor->SetText(u"other");
  Keys({"[ENTER]"});
  // The log was never cleared, so this covers all five ways of closing above.
  EXPECT_EQ(Typed(), "");
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(DropDownForm, OpensUnderTheCaretKeptOnTheWorkAreaOrAtTheBottomCentre)
{
  // Pure placement: right − 7 and bottom of the caret, pulled back onto the area.
  const QRect area(100, 50, 800, 600); // right 900, bottom 650
  const QSize size(200, 100);
  struct TCase
  {
    QRect Caret;
    QPoint Want;
  };
  // The second caret gives x = 880 + 2 - 7 = 875, but a list 200 wide fits no further right than
  // 900 - 200 = 700. The last gives (45, 28), left of and above the area, and is moved to its
  // corner (100, 50).
  const TCase cases[] = {
      {{300, 200, 2, 18}, {295, 218}}, {{880, 200, 2, 18}, {700, 218}}, {{300, 600, 2, 18}, {295, 550}},
      {{880, 640, 2, 18}, {700, 550}}, {{50, 10, 2, 18}, {100, 50}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TDropDownForm::PositionAtCaret(c.Caret, size, area), c.Want)
        << c.Caret.x() << "," << c.Caret.y();

  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  Form->resize(size);
  Desktop.Platform.Caret = QRect(40, 60, 2, 16);
  Form->DropDown();
  EXPECT_EQ(Form->CaretRect(), QRect(40, 60, 2, 16));
  // From the caret: 40 + 2 - 7 = 35 across and 60 + 16 = 76 down.
  EXPECT_EQ(Form->pos(), QPoint(35, 76));
  Form->Close();

  // An empty rectangle stands for a target whose caret is unknown.
  Desktop.Platform.Caret = QRect();
  Form->DropDown();
  EXPECT_TRUE(Form->CaretRect().isEmpty());
  EXPECT_EQ(Form->pos(), QPoint(work.x() + (work.width() - 200) / 2, work.y() + work.height() - 100));
  EXPECT_EQ(Form->size(), size);
  Form->Close();
}

TEST_F(DropDownForm, ItemHeightFollowsTheFontWithAFloorOf15)
{
  // The height is the font's plus 2, but at least 15: 13 + 2 gives just 15, and 14 + 2 is the
  // first to exceed it.
  EXPECT_EQ(TDropDownForm::ItemHeightFor(10), 15);
  EXPECT_EQ(TDropDownForm::ItemHeightFor(13), 15);
  EXPECT_EQ(TDropDownForm::ItemHeightFor(14), 16);
  EXPECT_EQ(TDropDownForm::ItemHeightFor(20), 22);
  Form->DropDown();
  EXPECT_EQ(ItemHeight(), TDropDownForm::ItemHeightFor(QFontMetrics(Form->List()->font()).height()));
}

TEST_F(DropDownForm, TheMouseSelectsByHoverAndChoosesOnButtonDown)
{
  // Low enough that the six items do not all fit, which the scrolling part below needs.
  Form->resize(300, 6 + 3 * 17);
  Form->show();
  // Measured in a first showing, because the cursor has to rest over the third item before the
  // list opens.
  const int h = ItemHeight();
  Form->Close();
  // The list is filled under a mouse resting over the third item: it stays on the first until
  // the mouse moves.
  QCursor::setPos(Form->List()->viewport()->mapToGlobal(QPoint(20, 2 * h + h / 2)));
  Form->DropDown();
  // An event at the place where the cursor already rests is no movement and must not change the
  // selection.
  MouseTo({20, 2 * h + h / 2});
  EXPECT_EQ(Form->List()->currentIndex().row(), 0);
  MouseTo({20, h + h / 2});
  EXPECT_EQ(Form->List()->currentIndex().row(), 1);
  // Positions above the list select the first item and those far below it the last, so the
  // selection is never lost.
  MouseTo({20, -5});
  EXPECT_EQ(Form->List()->currentIndex().row(), 0);
  MouseTo({20, 50 * h});
  EXPECT_EQ(Form->List()->currentIndex().row(), 5);
  // Scrolled down, the top third of the first visible item reaches the one above it.
  const int first = Form->List()->verticalScrollBar()->value();
  ASSERT_GT(first, 0);
  MouseTo({20, 1});
  EXPECT_EQ(Form->List()->currentIndex().row(), first - 1);

  // A click on "help me" types it at once.
  Form->List()->scrollToTop();
  MouseTo({20, h + h / 2}, QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_FALSE(Form->isVisible());
  // No Backspaces come first, since nothing was typed into the filter.
  EXPECT_EQ(Typed(), "help me[[");
}

TEST_F(DropDownForm, ACaretMarkAndADateShowOnlyTheCaretBar)
{
  Form->resize(300, 200);
  Form->DropDown();
  // Selects the snippet without text, so that nothing but the caret bar is painted over the fill.
  Keys({"[END]"});
  ASSERT_EQ(Selected(), "");
  QListView* list = Form->List();
  const QRect r = list->visualRect(list->model()->index(5, 0));
  const QImage picture = list->viewport()->grab(r).toImage();
  const QColor fill = list->palette().color(QPalette::Active, QPalette::Highlight);
  const QColor bar = Form->palette().color(QPalette::Active, QPalette::WindowText);
  // The bar: columns 3 and 4 from top + 1 to bottom − 1; everything else the selection's fill.
  int barPixels = 0, other = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      // The columns and rows count from the corner of the grabbed item, not from that of the list.
      const bool inBar = (x == 3 || x == 4) && y >= 1 && y < picture.height() - 1;
      if (inBar)
        barPixels += c == bar;
      else
        other += c != fill;
    }
  // Two columns, each without its top and bottom pixel.
  EXPECT_EQ(barPixels, 2 * (picture.height() - 2));
  EXPECT_EQ(other, 0);
}

TEST_F(DropDownForm, ItsSizeIsKeptInTheSessionUnderItsName)
{
  Form->DropDown();
  Form->resize(333, 222);
  Form->Close();
  // The size must be in the session once the list is closed, while the form still exists.
  TKnot* knot = Session.Knot()->GetKnot(QStringLiteral("DropDownForm"));
  ASSERT_TRUE(knot);
  EXPECT_EQ(knot->ReadInteger(QStringLiteral("Width")), 333);
  EXPECT_EQ(knot->ReadInteger(QStringLiteral("Height")), 222);

  // The new form is built before the old one is destroyed, and takes its size from the same
  // session.
  Form = Make();
  Form->DropDown();
  EXPECT_EQ(Form->size(), QSize(333, 222));
}

TEST_F(DropDownForm, AMissingHookLibraryIsReportedAndAnIncompleteOneKeepsTheListClosed)
{
  const QString path = Dir.filePath(QStringLiteral("KeyquillHook.so"));
  Form = Make(path);
  try {
    Form->DropDown();
    ADD_FAILURE() << "no error for a missing library";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("File not found: ") + path);
  }
  EXPECT_FALSE(Form->isVisible());

  // Put at the same path for the same form, so the earlier failure must not keep it from trying
  // again.
  ASSERT_TRUE(QFile::copy(QStringLiteral(KQ_PARTIAL_HOOK_LIBRARY), path));
  Form->DropDown();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_FALSE(Desktop.ForegroundWatch.Started);
  // A key reported after the refused opening must not choose anything.
  Keys({"[ENTER]"});
  EXPECT_EQ(Typed(), "");
}

TEST_F(DropDownForm, OnceIdleTheWindowAndTheHookLibraryAreReadyAndAMissingLibraryWaitsToBeAskedFor)
{
  // Ready before the first opening, with nothing shown and no key hooked.
  EXPECT_TRUE(WaitUntil([&] { return Form->HookLibrary().Available(); }));
  // The native window exists although it was never shown; creating it ahead leaves less to do at
  // the first opening.
  EXPECT_TRUE(Form->testAttribute(Qt::WA_WState_Created));
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(QString(HookCalls()), "");

  const QString path = Dir.filePath(QStringLiteral("KeyquillHook.so"));
  Form = Make(path);
  // Waiting for the window shows that the idle work has run, so the missing library had its chance
  // to be reported and was not.
  ASSERT_TRUE(WaitUntil([&] { return Form->testAttribute(Qt::WA_WState_Created); }));
  EXPECT_FALSE(Form->HookLibrary().Available());
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
  EXPECT_THROW(Form->DropDown(), EFileError);
}

TEST_F(DropDownForm, TheAccessibilitySwitchFollowsTheSetting)
{
  // Off by default: the switch is left alone.
  EXPECT_TRUE(Desktop.Platform.AccessibilityRequests.empty());
  Settings.General->UseAccessibilityBus->SetValue(true);
  EXPECT_EQ(Desktop.Platform.AccessibilityRequests, std::vector<bool>{true});
  // Other settings do not ask again.
  Settings.General->Interval->SetValue(5);
  EXPECT_EQ(Desktop.Platform.AccessibilityRequests, std::vector<bool>{true});
  Settings.General->UseAccessibilityBus->SetValue(false);
  EXPECT_EQ(Desktop.Platform.AccessibilityRequests, (std::vector<bool>{true, false}));

  // On at start, and given back at the end.
  Settings.General->UseAccessibilityBus->SetValue(true);
  // The old form goes before the log is cleared; otherwise its closing request would mix with the
  // one the new form makes.
  Form.reset();
  Desktop.Platform.AccessibilityRequests.clear();
  Form = Make();
  EXPECT_EQ(Desktop.Platform.AccessibilityRequests, std::vector<bool>{true});
  Form.reset();
  EXPECT_EQ(Desktop.Platform.AccessibilityRequests, (std::vector<bool>{true, false}));
}
