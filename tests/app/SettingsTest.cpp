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

using namespace Keyquill;

namespace {

class SettingsTest : public testing::Test
{
protected:
  QTemporaryDir Dir;
  TAppPaths Paths = TAppPaths::ForExecutable(Dir.filePath("Keyquill"));
};

} // namespace

TEST_F(SettingsTest, FirstStartWritesOnlyTheLanguage)
{
  TSettings settings;
  TSettingsFile file(&settings, Paths);
  file.Load();
  EXPECT_TRUE(file.FirstStart());
  EXPECT_TRUE(file.Modified);
  EXPECT_EQ(settings.General->Language->Value, "ENU");
  EXPECT_EQ(settings.General->DataFileName->Value, Dir.filePath("Keyquill.tpt"));
  EXPECT_EQ(settings.General->BackupFileName->Value, Dir.filePath("KeyquillBackup.tpt"));
  ASSERT_TRUE(file.Write());
  EXPECT_FALSE(file.Modified);
  EXPECT_EQ(ReadAll(Paths.SettingsFileName()),
            "<Keyquill>\r\n\t<General>\r\n\t\t<Language Value=ENU/>\r\n\t</General>\r\n</Keyquill>\r\n");

  TSettings again;
  TSettingsFile reread(&again, Paths);
  reread.Load();
  EXPECT_FALSE(reread.FirstStart());
  EXPECT_EQ(again.General->Language->Value, "ENU");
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
    settings.General->Interval->SetValue(500);
    EXPECT_EQ(settings.General->Interval->Value, 200);
  }
}

TEST_F(SettingsTest, EveryChangeIsWrittenAndDefaultsLeaveNoKnot)
{
  TSettings settings;
  TSettingsFile file(&settings, Paths);
  file.Load();
  file.SetAutoWrite(true);
  settings.General->Method->SetValue(TGeneralSettings::tmMethod1);
  EXPECT_TRUE(ReadAll(Paths.SettingsFileName()).contains("<Method Value=Method1/>"));
  PaletteFormSettings().ShowHints->SetValue(false);
  LogSettings().WriteHints->SetValue(false);
  QByteArray text = ReadAll(Paths.SettingsFileName());
  EXPECT_TRUE(text.contains("<PaletteForm>\r\n\t\t<ShowHints Value=0/>")) << text.constData();
  EXPECT_TRUE(text.contains("<Sheet>\r\n\t\t<Log>\r\n\t\t\t<WriteHints Value=0/>")) << text.constData();
  settings.General->Method->SetValue(TGeneralSettings::tmMethod2);
  PaletteFormSettings().ShowHints->SetValue(true);
  LogSettings().WriteHints->SetValue(true);
  text = ReadAll(Paths.SettingsFileName());
  EXPECT_FALSE(text.contains("Method")) << text.constData();
  EXPECT_FALSE(text.contains("PaletteForm")) << text.constData();
  EXPECT_FALSE(text.contains("Sheet")) << text.constData();
}

TEST_F(SettingsTest, DamagedFilesStartWithWhatCouldBeRead)
{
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
    EXPECT_FALSE(file.FirstStart());
    EXPECT_EQ(settings.Sheet->Theme->Value, "Default");
    EXPECT_TRUE(settings.General->ShowInTray->Value);
    ASSERT_TRUE(file.Write());
    TSettings reread;
    TSettingsFile again(&reread, Paths);
    again.Load();
    EXPECT_EQ(reread.General->Interval->Value, settings.General->Interval->Value);
    EXPECT_EQ(reread.General->Method->Value, settings.General->Method->Value);
  }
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
  TAppPaths paths = Paths;
  paths.BaseName = "Blocked";
  QDir(Dir.path()).mkdir("Blocked.settings"); // a folder where the file should go
  TSettingsFile file(&settings, paths);
  file.Load();
  settings.General->Interval->SetValue(9);
  EXPECT_FALSE(file.Write());
  EXPECT_EQ(settings.General->Interval->Value, 9);
  EXPECT_TRUE(QFileInfo(paths.SettingsFileName()).isDir());
}

TEST_F(SettingsTest, TreeShapeGlobalGroupsAndPaths)
{
  {
    TSettings settings;
    QStringList names;
    for (TProperty* p = settings.FirstProperty(); p; p = p->NextProperty())
      names << p->Name;
    EXPECT_EQ(names,
              (QStringList{"General", "Sheet", "Search", "Print", "Misc", "SheetForm", "PaletteForm"}));
    names.clear();
    for (TProperty* p = settings.Sheet->FirstProperty(); p; p = p->NextProperty())
      names << p->Name;
    EXPECT_EQ(names.mid(names.size() - 3), (QStringList{"Data", "Naming", "Log"}));
    EXPECT_EQ(SheetFormSettings().Parent, &settings);

    QStringList reactions;
    settings.Sheet->OnThemeChanged = [&](TSheetSettings*) { reactions << "theme"; };
    settings.Sheet->OnFontSizeChanged = [&](TSheetSettings*) { reactions << "size"; };
    settings.Sheet->Theme->SetValue("Dark");
    settings.Sheet->FontSize->SetValue(1);
    settings.Sheet->CaretSize->SetValue(3);
    settings.Sheet->Theme->SetValue("Dark");
    EXPECT_EQ(reactions, (QStringList{"theme", "size"}));
  }
  EXPECT_EQ(SheetFormSettings().Parent, nullptr); // detached, so it outlives the root
  EXPECT_EQ(DataElementSettings().Parent, nullptr);

  SoundsSettings().Enabled->SetValue(false);
  TSoundsSettings fresh;
  EXPECT_TRUE(fresh.Enabled->Value);
  SoundsSettings().Enabled->SetValue(true);

  TAppPaths installed = TAppPaths::ForExecutable("/proc/keyquill");
  EXPECT_FALSE(installed.BesideExecutable);
  EXPECT_TRUE(installed.SettingsFileName().endsWith("/keyquill/keyquill.settings"));
  EXPECT_TRUE(installed.DefaultDataFileName().endsWith("/keyquill/keyquill.tpt"));
}
