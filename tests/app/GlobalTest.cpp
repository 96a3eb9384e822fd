// The global data module's start: the four files beside the executable, the first start, and
// damaged settings and session files, which give the defaults and leave the data file alone.
#include "app/Global.h"
#include "foundation/Localization.h"
#include "kit/SessionFile.h"
#include "markup/Knot.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

using namespace Keyquill;

namespace {

TEST(Global, FilesLiveBesideTheExecutableNamedAfterIt)
{
  QTemporaryDir dir;
  const QString exe = dir.filePath(QStringLiteral("kq"));
  TGlobal global(exe);
  EXPECT_EQ(TGlobal::Instance(), &global);
  EXPECT_EQ(TSettings::Program(), global.Settings.get());
  EXPECT_EQ(global.Settings->General->DataFileName->Value, dir.filePath(QStringLiteral("kq.tpt")));
  EXPECT_EQ(global.Settings->General->BackupFileName->Value, dir.filePath(QStringLiteral("kqBackup.tpt")));
  EXPECT_EQ(global.SessionFile->FileName, dir.filePath(QStringLiteral("kq.session")));
  EXPECT_TRUE(global.SettingsFile->FirstStart());
  EXPECT_TRUE(global.SettingsModified());
  // Nothing is written until the program decides to.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("kq.settings"))));
  // On a first start the settings count as modified although nobody changed them; saving writes
  // the file and clears that state.
  global.SaveSettings();
  EXPECT_FALSE(global.SettingsModified());
  EXPECT_TRUE(ReadAll(dir.filePath(QStringLiteral("kq.settings"))).contains("<Language Value="));
}

TEST(Global, DamagedSettingsAndSessionGiveDefaultsAndLeaveTheDataFile)
{
  QTemporaryDir dir;
  const QString exe = dir.filePath(QStringLiteral("kq"));
  const QByteArray data = "\xEF\xBB\xBF<Keyquill FormatVersion=\"1.1\"/>";
  WriteAll(dir.filePath(QStringLiteral("kq.tpt")), data);
  // The length is given because the text begins with a zero byte, at which a plain C string would
  // end. It counts 29 bytes plus the closing zero.
  const QByteArray garbage("\x00\x01<General><Language Value=\xff\xfe", 30);
  WriteAll(dir.filePath(QStringLiteral("kq.settings")), garbage);
  WriteAll(dir.filePath(QStringLiteral("kq.session")), garbage);
  {
    // The inner block destroys the global before the data file is compared, so a write during
    // destruction would show up too.
    TGlobal global(exe);
    // A damaged settings file still exists, so this is no first start.
    EXPECT_FALSE(global.SettingsFile->FirstStart());
    EXPECT_EQ(global.Settings->General->DataFileName->Value, dir.filePath(QStringLiteral("kq.tpt")));
    EXPECT_TRUE(global.Settings->General->ShowInTray->Value == global.Settings->General->ShowInTray->Default);
    EXPECT_EQ(Localization().Language, Localization().DefaultLanguage);
  }
  EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("kq.tpt"))), data);
}

} // namespace
