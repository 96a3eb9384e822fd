#pragma once
// The X11 backend: XTest injection with the XKB keymap of the XTest keyboard, synthetic key
// events for character messages, and the EWMH foreground window with its caret (AT-SPI).
#include "platform/Platform.h"

#include <functional>
#include <memory>

namespace Keyquill {

class TX11Connection;

class TX11Platform : public IPlatform
{
public:
  // Without a connection: one of its own.
  TX11Platform();
  explicit TX11Platform(std::shared_ptr<TX11Connection> AConnection);
  ~TX11Platform() override;

  bool Available() override;

  bool SendInput(const TInputs& AInputs) override;
  TKeyScan KeyScan(char32_t AChar) override;
  bool GetCursorPos(QPoint& APos) override;
  bool SetCursorPos(const QPoint& APos) override;
  bool SwappedButtons() override;

  TWindowHandle ForegroundWindow() override;
  bool IsWindowAlive(TWindowHandle AWindow) override;
  bool ForegroundCaretRect(QRect& ARect) override;
  bool ForegroundWindowRect(QRect& ARect) override;
  bool SetAccessibilityEnabled(bool AEnabled) override;

  void SetInputTarget(TWindowHandle AWindow) override;
  bool InputTargetHasFocus() override;

  TWindowHandle FocusWindow() override;
  bool SendChar(TWindowHandle AWindow, char32_t AChar) override;

  // How long typing waits for the user to let go of held modifiers before it gives up.
  int HeldModifiersTimeoutMs = 3000;
  // How long a caret query may take before it gives up (an application that hangs).
  int CaretBudgetMs = 90;
  // How long characters stay bound to spare keys after their last use.
  int UnbindDelayMs = 1500;

  // Called before each check that the typing target still has the focus (tests move it there).
  std::function<void()> BeforeTargetCheck;

  // Gives spare keys back now (after the focus client has taken in what was typed).
  void ReleaseSpareKeys();
  int SpareKeyCount();
  TX11Connection* Connection();

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

} // namespace Keyquill
