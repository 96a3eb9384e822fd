#pragma once
// A backend for unit tests: it records every call in one log, in order, and answers from a
// script (a US layout by default).
#include "platform/Platform.h"

#include <functional>
#include <map>
#include <vector>

namespace Keyquill {

struct TFakeCall
{
  enum TKind { fcSendInput, fcSendChar, fcSleep, fcProcessMessages, fcSetCursorPos };
  explicit TFakeCall(TKind AKind) : Kind(AKind) {}
  TKind Kind;
  TInputs Inputs;           // fcSendInput
  TWindowHandle Window = 0; // fcSendChar
  char32_t Char = 0;        // fcSendChar
  int Milliseconds = 0;     // fcSleep
  QPoint Pos;               // fcSetCursorPos
};

class TFakePlatform : public IPlatform
{
public:
  TFakePlatform();

  std::vector<TFakeCall> Log;

  // The script.
  std::map<char32_t, TKeyScan> Layout;
  bool SendInputResult = true;
  std::function<void(const TInputs&)> OnSendInput; // may throw, to play a failing system
  QPoint Cursor{10, 20};
  bool CursorReadable = true;
  bool Swapped = false;
  TWindowHandle Foreground = 0x100, Focus = 0x101;
  QRect Caret;      // empty: no caret
  QRect WindowRect; // the foreground window's; empty: none

  // The window typing is for, as the engine set it; calls made while another window is in
  // front are refused and counted, not logged.
  TWindowHandle InputTarget = 0;
  int RefusedCalls = 0;

  static std::map<char32_t, TKeyScan> UsLayout();

  bool Available() override { return true; }
  void SetInputTarget(TWindowHandle AWindow) override { InputTarget = AWindow; }
  bool InputTargetHasFocus() override { return !InputTarget || InputTarget == Foreground; }
  bool SendInput(const TInputs& AInputs) override;
  TKeyScan KeyScan(char32_t AChar) override;
  bool GetCursorPos(QPoint& APos) override;
  bool SetCursorPos(const QPoint& APos) override;
  bool SwappedButtons() override { return Swapped; }
  TWindowHandle ForegroundWindow() override { return Foreground; }
  bool IsWindowAlive(TWindowHandle AWindow) override
  {
    return AWindow && (AWindow == Foreground || AWindow == Focus);
  }
  bool ForegroundCaretRect(QRect& ARect) override;
  bool ForegroundWindowRect(QRect& ARect) override
  {
    ARect = WindowRect;
    return !WindowRect.isEmpty();
  }
  // What the accessibility switch was asked, in order.
  std::vector<bool> AccessibilityRequests;
  bool SetAccessibilityEnabled(bool AEnabled) override
  {
    AccessibilityRequests.push_back(AEnabled);
    return true;
  }
  TWindowHandle FocusWindow() override { return Focus; }
  bool SendChar(TWindowHandle AWindow, char32_t AChar) override;
  void Sleep(int AMilliseconds) override;
  void ProcessMessages() override;
};

} // namespace Keyquill
