#include "Sounds.h"

#include "SheetSettings.h"

namespace Keyquill {

namespace {
ISoundSink* GSoundSink = nullptr;
}

void PlayInterfaceSound(const QString& AName)
{
  if (AName.isEmpty() || !GSoundSink) return;
  // Before the settings exist the setting's default (on) applies.
  if (const TSoundsSettings* sounds = SheetGroups().Sounds; sounds && !sounds->Enabled->Value) return;
  GSoundSink->PlaySound(AName);
}

void MessageBeep()
{
  if (GSoundSink) GSoundSink->Beep();
}

ISoundSink* SetSoundSink(ISoundSink* ASink)
{
  ISoundSink* previous = GSoundSink;
  GSoundSink = ASink;
  return previous;
}

} // namespace Keyquill
