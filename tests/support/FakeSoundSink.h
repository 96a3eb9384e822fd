#pragma once
// Records the interface sounds and beeps the program asks for, in order, while it is installed.
#include "document/Sounds.h"

#include <QStringList>

#include <memory>

namespace Keyquill::Test {

class TFakeSoundSink
{
public:
  explicit TFakeSoundSink(QStringList* ALog) { FPrevious = SetSoundSink(std::make_unique<TSink>(ALog)); }
  ~TFakeSoundSink() { SetSoundSink(std::move(FPrevious)); }
  TFakeSoundSink(const TFakeSoundSink&) = delete;
  TFakeSoundSink& operator=(const TFakeSoundSink&) = delete;

private:
  // Sounds as their names, beeps as "beep"; the test may log its own events into the same list.
  class TSink : public ISoundSink
  {
  public:
    explicit TSink(QStringList* ALog) : FLog(ALog) {}
    void Play(const QString& AName, const QString&) override { FLog->append(AName); }
    void Beep() override { FLog->append(QStringLiteral("beep")); }

  private:
    QStringList* FLog;
  };
  std::unique_ptr<ISoundSink> FPrevious;
};

} // namespace Keyquill::Test
