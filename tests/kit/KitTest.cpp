/*
 * Tests the application parts around the editor: filter strings for file dialogs, the command
 * line, message boxes, event hooks on widgets and the session file. The parts meet in a few
 * places: a session file can take its name from a command line, and guarded errors end up in a
 * message box. The message box handler is shared state that its test sets and resets. Files are
 * written to temporary folders, and the widget tests need a QApplication.
 */
#include "foundation/Exceptions.h"
#include "foundation/FileReplace.h"
#include "foundation/Localization.h"
#include "kit/CommandLine.h"
#include "kit/Hooker.h"
#include "kit/MessageBox.h"
#include "kit/OpenSaveDialog.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

using namespace Keyquill;

TEST(FileFilters, BuildFilterKindsMergingAndAllFiles)
{
  TOpenSaveDialog dialog;
  dialog.FileFilters.Add("tpt");
  // SaveFilter fills this with the extension of the first filter, spelled as it was added: "JPG"
  // stays in capitals although the masks are in lower case.
  QString defaultExt;
  EXPECT_EQ(dialog.OpenFilter(), "TPT (*.tpt)|*.tpt|All Files (*.*)|*.*");
  EXPECT_EQ(dialog.SaveFilter(&defaultExt), "TPT (*.tpt)|*.tpt|All Files (*.*)|*.*");
  EXPECT_EQ(defaultExt, "tpt");

  TOpenSaveDialog images;
  images.FileFilters.Add("JPG", "JPEG pictures");
  images.FileFilters.Add("jpeg", "JPEG pictures");
  // The two flags keep PNG out of the open filter and in the save filter.
  images.FileFilters.Add("png", "", false, true);
  // Filters with the same description become one entry for opening. For saving each extension
  // keeps an entry of its own.
  EXPECT_EQ(images.OpenFilter(), "JPEG pictures (*.jpg, *.jpeg)|*.jpg;*.jpeg|All Files (*.*)|*.*");
  EXPECT_EQ(
      images.SaveFilter(&defaultExt),
      "JPEG pictures (*.jpg)|*.jpg|JPEG pictures (*.jpeg)|*.jpeg|PNG (*.png)|*.png|All Files (*.*)|*.*");
  EXPECT_EQ(defaultExt, "JPG");

  struct TCase
  {
    uint32_t Options;
    // Null here or in Save means that the case does not check that filter.
    const char* Open;
    const char* Save;
  };
  const TCase cases[] = {
      {TOpenSaveDialog::osoOpenNoAllFiles, "JPEG pictures (*.jpg, *.jpeg)|*.jpg;*.jpeg", nullptr},
      {TOpenSaveDialog::osoDefaultFilterAll, "All Files (*.*)|*.*|JPEG pictures (*.jpg, *.jpeg)|*.jpg;*.jpeg",
       nullptr},
      {TOpenSaveDialog::osoNoMergeOpenFilters,
       "JPEG pictures (*.jpg)|*.jpg|JPEG pictures (*.jpeg)|*.jpeg|All Files (*.*)|*.*", nullptr},
      {TOpenSaveDialog::osoSaveNoAllFiles, nullptr,
       "JPEG pictures (*.jpg)|*.jpg|JPEG pictures (*.jpeg)|*.jpeg|PNG (*.png)|*.png"},
  };
  for (const TCase& tc : cases) {
    // Replaces the options of the case before, so each case is tested on its own.
    images.Options = tc.Options;
    if (tc.Open) {
      EXPECT_EQ(images.OpenFilter(), tc.Open);
    }
    if (tc.Save) {
      EXPECT_EQ(images.SaveFilter(), tc.Save);
    }
  }
  // Qt's name filters separate masks by spaces, and "*.*" turns into "*", which also matches names
  // without a dot.
  EXPECT_EQ(TOpenSaveDialog::DialogFilters("JPEG pictures (*.jpg, *.jpeg)|*.jpg;*.jpeg|All Files (*.*)|*.*"),
            (QStringList{"JPEG pictures (*.jpg *.jpeg)", "All Files (*)"}));
  const TFileFilter single{"TPT", "", true, true};
  EXPECT_EQ(single.DisplayName(), "TPT (*.tpt)");
}

TEST(CommandLine, SearchModesSkipAndRemoval)
{
  TCommandLine cl({"x=a", "/tmp/doc.TPT", "X=\"c d\"", "-quiet", "y=\""}, nullptr);
  QString value;
  // The name is compared without regard to case, and the final 1 skips one match: "x=a" is passed
  // over and X="c d" is found, with its quotes taken off.
  EXPECT_TRUE(cl.Search(TCommandLine::smName, TCommandLine::saGet, value, "x", 1));
  EXPECT_EQ(value, "c d");
  EXPECT_TRUE(cl.Search(TCommandLine::smName, TCommandLine::saGet, value, "y"));
  // A lone quote has no partner to form a pair and stays in the value.
  EXPECT_EQ(value, "\"");
  value = "untouched";
  EXPECT_TRUE(cl.Search(TCommandLine::smEquals, TCommandLine::saRemove, value, "-QUIET"));
  // This mode compares the whole parameter and has no value to return, so the variable keeps its
  // content.
  EXPECT_EQ(value, "untouched");
  EXPECT_FALSE(cl.Params.contains("-quiet"));
  // Find also takes the parameter out of the list, which is why the same search fails a few lines
  // below.
  EXPECT_TRUE(cl.Find("*.tpt", value));
  EXPECT_EQ(value, "/tmp/doc.TPT");
  EXPECT_EQ(cl.Params, (QStringList{"x=a", "X=\"c d\"", "y=\""}));
  EXPECT_FALSE(cl.Find("*.tpt", value));
  // There are two parameters named x, so skipping two leaves none.
  EXPECT_FALSE(cl.Search(TCommandLine::smName, TCommandLine::saGet, value, "x", 2));

  struct TMask
  {
    const char* Text;
    const char* Mask;
    bool Match;
  };
  // The mask has to cover the whole text: "*.tpt" rejects "a.tpt.bak", and in "a*c*" the last star
  // may match nothing.
  for (const TMask& m :
       {TMask{"a.tpt", "*.tpt", true}, TMask{"a.tpt.bak", "*.tpt", false}, TMask{"ab", "a?", true},
        TMask{"abc", "a*c*", true}, TMask{"", "*", true}, TMask{"b", "a*", false}})
    EXPECT_EQ(TCommandLine::MatchesMask(m.Text, m.Mask), m.Match) << m.Text << " " << m.Mask;
}

TEST(MessageBox, PeriodRuleCaptionAndTopmost)
{
  Localization().StartUp();
  // The cases spell out the rule. An empty text, or one ending in a space, a full stop, a question
  // mark or an exclamation mark, stays as it is; a colon or a closing quote still gets a full
  // stop. Japanese text gets the ideographic full stop, also after a closing bracket.
  struct TCase
  {
    const char* Text;
    const char* Shown;
  };
  for (const TCase& tc :
       {TCase{"Saved", "Saved."}, TCase{"Is it?", "Is it?"}, TCase{"Done.", "Done."},
        TCase{"Look:", "Look:."}, TCase{"Wow!", "Wow!"}, TCase{"Trailing ", "Trailing "}, TCase{"", ""},
        TCase{"\"q\"", "\"q\"."}, TCase{"見つかりません", "見つかりません。"}, TCase{"完了。", "完了。"},
        TCase{"本当に？", "本当に？"}, TCase{"「%1」", "「%1」。"}})
    EXPECT_EQ(MessageBoxText(QString::fromUtf8(tc.Text)).toStdString(), tc.Shown);

  QString text, caption;
  uint32_t flags = 0;
  // Takes the place of a real window, so the test does not wait for a click. It captures locals by
  // reference and must be removed before they go.
  SetMessageBoxHandler([&](const QString& t, const QString& c, uint32_t f) {
    text = t;
    caption = c;
    flags = f;
    return mb::IDYES;
  });
  // An empty caption is replaced by the program's name.
  EXPECT_EQ(ShowMessageBox("Delete it", "", mb::MB_YESNO), mb::IDYES);
  EXPECT_EQ(text, "Delete it.");
  EXPECT_EQ(caption, "Keyquill");
  EXPECT_EQ(flags & mb::MB_TOPMOST, 0u);

  QWidget onTop;
  onTop.setWindowFlag(Qt::WindowStaysOnTopHint);
  onTop.show();
  // The box must lie above an always-on-top window, so the topmost flag follows from the active
  // window's own flag.
  QApplication::setActiveWindow(&onTop);
  RouteErrorsToMessageBox();
  // Guarded catches the exception, shows its message and returns false; the text gets its full
  // stop here too.
  EXPECT_FALSE(Guarded([] { throw EKeyquillError("Path not found: /x"); }));
  EXPECT_EQ(text, "Path not found: /x.");
  // 0xF0 selects the icon bits, as in the Windows message box flags.
  EXPECT_EQ(flags & 0xF0, mb::MB_ICONERROR);
  EXPECT_EQ(flags & mb::MB_TOPMOST, mb::MB_TOPMOST);
  // The handler refers to locals of this test, so it must not remain set.
  SetMessageBoxHandler(nullptr);
}

TEST(Hooker, SeesEventsBeforeAndAfterTheControl)
{
  QLineEdit edit;
  THooker hooker;
  std::vector<QString> log;
  hooker.OnBeforeMessage = [&](THooker*, THookerMessage& m, bool& handled) {
    if (m.Event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(m.Event);
      log.push_back("before " + key->text() + " [" + edit.text() + "]");
      // A handled event never reaches the control, and the after-handler is skipped too: the log
      // has "before x [a]" with no entry behind it.
      handled = key->text() == "x";
    }
  };
  hooker.OnAfterMessage = [&](THooker*, THookerMessage& m, bool&) {
    if (m.Event->type() == QEvent::KeyPress) log.push_back("after [" + edit.text() + "]");
  };
  hooker.SetControl(&edit);
  for (const char* t : {"a", "x", "b"}) {
    // All three events carry the same key code; the line edit inserts the text argument.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, t);
    QApplication::sendEvent(&edit, &press);
  }
  EXPECT_EQ(edit.text(), "ab");
  EXPECT_EQ(log,
            (std::vector<QString>{"before a []", "after [a]", "before x [a]", "before b [a]", "after [ab]"}));

  // The hook survives the recreation of the control's native window.
  edit.setWindowFlag(Qt::FramelessWindowHint);
  edit.show();
  edit.hide();
  edit.setWindowFlag(Qt::FramelessWindowHint, false);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
  QApplication::sendEvent(&edit, &press);
  EXPECT_EQ(edit.text(), "abc");
  EXPECT_EQ(log.back(), "after [abc]");

  // From here on the control still gets its keys, but nothing is logged.
  hooker.SetControl(nullptr);
  log.clear();
  QApplication::sendEvent(&edit, &press);
  EXPECT_TRUE(log.empty());
}

namespace {

// Logs the events of one type it sees on the object it watches.
class TLogFilter : public QObject
{
public:
  TLogFilter(std::vector<QString>* ALog, QString AName, QEvent::Type AType)
      : FLog(ALog), FName(AName), FType(AType)
  {
  }
  bool eventFilter(QObject*, QEvent* AEvent) override
  {
    if (AEvent->type() == FType) FLog->push_back(FName);
    // False lets the event go on to other filters and to the object itself.
    return false;
  }

private:
  std::vector<QString>* FLog;
  QString FName;
  QEvent::Type FType;
};

// Values from QEvent::User on are free for applications, so this one does not clash with Qt's own
// types.
const QEvent::Type InnerEvent = QEvent::Type(QEvent::User + 1);

// Sends itself an event while it handles a key, or raises there.
class TSelfSendingWidget : public QWidget
{
public:
  // Must be set before the first key arrives, as the handlers use it without a check.
  std::vector<QString>* Log = nullptr;
  bool Raise = false;

protected:
  void keyPressEvent(QKeyEvent*) override
  {
    Log->push_back("control key");
    QEvent inner(InnerEvent);
    // sendEvent returns only after delivery, so the inner event runs completely inside the key's
    // handling and its log lines are nested. The event may therefore live on the stack.
    QApplication::sendEvent(this, &inner);
  }
  bool event(QEvent* AEvent) override
  {
    if (AEvent->type() == InnerEvent) {
      Log->push_back("control inner");
      if (Raise) throw std::runtime_error("handler failed");
      // Reports the event as handled, which the after-handler sees as Result.
      return true;
    }
    // The base class passes key presses on to keyPressEvent.
    return QWidget::event(AEvent);
  }
};

// A hooker that logs key and inner events before and after, by name.
void LogHooker(THooker& AHooker, std::vector<QString>& ALog)
{
  auto name = [](QEvent* AEvent) { return AEvent->type() == InnerEvent ? QString("inner") : QString("key"); };
  // Holds a reference to the caller's log, which must outlive the hooker's use of it.
  AHooker.OnBeforeMessage = [&ALog, name](THooker*, THookerMessage& m, bool&) {
    if (m.Event->type() == QEvent::KeyPress || m.Event->type() == InnerEvent)
      ALog.push_back("before " + name(m.Event));
  };
  AHooker.OnAfterMessage = [&ALog, name](THooker*, THookerMessage& m, bool&) {
    if (m.Event->type() == QEvent::KeyPress || m.Event->type() == InnerEvent)
      ALog.push_back("after " + name(m.Event) + (m.Result ? " handled" : ""));
  };
}

} // namespace

TEST(Hooker, TheControlHandlesEventsAsUsualBetweenBeforeAndAfter)
{
  std::vector<QString> log;
  TSelfSendingWidget control;
  control.Log = &log;
  // A filter installed before the hooker still sees each event, after the before-handler.
  TLogFilter earlier(&log, "earlier filter", QEvent::KeyPress);
  control.installEventFilter(&earlier);
  THooker hooker;
  LogHooker(hooker, log);
  hooker.SetControl(&control);

  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&control, &press);
  // The event the control sends itself while it handles the key passes the hooker too.
  EXPECT_EQ(log, (std::vector<QString>{"before key", "earlier filter", "control key", "before inner",
                                       "control inner", "after inner handled", "after key handled"}));

  // The after-handler runs also when the control's handler raises. (Our handlers never let an
  // exception into Qt's frames; a plain event's delivery holds nothing that needs unwinding.)
  log.clear();
  control.Raise = true;
  QEvent inner(InnerEvent);
  EXPECT_THROW(QApplication::sendEvent(&control, &inner), std::runtime_error);
  // The control raised before it could return a result, so the last entry lacks " handled".
  EXPECT_EQ(log, (std::vector<QString>{"before inner", "control inner", "after inner"}));
}

TEST(SessionFile, LoadStatesAndSaving)
{
  QTemporaryDir dir;
  TSessionFile missing;
  missing.FileName = dir.filePath("none.session");
  missing.Load();
  EXPECT_EQ(missing.LoadState, TSessionFile::lsNoFile);

  TSessionFile unreadable;
  // A folder under the file's name exists but cannot be read as a file, which tells this state
  // from a missing file.
  QDir(dir.path()).mkdir("folder.session");
  unreadable.FileName = dir.filePath("folder.session");
  unreadable.Load();
  EXPECT_EQ(unreadable.LoadState, TSessionFile::lsUnreadable);
  // After a failed load the root is still there, only without any subs.
  EXPECT_EQ(unreadable.Knot()->FirstKnot(), nullptr);

  TSessionFile file;
  file.FileName = dir.filePath("Keyquill.session");
  // Letters outside ASCII and inner quotes test encoding and escaping; the value is read back from
  // the file below.
  file.Knot()->GetKnot("MainForm")->WriteString("Caption", QString::fromUtf8("Grüße \"x\""));
  ASSERT_TRUE(file.Save());
  QFile raw(file.FileName);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.startsWith("<Keyquill>")) << bytes.constData();
  // Stops before the first letter that takes more than one byte in UTF-8.
  EXPECT_TRUE(bytes.contains("Caption=\"Gr")) << bytes.constData();

  TSessionFile again;
  again.FileName = file.FileName;
  again.Load();
  EXPECT_EQ(again.LoadState, TSessionFile::lsLoaded);
  EXPECT_EQ(again.Knot()->FindKnot("MainForm")->ReadString("Caption", ""), QString::fromUtf8("Grüße \"x\""));

  // The file named on the command line wins; a failed write leaves the old file as it was.
  TCommandLine cl({"--x", file.FileName}, nullptr);
  TSessionFile fromCommandLine;
  fromCommandLine.CommandLine = &cl;
  fromCommandLine.CommandLineSearchExt = "session";
  fromCommandLine.FileName = dir.filePath("other.session");
  // Load looks for a parameter with the given extension, puts it in place of FileName and removes
  // it from the list, so only "--x" is left.
  fromCommandLine.Load();
  EXPECT_EQ(fromCommandLine.FileName, file.FileName);
  EXPECT_EQ(cl.Params, QStringList{"--x"});
  // A folder of that name cannot be replaced by a file, so saving reports failure and the folder
  // stays.
  EXPECT_FALSE(fromCommandLine.SaveAs(dir.filePath("folder.session")));
  EXPECT_TRUE(QFileInfo(dir.filePath("folder.session")).isDir());
}

TEST(SessionFile, SavingReplacesTheFileSafely)
{
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
  const QString real = dir.filePath("real/Keyquill.session");
  WriteAll(real, "<Keyquill Old=\"1\"/>");
  // Rights for the owner alone, so that a replacement with wider default rights would show in the
  // last check.
  ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  const QString link = dir.filePath("Keyquill.session");
  // The target is relative and is resolved from the folder that holds the link.
  ASSERT_TRUE(QFile::link("real/Keyquill.session", link));

  TSessionFile file;
  file.FileName = link;
  file.Knot()->GetKnot("MainForm")->WriteString("Left", "5");
  // A failure while the new content is written leaves the old file as it was.
  {
    // The failure is in force only while this object lives; the block ends it before the second
    // Save.
    TReplaceHookScope failing(FailReplaceAt(TReplaceStep::Written));
    EXPECT_FALSE(file.Save());
  }
  EXPECT_EQ(ReadAll(real), "<Keyquill Old=\"1\"/>");
  // The failed attempt leaves no temporary file beside the real one.
  EXPECT_TRUE(QDir(dir.filePath("real")).entryList({"*.tmp"}, QDir::Files).isEmpty());

  // A session file that is a link stays one; the file it leads to keeps its permissions.
  ASSERT_TRUE(file.Save());
  // Renaming a new file over the link itself would have turned it into a plain file.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  // The plain number is written without quotes, unlike the caption in the test above.
  EXPECT_TRUE(ReadAll(real).contains("Left=5")) << ReadAll(real).constData();
  // Qt reports the current user's rights next to the owner's, so the two User flags come back
  // although they were not set above.
  EXPECT_EQ(QFile::permissions(real), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser);
}
