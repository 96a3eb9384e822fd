#include "app/SendKeys.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

using namespace Keyquill;

TEST(SendKeys, Placeholder)
{
  EXPECT_TRUE(MacroKeyOf(mkPaste).Ctrl);
}
