/*
 * Answers platform calls from settable fields and writes the input, cursor-move, sleep and
 * message-loop calls to one log, so a test can check their order. SendInput and SendChar first
 * check the input target against the foreground window. Plain queries such as KeyScan leave no log
 * entry.
 */
#include "FakePlatform.h"

namespace Keyquill {

TFakePlatform::TFakePlatform() : Layout(UsLayout()) {}

std::map<char32_t, TKeyScan> TFakePlatform::UsLayout()
{
  std::map<char32_t, TKeyScan> l;
  for (char32_t c = 'a'; c <= 'z'; ++c) {
    // Both cases share the capital's code: 'q' and 'Q' give 0x51 and differ only in the shift
    // flag.
    l[c] = {true, uint16_t(c - 'a' + 'A'), false, false, false};
    l[c - 'a' + 'A'] = {true, uint16_t(c - 'a' + 'A'), true, false, false};
  }
  // Indexed by digit, so ')' comes first: i = 2 pairs '2' with '@'.
  const char32_t digits[] = U")!@#$%^&*(";
  for (int i = 0; i < 10; ++i) {
    l[U'0' + i] = {true, uint16_t('0' + i), false, false, false};
    l[digits[i]] = {true, uint16_t('0' + i), true, false, false};
  }
  // The punctuation keys with their Windows OEM codes: plain and shifted.
  const struct
  {
    char32_t Plain, Shifted;
    uint16_t Vk;
  } oem[] = {{U';', U':', 0xBA},  {U'=', U'+', 0xBB}, {U',', U'<', 0xBC}, {U'-', U'_', 0xBD},
             {U'.', U'>', 0xBE},  {U'/', U'?', 0xBF}, {U'`', U'~', 0xC0}, {U'[', U'{', 0xDB},
             {U'\\', U'|', 0xDC}, {U']', U'}', 0xDD}, {U'\'', U'"', 0xDE}};
  for (const auto& k : oem) {
    l[k.Plain] = {true, k.Vk, false, false, false};
    l[k.Shifted] = {true, k.Vk, true, false, false};
  }
  l[U' '] = {true, VK::Space, false, false, false};
  l[U'\t'] = {true, VK::Tab, false, false, false};
  l[U'\r'] = {true, VK::Return, false, false, false};
  return l;
}

bool TFakePlatform::SendInput(const TInputs& AInputs)
{
  if (!InputTargetHasFocus()) {
    ++RefusedCalls;
    return false;
  }
  TFakeCall c{TFakeCall::fcSendInput};
  c.Inputs = AInputs;
  Log.push_back(c);
  // Runs after logging, so a call whose handler throws is still in Log.
  if (OnSendInput) OnSendInput(AInputs);
  return SendInputResult;
}

TKeyScan TFakePlatform::KeyScan(char32_t AChar)
{
  auto it = Layout.find(AChar);
  // Uses find, not operator[], so asking for an unknown character doesn't add it to Layout.
  return it == Layout.end() ? TKeyScan{} : it->second;
}

bool TFakePlatform::GetCursorPos(QPoint& APos)
{
  if (!CursorReadable) return false;
  APos = Cursor;
  return true;
}

bool TFakePlatform::SetCursorPos(const QPoint& APos)
{
  TFakeCall c{TFakeCall::fcSetCursorPos};
  c.Pos = APos;
  Log.push_back(c);
  // Later GetCursorPos calls see the move.
  Cursor = APos;
  return true;
}

bool TFakePlatform::ForegroundCaretRect(QRect& ARect)
{
  // Written even when empty, so a stale caret never stays in ARect.
  ARect = Caret;
  return !Caret.isEmpty();
}

bool TFakePlatform::SendChar(TWindowHandle AWindow, char32_t AChar)
{
  if (!InputTargetHasFocus()) {
    ++RefusedCalls;
    return false;
  }
  TFakeCall c{TFakeCall::fcSendChar};
  c.Window = AWindow;
  c.Char = AChar;
  Log.push_back(c);
  // A zero window is logged too, but reported as failed.
  return AWindow != 0;
}

void TFakePlatform::Sleep(int AMilliseconds)
{
  // Only records the duration; no time passes.
  TFakeCall c{TFakeCall::fcSleep};
  c.Milliseconds = AMilliseconds;
  Log.push_back(c);
}

void TFakePlatform::ProcessMessages()
{
  Log.push_back(TFakeCall{TFakeCall::fcProcessMessages});
}

} // namespace Keyquill
