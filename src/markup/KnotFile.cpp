#include "Knot.h"

#include "KnotUtf8.h"
#include "foundation/Exceptions.h"
#include "foundation/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <initializer_list>

namespace Keyquill {

void TKnot::LoadFromBytes(const QByteArray& ABytes)
{
  // A mark after the one that was skipped is text.
  constexpr QStringConverter::Flags kDecoderFlags =
      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
  const char* data = ABytes.constData();
  const qsizetype size = ABytes.size();
  auto starts = [&](std::initializer_list<unsigned char> AMark) {
    if (size < qsizetype(AMark.size())) return false;
    qsizetype i = 0;
    for (unsigned char b : AMark)
      if (static_cast<unsigned char>(data[i++]) != b) return false;
    return true;
  };
  QString text;
  if (starts({0xEF, 0xBB, 0xBF}))
    text = KnotUtf8::Decode(data + 3, size - 3);
  else if (starts({0xFF, 0xFE}))
    text =
        QStringDecoder(QStringConverter::Utf16LE, kDecoderFlags).decode(QByteArrayView(data + 2, size - 2));
  else if (starts({0xFE, 0xFF}))
    text =
        QStringDecoder(QStringConverter::Utf16BE, kDecoderFlags).decode(QByteArrayView(data + 2, size - 2));
  else
    text = QStringDecoder(QStringConverter::System, kDecoderFlags).decode(ABytes);
  SetText(text);
}

void TKnot::LoadFromStream(QIODevice& AStream)
{
  if (!AStream.isReadable())
    throw EFileError(QStringLiteral("Cannot read the stream. %1").arg(AStream.errorString()));
  LoadFromBytes(AStream.readAll());
}

void TKnot::LoadFromFile(const QString& AFileName)
{
  QFileInfo info(AFileName);
  if (!info.exists() || info.isDir()) throw EFileError(FormatStr(2074, {AFileName}));
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, file.errorString()));
  LoadFromBytes(bytes);
}

void TKnot::SaveToFile(const QString& AFileName, TKnotEncoding AEncoding)
{
  // Written beside the target and renamed over it, so a failure never leaves half a file.
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly)) {
    if (!QFileInfo(AFileName).absoluteDir().exists()) throw EFileError(FormatStr(2075, {AFileName}));
    throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
  }
  try {
    SaveToStream(file, AEncoding);
  } catch (const EFileError&) {
    file.cancelWriting();
    throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
  }
  if (!file.commit())
    throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
}

} // namespace Keyquill
