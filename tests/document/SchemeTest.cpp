/*
 * Tests how a scheme is written to and read from files, and how its elements travel as clipboard
 * text. Loading is judged by the elements and messages it leaves, saving by the bytes found on
 * disk afterwards. Several tests make a save fail at a chosen step and check that the old file,
 * the scheme's file name and the folder are as before. Each file test works in a temporary folder
 * of its own, so names such as Rplc1.tmp do not clash between tests.
 */
#include "TestElements.h"
#include "document/ClipboardContent.h"
#include "foundation/Exceptions.h"
#include "foundation/FileReplace.h"
#include "foundation/Localization.h"
#include "markup/Knot.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Keyquill;
using namespace Keyquill::Test;

namespace {

// Keeps the order of the messages, so tests can compare order and wording in one step.
QStringList MessageTexts(const TElementMessages& AMessages)
{
  QStringList texts;
  for (int i = 0; i < AMessages.Count(); ++i)
    texts.append(AMessages.GetItems(i)->Text());
  return texts;
}

// Finds the temporary files of a save by their name pattern; an empty answer means that the save
// left nothing behind.
QStringList TempFiles(const QString& AFolder)
{
  return QDir(AFolder).entryList({"Rplc*.tmp"}, QDir::Files);
}

struct TNotifyCounter
{
  // Keeps repeated codes in order of arrival, so a test sees how often something was reported and
  // not just that it was.
  QList<int> Codes;
  void Handle(TItfObject*, int ANotify, intptr_t, intptr_t) { Codes.append(ANotify); }
};

class SchemeFiles : public testing::Test
{
protected:
  QTemporaryDir Dir;
  QString Target;
  TElementMessages Messages;

  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    // Only the name is set; a test that needs an existing file writes it first.
    Target = Dir.filePath("Data.tpt");
  }
  static TElement_TestRoot* RootOf(TScheme& AScheme) { return static_cast<TElement_TestRoot*>(AScheme.Root); }
  // Loads a text into a fresh scheme and answers the messages.
  QStringList LoadText(const QString& AText, uint8_t AMode = TSchemeFiler::fmFile)
  {
    TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
    Messages.Clear();
    scheme.Messages = &Messages;
    TKnot knot;
    knot.SetText(AText);
    scheme.LoadFromKnot(scheme.Root, AMode, &knot);
    // The scheme ends with this function, so the messages are handed back as plain texts.
    return MessageTexts(Messages);
  }
};

TEST(FormatVersion, Texts)
{
  // The value is the major number times 1000 plus the fraction read as thousandths: "2.05" gives
  // 2000 + 50. Digits past the third are cut, so "1.1234" gives 1123. An unreadable or empty major
  // part counts as 1 and an unreadable minor part as 0.
  const std::pair<const char*, int> parsed[] = {{"1.1", 1100}, {"1.15", 1150},  {"1", 1000},   {"", 1000},
                                                {"1.2", 1200}, {"2.05", 2050},  {"x.5", 1500}, {"3.y", 3000},
                                                {"1.", 1000},  {"1.1234", 1123}};
  for (const auto& [text, value] : parsed)
    EXPECT_EQ(ParseFormatVersion(text), value) << text;
  EXPECT_EQ(FormatVersionText(CurrentFormatVersion), "1.1");
  EXPECT_EQ(FormatVersionText(1150), "1.15");
  // Trailing zeros are dropped, but one digit stays after the point.
  EXPECT_EQ(FormatVersionText(2000), "2.0");
}

TEST_F(SchemeFiles, SavedDocumentLayout)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  RootOf(scheme)->AddItem("a", "1");
  scheme.SaveToFile(Target);
  const QByteArray bytes = ReadAll(Target);
  // The file begins with the three bytes of the UTF-8 byte order mark, followed directly by the
  // root tag.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\">")) << bytes.constData();
  EXPECT_TRUE(bytes.contains("<TestItem Name=\"a\" Value=\"1\"/>"));
  EXPECT_EQ(scheme.FileName, Target);
  EXPECT_TRUE(TempFiles(Dir.path()).isEmpty());

  TScheme loaded(TElement_TestRoot::StaticClass(), "Keyquill");
  loaded.Messages = &Messages;
  loaded.LoadFromFile(Target);
  ASSERT_NE(RootOf(loaded)->Item(0), nullptr);
  EXPECT_EQ(RootOf(loaded)->Item(0)->Value, "1");
  EXPECT_EQ(MessageTexts(Messages), QStringList());
  EXPECT_EQ(loaded.FileName, Target);
}

TEST_F(SchemeFiles, VersionAndDamageMessages)
{
  const QString newer = LoadStr(2328);
  EXPECT_TRUE(newer.startsWith("The format of\u00a0the data provided is\u00a0of\u00a0a\u00a0newer version"));
  // One step above the current 1.1 is enough for the message, while an older or absent version
  // loads silently.
  EXPECT_EQ(LoadText("<Keyquill FormatVersion=\"1.2\"/>"), QStringList({newer}));
  EXPECT_EQ(LoadText("<Keyquill FormatVersion=\"1.1\"/>"), QStringList());
  EXPECT_EQ(LoadText("<Keyquill FormatVersion=\"1\"/>"), QStringList());
  EXPECT_EQ(LoadText("<Keyquill/>"), QStringList());

  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  scheme.Messages = &Messages;
  Messages.Clear();
  TKnot knot;
  // Damaged twice, by loose text between the items and by the lacking end tag, yet a single
  // message is expected.
  knot.SetText("<Keyquill FormatVersion=\"1.1\"><TestItem Name=\"a\"/>text<TestItem Name=\"b\"/>");
  scheme.LoadFromKnot(scheme.Root, TSchemeFiler::fmFile, &knot);
  EXPECT_EQ(MessageTexts(Messages), QStringList({"Data provided are corrupt"}));
  ASSERT_NE(RootOf(scheme)->Item(1), nullptr) << "what could be parsed is read";
  EXPECT_EQ(RootOf(scheme)->Item(1)->Name, "b");
}

TEST_F(SchemeFiles, UnreadKnotsAndAttributesAreReportedWithPaths)
{
  const QString longName(230, u'N');
  const QStringList messages = LoadText(QString("<Keyquill FormatVersion=\"1.1\" Foo=\"1\"><TestItem "
                                                "Name=\"a\"><Extra/></TestItem><TestItem %1=\"x\"/>"
                                                "</Keyquill>")
                                            .arg(longName));
  ASSERT_EQ(messages.size(), 3) << messages.join('\n').toStdString();
  // The unread node is reported first although Foo stands before it in the text; the tests fix
  // this order.
  EXPECT_EQ(messages[0], "Node \"Keyquill.TestItem.Extra\" was not read");
  EXPECT_EQ(messages[1], "Attribute \"Keyquill.Foo\" was not read");
  // The path "Keyquill.TestItem." has 18 characters, with the name 248. The message keeps the
  // first 197 and adds three dots, 200 in all.
  EXPECT_EQ(
      messages[2],
      QString("Attribute \"%1...\" was not read").arg(QString("Keyquill.TestItem." + longName).left(197)));
  EXPECT_EQ(LoadText("<Keyquill Foo=\"1\"><Unknown/></Keyquill>", TSchemeFiler::fmSnapshot), QStringList())
      << "a snapshot reports nothing";
}

TEST_F(SchemeFiles, TemporaryNameSkipsFilesOfASaveInProgressAndSweepsStaleOnes)
{
  // Rplc1.tmp belongs to a save that is still running (it holds the file locked); Rplc2.tmp was
  // left by a save that died.
  WriteAll(Dir.filePath("Rplc1.tmp"), "in progress");
  WriteAll(Dir.filePath("Rplc2.tmp"), "stale");
  const int fd = ::open(QFile::encodeName(Dir.filePath("Rplc1.tmp")).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file description, so a lock held here blocks the save below
  // even though both run in one process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  QString used;
  {
    // Notes the temporary name when the file is created, since a finished save has already renamed
    // it.
    TReplaceHookScope probe([&](TReplaceStep AStep, const QString& ATemp) {
      if (AStep == TReplaceStep::TempCreated) used = ATemp;
    });
    TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
    scheme.SaveToFile(Target);
  }
  ::close(fd);
  // Number 1 is locked and skipped; number 2 is unlocked, so its old content is given up and the
  // name is used again.
  EXPECT_EQ(used, Dir.filePath("Rplc2.tmp"));
  EXPECT_EQ(ReadAll(Dir.filePath("Rplc1.tmp")), "in progress");
  EXPECT_EQ(TempFiles(Dir.path()), QStringList({"Rplc1.tmp"}));
  EXPECT_TRUE(ReadAll(Target).contains("<Keyquill"));
}

TEST_F(SchemeFiles, ADataFileThatIsALinkIsWrittenThrough)
{
  ASSERT_TRUE(QDir(Dir.path()).mkdir("real"));
  const QString real = Dir.filePath("real/Data.tpt");
  WriteAll(real, "old");
  // The link is relative and resolves against its own folder, not against the working directory.
  ASSERT_EQ(::symlink("real/Data.tpt", QFile::encodeName(Target).constData()), 0);
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  RootOf(scheme)->AddItem("new");
  scheme.SaveToFile(Target);
  EXPECT_TRUE(QFileInfo(Target).isSymLink());
  EXPECT_TRUE(ReadAll(real).contains("Name=\"new\""));
  // The scheme remembers the path it was given, not the file that the link leads to.
  EXPECT_EQ(scheme.FileName, Target);
}

TEST_F(SchemeFiles, ReadOnlyTargetIsReplaced)
{
  WriteAll(Target, "old");
  // Replacing by rename needs write access to the folder rather than to the file, so this does not
  // stop the save.
  ASSERT_TRUE(QFile::setPermissions(Target, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  RootOf(scheme)->AddItem("new");
  scheme.SaveToFile(Target);
  EXPECT_TRUE(ReadAll(Target).contains("Name=\"new\""));
  EXPECT_TRUE(QFile::permissions(Target) & QFileDevice::WriteOwner) << "the new file is no longer read-only";
  EXPECT_TRUE(QFile::permissions(Target) & QFileDevice::ReadGroup) << "other permissions are kept";
}

TEST_F(SchemeFiles, SavingAsCopyKeepsTheFileName)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  scheme.SetFileName(Dir.filePath("Original.tpt"));
  TNotifyCounter counter;
  // Registered after SetFileName, so the codes counted below come from the save alone.
  scheme.AddNotifyEvent(TItfNotifyEvent::Of<&TNotifyCounter::Handle>(&counter));
  scheme.SaveToFile(Target, true);
  EXPECT_EQ(scheme.FileName, Dir.filePath("Original.tpt"));
  // The name is reported twice although it ends as it began.
  EXPECT_EQ(counter.Codes, QList<int>({TScheme::snFileName, TScheme::snFileName}));
  EXPECT_TRUE(QFile::exists(Target));
}

TEST_F(SchemeFiles, AFailureAtAnyStepLeavesThePreviousFileWhole)
{
  const QByteArray previous = "<Keyquill FormatVersion=\"1.1\"><TestItem Name=\"previous\"/></Keyquill>";
  // Covers the steps from creating the temporary file to just before the replacement.
  const TReplaceStep steps[] = {TReplaceStep::TempCreated, TReplaceStep::Written, TReplaceStep::Flushed,
                                TReplaceStep::Replacing};
  for (TReplaceStep step : steps) {
    WriteAll(Target, previous);
    TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
    // A name other than Target, so a save that took over the new name before failing would show.
    scheme.SetFileName(Dir.filePath("Before.tpt"));
    RootOf(scheme)->AddItem("new");
    // Fails at the chosen step and ends with this round, so the next round installs its own.
    TReplaceHookScope failing(FailReplaceAt(step));
    EXPECT_THROW(scheme.SaveToFile(Target), EFileError) << int(step);
    EXPECT_EQ(ReadAll(Target), previous) << int(step);
    EXPECT_TRUE(TempFiles(Dir.path()).isEmpty()) << int(step);
    EXPECT_EQ(scheme.FileName, Dir.filePath("Before.tpt")) << int(step);
  }

  // An element that fails while it is written.
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  // Here the failure comes from an element while the scheme is being written and not from the file
  // steps, so the more general exception is expected.
  RootOf(scheme)->AddItem("new")->FailSave = true;
  EXPECT_THROW(scheme.SaveToFile(Target), EKeyquillError);
  EXPECT_EQ(ReadAll(Target), previous);
  EXPECT_TRUE(TempFiles(Dir.path()).isEmpty());

  // A target that cannot be replaced: the rename itself fails.
  const QString folderTarget = Dir.filePath("Folder.tpt");
  // A file cannot be renamed over a folder. The inner folder is there to show that the contents
  // survive the attempt.
  ASSERT_TRUE(QDir().mkpath(folderTarget + "/inside"));
  TScheme other(TElement_TestRoot::StaticClass(), "Keyquill");
  try {
    other.SaveToFile(folderTarget);
    FAIL() << "saving over a folder succeeded";
  } catch (const EFileError& e) {
    // Compares just the beginning, with the path; the text after it is left open.
    EXPECT_TRUE(e.Message().startsWith(QString("Cannot create file \"%1\". ").arg(folderTarget)))
        << e.Message().toStdString();
  }
  EXPECT_TRUE(QDir(folderTarget + "/inside").exists());
  EXPECT_TRUE(TempFiles(Dir.path()).isEmpty());
  EXPECT_TRUE(other.FileName.isEmpty());
}

TEST_F(SchemeFiles, MissingFileRaises)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  const QString missing = Dir.filePath("missing.tpt");
  try {
    scheme.LoadFromFile(missing);
    FAIL() << "a missing file loaded";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), "File not found: " + missing);
  }
}

TEST(ClipboardContent, PayloadRules)
{
  TScheme scheme(TElement_TestRoot::StaticClass(), "Keyquill");
  TElement_TestItem* item = static_cast<TElement_TestRoot*>(scheme.Root)->AddItem("a");
  TKnot knot;
  auto saver = TClipboardContent::CreateSaver(&knot);
  EXPECT_EQ(saver->Mode, TSchemeFiler::fmClipboard);
  EXPECT_EQ(saver->Options, TSchemeFiler::foClipboardText);
  static_cast<TElement_TestRoot*>(scheme.Root)->SaveSubToKnot(item, saver.get(), &knot);

  // With true the plain text is passed through unchanged; with false the answer is the markup held
  // by the saver.
  EXPECT_EQ(TClipboardContent::TextOf(*saver, true, "plain"), "plain");
  const QString markup = TClipboardContent::TextOf(*saver, false, "plain");
  EXPECT_TRUE(markup.startsWith("<OmnipadContent FormatVersion=\"1.1\">")) << markup.toStdString();

  std::unique_ptr<TKnot> pasted = TClipboardContent::ParseContent(markup);
  ASSERT_NE(pasted, nullptr);
  EXPECT_NE(pasted->FindKnot("TestItem"), nullptr);
  // Null stands both for text that is not markup and for markup with another root, so callers need
  // a single test.
  EXPECT_EQ(TClipboardContent::ParseContent("just text"), nullptr);
  EXPECT_EQ(TClipboardContent::ParseContent("<Other/>"), nullptr);

  const QByteArray type = TClipboardContent::EncodeDataType("PNG");
  // Two bytes per character, low byte first, and a closing zero character: 3 × 2 + 2 = 8. The size
  // is given explicitly because the literal contains zero bytes.
  EXPECT_EQ(type, QByteArray("P\0N\0G\0\0\0", 8));
  EXPECT_EQ(TClipboardContent::DecodeDataType(type), std::optional<QString>("PNG"));
  // Three bytes do not divide into two-byte characters, so there is no answer.
  EXPECT_EQ(TClipboardContent::DecodeDataType(QByteArray("P\0N", 3)), std::nullopt);
}

} // namespace
