// The backend of builds without one: every service is there, answers false or unavailable, and
// the program is told once.
#include "platform/DesktopServices.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Keyquill;

namespace {

// A file-level variable, because a Qt message handler is a plain function pointer and cannot carry
// state of its own.
QStringList GWarnings;

// Messages of other types are dropped while this handler is installed, so they neither count nor
// get printed.
void Collect(QtMsgType AType, const QMessageLogContext&, const QString& AMessage)
{
  if (AType == QtWarningMsg) GWarnings << AMessage;
}

} // namespace

TEST(NoneBackend, EveryServiceAnswersFalseAndTheBuildSaysSoOnce)
{
  // The handler is process-wide. The saved one goes back before the first check, since a failing
  // ASSERT leaves the test at once and would skip a later restore.
  const QtMessageHandler saved = qInstallMessageHandler(&Collect);
  TDesktopServices services = CreateDesktopServices(QStringLiteral("/opt/keyquill/keyquill"));
  TDesktopServices again = CreateDesktopServices(QStringLiteral("/opt/keyquill/keyquill"));
  qInstallMessageHandler(saved);
  // Two creations must leave one warning in total, not one each. Stopping here on an empty list
  // also protects the access to its first element.
  ASSERT_EQ(GWarnings.size(), 1) << qPrintable(GWarnings.join('\n'));
  EXPECT_TRUE(GWarnings[0].contains(QStringLiteral("no desktop backend")));
  EXPECT_EQ(services.Backend, QStringLiteral("none"));

  // Ends the test on a null service, since everything below dereferences these pointers.
  ASSERT_TRUE(services.Platform && services.ForegroundWatch && services.HotKeys && services.KeyReceiver &&
              services.SingleInstance && services.DetectionMutexes && services.AutoStart);
  IPlatform& p = *services.Platform;
  EXPECT_FALSE(p.Available());
  TInputRecord key;
  key.Scan = U'a';
  key.IsText = true;
  EXPECT_FALSE(p.SendInput({key}));
  EXPECT_FALSE(p.KeyScan(U'a').Found);
  QPoint pos(5, 5);
  EXPECT_FALSE(p.GetCursorPos(pos));
  EXPECT_FALSE(p.SetCursorPos(pos));
  EXPECT_EQ(p.ForegroundWindow(), 0u);
  EXPECT_EQ(p.FocusWindow(), 0u);
  EXPECT_FALSE(p.SendChar(1, U'a'));
  // Starts non-empty, so the check for an empty rectangle shows that the failed call cleared it.
  QRect caret(1, 1, 1, 1);
  EXPECT_FALSE(p.ForegroundCaretRect(caret));
  EXPECT_TRUE(caret.isEmpty());

  EXPECT_FALSE(services.ForegroundWatch->Start());
  services.ForegroundWatch->Stop();
  EXPECT_FALSE(services.HotKeys->RegisterHotKey(1, THotKey{Qt::Key_B, THotKey::MOD_CONTROL}));
  EXPECT_FALSE(services.HotKeys->UnregisterHotKey(1));
  EXPECT_EQ(services.KeyReceiver->Handle(), 0u);
  EXPECT_EQ(services.SingleInstance->Claim(), ISingleInstance::icUnavailable);
  services.DetectionMutexes->Hold();
  EXPECT_FALSE(services.AutoStart->Exists());
  EXPECT_FALSE(services.AutoStart->Create());
  EXPECT_FALSE(services.AutoStart->Exists());
}
