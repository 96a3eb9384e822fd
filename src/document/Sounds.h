#pragma once
// The interface sounds: short wave resources played by name, never interrupting each other. The
// program installs the sink that plays them; without one nothing sounds.
#include <QString>

namespace Keyquill {

class ISoundSink
{
public:
  virtual ~ISoundSink() = default;
  virtual void PlaySound(const QString& AName) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
};

// Plays the sound resource AName when the sounds setting is on; an empty name plays nothing.
void PlayInterfaceSound(const QString& AName);
void MessageBeep();
// Returns the previous sink; null silences the program.
ISoundSink* SetSoundSink(ISoundSink* ASink);

} // namespace Keyquill
