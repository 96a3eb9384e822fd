#pragma once
// The window the keyboard hook library reports keys to, and the names it reports.
#include "ForeignWindows.h"
#include "foundation/Method.h"

#include <QString>

namespace Keyquill {

class IKeyReceiver
{
public:
  virtual ~IKeyReceiver() = default;
  // The window handed to the library; 0 when there is none (no display).
  virtual TWindowHandle Handle() = 0;

  // Called on the UI thread with each reported name: "[ENTER]", "[ESC]", ..., or one character.
  TMethod<void(const QString& AName)> OnKey;
};

} // namespace Keyquill
