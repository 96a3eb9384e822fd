// The installed program: `cmake --install` of this build into a temporary root (DESTDIR, prefix
// /usr), the layout a package ships, and the program started through its link in bin/ by a user
// with a fresh home. An installed program's folder is not writable, so its files go to the XDG
// folders, and the autostart entry it writes starts the installed program.
#include "FileBytes.h"
#include "ProgramCopy.h"
#include "WaitUntil.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Runs a program to its end; the exit code, or -1 when it did not run or end.
int RunTool(const QString& AProgram, const QStringList& AArgs, QByteArray* AOutput = nullptr,
            const QProcessEnvironment& AEnv = QProcessEnvironment::systemEnvironment())
{
  QProcess process;
  process.setProcessEnvironment(AEnv);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(AProgram, AArgs);
  if (!process.waitForFinished(120000)) return -1;
  if (AOutput) *AOutput = process.readAll();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// One installation into a temporary root, shared by the tests of this file.
class TInstallation
{
public:
  QTemporaryDir Dir;
  QString Root() const { return Dir.filePath(QStringLiteral("root")); }
  QString Usr(const QString& APath) const { return Root() + QStringLiteral("/usr/") + APath; }
  QByteArray Log;
  int Result = -1;

  TInstallation()
  {
    // The program runs as another user when the tests run as root: the folders must be open.
    ::chmod(QFile::encodeName(Dir.path()).constData(), 0755);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), Root());
    Result = RunTool(QStringLiteral(KQ_CMAKE),
                     {QStringLiteral("--install"), QStringLiteral(KQ_BUILD_DIR), QStringLiteral("--prefix"),
                      QStringLiteral("/usr"), QStringLiteral("--component"), QStringLiteral("keyquill")},
                     &Log, env);
    // As a package installs it: nobody but root may write there.
    QDirIterator it(Root(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
      ::chmod(QFile::encodeName(it.next()).constData(), 0555);
  }
  ~TInstallation()
  {
    QDirIterator it(Root(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
      ::chmod(QFile::encodeName(it.next()).constData(), 0755);
  }
};

TInstallation* GInstallation = nullptr;

class InstallE2e : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    if (!GInstallation) GInstallation = new TInstallation;
  }
  static void TearDownTestSuite()
  {
    delete GInstallation;
    GInstallation = nullptr;
  }
  void SetUp() override { ASSERT_EQ(GInstallation->Result, 0) << GInstallation->Log.toStdString(); }
  const TInstallation& Install() const { return *GInstallation; }
};

TEST_F(InstallE2e, LaysOutTheProgramTheMenuEntryAndTheIcons)
{
  const TInstallation& install = Install();
  // The link in bin/ is relative, so the package can be unpacked anywhere.
  const QFileInfo link(install.Usr(QStringLiteral("bin/keyquill")));
  ASSERT_TRUE(link.isSymLink());
  char target[256] = {};
  ASSERT_GT(::readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof(target) - 1), 0);
  EXPECT_STREQ(target, "../libexec/keyquill/keyquill");
  EXPECT_TRUE(QFileInfo(link.canonicalFilePath()).isExecutable());
  EXPECT_TRUE(QFileInfo(install.Usr(QStringLiteral("libexec/keyquill/KeyquillHook.so"))).isFile());

  const QByteArray entry = ReadAll(install.Usr(QStringLiteral("share/applications/keyquill.desktop")));
  EXPECT_TRUE(entry.contains("\nExec=keyquill\n")) << entry.toStdString();
  EXPECT_TRUE(entry.contains("\nIcon=keyquill\n"));
  const QByteArray metainfo =
      ReadAll(install.Usr(QStringLiteral("share/metainfo/io.github.keyquill.keyquill.metainfo.xml")));
  EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">keyquill.desktop</launchable>"));
  EXPECT_FALSE(metainfo.contains('@')) << "an unreplaced CMake variable";

  for (const int size : IconSizes) {
    SCOPED_TRACE(size);
    QImageReader png(install.Usr(QStringLiteral("share/icons/hicolor/%1x%1/apps/keyquill.png").arg(size)));
    EXPECT_EQ(png.format(), "png");
    EXPECT_EQ(png.size(), QSize(size, size));
    // Drawn, not blank: the tile's middle is opaque.
    const QImage image = png.read();
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
  }
  EXPECT_EQ(ReadAll(install.Usr(QStringLiteral("share/icons/hicolor/scalable/apps/keyquill.svg"))),
            ReadAll(QStringLiteral(KQ_SOURCE_DIR "/resources/pictures/Keyquill.svg")));

  const QString example = QStringLiteral(KQ_SOURCE_DIR "/resources/examples/Example.tpt");
  if (QFileInfo::exists(example)) {
    EXPECT_EQ(ReadAll(install.Usr(QStringLiteral("share/keyquill/Example.tpt"))), ReadAll(example));
  }
  EXPECT_TRUE(QFileInfo(install.Usr(QStringLiteral("share/doc/keyquill/copyright"))).isFile());
}

// The checkers of the freedesktop formats (tools/deps/package.txt), when they are installed.
TEST_F(InstallE2e, MenuEntryAndMetadataPassTheirValidators)
{
  const QString desktopValidate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
  if (desktopValidate.isEmpty() || appstream.isEmpty())
    GTEST_SKIP() << "desktop-file-validate or appstreamcli is not installed";
  QByteArray output;
  EXPECT_EQ(RunTool(desktopValidate, {Install().Usr(QStringLiteral("share/applications/keyquill.desktop"))},
                    &output),
            0)
      << output.toStdString();
  EXPECT_EQ(output, QByteArray()) << "hints or warnings";
  EXPECT_EQ(
      RunTool(appstream,
              {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--explain"),
               Install().Usr(QStringLiteral("share/metainfo/io.github.keyquill.keyquill.metainfo.xml"))},
              &output),
      0)
      << output.toStdString();
}

// The user the installed program runs as: root bypasses permission bits, so as root the program
// runs as "nobody" and finds its folder as a normal user finds /usr/lib.
struct TUser
{
  bool Other = false;
  uid_t Uid = ::getuid();
  gid_t Gid = ::getgid();
  TUser()
  {
    if (::geteuid() != 0) return;
    if (const passwd* nobody = ::getpwnam("nobody")) {
      Other = true;
      Uid = nobody->pw_uid;
      Gid = nobody->pw_gid;
    }
  }
  void Own(const QString& APath) const
  {
    if (Other) {
      EXPECT_EQ(::chown(QFile::encodeName(APath).constData(), Uid, Gid), 0) << APath.toStdString();
    }
  }
};

TEST_F(InstallE2e, InstalledProgramKeepsItsFilesInTheXdgFoldersAndStartsAtLogInFromItsPath)
{
  if (KqTest::UseFixtureDisplay().isEmpty()) GTEST_SKIP() << "no test display";
  const TInstallation& install = Install();
  const TUser user;
  if (::geteuid() == 0) {
    ASSERT_TRUE(user.Other) << "no user \"nobody\" to run the program as";
  }

  QTemporaryDir homeDir;
  const QString home = homeDir.path();
  ::chmod(QFile::encodeName(home).constData(), 0700);
  user.Own(home);
  const QString runtime = home + QStringLiteral("/run");
  ASSERT_TRUE(QDir().mkpath(runtime));
  ::chmod(QFile::encodeName(runtime).constData(), 0700);
  user.Own(runtime);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                           "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "AT_SPI_BUS_ADDRESS", "TMPDIR"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("USER"),
             user.Other ? QStringLiteral("nobody") : env.value(QStringLiteral("USER")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  // A new user's session has a bus of its own; this one has none, and says so at once.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("KEYQUILL_REPORT_READY"), QStringLiteral("1"));
  const QString control = QStringLiteral("kq-e2e-") + QUuid::createUuid().toString(QUuid::Id128);
  env.insert(QStringLiteral("KEYQUILL_TEST_CONTROL"), control);

  // Started as the menu entry starts it: through the link on the path.
  const QString link = install.Usr(QStringLiteral("bin/keyquill"));
  QProcess program;
  program.setProcessEnvironment(env);
  if (user.Other)
    program.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=%1").arg(user.Uid), QStringLiteral("--regid=%1").arg(user.Gid),
                   QStringLiteral("--clear-groups"), QStringLiteral("--"), link});
  else
    program.start(link, {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QByteArray output;
  const auto ended = [&] { return program.state() == QProcess::NotRunning; };
  ASSERT_TRUE(WaitUntil(
      [&] {
        output += program.readAll();
        return output.contains("ready\n") || ended();
      },
      20000))
      << "no ready mark";
  ASSERT_TRUE(output.contains("ready\n"))
      << output.toStdString() << program.readAllStandardError().toStdString();

  // Two saves: the second finds a data file to keep as the backup.
  for (const char* text : {"append installed snippet", "save", "append second snippet", "save", "autostart"})
    ASSERT_EQ(KqTest::AskProgram(control, QString::fromLatin1(text)).toStdString(), "ok") << text;
  program.terminate();
  ASSERT_TRUE(WaitUntil(ended, 20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

  const QString config = home + QStringLiteral("/.config/keyquill/");
  const QString data = home + QStringLiteral("/.local/share/keyquill/");
  EXPECT_TRUE(QFileInfo(config + QStringLiteral("keyquill.settings")).isFile());
  EXPECT_TRUE(QFileInfo(config + QStringLiteral("keyquill.session")).isFile());
  EXPECT_TRUE(ReadAll(data + QStringLiteral("keyquill.tpt")).contains("second snippet"));
  EXPECT_TRUE(ReadAll(data + QStringLiteral("keyquillBackup.tpt")).contains("installed snippet"));
  // Nothing lands in the installed tree.
  QStringList written;
  QDirIterator it(install.Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (QRegularExpression(QStringLiteral("\\.(settings|session|tpt)$|/\\.keyquill-"))
            .match(it.next())
            .hasMatch() &&
        !it.filePath().endsWith(QStringLiteral("/share/keyquill/Example.tpt")))
      written << it.filePath();
  EXPECT_TRUE(written.isEmpty()) << written.join(u' ').toStdString();

  // The entry starts the installed program by its real path, where the hook library lies beside it.
  const QString autostart = home + QStringLiteral("/.config/autostart/keyquill.desktop");
  const QByteArray entry = ReadAll(autostart);
  const QRegularExpressionMatch exec =
      QRegularExpression(QStringLiteral("^Exec=\"([^\"]+)\"$"), QRegularExpression::MultilineOption)
          .match(QString::fromUtf8(entry));
  ASSERT_TRUE(exec.hasMatch()) << entry.toStdString();
  const QString started = exec.captured(1);
  EXPECT_EQ(started.toStdString(), QFileInfo(link).canonicalFilePath().toStdString());
  EXPECT_TRUE(QFileInfo(QFileInfo(started).absolutePath() + QStringLiteral("/KeyquillHook.so")).isFile())
      << started.toStdString();
  EXPECT_TRUE(QFileInfo(started).isExecutable());
  const QString desktopValidate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (!desktopValidate.isEmpty()) {
    QByteArray report;
    EXPECT_EQ(RunTool(desktopValidate, {autostart}, &report), 0) << report.toStdString();
  }
}

} // namespace
