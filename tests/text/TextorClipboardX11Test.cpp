// Content on the X11 clipboard between two programs: our own formats beside the plain text.
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Forces the xcb platform, so the tool talks to the X server even when the tests themselves run on
// another Qt platform. DISPLAY is read at each call.
QProcessEnvironment ToolEnvironment()
{
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
  return env;
}

// A tool that owns the clipboard until the reader is done.
struct TServer
{
  QProcess Process;
  explicit TServer(const QStringList& AArgs)
  {
    Process.setProcessEnvironment(ToolEnvironment());
    Process.start(KQ_CLIPBOARD_TOOL, AArgs);
  }
  // The reader may start only after this line, because before it the tool need not own the
  // clipboard yet.
  bool Ready() { return Process.waitForReadyRead(20000) && Process.readLine().trimmed() == "ready"; }
  // On X11 the owning process serves the clipboard content itself, so the server has to live until
  // Read has returned.
  ~TServer()
  {
    Process.kill();
    Process.waitForFinished(5000);
  }
};

// Runs the tool as a second process and returns its output lines, with the exit code as the last
// one. On a timeout the list holds just "timeout", so the checks for expected lines fail and print
// it.
QStringList Read()
{
  QProcess reader;
  reader.setProcessEnvironment(ToolEnvironment());
  reader.start(KQ_CLIPBOARD_TOOL, {"read"});
  if (!reader.waitForFinished(20000)) {
    reader.kill();
    reader.waitForFinished();
    return {"timeout"};
  }
  QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  lines << QString("exit:%1").arg(reader.exitCode());
  return lines;
}

class TextorClipboardX11 : public testing::Test
{
protected:
  void SetUp() override
  {
    // A skip in SetUp also keeps the test body from running.
    if (KqTest::UseFixtureDisplay().isEmpty()) GTEST_SKIP() << "no test display";
  }
};

TEST_F(TextorClipboardX11, SnippetWithElementsTravelsInOurFormatsAndAsPlainText)
{
  TServer server({"copy"});
  ASSERT_TRUE(server.Ready());
  const QStringList lines = Read();
  EXPECT_TRUE(lines.contains("format:text/plain")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("format:Omnipad Binary Data"));
  EXPECT_TRUE(lines.contains("format:Omnipad Binary Data Type"));
  // The tool prints line breaks as the characters \r\n, so each item stays on one output line.
  EXPECT_TRUE(lines.contains("text:Dear [Tab]Sir\\r\\nYours")) << "other programs get the plain text";
  EXPECT_TRUE(lines.contains(
      "doc:<Keyquill FormatVersion=\"1.1\">\\r\\n\\t<Chars Value=\"Dear \"/>\\r\\n\\t<TestKey "
      "Key=\"Tab\"/>\\r\\n"
      "\\t<Chars Value=\"Sir\"/><Br/>\\r\\n\\t<Chars Value=\"Yours\"/>\\r\\n</Keyquill>\\r\\n"))
      << lines.join('\n').toStdString();
  EXPECT_EQ(lines.value(lines.size() - 1), "exit:0");
}

TEST_F(TextorClipboardX11, PlainTextOfAnotherProgramPastesAsText)
{
  TServer server({"text", "from elsewhere\nsecond line"});
  ASSERT_TRUE(server.Ready());
  const QStringList lines = Read();
  // Shows that the content came through plain text alone; the LF in it still has to become a Br.
  EXPECT_FALSE(lines.contains("format:Omnipad Binary Data"));
  EXPECT_TRUE(lines.contains(
      "doc:<Keyquill FormatVersion=\"1.1\">\\r\\n\\t<Chars Value=\"from elsewhere\"/><Br/>\\r\\n"
      "\\t<Chars Value=\"second line\"/>\\r\\n</Keyquill>\\r\\n"))
      << lines.join('\n').toStdString();
}

} // namespace
