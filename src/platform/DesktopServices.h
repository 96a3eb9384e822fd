#pragma once
// Every desktop service the program uses, made together by the backend the build chose. The
// program's main makes the bundle once and hands each part to what needs it; unit tests hand in
// the fake bundle (fake/FakeDesktop.h).
#include "AutoStart.h"
#include "ForegroundWatch.h"
#include "HotKeys.h"
#include "KeyReceiver.h"
#include "Platform.h"
#include "SingleInstance.h"

#include <QString>

#include <memory>

namespace Keyquill {

struct TDesktopServices
{
  // The backend's name: "x11", "none", "fake".
  QString Backend;
  // Injection, character messages, the foreground window and its caret.
  std::unique_ptr<IPlatform> Platform;
  std::unique_ptr<IForegroundWatch> ForegroundWatch;
  std::unique_ptr<IGlobalHotKeys> HotKeys;
  std::unique_ptr<IKeyReceiver> KeyReceiver;
  std::unique_ptr<ISingleInstance> SingleInstance;
  std::unique_ptr<IDetectionMutexes> DetectionMutexes;
  std::unique_ptr<IAutoStart> AutoStart;
};

// Implemented by the backend library the build links (KQ_PLATFORM_BACKEND); AExecutable is the
// program's full path, which names the instance check, the marks and the autostart entry. Every
// field is set; a backend that cannot serve gives services that answer false or unavailable.
TDesktopServices CreateDesktopServices(const QString& AExecutable);

} // namespace Keyquill
