#pragma once
// Short interface sounds, played by name from the compiled-in wave resources. Playing never blocks,
// never interrupts a sound still playing, and a machine without an audio output plays nothing.
#include <QString>

#include <memory>

namespace Keyquill {

// Where the sounds go; tests put a recording sink in.
class ISoundSink
{
public:
  virtual ~ISoundSink() = default;
  // AName is a sound's name, AResource its wave resource (known to exist).
  virtual void Play(const QString& AName, const QString& AResource) = 0;
  // The beep that tells the user an input was refused; nothing by default.
  virtual void Beep() {}
};

// The wave resource of a sound name; empty when the program has no such sound.
QString SoundResource(const QString& AName);

// Plays AName when the sounds setting "Enabled" is on (on when the program has no settings yet).
// A name without a resource plays nothing.
void PlayInterfaceSound(const QString& AName);

// The beep that tells the user an input was refused: the program's own short sound, played whatever
// the sounds setting says, as a system beep would be; it does not wait for other sounds to end.
void MessageBeep();

// The module that plays through the system's audio output, beside the executable.
inline constexpr char SoundModuleName[] = "KeyquillSounds.so";
// The system's audio output from that module; null (and the reason in AError) when it cannot be
// loaded. The module stays loaded.
std::unique_ptr<ISoundSink> CreateSystemSoundSink(QString* AError = nullptr);

// Installs ASink (null: the audio output of the system, loaded on the first sound) and answers the
// previous one.
std::unique_ptr<ISoundSink> SetSoundSink(std::unique_ptr<ISoundSink> ASink);

// The names of the program's interface sounds.
namespace Sounds {
inline const QString DropDown = QStringLiteral("diClassesDropDownSound");
inline const QString Value = QStringLiteral("diClassesValueSound");
inline const QString Item = QStringLiteral("diClassesItemSound");
inline const QString Element = QStringLiteral("diClassesElementSound");
inline const QString Disable = QStringLiteral("diClassesDisableSound");
inline const QString Collapse = QStringLiteral("diExpandButtonCollapseSound");
inline const QString Expand = QStringLiteral("diExpandButtonExpandSound");
inline const QString LogMessage = QStringLiteral("diLogMessageSound");
inline const QString Beep = QStringLiteral("MessageBeep");
} // namespace Sounds

} // namespace Keyquill
