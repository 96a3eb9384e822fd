/*
 * Binds the hook library's three entries at run time and forwards calls to them; Load has to
 * succeed first, as nothing asked for earlier is kept.
 */
#include "KeyHookLibrary.h"

#include "foundation/Exceptions.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Keyquill {

TKeyHookLibrary::TKeyHookLibrary(const QString& APath)
    : FPath(APath.isEmpty()
                ? QCoreApplication::applicationDirPath() + QDir::separator() + QLatin1String(FileName)
                : APath)
{
}

TKeyHookLibrary::~TKeyHookLibrary()
{
  // The library stays mapped until the process ends; only its grabs go now.
  UnhookKeys();
}

bool TKeyHookLibrary::Load()
{
  if (Available()) return true;
  if (!QFileInfo(FPath).isFile()) throw EFileError(FormatStr(sid::FileNotFound, {FPath}));
  // An absolute path makes QLibrary open the very file just checked instead of searching the
  // system's library folders.
  FLibrary.setFileName(QFileInfo(FPath).absoluteFilePath());
  if (!FLibrary.load()) return false;
  FHookKeys = reinterpret_cast<THookKeys>(FLibrary.resolve("HookKeys"));
  FUnhookKeys = reinterpret_cast<TUnhookKeys>(FLibrary.resolve("UnhookKeys"));
  FSetAllowBackspace = reinterpret_cast<TSetAllowBackspace>(FLibrary.resolve("SetAllowBackspace"));
  // One missing entry drops all three, since pointers into an unloaded library would dangle.
  if (!Available()) {
    FHookKeys = nullptr;
    FUnhookKeys = nullptr;
    FSetAllowBackspace = nullptr;
    FLibrary.unload();
    return false;
  }
  return true;
}

bool TKeyHookLibrary::HookKeys(TWindowHandle AReceiver, TWindowHandle ATarget)
{
  if (!Available()) return false;
  // Zero from the entry means failure and clears FHooked, even after an earlier success.
  FHooked = FHookKeys(AReceiver, ATarget, 0) != 0;
  return FHooked;
}

void TKeyHookLibrary::UnhookKeys()
{
  if (!Available()) return;
  // Runs whatever FHooked says, so also after a failed HookKeys.
  FUnhookKeys();
  FHooked = false;
}

void TKeyHookLibrary::SetAllowBackspace(bool AAllow)
{
  if (Available()) FSetAllowBackspace(AAllow ? 1 : 0);
}

} // namespace Keyquill
