#include "Sounds.h"

#include "SheetSettings.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMediaDevices>
#include <QSoundEffect>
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
    if (!QCoreApplication::instance() || !HasOutput()) return;
    const QString resource = SoundResource(Sounds::Beep);
    if (resource.isEmpty()) return;
    if (!FBeep) {
      FBeep = new QSoundEffect();
      FBeep->setSource(QUrl(QStringLiteral("qrc") + resource));
    }
    // Over an interface sound, as a system beep would be; a beep still sounding is enough.
    if (!FBeep->isPlaying()) FBeep->play();
  }

private:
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

std::unique_ptr<ISoundSink>& Sink()
{
  static std::unique_ptr<ISoundSink> sink;
  return sink;
}

} // namespace

QString SoundResource(const QString& AName)
{
  if (AName.isEmpty() || AName.contains(QLatin1Char('/'))) return QString();
  const QString path = QStringLiteral(":/sounds/") + AName + QStringLiteral(".wav");
  return QFile::exists(path) ? path : QString();
}

void PlayInterfaceSound(const QString& AName)
{
  const TSoundsSettings* settings = SheetGroups().Sounds;
  if (settings && !settings->Enabled->Value) return;
  const QString resource = SoundResource(AName);
  if (resource.isEmpty()) return;
  std::unique_ptr<ISoundSink>& sink = Sink();
  if (!sink) sink = std::make_unique<TSystemSoundSink>();
  // A sound is never worth an error message: a failing audio service plays nothing.
  try {
    sink->Play(AName, resource);
  } catch (...) {
  }
}

void MessageBeep()
{
  std::unique_ptr<ISoundSink>& sink = Sink();
  if (!sink) sink = std::make_unique<TSystemSoundSink>();
  try {
    sink->Beep();
  } catch (...) {
  }
}

std::unique_ptr<ISoundSink> SetSoundSink(std::unique_ptr<ISoundSink> ASink)
{
  std::unique_ptr<ISoundSink> previous = std::move(Sink());
  Sink() = std::move(ASink);
  return previous;
}

} // namespace Keyquill
