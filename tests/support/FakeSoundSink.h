#pragma once
// Records the interface sounds and beeps the program asks for, in order, while it is installed.
#include "document/Sounds.h"

#include <QStringList>

namespace Keyquill::Test {

class TFakeSoundSink : public ISoundSink
{
public:
  // Sounds as their names, beeps as "beep"; other events of a test may be logged here too.
  QStringList* Log;

  explicit TFakeSoundSink(QStringList* ALog = nullptr) : Log(ALog ? ALog : &FOwnLog)
  {
    FPrevious = SetSoundSink(this);
  }
  ~TFakeSoundSink() override { SetSoundSink(FPrevious); }
  TFakeSoundSink(const TFakeSoundSink&) = delete;
  TFakeSoundSink& operator=(const TFakeSoundSink&) = delete;

  void PlaySound(const QString& AName) override { Log->append(AName); }
  void Beep() override { Log->append(QStringLiteral("beep")); }

private:
  QStringList FOwnLog;
  ISoundSink* FPrevious = nullptr;
};

} // namespace Keyquill::Test
