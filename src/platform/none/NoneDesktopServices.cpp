// The backend of a build without a desktop backend: every service is there and answers false or
// unavailable, so the program runs (without typing into other applications, hotkeys or an
// instance check) instead of failing.
#include "platform/DesktopServices.h"

#include <QtGlobal>

namespace Keyquill {

namespace {

// Functions not overridden here, such as Sleep and ProcessMessages, keep the behaviour IPlatform
// gives them.
class TNonePlatform : public IPlatform
{
public:
  bool Available() override { return false; }
  bool SendInput(const TInputs&) override { return false; }
  TKeyScan KeyScan(char32_t) override { return {}; }
  // The point is left untouched, so callers must check the result before using it.
  bool GetCursorPos(QPoint&) override { return false; }
  bool SetCursorPos(const QPoint&) override { return false; }
  bool SwappedButtons() override { return false; }
  TWindowHandle ForegroundWindow() override { return 0; }
  bool IsWindowAlive(TWindowHandle) override { return false; }
  bool ForegroundCaretRect(QRect& ARect) override
  {
    // Cleared, so a caller that reuses a rectangle doesn't keep an earlier caret.
    ARect = QRect();
    return false;
  }
  TWindowHandle FocusWindow() override { return 0; }
  bool SendChar(TWindowHandle, char32_t) override { return false; }
};

class TNoneForegroundWatch : public IForegroundWatch
{
public:
  // Nothing in this class calls OnChanged either, so no window change is ever reported.
  bool Start() override { return false; }
  void Stop() override {}
};

class TNoneHotKeys : public IGlobalHotKeys
{
public:
  bool RegisterHotKey(int, const THotKey&) override { return false; }
  // False fits here, since no registration can have succeeded.
  bool UnregisterHotKey(int) override { return false; }
};

class TNoneKeyReceiver : public IKeyReceiver
{
public:
  TWindowHandle Handle() override { return 0; }
};

class TNoneSingleInstance : public ISingleInstance
{
public:
  // Tells the caller that no check was possible, which is different from finding another instance.
  TClaim Claim() override { return icUnavailable; }
};

class TNoneDetectionMutexes : public IDetectionMutexes
{
public:
  // Returns nothing, so a caller can't tell that no mutex is held.
  void Hold() override {}
};

class TNoneAutoStart : public IAutoStart
{
public:
  // Stays false whatever Create is asked, as nothing is stored.
  bool Exists() const override { return false; }
  bool Create() const override { return false; }
  bool Delete() const override { return false; }
};

} // namespace

TDesktopServices CreateDesktopServices(const QString&)
{
  // Static, so the warning appears once per process however often services are created.
  static bool Said = false;
  if (!Said) {
    Said = true;
    qWarning("This build has no desktop backend: typing into other applications, hotkeys, the "
             "single-instance check and autostart are not available.");
  }
  // Each service gets a real object, so callers can use the pointers without null checks and learn
  // from the answers what is missing. The caller owns them through the unique pointers.
  TDesktopServices services;
  services.Backend = QStringLiteral("none");
  services.Platform = std::make_unique<TNonePlatform>();
  services.ForegroundWatch = std::make_unique<TNoneForegroundWatch>();
  services.HotKeys = std::make_unique<TNoneHotKeys>();
  services.KeyReceiver = std::make_unique<TNoneKeyReceiver>();
  services.SingleInstance = std::make_unique<TNoneSingleInstance>();
  services.DetectionMutexes = std::make_unique<TNoneDetectionMutexes>();
  services.AutoStart = std::make_unique<TNoneAutoStart>();
  return services;
}

} // namespace Keyquill
