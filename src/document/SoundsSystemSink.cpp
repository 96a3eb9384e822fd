// The audio output of the system, built as a module of its own: Qt Multimedia and the sound
// server's libraries are loaded with it on the first sound, not at every start.
#include "document/Sounds.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QStringList>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace Keyquill {

namespace {

// QSoundEffect per sound, made on first use; the system's default output.
class TSystemSoundSink : public ISoundSink
{
public:
  explicit TSystemSoundSink(const QString& ABeepResource) : FBeepResource(ABeepResource) {}
  ~TSystemSoundSink() override
  {
    qDeleteAll(FEffects);
    delete FBeep;
  }

  void Play(const QString& AName, const QString& AResource) override
  {
    if (!QCoreApplication::instance() || !HasOutput()) return;
    // A sound still playing is never cut off.
    for (QSoundEffect* effect : std::as_const(FEffects))
      if (effect->isPlaying()) return;
    QSoundEffect*& effect = FEffects[AName];
    if (!effect) {
      effect = new QSoundEffect();
      effect->setSource(QUrl(QStringLiteral("qrc") + AResource));
    }
    // Plays once loaded; loading runs in the background.
    effect->play();
  }

  void Beep() override
  {
    if (!QCoreApplication::instance() || !HasOutput() || FBeepResource.isEmpty()) return;
    if (!FBeep) {
      FBeep = new QSoundEffect();
      FBeep->setSource(QUrl(QStringLiteral("qrc") + FBeepResource));
    }
    // Over an interface sound, as a system beep would be; a beep still sounding is enough.
    if (!FBeep->isPlaying()) FBeep->play();
  }

private:
  QString FBeepResource;
  QHash<QString, QSoundEffect*> FEffects;
  QSoundEffect* FBeep = nullptr;
  int FHasOutput = -1;

  // Asked once: without an audio output the effects would only complain. Qt's audio on Linux goes
  // through the sound server, which warns when there is none, so that is looked for first.
  bool HasOutput()
  {
    if (FHasOutput < 0) FHasOutput = SoundServerPresent() && !QMediaDevices::audioOutputs().isEmpty() ? 1 : 0;
    return FHasOutput == 1;
  }

  static bool SoundServerPresent()
  {
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) return true;
    QStringList sockets;
    for (const char* variable : {"PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR"}) {
      const QString folder = qEnvironmentVariable(variable);
      if (folder.isEmpty()) continue;
      sockets << folder + (qstrcmp(variable, "PULSE_RUNTIME_PATH") == 0 ? QStringLiteral("/native")
                                                                        : QStringLiteral("/pulse/native"));
    }
    sockets << QStringLiteral("/run/user/%1/pulse/native").arg(getuid())
            << QStringLiteral("/run/pulse/native") << QStringLiteral("/var/run/pulse/native");
    for (const QString& socket : std::as_const(sockets))
      if (QFileInfo(socket).exists()) return true;
    return false;
#else
    return true;
#endif
  }
};

} // namespace

} // namespace Keyquill

// The module's one entry; the program owns the sink it answers and never unloads the module.
extern "C" __attribute__((visibility("default"))) Keyquill::ISoundSink*
KeyquillCreateSoundSink(const QString& ABeepResource)
{
  return new Keyquill::TSystemSoundSink(ABeepResource);
}
