/*
 * Checks the conversion between shortcut text and hot keys in both directions. Accepted texts are
 * parsed to a key and modifiers, then written back in one canonical spelling; rejected texts must
 * leave an empty hot key behind.
 */
#include "platform/ShortcutText.h"

#include <gtest/gtest.h>

using namespace Keyquill;

TEST(ShortcutText, ParsesKeyAndModifiersAndWritesThemBack)
{
  struct TCase
  {
    const char* Text;
    int Key;
    uint32_t Modifiers;
    // Differs from the input where case, order or blanks do: "shift+ctrl+y" comes back as
    // "Ctrl+Shift+Y".
    const char* Back;
  };
  const TCase cases[] = {
      {"Ctrl+Shift+Y", Qt::Key_Y, THotKey::MOD_CONTROL | THotKey::MOD_SHIFT, "Ctrl+Shift+Y"},
      {"Ctrl+B", Qt::Key_B, THotKey::MOD_CONTROL, "Ctrl+B"},
      {"Ctrl+Alt+T", Qt::Key_T, THotKey::MOD_CONTROL | THotKey::MOD_ALT, "Ctrl+Alt+T"},
      {"shift+ctrl+y", Qt::Key_Y, THotKey::MOD_CONTROL | THotKey::MOD_SHIFT, "Ctrl+Shift+Y"},
      {" Alt+F4 ", Qt::Key_F4, THotKey::MOD_ALT, "Alt+F4"},
      {"Ctrl++", Qt::Key_Plus, THotKey::MOD_CONTROL, "Ctrl++"},
      {"Ctrl+Shift+Home", Qt::Key_Home, THotKey::MOD_CONTROL | THotKey::MOD_SHIFT, "Ctrl+Shift+Home"},
      {"Pause", Qt::Key_Pause, 0, "Pause"},
  };
  for (const TCase& c : cases) {
    THotKey hotKey;
    ASSERT_TRUE(TextToHotKey(QString::fromUtf8(c.Text), hotKey)) << c.Text;
    EXPECT_EQ(hotKey.Key, c.Key) << c.Text;
    EXPECT_EQ(hotKey.Modifiers, c.Modifiers) << c.Text;
    EXPECT_EQ(HotKeyToText(hotKey), QString::fromUtf8(c.Back)) << c.Text;
  }
}

TEST(ShortcutText, RejectsWhatIsNotOneHotKey)
{
  for (const char* text : {"", "Ctrl+", "Ctrl+Shift", "Foo+B", "Ctrl+BB", "Ctrl+B, Ctrl+C", "Meta+X",
                           "Ctrl+Num+5", "Ctrl+Alt"}) {
    // Filled beforehand, so the checks below prove that a failed parse clears both key and
    // modifiers.
    THotKey hotKey{Qt::Key_A, THotKey::MOD_ALT};
    EXPECT_FALSE(TextToHotKey(QString::fromUtf8(text), hotKey)) << text;
    EXPECT_TRUE(hotKey.IsEmpty()) << text;
    EXPECT_EQ(hotKey.Modifiers, 0u) << text;
  }
  // An empty hot key gives empty text, yet that text is refused above, so this case does not
  // round-trip.
  EXPECT_EQ(HotKeyToText(THotKey{}), QString());
}
