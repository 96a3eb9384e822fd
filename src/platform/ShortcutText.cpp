/*
 * Converts hotkeys between portable text and THotKey by way of QKeySequence. Both directions map
 * the same three modifiers, so a hotkey that parses can be written out again.
 */
#include "ShortcutText.h"

#include <QKeySequence>

namespace Keyquill {

namespace {

// Qt gives modifier and lock keys key codes of their own, so a lone one has to be refused by name.
bool IsModifierKey(int AKey)
{
  switch (AKey) {
  case Qt::Key_Shift:
  case Qt::Key_Control:
  case Qt::Key_Alt:
  case Qt::Key_Meta:
  case Qt::Key_AltGr:
  case Qt::Key_Super_L:
  case Qt::Key_Super_R:
  case Qt::Key_Hyper_L:
  case Qt::Key_Hyper_R:
  case Qt::Key_CapsLock:
  case Qt::Key_NumLock:
  case Qt::Key_ScrollLock:
    return true;
  default:
    return false;
  }
}

} // namespace

bool TextToHotKey(const QString& AText, THotKey& AHotKey)
{
  // Cleared first so that every false return leaves an empty hotkey.
  AHotKey = {};
  const QKeySequence sequence = QKeySequence::fromString(AText.trimmed(), QKeySequence::PortableText);
  // Empty text counts 0 and "Ctrl+K, Ctrl+C" counts 2.
  if (sequence.count() != 1) return false;
  const QKeyCombination combination = sequence[0];
  const int key = combination.key();
  const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
  if (key == 0 || key == Qt::Key_unknown || IsModifierKey(key)) return false;
  // Any other modifier bit, such as Meta or keypad, has no THotKey flag and would be lost
  // silently.
  if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
  // "Ctrl+Shift+Y" gives Key_Y with Modifiers 4 | 2 = 6.
  AHotKey.Key = key;
  if (modifiers & Qt::ShiftModifier) AHotKey.Modifiers |= THotKey::MOD_SHIFT;
  if (modifiers & Qt::ControlModifier) AHotKey.Modifiers |= THotKey::MOD_CONTROL;
  if (modifiers & Qt::AltModifier) AHotKey.Modifiers |= THotKey::MOD_ALT;
  return true;
}

QString HotKeyToText(const THotKey& AHotKey)
{
  if (AHotKey.IsEmpty()) return {};
  Qt::KeyboardModifiers modifiers;
  if (AHotKey.Modifiers & THotKey::MOD_SHIFT) modifiers |= Qt::ShiftModifier;
  if (AHotKey.Modifiers & THotKey::MOD_CONTROL) modifiers |= Qt::ControlModifier;
  if (AHotKey.Modifiers & THotKey::MOD_ALT) modifiers |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(modifiers, Qt::Key(AHotKey.Key))).toString(QKeySequence::PortableText);
}

} // namespace Keyquill
