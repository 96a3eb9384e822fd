// The typing engine against real X clients under the test display: what arrives is what the
// client recorded, not what was sent.
#include "app/SendKeys.h"
#include "platform/x11/X11Platform.h"

#include "WaitUntil.h"
#include "X11Desktop.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>

#include <X11/Xlib.h>

using namespace Keyquill;
using KqTest::TRecorder;

namespace {

constexpr unsigned CapsLockMask = 2, NumLockMask = 16; // Lock and Mod2

// A text of ACount characters: ASCII, shifted characters, third-level characters of both
// layouts and characters neither has, surrogate pairs included.
QString MixedText(int ACount, quint32 ASeed)
{
  const std::vector<char32_t> pool = TypedChars(QString::fromUtf8(
      "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ "
      "€µ²³¦ äöüßÄÖÜ éèñçÉ ЖжДд 中文 αβγ 😀🎉"));
  QRandomGenerator rng(ASeed);
  QString out;
  for (int i = 0; i < ACount; ++i)
    out += QString::fromUcs4(&pool[rng.bounded(int(pool.size()))], 1);
  return out;
}

class TypingX11Test : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_TRUE(KqTest::SetLayout("us"));
    EmptyBefore = KqTest::EmptyKeycodes();
    Platform = std::make_unique<TX11Platform>();
    ASSERT_TRUE(Platform->Available());
    Keys = std::make_unique<TSendKeys>(*Platform);
  }
  void TearDown() override
  {
    Keys.reset();
    Platform.reset();
    // Every key bound for typing is given back.
    EXPECT_EQ(KqTest::EmptyKeycodes(), EmptyBefore);
    KqTest::SetLockedModifiers(0xff, 0);
    KqTest::SetLayout("us");
  }
  // A fresh recording client with the focus.
  std::unique_ptr<TRecorder> Recorder(const QStringList& AArgs = {})
  {
    auto rec = std::make_unique<TRecorder>(AArgs);
    EXPECT_TRUE(rec->Started());
    EXPECT_TRUE(WaitUntil([&] { return Platform->ForegroundWindow() == rec->State().Window; }, 10000));
    return rec;
  }
  // Waits until the client has the text, then checks the caret too.
  void ExpectState(const TRecorder& ARec, const QString& AText, int ACaret)
  {
    EXPECT_TRUE(ARec.WaitText(AText)) << "got: " << ARec.State().Text.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ARec.State().Caret == ACaret; }, 5000))
        << "caret " << ARec.State().Caret << ", want " << ACaret << " in " << AText.toStdString();
  }

  // The GTK client speaks the recording client's protocol, so a recorder started with
  // KQ_RECORDER naming it reports what GTK's own key handling made of the keys.
  std::unique_ptr<TRecorder> GtkRecorder()
  {
    const QByteArray plain = qgetenv("KQ_RECORDER");
    qputenv("KQ_RECORDER",
            QFileInfo(QString::fromLocal8Bit(plain)).dir().filePath("kq_gtk_recording_client").toLocal8Bit());
    auto rec = Recorder();
    qputenv("KQ_RECORDER", plain);
    return rec;
  }

  int EmptyBefore = 0;
  std::unique_ptr<TX11Platform> Platform;
  std::unique_ptr<TSendKeys> Keys;
};

enum THeld { hNothing, hLocks, hCtrl };

class MixedTextTest : public TypingX11Test, public testing::WithParamInterface<std::tuple<const char*, THeld>>
{
};

} // namespace

TEST_P(MixedTextTest, ArrivesExactlyInOrder)
{
  auto [layout, held] = GetParam();
  ASSERT_TRUE(KqTest::SetLayout(layout));
  auto rec = Recorder();
  const QString text = MixedText(2000, 7);
  std::unique_ptr<KqTest::THeldKey> ctrl;
  const unsigned locks = CapsLockMask | NumLockMask;
  if (held == hLocks) {
    ASSERT_TRUE(KqTest::SetLockedModifiers(locks, locks));
  }
  if (held == hCtrl) {
    // Still down from the hotkey when typing starts; let go 300 ms later.
    ctrl = std::make_unique<KqTest::THeldKey>("Control_L", 300);
    ASSERT_TRUE(ctrl->Pressed());
  }
  Keys->TypeChars(text);
  EXPECT_TRUE(rec->WaitText(text)) << "got: " << rec->State().Text.toStdString();
  EXPECT_EQ(int(TypedChars(text).size()), 2000);
  if (held == hLocks) {
    EXPECT_EQ(KqTest::LockedModifiers() & locks, locks) << "Caps Lock and Num Lock are restored";
  }
  // No key auto-repeated, and none is left down.
  EXPECT_EQ(rec->State().Repeats, 0);
  EXPECT_TRUE(WaitUntil([&] { return rec->State().Held == 0; }));
}

std::string MixedTextName(const testing::TestParamInfo<std::tuple<const char*, THeld>>& AInfo)
{
  static const char* const Held[] = {"Plain", "CapsAndNumLock", "CtrlHeld"};
  return std::string(std::get<0>(AInfo.param)) + Held[std::get<1>(AInfo.param)];
}

INSTANTIATE_TEST_SUITE_P(Layouts, MixedTextTest,
                         testing::Combine(testing::Values("us", "de", "ru"),
                                          testing::Values(hNothing, hLocks, hCtrl)),
                         MixedTextName);

TEST_F(TypingX11Test, MacroKeysActAsTheKeys)
{
  auto rec = Recorder();
  struct TStep
  {
    TMacroKind Kind;
    const char* Text; // typed after the key
    const char* Want;
    int Caret;
  };
  const TStep steps[] = {
      {mkText, "one two", "one two", 7}, {mkHome, "", "one two", 0}, {mkWordRight, "", "one two", 4},
      {mkDel, "", "one wo", 4},          {mkEnd, "", "one wo", 6},   {mkWordLeft, "", "one wo", 4},
      {mkBack, "", "onewo", 3},          {mkLeft, "", "onewo", 2},   {mkRight, "", "onewo", 3},
      {mkReturn, "", "one\nwo", 4},      {mkUp, "", "one\nwo", 0},   {mkDown, "", "one\nwo", 4},
      {mkTab, "", "one\n\two", 5},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(int(s.Kind));
    if (s.Kind == mkText)
      Keys->TypeChars(QString::fromUtf8(s.Text));
    else
      Keys->TypeMacroKey(s.Kind);
    ExpectState(*rec, QString::fromUtf8(s.Want), s.Caret);
  }
}

TEST_F(TypingX11Test, PastePastesTheClipboard)
{
  auto rec = Recorder({"--clipboard", QString::fromUtf8("clip €Ж")});
  Keys->TypeMacroItems({{mkText, "a"}, {mkPaste, {}}, {mkText, "b"}});
  ExpectState(*rec, QString::fromUtf8("aclip €Жb"), 9);
}

TEST_F(TypingX11Test, MethodOneSendsSyntheticEventsToTheFocus)
{
  auto rec = Recorder();
  Keys->Method = TSendKeys::MethodCharMessages;
  const QString text = QString::fromUtf8("Hi, é€Ж中😀 AZ@|");
  Keys->TypeChars(text);
  EXPECT_TRUE(rec->WaitText(text)) << "got: " << rec->State().Text.toStdString();
  // Two events a character, each marked as sent by a client.
  EXPECT_EQ(rec->State().Synthetic, long(TypedChars(text).size()));
  // Macro keys still go through injection.
  Keys->TypeMacroKey(mkHome);
  EXPECT_TRUE(WaitUntil([&] { return rec->State().Caret == 0; }));
  EXPECT_EQ(rec->State().Synthetic, long(TypedChars(text).size()));
}

TEST_F(TypingX11Test, LeftPressesReturnTheCaretToTheMark)
{
  struct TCase
  {
    const char* Name;
    TMacroItems Items;
    const char* Want;
    int Caret;
  };
  const TCase cases[] = {
      {"text, caret, text", {{mkText, "ab"}, {mkCaret, {}}, {mkText, "cd"}}, "abcdXY", 2},
      {"caret, text, four backspaces",
       {{mkCaret, {}}, {mkText, "abc"}, {mkBack}, {mkBack}, {mkBack}, {mkBack}},
       "XY",
       0},
      // Tab and Right count one each; the Right steps over the X already there.
      {"tab and right", {{mkText, "ab"}, {mkCaret, {}}, {mkTab}, {mkText, "c"}, {mkRight}}, "ab\tcXY", 2},
      {"two carets, text after the second",
       {{mkText, "a"}, {mkCaret, {}}, {mkText, "b"}, {mkCaret, {}}, {mkText, QString::fromUtf8("c😀")}},
       "abc😀XY",
       2},
      {"no caret", {{mkText, "ab"}}, "abXY", 2},
      // Not reachable by counting and no caret rectangle to click: the caret stays.
      {"caret, return", {{mkText, "ab"}, {mkCaret, {}}, {mkReturn}, {mkText, "cd"}}, "ab\ncdXY", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto rec = Recorder();
    Keys->TypeChars("XY");
    Keys->TypeMacroKey(mkHome);
    ExpectState(*rec, "XY", 0);
    Keys->TypeMacroItems(c.Items);
    ExpectState(*rec, QString::fromUtf8(c.Want), c.Caret);
    EXPECT_EQ(rec->State().Clicks, 0);
  }
}

TEST_F(TypingX11Test, ClickRectCenterClicksAndPutsTheCursorBack)
{
  auto rec = Recorder();
  Keys->TypeChars("hello world");
  Keys->TypeMacroKey(mkWordLeft);
  ExpectState(*rec, "hello world", 6);
  const QRect caret = rec->State().CaretRect;
  Keys->TypeMacroKey(mkEnd);
  ExpectState(*rec, "hello world", 11);
  QPoint before;
  ASSERT_TRUE(Platform->SetCursorPos(QPoint(700, 900)));
  ASSERT_TRUE(Platform->GetCursorPos(before));
  EXPECT_EQ(before, QPoint(700, 900));
  EXPECT_TRUE(Keys->ClickRectCenter(caret));
  EXPECT_TRUE(WaitUntil([&] { return rec->State().Clicks == 1; }));
  EXPECT_EQ(rec->State().Caret, 6);
  QPoint after;
  ASSERT_TRUE(Platform->GetCursorPos(after));
  EXPECT_EQ(after, before);
}

TEST_F(TypingX11Test, XtermGetsMixedTextAndIgnoresSyntheticEvents)
{
  KqTest::TXterm xterm;
  ASSERT_TRUE(xterm.Started());
  ASSERT_TRUE(WaitUntil([&] { return Platform->ForegroundWindow() == xterm.Window(); }, 10000));
  const QString text = MixedText(500, 11);
  Keys->TypeChars(text);
  Keys->TypeMacroKey(mkReturn);
  EXPECT_TRUE(xterm.WaitReceived(text.toUtf8() + "\r")) << "got: " << xterm.Received().toStdString();
  // xterm refuses events sent by other clients: Method 1 types nothing there. A marker typed
  // by injection afterwards shows that the synthetic events had their chance.
  Keys->Method = TSendKeys::MethodCharMessages;
  Keys->TypeChars("lost");
  Keys->Method = TSendKeys::MethodKeyEvents;
  Keys->TypeChars("!");
  EXPECT_TRUE(xterm.WaitReceived(text.toUtf8() + "\r!")) << "got: " << xterm.Received().toStdString();
}

TEST_F(TypingX11Test, GtkTextViewGetsEveryKindOfCharacter)
{
  // ASCII, Latin-1 and typographic symbols, combining marks, CJK, Hangul (syllables and
  // conjoining jamo), emoji with skin tones, joiner sequences and flags, and no-break spaces.
  const QString text = QString::fromUtf8(
      "Hi, you! 0123 ~`^{|}\\ äöüß ÀÉÎ ¿¡ ©®°±×÷µ½ ‰ „quoted“ “this” ‘that’ – — … € • ′″ ‹›\n"
      "e\u0301 a\u0308 n\u0303 \u0915\u094D\u0937 中文字 日本語 ひらがな カタカナ 한국어 \u1100\u1161\u11A8 "
      "👍🏽 👨\u200D👩\u200D👧 🏳\uFE0F\u200D🌈 🇩🇪🇯🇵 "
      "no\u00A0break\u202Fnarrow\u2060joined");
  // GTK 3 reads keys through XInput 2 and never sees synthetic core events, so only key
  // events can reach it.
  for (const char* layout : {"us", "de", "ru"}) {
    SCOPED_TRACE(layout);
    ASSERT_TRUE(KqTest::SetLayout(layout));
    auto rec = GtkRecorder();
    Keys->TypeChars(text);
    EXPECT_TRUE(rec->WaitText(text)) << "got: " << rec->State().Text.toStdString();
  }
}

TEST_F(TypingX11Test, TypingStopsWhenTheFocusMovesToAnotherWindowMidRun)
{
  // The other window first, so the target is in front when typing starts.
  auto other = Recorder();
  auto rec = Recorder();
  const quint64 away = other->State().Window;
  QString text;
  for (int i = 0; i < 300; ++i)
    text += QChar(u'a' + i % 26);
  // Within the one run the text is, the window manager gives the other window the focus.
  int checks = 0;
  bool moved = false;
  Platform->BeforeTargetCheck = [&] {
    if (++checks != 3) return;
    KqTest::ActivateWindow(away);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (KqTest::InputFocusWindow() != away && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    moved = KqTest::InputFocusWindow() == away;
  };
  EXPECT_FALSE(Keys->TypeMacroItems({{mkText, text}, {mkReturn}, {mkText, "tail"}}));
  Platform->BeforeTargetCheck = nullptr;
  ASSERT_TRUE(moved);
  // What the target got before the move, and not a key more anywhere.
  ASSERT_TRUE(WaitUntil([&] { return rec->State().Held == 0 && !rec->State().Text.isEmpty(); }));
  const QString got = rec->State().Text;
  EXPECT_TRUE(text.startsWith(got)) << got.toStdString();
  EXPECT_LT(got.size(), text.size());
  // A marker typed afterwards shows the other window was listening all along.
  Keys->TypeChars(".");
  EXPECT_TRUE(other->WaitText(".")) << "got: " << other->State().Text.toStdString();
  EXPECT_EQ(other->State().Presses, 1);
  EXPECT_EQ(rec->State().Text, got);
  EXPECT_EQ(KqTest::KeysDown(), 0);
}

TEST_F(TypingX11Test, CharacterMessagesStopWhenTheTargetIsGone)
{
  auto other = Recorder();
  auto rec = Recorder();
  Keys->Method = TSendKeys::MethodCharMessages;
  Keys->Interval = 20;
  std::atomic<bool> killed{false};
  const quint64 window = rec->State().Window;
  std::thread killer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rec->State().Text.size() < 5 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (Display* d = XOpenDisplay(nullptr)) {
      XKillClient(d, window);
      XSync(d, False);
      XCloseDisplay(d);
      killed = true;
    }
  });
  EXPECT_FALSE(Keys->TypeMacroItems({{mkText, QString(200, u'x')}}));
  killer.join();
  ASSERT_TRUE(killed);
  EXPECT_TRUE(WaitUntil([&] { return Platform->ForegroundWindow() == other->State().Window; }, 10000));
  EXPECT_EQ(other->State().Presses, 0) << other->State().Text.toStdString();
}

TEST_F(TypingX11Test, CharactersBoundToSpareKeysArriveAgainAfterANewKeymap)
{
  // The keymap is loaded again at once, while the characters are still bound to spare keys.
  // Each layout lacks some of the characters: Latin letters under ru, Cyrillic ones elsewhere.
  const char* const layouts[][2] = {{"us", "us"}, {"us", "de"}, {"de", "us"}, {"us", "ru"}, {"ru", "us"}};
  const QString chars = QString::fromUtf8("aжΩ☃");
  for (const auto& pair : layouts) {
    SCOPED_TRACE(std::string(pair[0]) + " then " + pair[1]);
    ASSERT_TRUE(KqTest::SetLayout(pair[0]));
    auto rec = Recorder();
    Keys->TypeChars(chars);
    ASSERT_TRUE(rec->WaitText(chars)) << "got: " << rec->State().Text.toStdString();
    ASSERT_GT(Platform->SpareKeyCount(), 0);
    ASSERT_TRUE(KqTest::SetLayout(pair[1]));
    Keys->TypeChars(chars);
    EXPECT_TRUE(rec->WaitText(chars + chars)) << "got: " << rec->State().Text.toStdString();
  }
}
