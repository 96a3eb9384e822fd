// Every snippet of the user's data file typed with TypeParagraph into real clients: the recording
// client, a GTK 3 text view and xterm. The filter the user typed is erased first, the text and
// keys arrive exactly, the caret ends at the mark and the date is the injected clock's.
#include "SnippetFixture.h"
#include "app/SendKeys.h"
#include "platform/x11/X11Platform.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>

using namespace Keyquill;
using KqTest::TRecorder;

namespace {

// The X11 backend with the caret finder left to the test: the recording client reports its caret
// itself, where a real application answers on the accessibility bus.
class TCaretPlatform : public TX11Platform
{
public:
  std::function<bool(QRect&)> Caret;
  bool ForegroundCaretRect(QRect& ARect) override
  {
    if (Caret) return Caret(ARect);
    return TX11Platform::ForegroundCaretRect(ARect);
  }
};

// What xterm's tty receives for each step.
QByteArray XtermBytes(const TMacroItems& AItems, int ALeftPresses)
{
  QByteArray out;
  for (const TMacroItem& item : AItems)
    switch (item.Kind) {
    case mkText:
      out += item.Text.toUtf8();
      break;
    case mkCaret:
      break;
    case mkReturn:
      out += "\r";
      break;
    case mkTab:
      out += "\t";
      break;
    case mkBack:
      out += "\x7f";
      break;
    case mkHome:
      out += "\x1b[H";
      break;
    case mkEnd:
      out += "\x1b[F";
      break;
    case mkLeft:
      out += "\x1b[D";
      break;
    case mkUp:
      out += "\x1b[A";
      break;
    case mkRight:
      out += "\x1b[C";
      break;
    case mkDown:
      out += "\x1b[B";
      break;
    case mkDel:
      out += "\x1b[3~";
      break;
    case mkPaste:
      out += "\x16";
      break;
    case mkWordLeft:
      out += "\x1b[1;5D";
      break;
    case mkWordRight:
      out += "\x1b[1;5C";
      break;
    }
  for (int i = 0; i < ALeftPresses; ++i)
    out += "\x1b[D";
  return out;
}

class SnippetTypingX11 : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_TRUE(KqTest::SetLayout("us"));
    Localization().StartUp();
    Document.Create(&Messages);
    Document.Scheme->LoadFromFile(KqTest::SnippetsFile());
    Snippets = KqTest::Paragraphs(Document.Root());
    ASSERT_EQ(Snippets.size(), KqTest::SnippetOutcomes().size());
    Platform = std::make_unique<TCaretPlatform>();
    ASSERT_TRUE(Platform->Available());
    Keys = std::make_unique<TSendKeys>(*Platform);
    Keys->Clock = [] { return KqTest::SnippetClock(); };
  }
  void TearDown() override
  {
    Keys.reset();
    Platform.reset();
    KqTest::SetLayout("us");
  }

  std::unique_ptr<TRecorder> Recorder(bool AGtk, const QStringList& AArgs = {})
  {
    const QByteArray plain = qgetenv("KQ_RECORDER");
    if (AGtk)
      qputenv(
          "KQ_RECORDER",
          QFileInfo(QString::fromLocal8Bit(plain)).dir().filePath("kq_gtk_recording_client").toLocal8Bit());
    auto rec = std::make_unique<TRecorder>(AArgs);
    qputenv("KQ_RECORDER", plain);
    EXPECT_TRUE(rec->Started());
    EXPECT_TRUE(WaitUntil([&] { return Platform->ForegroundWindow() == rec->State().Window; }, 10000));
    return rec;
  }

  // Types a line the user had and the filter, then the snippet with the filter's erase count.
  void TypeInto(TRecorder& ARec, size_t AIndex)
  {
    Keys->TypeChars(QStringLiteral("KEEP"));
    Keys->TypeMacroKey(mkReturn);
    Keys->TypeChars(QStringLiteral("fi"));
    ASSERT_TRUE(ARec.WaitText(QStringLiteral("KEEP\nfi")));
    Keys->TypeParagraph(2, Snippets[AIndex]);
  }
  void ExpectArrived(const TRecorder& ARec, const KqTest::TSnippetOutcome& AWant, int ACaret)
  {
    const QString text = QStringLiteral("KEEP\n") + AWant.Text;
    EXPECT_TRUE(ARec.WaitText(text)) << "got: " << ARec.State().Text.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ARec.State().Caret == 5 + ACaret; }, 5000))
        << "caret " << ARec.State().Caret << ", want " << 5 + ACaret;
  }

  TElementMessages Messages;
  TKeyquillDocument Document;
  std::vector<TParagraph*> Snippets;
  std::unique_ptr<TCaretPlatform> Platform;
  std::unique_ptr<TSendKeys> Keys;
};

} // namespace

TEST_F(SnippetTypingX11, RecordingClientGetsEverySnippetWithTheCaretAtTheMark)
{
  // Each snippet under another layout: the lookups follow the layout the target types with.
  const char* const layouts[] = {"de", "us"};
  for (size_t i = 0; i < Snippets.size(); ++i) {
    const KqTest::TSnippetOutcome& want = KqTest::SnippetOutcomes()[i];
    SCOPED_TRACE(want.Steps);
    // A new keymap drops the keys still bound for characters the last snippet typed.
    ASSERT_TRUE(KqTest::SetLayout(layouts[i % 2]));
    auto rec = Recorder(false, {"--clipboard", KqTest::SnippetClipboard()});
    // A mark that counting cannot reach is clicked at where the client had its caret then.
    const TMacroItems items = Keys->BuildMacroItems(0, Snippets[i]);
    QString atMark = QStringLiteral("KEEP\n");
    for (const TMacroItem& item : items) {
      if (item.Kind == mkCaret) break;
      atMark += item.Kind == mkText ? item.Text : item.Kind == mkReturn ? QStringLiteral("\n") : QString();
    }
    Platform->Caret = [&](QRect& ARect) {
      if (!WaitUntil([&] { return rec->State().Text == atMark; }, 5000)) return false;
      ARect = rec->State().CaretRect;
      return !ARect.isEmpty();
    };
    TypeInto(*rec, i);
    ExpectArrived(*rec, want, want.Caret);
    EXPECT_EQ(rec->State().Clicks, want.CaretCounted || want.Caret == KqTest::TypedLength(want.Text) ? 0 : 1);
    Platform->Caret = nullptr;
  }
}

TEST_F(SnippetTypingX11, GtkTextViewGetsEverySnippet)
{
  // The clipboard's owner for the Paste snippet.
  auto owner = Recorder(false, {"--clipboard", KqTest::SnippetClipboard()});
  ASSERT_TRUE(KqTest::SetLayout("de"));
  // The text view offers its caret on the accessibility bus, where a mark that counting cannot
  // reach is clicked back.
  ASSERT_FALSE(KqTest::UseFixtureSessionBus().isEmpty()) << "the fixture has no session bus";
  qputenv("NO_AT_BRIDGE", "0");
  for (size_t i = 0; i < Snippets.size(); ++i) {
    const KqTest::TSnippetOutcome& want = KqTest::SnippetOutcomes()[i];
    SCOPED_TRACE(want.Steps);
    auto rec = Recorder(true);
    TypeInto(*rec, i);
    ExpectArrived(*rec, want, want.Caret);
  }
}

TEST_F(SnippetTypingX11, XtermGetsTheBytesOfEverySnippet)
{
  KqTest::TXterm xterm;
  ASSERT_TRUE(xterm.Started());
  ASSERT_TRUE(WaitUntil([&] { return Platform->ForegroundWindow() == xterm.Window(); }, 10000));
  // The window manager names xterm active a moment before xterm has the keyboard focus; keys in
  // that moment go elsewhere, so a probe is typed until xterm shows it. Each probe is another
  // letter: once the newest shows, no older one is still on its way.
  const QByteArray probes = "0123456789abcdefghij";
  bool ready = false;
  for (int attempt = 0; attempt < probes.size() && !ready; ++attempt) {
    Keys->TypeChars(QString(QChar(probes[attempt])));
    ready = WaitUntil([&] { return xterm.Received().endsWith(probes[attempt]); }, 500);
  }
  ASSERT_TRUE(ready) << "xterm never took the keyboard";
  QByteArray expected = xterm.Received();
  for (size_t i = 0; i < Snippets.size(); ++i) {
    SCOPED_TRACE(KqTest::SnippetOutcomes()[i].Steps);
    Keys->TypeChars(QStringLiteral("fi"));
    expected += "fi";
    ASSERT_TRUE(xterm.WaitReceived(expected)) << "got: " << xterm.Received().toStdString();
    Keys->TypeParagraph(2, Snippets[i]);
    const TMacroItems items = Keys->BuildMacroItems(2, Snippets[i]);
    // The steps with the dates of the injected clock.
    EXPECT_EQ(KqTest::DescribeSteps(TMacroItems(items.begin() + 2, items.end())),
              KqTest::SnippetOutcomes()[i].Steps);
    const TCaretReturn back = CaretReturnOf(items);
    expected += XtermBytes(items, back.Reachable ? qMax(0, back.LeftCount) : 0);
    EXPECT_TRUE(xterm.WaitReceived(expected))
        << "got: " << xterm.Received().toHex().toStdString() << "\nwant " << expected.toHex().toStdString();
    if (xterm.Received() != expected) break;
  }
}

TEST_F(SnippetTypingX11, GtkEntryGetsEveryOneLineSnippet)
{
  auto owner = Recorder(false, {"--clipboard", KqTest::SnippetClipboard()});
  int typed = 0;
  for (size_t i = 0; i < Snippets.size(); ++i) {
    const KqTest::TSnippetOutcome& want = KqTest::SnippetOutcomes()[i];
    // An entry has one line, and Tab leaves it.
    if (want.Text.contains(u'\n') || want.Text.contains(u'\t')) continue;
    SCOPED_TRACE(want.Steps);
    auto rec = Recorder(true, {"--entry", "yes"});
    Keys->TypeChars(QStringLiteral("fi"));
    ASSERT_TRUE(rec->WaitText(QStringLiteral("fi")));
    Keys->TypeParagraph(2, Snippets[i]);
    EXPECT_TRUE(rec->WaitText(want.Text)) << "got: " << rec->State().Text.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return rec->State().Caret == want.Caret; }, 5000))
        << "caret " << rec->State().Caret << ", want " << want.Caret;
    ++typed;
  }
  EXPECT_EQ(typed, 8);
}
