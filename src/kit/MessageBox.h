#pragma once
// Message boxes owned by the application; the guard's errors are shown in them.
#include "foundation/Exceptions.h"
#include "foundation/Guard.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Keyquill {

// Flags and answers keep their familiar values so callers can combine them as before.
namespace mb {
constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                   MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_TOPMOST = 0x40000;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;
} // namespace mb

// The text as the box shows it: a period added unless it ends in a control character, a space,
// "!", "." or "?".
QString MessageBoxText(const QString& AText);
// The caption as the box shows it: the program's name when empty.
QString MessageBoxCaption(const QString& ACaption);

// Shows a modal box and answers the button pressed (mb::IDOK ...).
int ShowMessageBox(const QString& AText, const QString& ACaption = QString(), uint32_t AFlags = mb::MB_OK);

// Replaces the real box, for tests and for runs without a desktop; it receives the final text,
// caption and flags (MB_TOPMOST added when the active window stays on top). Null restores the box.
using TMessageBoxHandler = std::function<int(const QString& AText, const QString& ACaption, uint32_t AFlags)>;
void SetMessageBoxHandler(TMessageBoxHandler AHandler);

// Shows the message of an exception as an error box.
void ShowException(const std::exception& AError);

// Points the guard's error sink (foundation/Guard.h) at ShowException.
void RouteErrorsToMessageBox();

} // namespace Keyquill
