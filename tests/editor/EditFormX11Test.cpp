// The edit form in a real window on the test display, on the program's own document object and
// settings, driven through XTest: open a document, move through it, insert from the palette by a
// click and by Ctrl with a digit, find and replace across snippets with undo, the log of the data
// file's problems, collapse and expand, the splitter, and the layout brought back from the session
// file by a new form. Pictures at the binary's scale.
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"
#include "app/AppDocument.h"
#include "app/Global.h"
#include "document/ElementMessages.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/UndoRedo.h"
#include "editor/EditForm.h"
#include "editor/FindReplace.h"
#include "editor/PaletteForm.h"
#include "editor/SheetForm.h"
#include "elements/LogRoot.h"
#include "elements/MacroElements.h"
#include "elements/SimpleElements.h"
#include "kit/RangeBox.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"
#include "text/Rows.h"
#include "text/TextorElement.h"
#include "text/TextorInteractive.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

// Last: Xlib's macros must not meet the headers above.

using namespace Keyquill;

namespace {

using KqTest::TPointer;

QString ScaleName()
{
  return qEnvironmentVariable("QT_SCALE_FACTOR", "1") + "x";
}

QString ShotPath(const QString& AName)
{
  return QStringLiteral(KQ_EDITFORM_SHOTS "/") + AName + "-" + ScaleName() + ".png";
}

QString SnippetsData()
{
  return qEnvironmentVariable("KQ_APP_DATA") + QStringLiteral("/Snippets.tpt");
}

// One start of the program as far as the editor goes: the global data beside an executable in
// ADir, the document loaded from its data file, and a window holding the edit form with the
// layout from the session file. Stopping keeps the layout in the session file, as closing does.
class TEditFormProgram
{
public:
  std::unique_ptr<TGlobal> Global;
  std::unique_ptr<TAppDocument> Document;
  std::unique_ptr<QWidget> Window;
  TEditForm* Form = nullptr;
  QStringList Information; // what the document form showed as messages

  TEditFormProgram(const QString& ADir, const QSize& ASize)
  {
    Global = std::make_unique<TGlobal>(ADir + "/kq");
    Document = std::make_unique<TAppDocument>();
    Global->LoadDocument(*Document);
    Window = std::make_unique<QWidget>();
    Window->setWindowTitle(QStringLiteral("Edit form"));
    auto* layout = new QVBoxLayout(Window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    Form = new TEditForm(Window.get(), Document->Scheme.get(), Document->SchemeSheet.get(),
                         Document->LogSheet.get(), Document->LogRoot());
    layout->addWidget(Form);
    Form->DocumentForm()->OnShowInformation = [this](const QString& AText) { Information.append(AText); };
    Window->resize(ASize);
    Form->LoadLayout(LayoutKnot());
    Window->show();
  }
  ~TEditFormProgram()
  {
    Form->SaveLayout(LayoutKnot());
    Global->SaveSession();
    Form->Attach(nullptr, nullptr, nullptr, nullptr);
    Window.reset();
    Document.reset();
    Global.reset();
  }
  TKnot* LayoutKnot() { return Global->MainFormKnot()->GetKnot(QStringLiteral("EditForm")); }
  TKeyquillRoot* Root() const { return Document->Root(); }
  QString Text() const { return Root()->GetText(); }
  TRangeBox* Box() const { return Form->DocumentForm()->RangeBox(); }
  bool Activate()
  {
    Window->raise();
    KqTest::ActivateWindow(Window->winId());
    Window->activateWindow();
    Box()->setFocus();
    return WaitUntil([&] { return Window->isActiveWindow() && Box()->hasFocus(); }, 10000);
  }
  TTextIndexPosition Caret() const
  {
    return Root()->Interactive ? Root()->Textor->PositionToIndex(Root()->Interactive->Caret)
                               : TTextIndexPosition{-1, -1};
  }
  QString Selected() const { return Root()->Interactive ? Root()->Interactive->SelectedText() : QString(); }
  int UndoSteps() const
  {
    int n = 0;
    for (TNode* op = Document->UndoRedo->UndoList->FirstSub; op; op = op->Next)
      ++n;
    return n;
  }
  template <class T> int Count() const
  {
    int n = 0;
    for (TElement* e = Root()->FirstSubElement(); e; e = e->NextElement())
      if (dynamic_cast<T*>(e)) ++n;
    return n;
  }
  // The server's pixel of a point of a widget.
  static QPoint ScreenPoint(QWidget* AWidget, QPoint AAt)
  {
    return AWidget->mapToGlobal(AAt) * AWidget->devicePixelRatioF();
  }
  QImage Shot(const QString& AName)
  {
    QCoreApplication::processEvents();
    const QImage shot = Window->grab().toImage();
    shot.save(ShotPath(AName));
    return shot;
  }
};

class TEditFormX11Fixture : public testing::Test
{
protected:
  QTemporaryDir Dir;
  KqTest::TKeyboard Keys{KqTest::TKeyboard::ksXTest};
  TPointer Pointer;

  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(Keys.Valid());
    ASSERT_TRUE(Pointer.Valid());
    ASSERT_TRUE(Dir.isValid());
  }
  void TearDown() override { Keys.Release("Control_L"); }
  QString DataFile() const { return Dir.filePath("kq.tpt"); }
  void WriteData(const QByteArray& AText)
  {
    QFile file(DataFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AText);
  }
  void CopySnippets()
  {
    QFile::remove(DataFile());
    ASSERT_TRUE(QFile::copy(SnippetsData(), DataFile()));
    QFile(DataFile()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  // A data file with a value nothing reads: the log has a message about it.
  void WriteDataWithAProblem()
  {
    WriteData("\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\"><Chars Value=\"first snippet\"/><Br/>"
              "<Chars Value=\"second\" Colour=\"red\"/></Keyquill>");
  }
};

// Each scale's binary names its tests apart.
using KQ_EDITFORM_SUITE = TEditFormX11Fixture;

TEST_F(KQ_EDITFORM_SUITE, OpenMoveAndInsertFromThePaletteByClickAndByCtrlShortcut)
{
  CopySnippets();
  TEditFormProgram app(Dir.path(), QSize(720, 480));
  ASSERT_FALSE(app.Text().isEmpty());
  ASSERT_TRUE(app.Activate());
  // The three panes: the palette on top, the document below it, no log for a clean file.
  TPaletteForm* palette = app.Form->PaletteForm();
  EXPECT_TRUE(palette->isVisible());
  EXPECT_EQ(palette->geometry().top(), 0);
  EXPECT_EQ(app.Form->DocumentForm()->geometry().top(), palette->geometry().bottom() + 1);
  EXPECT_FALSE(app.Form->LogShown());
  EXPECT_EQ(app.Form->LogForm(), nullptr) << "the log's form is made when the log first shows";
  EXPECT_FALSE(app.Form->Splitter()->isVisible());

  Keys.TapWith({"Control_L"}, "End");
  const int last = app.Root()->Textor->ParagraphCount() - 1;
  ASSERT_TRUE(WaitUntil([&] { return app.Caret().ParagraphIndex == last; }));
  Keys.TapWith({"Control_L"}, "Home");
  ASSERT_TRUE(WaitUntil([&] { return app.Caret() == TTextIndexPosition{0, 0}; }));
  Keys.Tap("End");
  ASSERT_TRUE(WaitUntil([&] { return app.Caret().CharIndex > 0; }));

  // The palette serves the document's focused text.
  ASSERT_TRUE(WaitUntil([&] { return palette->ButtonOfShortcut("2") != nullptr; }, 3000));
  const int homes = app.Count<TElement_Home>();
  const int ups = app.Count<TElement_Up>();
  const QString before = app.Text();
  const int steps = app.UndoSteps();
  TPaletteButton* home = palette->ButtonOfShortcut("2");
  Pointer.Click(TEditFormProgram::ScreenPoint(home, home->rect().center()));
  ASSERT_TRUE(WaitUntil([&] { return app.Count<TElement_Home>() == homes + 1; }, 3000))
      << "the click inserted nothing";
  EXPECT_TRUE(app.Box()->hasFocus()) << "the document keeps the keyboard";
  ASSERT_TRUE(Keys.TapWith({"Control_L"}, "3"));
  ASSERT_TRUE(WaitUntil([&] { return app.Count<TElement_Up>() == ups + 1; }, 3000))
      << "Ctrl+3 inserted nothing";
  // Neither the digit nor its control character reached the text (elements are no text).
  EXPECT_EQ(app.Text(), before);
  EXPECT_EQ(app.UndoSteps(), steps + 2);
  app.Shot("edit-form-inserted");
  Keys.TapWith({"Control_L"}, "z");
  Keys.TapWith({"Control_L"}, "z");
  EXPECT_TRUE(WaitUntil([&] { return app.Text() == before; }));
}

TEST_F(KQ_EDITFORM_SUITE, FindAndReplaceAcrossSnippetsWithTheFormsKeysAndUndo)
{
  CopySnippets();
  TEditFormProgram app(Dir.path(), QSize(720, 480));
  ASSERT_TRUE(app.Activate());
  TFindReplace* find = app.Form->FindReplace();
  const QString original = app.Text();
  const int steps = app.UndoSteps();

  // F3 without a find text opens the find dialog instead of searching.
  Keys.Tap("F3");
  ASSERT_TRUE(
      WaitUntil([&] { return find->FindDialog()->isVisible() && find->FindDialog()->isActiveWindow(); }));
  EXPECT_EQ(app.Caret(), (TTextIndexPosition{0, 0}));
  for (const char* key : {"a", "b"})
    Keys.Tap(key);
  Keys.Tap("Return");
  ASSERT_TRUE(WaitUntil([&] { return app.Selected() == "ab"; }));
  const TTextIndexPosition first = app.Caret();
  Keys.Tap("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !find->FindDialog()->isVisible(); }));
  ASSERT_TRUE(app.Activate());
  // Now F3 searches again, into the next snippet.
  Keys.Tap("F3");
  ASSERT_TRUE(WaitUntil([&] { return app.Caret() != first; }));
  EXPECT_EQ(app.Selected(), "ab");

  // Ctrl+R is Replace as Ctrl+H is; it closes the find dialog and takes its text.
  Keys.TapWith({"Control_L"}, "f");
  ASSERT_TRUE(WaitUntil([&] { return find->FindDialog()->isVisible(); }));
  ASSERT_TRUE(app.Activate());
  EXPECT_TRUE(find->FindDialog()->isVisible());
  Keys.TapWith({"Control_L"}, "r");
  ASSERT_TRUE(WaitUntil(
      [&] { return find->ReplaceDialog()->isVisible() && find->ReplaceDialog()->isActiveWindow(); }));
  EXPECT_FALSE(find->FindDialog()->isVisible());
  EXPECT_EQ(find->ReplaceDialog()->FindText(), "ab");
  Keys.Tap("Tab");
  for (const char* key : {"Z", "Z"})
    Keys.Tap(key);
  ASSERT_TRUE(WaitUntil([&] { return find->ReplaceDialog()->ReplaceText() == "ZZ"; }))
      << qPrintable(find->ReplaceDialog()->ReplaceText());
  Keys.TapWith({"Alt_L"}, "a");
  ASSERT_TRUE(WaitUntil([&] { return !app.Information.isEmpty(); }));
  EXPECT_EQ(app.Information.value(0), QString("The program has made 3") + QChar(0xA0) + "replacements");
  QString back = app.Text();
  back.replace("ZZ", "ab");
  EXPECT_EQ(back, original);
  EXPECT_GT(app.Text().section("\r\n", first.ParagraphIndex + 1).count("ZZ"), 0)
      << "only one snippet changed";
  EXPECT_EQ(app.UndoSteps(), steps + 1);
  Keys.Tap("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !find->ReplaceDialog()->isVisible(); }));
  ASSERT_TRUE(app.Activate());
  Keys.TapWith({"Control_L"}, "z");
  EXPECT_TRUE(WaitUntil([&] { return app.Text() == original; }));
}

TEST_F(KQ_EDITFORM_SUITE, TheLogPanelShowsTheDataFilesProblemsAndItsButtonClearsAndClosesIt)
{
  WriteDataWithAProblem();
  TEditFormProgram app(Dir.path(), QSize(720, 480));
  ASSERT_TRUE(app.Activate());
  ASSERT_GT(app.Document->Messages()->Count(), 0);
  EXPECT_TRUE(app.Form->LogShown());
  EXPECT_TRUE(app.Form->LogForm()->isVisible());
  EXPECT_TRUE(app.Form->Splitter()->isVisible());
  EXPECT_TRUE(app.Form->LogButton()->isVisible());
  EXPECT_TRUE(app.Form->Action(TEditForm::efClearLog)->isEnabled());
  EXPECT_NE(app.Form->LogButtonPicture(), 0);
  EXPECT_TRUE(app.Document->LogRoot()->GetText().contains("Colour"))
      << qPrintable(app.Document->LogRoot()->GetText());
  // Log at the bottom with its height, the splitter just above, the button centred on it.
  const QRect log = app.Form->LogForm()->geometry();
  const QRect splitter = app.Form->Splitter()->geometry();
  EXPECT_EQ(log.height(), TEditForm::DefaultLogHeight);
  EXPECT_EQ(log.bottom(), app.Form->height() - 1);
  EXPECT_EQ(splitter.bottom() + 1, log.top());
  EXPECT_EQ(splitter.height(), TEditForm::SplitterHeight);
  EXPECT_EQ(app.Form->DocumentForm()->geometry().bottom() + 1, splitter.top());
  const QRect button = app.Form->LogButton()->geometry();
  EXPECT_EQ(button.left(), (app.Form->width() - TEditForm::LogButtonWidth) / 2);
  EXPECT_EQ(button.top(), splitter.top() + (TEditForm::SplitterHeight - TEditForm::LogButtonHeight) / 2);
  EXPECT_TRUE(app.Form->LogButton()->toolTip().startsWith("Clear and close log (Ctrl+F5)"));
  const QImage shot = app.Shot("edit-form-log");
  EXPECT_EQ(shot.size(), app.Window->size() * app.Window->devicePixelRatioF());

  // The log's sheet shows the text; its form is a sheet form of its own.
  EXPECT_GT(app.Document->LogSheet->Height(), 0);
  // A click on the button clears the log and hides all three.
  Pointer.Click(TEditFormProgram::ScreenPoint(app.Form->LogButton(), app.Form->LogButton()->rect().center()));
  ASSERT_TRUE(WaitUntil([&] { return !app.Form->LogShown(); }, 3000)) << "the click did not clear the log";
  EXPECT_EQ(app.Document->Messages()->Count(), 0);
  EXPECT_FALSE(app.Form->LogForm()->isVisible());
  EXPECT_FALSE(app.Form->Splitter()->isVisible());
  EXPECT_FALSE(app.Form->LogButton()->isVisible());
  EXPECT_FALSE(app.Form->Action(TEditForm::efClearLog)->isEnabled());
  EXPECT_EQ(app.Form->DocumentForm()->geometry().bottom(), app.Form->height() - 1);

  // A new message shows it again; Ctrl+F5 clears it.
  app.Document->Messages()->AddPlain(TElementMessage::mkWarning, QStringLiteral("Something to see"));
  ASSERT_TRUE(WaitUntil([&] { return app.Form->LogShown(); }));
  ASSERT_TRUE(app.Activate());
  Keys.TapWith({"Control_L"}, "F5");
  EXPECT_TRUE(WaitUntil([&] { return !app.Form->LogShown(); }, 3000));
}

// A document without messages has no log form yet; the first message makes it, attached to the
// log's sheet with the lines the log had gathered, and placed as a log shown at start would be.
TEST_F(KQ_EDITFORM_SUITE, TheFirstMessageOfACleanDocumentMakesTheLogFormWithTheLinesSoFar)
{
  CopySnippets();
  TEditFormProgram app(Dir.path(), QSize(720, 480));
  ASSERT_TRUE(app.Activate());
  ASSERT_EQ(app.Form->LogForm(), nullptr);
  app.Document->Messages()->AddPlain(TElementMessage::mkWarning, QStringLiteral("Something to see"));
  ASSERT_TRUE(WaitUntil([&] { return app.Form->LogShown(); }));
  TSheetForm* log = app.Form->LogForm();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return log->isVisible(); }));
  EXPECT_EQ(log->Sheet(), app.Document->LogSheet.get());
  EXPECT_EQ(log->Scheme(), app.Document->LogRoot()->Scheme);
  EXPECT_TRUE(app.Document->LogRoot()->GetText().contains("Something to see"))
      << qPrintable(app.Document->LogRoot()->GetText());
  EXPECT_GT(app.Document->LogSheet->Height(), 0);
  EXPECT_EQ(log->geometry().height(), TEditForm::DefaultLogHeight);
  EXPECT_EQ(log->geometry().bottom(), app.Form->height() - 1);
  EXPECT_EQ(app.Form->Splitter()->geometry().bottom() + 1, log->geometry().top());
  // Stacked as before: the button on the splitter line stays above the log.
  EXPECT_GT(app.Form->children().indexOf(app.Form->LogButton()), app.Form->children().indexOf(log));
}

TEST_F(KQ_EDITFORM_SUITE, CollapseAndExpandCommandsRunOnTheDocumentsFrames)
{
  WriteData("\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\"><Chars Value=\"text\"/></Keyquill>");
  TEditFormProgram app(Dir.path(), QSize(640, 400));
  ASSERT_TRUE(app.Activate());
  TKeyquillRoot* root = app.Root();
  TExpandButton* filled = TExpandButton::Create(root, false, nullptr, root);
  auto* content = TVisualElement::CreatePart<TPanelElement>(root, nullptr, root);
  content->Options |= TElement::eoChecked;
  content->State |= TElement::esNotEmpty;
  filled->AddContainer(content);
  TExpandButton* empty = TExpandButton::Create(root, true, nullptr, root);
  const int steps = app.UndoSteps();
  Keys.TapWith({"Control_L", "Shift_L"}, "l");
  ASSERT_TRUE(WaitUntil([&] { return filled->Expanded && empty->Expanded; }));
  Keys.TapWith({"Control_L", "Shift_L"}, "j");
  ASSERT_TRUE(WaitUntil([&] { return !filled->Expanded && !empty->Expanded; }));
  // Smart: the frame with content opens, the empty one stays closed, in one step.
  const int before = app.UndoSteps();
  Keys.TapWith({"Control_L", "Shift_L"}, "k");
  ASSERT_TRUE(WaitUntil([&] { return filled->Expanded; }));
  EXPECT_FALSE(empty->Expanded);
  EXPECT_EQ(app.UndoSteps(), before + 1);
  EXPECT_EQ(app.UndoSteps(), steps + 3);
  Keys.TapWith({"Control_L"}, "z");
  EXPECT_TRUE(WaitUntil([&] { return !filled->Expanded; }));
  // Without a document the commands are off.
  app.Form->Attach(nullptr, nullptr, nullptr, nullptr);
  for (auto a : {TEditForm::efFind, TEditForm::efFindNext, TEditForm::efReplace, TEditForm::efCollapseAll,
                 TEditForm::efExpandedNotEmpty, TEditForm::efExpandAll})
    EXPECT_FALSE(app.Form->Action(a)->isEnabled()) << a;
  EXPECT_FALSE(app.Form->RunAction(TEditForm::efExpandAll));
  app.Form->Attach(app.Document->Scheme.get(), app.Document->SchemeSheet.get(), app.Document->LogSheet.get(),
                   app.Document->LogRoot());
  EXPECT_TRUE(app.Form->Action(TEditForm::efExpandAll)->isEnabled());
}

TEST_F(KQ_EDITFORM_SUITE, TheSplitterAndThePaletteLayoutComeBackInTheNextStart)
{
  WriteDataWithAProblem();
  int dragged = 0;
  {
    TEditFormProgram app(Dir.path(), QSize(720, 520));
    ASSERT_TRUE(app.Activate());
    ASSERT_TRUE(app.Form->LogShown());
    QWidget* splitter = app.Form->Splitter();
    const int logTop = app.Form->LogForm()->geometry().top();
    // Drag the splitter 60 pixels up, beside the button.
    const QPoint grip(splitter->width() / 4, splitter->height() / 2);
    Pointer.MoveTo(TEditFormProgram::ScreenPoint(splitter, grip));
    Pointer.Button(1, true);
    for (int dy = 10; dy <= 60; dy += 10)
      Pointer.MoveTo(TEditFormProgram::ScreenPoint(splitter, grip - QPoint(0, dy)) - QPoint(0, 0));
    ASSERT_TRUE(WaitUntil([&] { return app.Form->LogHeight() == TEditForm::DefaultLogHeight + 60; }, 3000))
        << app.Form->LogHeight();
    Pointer.Button(1, false);
    EXPECT_EQ(app.Form->LogForm()->geometry().top(), logTop - 60);
    EXPECT_EQ(app.Form->LogForm()->height(), TEditForm::DefaultLogHeight + 60);
    EXPECT_EQ(app.Form->Splitter()->geometry().bottom() + 1, app.Form->LogForm()->geometry().top());
    dragged = app.Form->LogHeight();
    // F4 hides the palette; the document takes its room.
    Keys.Tap("F4");
    ASSERT_TRUE(WaitUntil([&] { return !app.Form->PaletteForm()->isVisible(); }));
    EXPECT_EQ(app.Form->DocumentForm()->geometry().top(), 0);
    // A 1x1 window leaves every pane at a size of zero or more, and coming back restores them.
    app.Window->resize(1, 1);
    ASSERT_TRUE(WaitUntil([&] { return app.Form->width() <= 1 + 0 || app.Window->width() < 50; }));
    QCoreApplication::processEvents();
    for (QWidget* pane :
         {static_cast<QWidget*>(app.Form->DocumentForm()), static_cast<QWidget*>(app.Form->LogForm())})
      EXPECT_GE(pane->height(), 0);
    app.Window->resize(720, 520);
    ASSERT_TRUE(WaitUntil([&] { return app.Form->LogForm()->height() == dragged; }));
  }
  const QByteArray session = [&] {
    QFile file(Dir.filePath("kq.session"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  EXPECT_TRUE(session.contains("Height")) << session.constData();

  TEditFormProgram next(Dir.path(), QSize(720, 520));
  ASSERT_TRUE(next.Activate());
  EXPECT_EQ(next.Form->LogHeight(), dragged);
  EXPECT_EQ(next.Form->LogForm()->height(), dragged);
  EXPECT_FALSE(next.Form->PaletteForm()->isVisible());
  EXPECT_FALSE(next.Form->Action(TEditForm::efViewPalette)->isChecked());
  Keys.Tap("F4");
  EXPECT_TRUE(WaitUntil([&] { return next.Form->PaletteForm()->isVisible(); }));
}

TEST_F(KQ_EDITFORM_SUITE, ASavedLayoutOutOfRangeFallsBackToTheCurrentHeight)
{
  WriteDataWithAProblem();
  // Window 520 high: half of it is the largest height accepted.
  const struct
  {
    const char* Saved;
    int Expected;
  } cases[] = {{"5", TEditForm::DefaultLogHeight},
               {"-40", TEditForm::DefaultLogHeight},
               {"261", TEditForm::DefaultLogHeight},
               {"99999999999999", TEditForm::DefaultLogHeight},
               {"lots", TEditForm::DefaultLogHeight},
               {"10", 10},
               {"260", 260}};
  for (const auto& c : cases) {
    {
      TGlobal global(Dir.filePath("kq"));
      TKnot* layout = global.MainFormKnot()->GetKnot("EditForm");
      layout->GetKnot("Log")->WriteString("Height", QString::fromLatin1(c.Saved));
      layout->GetKnot("Palette")->WriteString("Visible", "maybe");
      global.SaveSession();
    }
    TEditFormProgram app(Dir.path(), QSize(720, 520));
    EXPECT_EQ(app.Form->LogHeight(), c.Expected) << c.Saved;
    EXPECT_TRUE(WaitUntil([&] { return app.Form->LogForm()->isVisible(); }));
    EXPECT_EQ(app.Form->LogForm()->height(), c.Expected) << c.Saved;
    EXPECT_TRUE(app.Form->PaletteForm()->isVisible()) << "an unreadable flag keeps the palette";
    EXPECT_GE(app.Form->DocumentForm()->height(), TEditForm::MinDocumentHeight);
  }
}

TEST_F(KQ_EDITFORM_SUITE, TheDocumentFillsItsViewWhenTheWindowChangesSizeAndFollowsTheFontSize)
{
  WriteData("\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\"><Chars Value=\"short\"/></Keyquill>");
  TEditFormProgram app(Dir.path(), QSize(500, 360));
  ASSERT_TRUE(app.Activate());
  TRangeBox* box = app.Box();
  TSheet* sheet = app.Document->SchemeSheet.get();
  auto fills = [&] {
    const QSize client = box->ClientSize();
    return sheet->ViewSize == client && app.Root()->Width >= client.width() - 20 &&
           app.Root()->Width <= client.width() && app.Root()->Height >= client.height() - 20 &&
           app.Root()->Height <= client.height();
  };
  EXPECT_TRUE(WaitUntil(fills)) << app.Root()->Width << "x" << app.Root()->Height;
  app.Window->resize(800, 600);
  EXPECT_TRUE(WaitUntil(fills)) << app.Root()->Width << "x" << app.Root()->Height << " in "
                                << box->ClientSize().width() << "x" << box->ClientSize().height();
  app.Window->resize(420, 300);
  EXPECT_TRUE(WaitUntil(fills)) << app.Root()->Width << "x" << app.Root()->Height;
  // No scroll range beyond the view for a short document.
  EXPECT_LE(sheet->Width(), box->ClientSize().width() + 1);

  // The font size setting reaches the painting sheets: the rows grow.
  const int row = app.Root()->Textor->FirstRow()->Height();
  app.Global->Settings->Sheet->FontSize->SetValue(2);
  EXPECT_TRUE(WaitUntil([&] { return app.Root()->Textor->FirstRow()->Height() > row; }))
      << app.Root()->Textor->FirstRow()->Height();
  // Refresh (F5) reads the theme again and keeps the size.
  const int large = app.Root()->Textor->FirstRow()->Height();
  Keys.Tap("F5");
  QCoreApplication::processEvents();
  EXPECT_EQ(app.Root()->Textor->FirstRow()->Height(), large);
  app.Shot("edit-form-large-font");
}

TEST_F(KQ_EDITFORM_SUITE, PictureOfTheEditForm)
{
  CopySnippets();
  {
    QFile file(DataFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // One problem, so that the log shows below the document.
    text.replace("</Keyquill>", "<Chars Value=\" \" Colour=\"red\"/></Keyquill>");
    QFile::remove(DataFile());
    QFile out(DataFile());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
  }
  TEditFormProgram app(Dir.path(), QSize(760, 520));
  ASSERT_TRUE(app.Activate());
  ASSERT_TRUE(
      WaitUntil([&] { return app.Form->LogShown() && app.Form->PaletteForm()->Buttons().size() > 3; }));
  Keys.TapWith({"Control_L"}, "End");
  Keys.TapWith({"Control_L"}, "Home");
  Keys.Tap("Down");
  QCoreApplication::processEvents();
  const QImage shot = app.Shot("edit-form");
  // The picture has the three panes: not one colour from top to bottom.
  const int x = shot.width() / 3;
  QSet<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 4)
    colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 4);
}

} // namespace
