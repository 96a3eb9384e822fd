#pragma once
// The keyboard hook library beside the executable, loaded by name on first use and kept loaded.
#include "platform/ForeignWindows.h"

#include <QLibrary>
#include <QString>

#include <cstdint>

namespace Keyquill {

class TKeyHookLibrary
{
public:
  static constexpr const char* FileName = "KeyquillHook.so";

  // APath empty: the executable's folder, a delimiter and FileName.
  explicit TKeyHookLibrary(const QString& APath = QString());
  ~TKeyHookLibrary();
  TKeyHookLibrary(const TKeyHookLibrary&) = delete;
  TKeyHookLibrary& operator=(const TKeyHookLibrary&) = delete;

  QString Path() const { return FPath; }
  // True once the library is loaded with all three entries. A missing file raises EFileError
  // "File not found: %1"; a file that does not load or lacks an entry gives false, and the next
  // call tries again.
  bool Load();
  bool Available() const { return FHookKeys && FUnhookKeys && FSetAllowBackspace; }

  // These do nothing until the library is available.
  bool HookKeys(TWindowHandle AReceiver, TWindowHandle ATarget);
  void UnhookKeys();
  void SetAllowBackspace(bool AAllow);
  bool Hooked() const { return FHooked; }

private:
  using THookKeys = int (*)(uint64_t AReceiver, uint64_t ATarget, int32_t AReserved);
  using TUnhookKeys = void (*)();
  using TSetAllowBackspace = void (*)(uint32_t AAllow);

  QString FPath;
  QLibrary FLibrary;
  THookKeys FHookKeys = nullptr;
  TUnhookKeys FUnhookKeys = nullptr;
  TSetAllowBackspace FSetAllowBackspace = nullptr;
  bool FHooked = false;
};

} // namespace Keyquill
