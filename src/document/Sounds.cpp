#include "Sounds.h"

#include "SheetSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>

namespace Keyquill {

namespace {

using TCreateSoundSink = ISoundSink* (*)(const QString& ABeepResource);

// The system's audio output lives in a module beside the executable, loaded on the first sound;
// until then, and for good when the module is missing, nothing plays.
class TModuleSoundSink : public ISoundSink
{
public:
  void Play(const QString& AName, const QString& AResource) override
  {
    if (ISoundSink* sink = Output()) sink->Play(AName, AResource);
  }
  void Beep() override
  {
    if (ISoundSink* sink = Output()) sink->Beep();
  }

private:
  std::unique_ptr<ISoundSink> FOutput;
  bool FTried = false;

  ISoundSink* Output()
  {
    // The module's folder is the application's: asked only once it exists.
    if (!FTried && QCoreApplication::instance()) {
      FTried = true;
      QString error;
      FOutput = CreateSystemSoundSink(&error);
      if (!FOutput) qWarning("Interface sounds are not available: %s", qPrintable(error));
    }
    return FOutput.get();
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
  if (!sink) sink = std::make_unique<TModuleSoundSink>();
  // A sound is never worth an error message: a failing audio service plays nothing.
  try {
    sink->Play(AName, resource);
  } catch (...) {
  }
}

void MessageBeep()
{
  std::unique_ptr<ISoundSink>& sink = Sink();
  if (!sink) sink = std::make_unique<TModuleSoundSink>();
  try {
    sink->Beep();
  } catch (...) {
  }
}

std::unique_ptr<ISoundSink> CreateSystemSoundSink(QString* AError)
{
  const QString path =
      QCoreApplication::applicationDirPath() + QDir::separator() + QLatin1String(SoundModuleName);
  QLibrary module(path);
  auto create = reinterpret_cast<TCreateSoundSink>(module.resolve("KeyquillCreateSoundSink"));
  if (!create) {
    if (AError) *AError = module.errorString();
    return nullptr;
  }
  return std::unique_ptr<ISoundSink>(create(SoundResource(Sounds::Beep)));
}

std::unique_ptr<ISoundSink> SetSoundSink(std::unique_ptr<ISoundSink> ASink)
{
  std::unique_ptr<ISoundSink> previous = std::move(Sink());
  Sink() = std::move(ASink);
  return previous;
}

} // namespace Keyquill
