// The typing engine against real X clients under the test display: what arrives is what the
// client recorded, not what was sent.
#include "app/SendKeys.h"
#include "platform/x11/X11Platform.h"

#include "WaitUntil.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <memory>

using namespace Keyquill;
using KqTest::TRecorder;

namespace {

// A text of ACount characters: ASCII, shifted characters, the third level of both layouts and
// characters neither has, surrogate pairs included.
QString MixedText(int ACount, quint32 ASeed)
{
  const QString pool = QString::fromUtf8("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 "
                                         "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ "
                                         "@€{}[]\\~|µ²³¦ äöüßÄÖÜ éèñçÉ ЖжДд 中文 αβγ");
  const QStringList extra{QString::fromUtf8("😀"), QString::fromUtf8("🎉")};
  std::vector<char32_t> chars = TypedChars(pool);
  QRandomGenerator rng(ASeed);
  QString out;
  for (int i = 0; i < ACount; ++i) {
    if (rng.bounded(40) == 0)
      out += extra[rng.bounded(int(extra.size()))];
    else
      out += QString::fromUcs4(&chars[rng.bounded(int(chars.size()))], 1);
  }
  return out;
}

class TypingX11Test : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(KqTest::UseFixtureDisplay().isEmpty()) << "no X11 fixture";
    ASSERT_TRUE(KqTest::SetLayout("us"));
    Platform = std::make_unique<TX11Platform>();
    ASSERT_TRUE(Platform->Available());
    Keys = std::make_unique<TSendKeys>(*Platform);
  }
  void TearDown() override
  {
    Keys.reset();
    Platform.reset();
    KqTest::SetLockedModifiers(0xff, 0);
    KqTest::SetLayout("us");
  }
  bool Focused(const TRecorder& ARecorder)
  {
    return WaitUntil([&] { return Platform->ForegroundWindow() == ARecorder.State().Window; }, 10000);
  }

  std::unique_ptr<TX11Platform> Platform;
  std::unique_ptr<TSendKeys> Keys;
};

} // namespace

TEST_F(TypingX11Test, SmokeMixed)
{
  TRecorder rec;
  ASSERT_TRUE(rec.Started());
  ASSERT_TRUE(Focused(rec));
  QString text = MixedText(200, 1);
  Keys->TypeChars(text);
  EXPECT_TRUE(rec.WaitText(text)) << rec.State().Text.toStdString() << "\n" << text.toStdString();
}
