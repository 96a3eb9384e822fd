// Typing into a real window through the X server: a dead key under a German layout composes its
// letter, keys edit and select, and a picture of the window is written for a person to look at.
#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

namespace {

class TEditWindow
{
public:
  bool Start()
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_IM_MODULE", "compose");
    env.insert("LC_ALL", "en_US.UTF-8");
    env.insert("QT_FONT_DPI", "96");
    env.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
    FProcess.setProcessEnvironment(env);
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(KQ_TEXTEDIT_WINDOW, QStringList());
    if (!FProcess.waitForStarted(10000)) return false;
    return WaitLine([](const QString& ALine) { return ALine == "ready"; }, 20000);
  }
  ~TEditWindow()
  {
    if (FProcess.state() == QProcess::NotRunning) return;
    FProcess.write("quit\n");
    if (!FProcess.waitForFinished(5000)) {
      FProcess.kill();
      FProcess.waitForFinished();
    }
  }
  void Send(const QByteArray& ALine) { FProcess.write(ALine + '\n'); }
  template <class TPred> bool WaitLine(TPred APred, int ATimeoutMs = 5000)
  {
    return WaitUntil(
        [&] {
          Read();
          for (; FSeen < FLines.size(); ++FSeen)
            if (APred(FLines[FSeen])) {
              ++FSeen;
              return true;
            }
          return false;
        },
        ATimeoutMs);
  }
  bool WaitText(const QString& AText)
  {
    const QString want = "text " + QString::fromLatin1(QUrl::toPercentEncoding(AText));
    const bool ok = WaitLine([&](const QString& ALine) { return ALine == want; });
    if (!ok) ADD_FAILURE() << "last text: " << qPrintable(LastText());
    return ok;
  }
  QString LastText()
  {
    Read();
    for (auto i = FLines.size(); i-- > 0;)
      if (FLines[i].startsWith("text ")) return QUrl::fromPercentEncoding(FLines[i].mid(5).toLatin1());
    return {};
  }
  QStringList Errors()
  {
    Read();
    return FLines.filter("error ");
  }

private:
  void Read()
  {
    while (FProcess.canReadLine())
      FLines << QString::fromUtf8(FProcess.readLine()).trimmed();
  }
  QProcess FProcess;
  QStringList FLines;
  qsizetype FSeen = 0;
};

struct TLayoutBack
{
  ~TLayoutBack() { KqTest::SetLayout("us"); }
};

} // namespace

TEST(TextEditX11, DeadKeysComposeAndKeysEditInARealWindow)
{
  ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
  ASSERT_TRUE(KqTest::SetLayout("de"));
  TLayoutBack back;
  TEditWindow window;
  ASSERT_TRUE(window.Start());
  KqTest::TKeyboard keyboard(KqTest::TKeyboard::ksXTest);
  ASSERT_TRUE(keyboard.Valid());
  const QString start =
      QStringLiteral("Wrapped text with a tab\there, and a second paragraph\r\nthat goes on.");
  keyboard.Tap("space");
  ASSERT_TRUE(window.WaitText(start + " "));
  // The accent waits for its letter and never goes in alone.
  keyboard.Tap("dead_acute");
  keyboard.Tap("e");
  EXPECT_TRUE(window.WaitText(start + QString::fromUtf16(u" \u00E9")));
  keyboard.Tap("dead_circumflex");
  keyboard.Tap("a");
  EXPECT_TRUE(window.WaitText(start + QString::fromUtf16(u" \u00E9\u00E2")));
  keyboard.Tap("BackSpace");
  EXPECT_TRUE(window.WaitText(start + QString::fromUtf16(u" \u00E9")));
  // Ctrl+Shift+Left selects the last word; typing replaces it.
  keyboard.TapWith({"Control_L", "Shift_L"}, "Left");
  keyboard.Tap("x");
  EXPECT_TRUE(window.WaitText(start + " x"));
  keyboard.Tap("Return");
  keyboard.Tap("z");
  EXPECT_TRUE(window.WaitText(start + " x\r\nz"));
  window.Send("grab " KQ_TEXTEDIT_SHOT);
  EXPECT_TRUE(window.WaitLine([](const QString& ALine) { return ALine == "grabbed"; }));
  EXPECT_TRUE(window.Errors().isEmpty()) << qPrintable(window.Errors().join('\n'));
}
