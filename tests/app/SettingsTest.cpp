/*
 * Checks how the settings tree is filled at a first start, stored, read back and copied for
 * editing. A TSettings holds the values as a tree of properties, and a TSettingsFile built on that
 * tree and a TAppPaths moves them between tree and disk: Load comes first, then values change,
 * then Write or the automatic write puts them out. The fixture gives every test new folders, one
 * for the settings file and one as the whole PATH, so nothing carries over on disk. Round trips
 * read into a second tree, so what it holds must have come from the file.
 */
#include "app/Settings.h"
#include "document/SheetSettings.h"
#include "editor/FormSettings.h"
#include "elements/ElementSettings.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace Keyquill;

namespace {

// The first start looks for a paint program on PATH: every test searches only a folder of its own.
class SettingsTest : public testing::Test
{
protected:
  QTemporaryDir Dir;
  QTemporaryDir Programs;
  // Must stay declared after Dir: members are built in order of declaration, and this initializer
  // asks Dir for a path.
  TAppPaths Paths = TAppPaths::ForExecutable(Dir.filePath("Keyquill"));
  // Read while the fixture is built, before SetUp replaces it. The environment belongs to the
  // whole process, so TearDown has to put it back for later tests.
  QByteArray SavedPath = qgetenv("PATH");

  void SetUp() override { qputenv("PATH", Programs.path().toLocal8Bit()); }
  void TearDown() override { qputenv("PATH", SavedPath); }

  QString AddProgram(const QString& AName)
  {
    const QString path = Programs.filePath(AName);
    WriteAll(path, "#!/bin/sh\n");
    // setPermissions replaces the whole set, so reading and writing are named again beside the
    // execute bit that marks the script as a program.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
};

} // namespace

TEST_F(SettingsTest, FirstStartWritesOnlyTheLanguage)
{
  TSettings settings;
  TSettingsFile file(&settings, Paths);
  file.Load();
  EXPECT_TRUE(file.FirstStart());
  // The language was chosen during Load and is not on disk yet, so the tree counts as changed
  // before anyone edits it.
  EXPECT_TRUE(file.Modified);
  EXPECT_EQ(settings.General->Language->Value, "ENU");
  EXPECT_EQ(settings.General->DataFileName->Value, Dir.filePath("Keyquill.tpt"));
  EXPECT_EQ(settings.General->BackupFileName->Value, Dir.filePath("KeyquillBackup.tpt"));
  ASSERT_TRUE(file.Write());
  EXPECT_FALSE(file.Modified);
  // The comparison is exact: CRLF line ends, tabs for depth, no quotes around a plain value. The
  // data and backup file names checked above hold values too, but as defaults they are left out.
  EXPECT_EQ(ReadAll(Paths.SettingsFileName()),
            "<Keyquill>\r\n\t<General>\r\n\t\t<Language Value=ENU/>\r\n\t</General>\r\n</Keyquill>\r\n");

  TSettings again;
  TSettingsFile reread(&again, Paths);
  reread.Load();
  EXPECT_FALSE(reread.FirstStart());
  EXPECT_EQ(again.General->Language->Value, "ENU");
}

TEST_F(SettingsTest, FirstStartTakesTheFirstPaintProgramFound)
{
  // gimp comes first both by creation and by alphabet, yet pinta is expected, so neither order
  // decides which program is taken.
  AddProgram("gimp");
  const QString pinta = AddProgram("pinta");
  TSettings settings;
  TSettingsFile file(&settings, Paths);
  file.Load();
  ASSERT_TRUE(file.Write());
  // The path is written in quotes while ENU is not, so quoting depends on the characters of the
  // value.
  const QByteArray expected =
      "<Keyquill>\r\n\t<General>\r\n\t\t<Language Value=ENU/>\r\n\t</General>\r\n"
      "\t<Sheet>\r\n\t\t<Data>\r\n\t\t\t<ExternalEditorBitmaps>\r\n\t\t\t\t<CustomEditor Value=\"" +
      pinta.toUtf8() +
      "\"/>\r\n\t\t\t</ExternalEditorBitmaps>\r\n\t\t</Data>\r\n\t</Sheet>\r\n</Keyquill>\r\n";
  EXPECT_EQ(ReadAll(Paths.SettingsFileName()).toStdString(), expected.toStdString());
}

TEST_F(SettingsTest, StoredValuesReadBackByTheirRules)
{
  struct TCase
  {
    const char* Stored;
    int Interval;
    int Method;
    int FontSize;
  };
  // A stored number out of range falls back to the default: 500 gives 1, not the limit 200. Names
  // match in any case, so METHOD1 gives 0 and great gives 2. Text that is no number, or an empty
  // name, gives the default as well.
  const TCase cases[] = {
      {"<General><Interval Value=500/><Method Value=METHOD1/></General>", 1, 0, 0},
      {"<General><Interval Value=200/><Method Value=Method2/></General><Sheet><FontSize "
       "Value=great/></Sheet>",
       200, 1, 2},
      {"<General><Interval Value=x/><Method Value=\"\"/></General><Sheet><FontSize Value=Normal/></Sheet>", 1,
       1, 0},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Stored);
    WriteAll(Paths.SettingsFileName(), QByteArray("<Keyquill>") + tc.Stored + "</Keyquill>");
    TSettings settings;
    TSettingsFile file(&settings, Paths);
    file.Load();
    EXPECT_FALSE(file.FirstStart());
    EXPECT_EQ(settings.General->Interval->Value, tc.Interval);
    EXPECT_EQ(settings.General->Method->Value, tc.Method);
    EXPECT_EQ(settings.Sheet->FontSize->Value, tc.FontSize);
    // Setting a value in the program follows another rule than loading it: 500 is cut to the limit
    // 200 here, where the same number in the file gave 1.
    settings.General->Interval->SetValue(500);
    EXPECT_EQ(settings.General->Interval->Value, 200);
  }
}

TEST_F(SettingsTest, EveryChangeIsWrittenAndDefaultsLeaveNoKnot)
{
  TSettings settings;
  TSettingsFile file(&settings, Paths);
  file.Load();
  // From here on the test never calls Write; each change has to reach the file by itself.
  file.SetAutoWrite(true);
  settings.General->Method->SetValue(TGeneralSettings::tmMethod1);
  EXPECT_TRUE(ReadAll(Paths.SettingsFileName()).contains("<Method Value=Method1/>"));
  settings.Forms.PaletteForm->ShowHints->SetValue(false);
  settings.Elements.Log->WriteHints->SetValue(false);
  QByteArray text = ReadAll(Paths.SettingsFileName());
  EXPECT_TRUE(text.contains("<PaletteForm>\r\n\t\t<ShowHints Value=0/>")) << text.constData();
  // Log is reached through settings.Elements but stored inside Sheet, hence one level deeper than
  // PaletteForm.
  EXPECT_TRUE(text.contains("<Sheet>\r\n\t\t<Log>\r\n\t\t\t<WriteHints Value=0/>")) << text.constData();
  // Back to the defaults: the values must vanish from the file, and so must the groups left empty
  // by that.
  settings.General->Method->SetValue(TGeneralSettings::tmMethod2);
  settings.Forms.PaletteForm->ShowHints->SetValue(true);
  settings.Elements.Log->WriteHints->SetValue(true);
  text = ReadAll(Paths.SettingsFileName());
  EXPECT_FALSE(text.contains("Method")) << text.constData();
  EXPECT_FALSE(text.contains("PaletteForm")) << text.constData();
  // Holds only because PATH has no paint program here; one found at the first start would be
  // stored under Sheet. The search text would also match a SheetForm knot.
  EXPECT_FALSE(text.contains("Sheet")) << text.constData();
}

TEST_F(SettingsTest, DamagedFilesStartWithWhatCouldBeRead)
{
  // The first sample breaks off inside an attribute name, after a complete General group. The
  // other two contain zero bytes, so their lengths are given; without them the second would end at
  // its first byte and be empty.
  const QByteArray damaged[] = {
      QByteArray("<Keyquill><General><Interval Value=7/><Method Value=Method1/></General><Sheet><Theme Val"),
      QByteArray("\x00\xFF\xFE garbage \x01\x02", 14),
      QByteArray("\xFF\xFE<\0K\0>\0", 8),
  };
  for (const QByteArray& bytes : damaged) {
    WriteAll(Paths.SettingsFileName(), bytes);
    TSettings settings;
    TSettingsFile file(&settings, Paths);
    file.Load();
    // A file that exists but cannot be fully read is still no first start.
    EXPECT_FALSE(file.FirstStart());
    EXPECT_EQ(settings.Sheet->Theme->Value, "Default");
    EXPECT_TRUE(settings.General->ShowInTray->Value);
    ASSERT_TRUE(file.Write());
    TSettings reread;
    TSettingsFile again(&reread, Paths);
    again.Load();
    // Compared with what the first tree loaded instead of fixed numbers, so the same check fits
    // every sample.
    EXPECT_EQ(reread.General->Interval->Value, settings.General->Interval->Value);
    EXPECT_EQ(reread.General->Method->Value, settings.General->Method->Value);
  }
  // The loop has overwritten the file with well-formed text, so the cut sample is put back first.
  // Its 7 and Method1 differ from the defaults 1 and Method2, which proves that they were read
  // from before the break.
  WriteAll(Paths.SettingsFileName(), damaged[0]);
  TSettings partial;
  TSettingsFile file(&partial, Paths);
  file.Load();
  EXPECT_EQ(partial.General->Interval->Value, 7);
  EXPECT_EQ(partial.General->Method->Value, 0);
}

TEST_F(SettingsTest, AFailedWriteKeepsTheSettingsAndTheOldFile)
{
  TSettings settings;
  // A copy, so that the changed base name leaves the fixture's own paths alone.
  TAppPaths paths = Paths;
  paths.BaseName = "Blocked";
  QDir(Dir.path()).mkdir("Blocked.settings"); // a folder where the file should go
  TSettingsFile file(&settings, paths);
  file.Load();
  settings.General->Interval->SetValue(9);
  EXPECT_FALSE(file.Write());
  EXPECT_EQ(settings.General->Interval->Value, 9);
  // Also confirms that the folder made above really lies at the path Write was given.
  EXPECT_TRUE(QFileInfo(paths.SettingsFileName()).isDir());
}

TEST_F(SettingsTest, TreeShapeReactionsAndPaths)
{
  TSettings settings;
  QStringList names;
  for (TProperty* p = settings.FirstProperty(); p; p = p->NextProperty())
    names << p->Name;
  // The two form groups are reached through settings.Forms, yet they are direct children of the
  // root, after the general ones.
  EXPECT_EQ(names, (QStringList{"General", "Sheet", "Search", "Print", "Misc", "SheetForm", "PaletteForm"}));
  names.clear();
  for (TProperty* p = settings.Sheet->FirstProperty(); p; p = p->NextProperty())
    names << p->Name;
  // Only the tail is compared: the element groups follow Sheet's own values, whose number does not
  // matter here.
  EXPECT_EQ(names.mid(names.size() - 3), (QStringList{"Data", "Naming", "Log"}));
  EXPECT_EQ(settings.Forms.SheetForm->Parent, &settings);
  EXPECT_EQ(settings.Elements.Data->Parent, settings.Sheet);
  EXPECT_EQ(settings.Sounds()->Parent, nullptr); // never loaded nor saved

  QStringList reactions;
  settings.Sheet->OnThemeChanged = [&](TSheetSettings*) { reactions << "theme"; };
  settings.Sheet->OnFontSizeChanged = [&](TSheetSettings*) { reactions << "size"; };
  settings.Sheet->Theme->SetValue("Dark");
  settings.Sheet->FontSize->SetValue(1);
  settings.Sheet->CaretSize->SetValue(3);
  settings.Sheet->Theme->SetValue("Dark");
  // Four changes, two reactions: CaretSize triggers neither handler, and setting Dark a second
  // time changes nothing.
  EXPECT_EQ(reactions, (QStringList{"theme", "size"}));

  // No file can be created in /proc, so the files must go elsewhere. Only the end of each path is
  // compared, as the start depends on the user's environment.
  TAppPaths installed = TAppPaths::ForExecutable("/proc/keyquill");
  EXPECT_FALSE(installed.BesideExecutable);
  EXPECT_TRUE(installed.SettingsFileName().endsWith("/keyquill/keyquill.settings"));
  EXPECT_TRUE(installed.DefaultDataFileName().endsWith("/keyquill/keyquill.tpt"));
}

// The settings dialog edits a copy: the live tree and what the layers see change only on Assign.
TEST_F(SettingsTest, ACopyIsIndependentUntilAssignedBack)
{
  // Held by pointer so that the test can destroy the tree before its end and look at what remains.
  auto live = std::make_unique<TSettings>();
  TSettings::SetProgram(live.get());
  // The same objects are expected, not equal copies: the layers read the live tree directly, so a
  // change there shows at once.
  EXPECT_EQ(ElementGroups().Log, live->Elements.Log);
  EXPECT_EQ(FormGroups().PaletteForm, live->Forms.PaletteForm);
  EXPECT_EQ(SheetGroups().Sheet, live->Sheet);
  EXPECT_EQ(SheetGroups().Sounds, live->Sounds());
  struct TCounter
  {
    int Count = 0;
    void Changed(TItfObject*, int, intptr_t, intptr_t) { ++Count; }
  } changes;
  live->AddNotifyEvent(TItfNotifyEvent::Of<&TCounter::Changed>(&changes));

  {
    TSettings copy;
    copy.Assign(live.get());
    // Reset after the first Assign, so that the count covers only the edits made to the copy.
    changes.Count = 0;
    copy.General->Interval->SetValue(40);
    copy.Elements.Log->WriteHints->SetValue(false);
    copy.Forms.PaletteForm->ShowCaptions->SetValue(false);
    copy.Sheet->FontSize->SetValue(2);
    copy.Sounds()->Enabled->SetValue(false);
    EXPECT_EQ(changes.Count, 0);
    EXPECT_EQ(live->General->Interval->Value, 1);
    EXPECT_TRUE(ElementGroups().Log->WriteHints->Value);
    EXPECT_TRUE(FormGroups().PaletteForm->ShowCaptions->Value);
    EXPECT_EQ(SheetGroups().Sheet->FontSize->Value, 0);
    EXPECT_TRUE(SheetGroups().Sounds->Enabled->Value);

    live->Assign(&copy);
    // How many notifications an Assign sends is left open; listeners only have to hear of it.
    EXPECT_GT(changes.Count, 0);
    EXPECT_EQ(live->General->Interval->Value, 40);
    EXPECT_FALSE(ElementGroups().Log->WriteHints->Value);
    EXPECT_FALSE(FormGroups().PaletteForm->ShowCaptions->Value);
    EXPECT_EQ(SheetGroups().Sheet->FontSize->Value, 2);
    EXPECT_FALSE(SheetGroups().Sounds->Enabled->Value);
  }
  // The copy took nothing with it.
  QStringList names;
  for (TProperty* p = live->FirstProperty(); p; p = p->NextProperty())
    names << p->Name;
  EXPECT_EQ(names, (QStringList{"General", "Sheet", "Search", "Print", "Misc", "SheetForm", "PaletteForm"}));
  EXPECT_EQ(live->Elements.Log->Parent, live->Sheet);
  EXPECT_EQ(ElementGroups().Log, live->Elements.Log);

  // "Sounds" starts on again with every tree, and the layers let go of a tree that is gone.
  EXPECT_TRUE(TSettings().Sounds()->Enabled->Value);
  // The counter still exists at this point, so a notification sent during destruction would find
  // its receiver.
  live.reset();
  EXPECT_EQ(TSettings::Program(), nullptr);
  EXPECT_EQ(ElementGroups().Log, nullptr);
  EXPECT_EQ(FormGroups().SheetForm, nullptr);
  EXPECT_EQ(SheetGroups().Sounds, nullptr);
}
