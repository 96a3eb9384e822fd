// The program's document and its files: loading every kind of bad data file without losing it,
// the backup's five-day rule, failed saves, and the autosave's timing.
#include "app/AppDocument.h"
#include "app/AutoSave.h"
#include "app/Global.h"
#include "app/Settings.h"
#include "document/ElementMessages.h"
#include "document/Sheet.h"
#include "document/UndoRedo.h"
#include "elements/LogRoot.h"
#include "foundation/Exceptions.h"
#include "foundation/FileReplace.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"
#include "render/SheetTheme.h"
#include "text/TextorElement.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Keyquill;

namespace {

class AppDocument : public testing::Test
{
protected:
  TSettings Settings;
  TSheetThemeHolder Themes;
  QTemporaryDir Dir;
  QString Data;
  QString Backup;
  TErrorSink PreviousSink;
  QStringList Errors;

  void SetUp() override
  {
    Localization().StartUp();
    TSettings::SetProgram(&Settings);
    Data = Dir.filePath(QStringLiteral("keyquill.tpt"));
    Backup = Dir.filePath(QStringLiteral("keyquillBackup.tpt"));
    PreviousSink = SetErrorSink([this](const std::exception& e) { Errors << QString::fromUtf8(e.what()); });
  }
  void TearDown() override
  {
    SetErrorSink(PreviousSink);
    TSettings::SetProgram(nullptr);
  }

  std::unique_ptr<TAppDocument> Make() { return std::make_unique<TAppDocument>(&Themes.Theme()); }

  static void Append(TAppDocument* ADoc, const QString& AText)
  {
    ASSERT_TRUE(ADoc->Root()->ReplaceText(TTextorElement::rtEnd, {}, false, u'\n' + AText));
  }

  // A data file with the given snippets, written by the program itself.
  QByteArray WriteDocument(const QStringList& ASnippets)
  {
    auto doc = Make();
    doc->Load(Data);
    for (const QString& s : ASnippets)
      Append(doc.get(), s);
    doc->Save(Data, QString());
    return ReadAll(Data);
  }

  QStringList Messages(TAppDocument* ADoc)
  {
    QStringList texts;
    for (int i = 0; i < ADoc->Messages()->Count(); ++i)
      texts << ADoc->Messages()->GetItems(i)->Text();
    return texts;
  }

  QStringList Kept() const
  {
    return QDir(Dir.path()).entryList({QStringLiteral("keyquill.unreadable-*.tpt")}, QDir::Files);
  }
};

TEST_F(AppDocument, MissingFileStartsEmptyWithoutMessagesAndSavesThere)
{
  auto doc = Make();
  EXPECT_TRUE(doc->Load(Data).isEmpty());
  EXPECT_EQ(doc->Messages()->Count(), 0);
  EXPECT_TRUE(doc->FileToKeep().isEmpty());
  ASSERT_TRUE(doc->SchemeSheet && doc->LogSheet);
  EXPECT_TRUE(doc->LogSheet->ReadOnly);
  EXPECT_FALSE(doc->SchemeSheet->ReadOnly);
  Append(doc.get(), QStringLiteral("first snippet"));
  doc->Save(Data, Backup);
  EXPECT_TRUE(ReadAll(Data).contains("first snippet"));
  EXPECT_TRUE(Kept().isEmpty());

  auto again = Make();
  EXPECT_TRUE(again->Load(Data).isEmpty());
  EXPECT_EQ(again->Messages()->Count(), 0) << Messages(again.get()).join(u'\n').toStdString();
  EXPECT_TRUE(again->Root()->GetText().contains(QStringLiteral("first snippet")));
}

// Every file that was not read whole is kept under another name before the first save replaces it,
// and the log says so.
TEST_F(AppDocument, BadDataFilesAreReportedAndKeptBeforeTheFirstSave)
{
  const QByteArray good =
      WriteDocument({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
  QByteArray newer = good;
  newer.replace("FormatVersion=\"1.1\"", "FormatVersion=\"9.0\"");
  ASSERT_NE(newer, good);
  struct TCase
  {
    const char* Name;
    QByteArray Bytes;
  };
  const TCase cases[] = {
      {"truncated", good.left(good.size() / 2)},
      {"newer format", newer},
      {"binary", QByteArray("\x00\xff\xfe\x01garbage\x00", 12)},
      {"empty", QByteArray()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const QString& k : Kept())
      QFile::remove(Dir.filePath(k));
    WriteAll(Data, c.Bytes);
    auto doc = Make();
    const QString problem = doc->Load(Data);
    // Read in part: no message box, the log tells.
    EXPECT_TRUE(problem.isEmpty());
    if (!c.Bytes.isEmpty()) {
      EXPECT_GT(doc->Messages()->Count(), 0);
    }
    EXPECT_EQ(doc->FileToKeep(), QFileInfo(Data).absoluteFilePath());
    doc->Save(Data, QString());
    const QStringList kept = Kept();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadAll(Dir.filePath(kept[0])), c.Bytes);
    EXPECT_TRUE(Messages(doc.get()).last().contains(kept[0])) << Messages(doc.get()).last().toStdString();
    // Only once: the next save replaces the new file.
    doc->Save(Data, QString());
    EXPECT_EQ(Kept().size(), 1);
  }
}

TEST_F(AppDocument, UnreadableFileIsReportedAndKept)
{
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  WriteDocument({QStringLiteral("alpha")});
  const QByteArray before = ReadAll(Data);
  ASSERT_EQ(::chmod(QFile::encodeName(Data).constData(), 0), 0);
  auto doc = Make();
  EXPECT_FALSE(doc->Load(Data).isEmpty());
  EXPECT_EQ(doc->Messages()->Count(), 1);
  doc->Save(Data, QString());
  ASSERT_EQ(Kept().size(), 1);
  ::chmod(QFile::encodeName(Dir.filePath(Kept()[0])).constData(), 0600);
  EXPECT_EQ(ReadAll(Dir.filePath(Kept()[0])), before);
}

TEST_F(AppDocument, DataFileThatIsAFolderIsReportedAndNeverReplaced)
{
  ASSERT_TRUE(QDir().mkpath(Data));
  WriteAll(Data + QStringLiteral("/inside"), "user's");
  auto doc = Make();
  const QString problem = doc->Load(Data);
  EXPECT_TRUE(problem.contains(Data)) << problem.toStdString();
  EXPECT_EQ(doc->Messages()->Count(), 1);
  EXPECT_THROW(doc->Save(Data, QString()), EKeyquillError);
  EXPECT_EQ(ReadAll(Data + QStringLiteral("/inside")), "user's");
}

// A failed write (a full disk, say) leaves the previous file whole and raises.
TEST_F(AppDocument, FailedSaveLeavesThePreviousFile)
{
  const QByteArray before = WriteDocument({QStringLiteral("alpha")});
  auto doc = Make();
  doc->Load(Data);
  Append(doc.get(), QStringLiteral("beta"));
  for (TReplaceStep step :
       {TReplaceStep::TempCreated, TReplaceStep::Written, TReplaceStep::Flushed, TReplaceStep::Replacing}) {
    TReplaceHookScope failing(FailReplaceAt(step));
    EXPECT_THROW(doc->Save(Data, QString()), EKeyquillError);
    EXPECT_EQ(ReadAll(Data), before);
    EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).size(), 0);
  }
}

void SetModified(const QString& AName, const QDateTime& ATime)
{
  const struct utimbuf times = {ATime.toSecsSinceEpoch(), ATime.toSecsSinceEpoch()};
  ASSERT_EQ(::utime(QFile::encodeName(AName).constData(), &times), 0);
}

// A backup written on day D at 15:00 is left by saves up to D + 5 and replaced on D + 6 with the
// data file as it was before that save.
TEST_F(AppDocument, BackupFollowsTheFiveDayRule)
{
  const QDateTime written(QDate(2026, 3, 10), QTime(15, 0));
  struct TCase
  {
    int Days;
    QTime At;
    bool Refreshed;
  };
  const TCase cases[] = {{0, QTime(23, 0), false}, {5, QTime(0, 0), false}, {5, QTime(23, 59), false},
                         {6, QTime(0, 0), true},   {6, QTime(16, 0), true}, {40, QTime(9, 0), true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Days);
    const QByteArray before = WriteDocument({QStringLiteral("day %1").arg(c.Days)});
    WriteAll(Backup, "old backup");
    SetModified(Backup, written);
    auto doc = Make();
    doc->Load(Data);
    Append(doc.get(), QStringLiteral("edited"));
    doc->Save(Data, Backup, QDateTime(written.date().addDays(c.Days), c.At));
    EXPECT_EQ(ReadAll(Backup), c.Refreshed ? before : QByteArray("old backup"));
    EXPECT_TRUE(ReadAll(Data).contains("edited"));
  }
  // No backup yet: the first save makes one; no data file yet: none, and no failure.
  QFile::remove(Backup);
  QFile::remove(Data);
  auto doc = Make();
  doc->Load(Data);
  doc->Save(Data, Backup);
  EXPECT_FALSE(QFileInfo::exists(Backup));
  doc->Save(Data, Backup);
  EXPECT_EQ(ReadAll(Backup), ReadAll(Data));
}

// The timer is driven by hand: an operation, an undo and a redo mark the document modified and
// restart the wait; a fired timer saves once; a failing save is tried again.
TEST_F(AppDocument, AutosaveWaitsForTheLastChangeAndRetriesFailures)
{
  auto doc = Make();
  doc->Load(Data);
  TAutoSave autosave(doc->UndoRedo.get());
  EXPECT_EQ(autosave.Interval(), 10000);
  int saves = 0;
  bool fail = false;
  autosave.SaveDocument = [&] {
    if (fail) throw EFileError(QStringLiteral("disk full"));
    ++saves;
    doc->Save(Data, QString());
  };
  autosave.TimerFired();
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(autosave.Pending());

  Append(doc.get(), QStringLiteral("one"));
  EXPECT_TRUE(autosave.DocumentModified);
  EXPECT_TRUE(autosave.Pending());
  EXPECT_FALSE(QFileInfo::exists(Data));

  fail = true;
  autosave.TimerFired();
  EXPECT_EQ(Errors.size(), 1);
  EXPECT_TRUE(autosave.DocumentModified);
  EXPECT_TRUE(autosave.Pending());

  fail = false;
  autosave.TimerFired();
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(autosave.DocumentModified);
  EXPECT_FALSE(autosave.Pending());
  EXPECT_TRUE(ReadAll(Data).contains("one"));

  doc->UndoRedo->Undo();
  EXPECT_TRUE(autosave.DocumentModified && autosave.Pending());
  EXPECT_TRUE(autosave.SaveNow());
  EXPECT_FALSE(ReadAll(Data).contains("one"));
  doc->UndoRedo->Redo();
  EXPECT_TRUE(autosave.DocumentModified && autosave.Pending());
}

// The log is the log root of the log scheme, on the read-only log sheet: what loading found are
// its lines, and a tracked edit of the document starts it again with what that edit reported.
TEST_F(AppDocument, TheLogShowsWhatLoadingFoundAndFollowsTrackedEdits)
{
  WriteAll(Data, "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\"><Chars Value=\"alpha\" Colour=\"red\"/></Keyquill>");
  auto doc = Make();
  EXPECT_TRUE(doc->Load(Data).isEmpty());
  TLogRoot* log = doc->LogRoot();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(doc->Scheme->Messages, log->Messages.get());
  EXPECT_EQ(log->Sheet, doc->LogSheet.get());
  EXPECT_TRUE(log->IsReadOnly());
  const QString log0 = log->GetText();
  EXPECT_TRUE(log0.contains(QStringLiteral("Colour"))) << log0.toStdString();
  EXPECT_EQ(log->Textor->ParagraphCount(), doc->Messages()->Count());
  EXPECT_TRUE(doc->Root()->GetText().contains(QStringLiteral("alpha")));

  // A paste with a value nobody reads reports it: the log shows that edit's problems only.
  auto content = std::make_unique<TKnot>();
  content->SetText("<OmnipadContent><Chars Value=\"pasted\" Tint=\"blue\"/></OmnipadContent>");
  ASSERT_TRUE(doc->Root()->ReplaceContent(TTextorElement::rtEnd, {}, false, std::move(content), false,
                                         TSchemeFiler::fmClipboard));
  EXPECT_FALSE(log->GetText().contains(QStringLiteral("Colour"))) << log->GetText().toStdString();
  EXPECT_TRUE(log->GetText().contains(QStringLiteral("Tint"))) << log->GetText().toStdString();
  // An edit without problems leaves the log empty.
  Append(doc.get(), QStringLiteral("beta"));
  EXPECT_TRUE(log->GetText().isEmpty()) << log->GetText().toStdString();
  EXPECT_EQ(doc->Messages()->Count(), 0);
}

// The program's load and save: the data file and, under "SheetData" of the main window's knot,
// the document sheet's focus state, which the next start brings back.
TEST(AppDocumentSession, FocusStateTravelsWithTheSessionFile)
{
  QTemporaryDir dir;
  const QString exe = dir.filePath(QStringLiteral("kq"));
  QString caret;
  {
    TGlobal global(exe);
    TAppDocument doc(&global.Themes.Theme());
    EXPECT_TRUE(global.LoadDocument(doc).isEmpty());
    ASSERT_TRUE(doc.Root()->ReplaceText(TTextorElement::rtEnd, {}, false, QStringLiteral("one\ntwo\nthree")));
    doc.SchemeSheet->SetFocused(doc.Root());
    TTextRange range;
    ASSERT_TRUE(doc.Root()->Textor->IndexToRange({{1, 1}, {1, 2}}, range));
    doc.Root()->SetSelection(range);
    caret = doc.Root()->CaretState();
    global.SaveDocument(doc);
    TKnot* data = global.SessionFile->Knot()->FindKnot(QStringLiteral("MainForm"));
    ASSERT_NE(data, nullptr);
    data = data->FindKnot(QStringLiteral("SheetData"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->ReadString(QStringLiteral("FocusData")), caret);
    global.SaveSession();
  }
  EXPECT_TRUE(ReadAll(dir.filePath(QStringLiteral("kq.tpt"))).contains("three"));
  EXPECT_TRUE(ReadAll(dir.filePath(QStringLiteral("kq.session"))).contains("SheetData"));

  TGlobal global(exe);
  TAppDocument doc(&global.Themes.Theme());
  EXPECT_TRUE(global.LoadDocument(doc).isEmpty());
  EXPECT_EQ(doc.SchemeSheet->Focused, doc.Root());
  EXPECT_EQ(doc.Root()->CaretState(), caret);
}

} // namespace
