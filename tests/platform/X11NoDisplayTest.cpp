// Without an X display the backend says so and answers false or empty; nothing crashes.
#include "platform/x11/X11Platform.h"

#include <gtest/gtest.h>

using namespace Keyquill;

TEST(X11NoDisplay, EveryCallAnswersFalseOrEmpty)
{
  qunsetenv("DISPLAY");
  TX11Platform p;
  EXPECT_FALSE(p.Available());
  TInputRecord key;
  key.Vk = 'A';
  key.Scan = U'a';
  key.IsText = true;
  EXPECT_FALSE(p.SendInput({key}));
  EXPECT_FALSE(p.KeyScan(U'a').Found);
  QPoint pos;
  EXPECT_FALSE(p.GetCursorPos(pos));
  EXPECT_FALSE(p.SetCursorPos(QPoint(1, 1)));
  EXPECT_FALSE(p.SwappedButtons());
  EXPECT_EQ(p.ForegroundWindow(), 0u);
  EXPECT_EQ(p.FocusWindow(), 0u);
  EXPECT_FALSE(p.IsWindowAlive(1));
  EXPECT_FALSE(p.SendChar(1, U'a'));
  QRect caret(1, 1, 1, 1);
  EXPECT_FALSE(p.ForegroundCaretRect(caret));
  EXPECT_TRUE(caret.isEmpty());
}
