/*
 * Loads a knot tree from bytes, a stream or a file, and saves it to a file. Both other loaders end
 * in LoadFromBytes, which chooses the decoding by the leading byte order mark. Input and output
 * failures throw EFileError, while malformed markup only sets the parse error state on the knot.
 */
#include "Knot.h"

#include "KnotParser.h"
#include "KnotUtf8.h"
#include "foundation/Exceptions.h"
#include "foundation/FileReplace.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <initializer_list>

namespace Keyquill {

void TKnot::LoadFromBytes(const QByteArray& ABytes)
{
  // Only the first mark is skipped; a second one is text, which the format does not allow.
  constexpr QStringConverter::Flags kDecoderFlags =
      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
  const char* data = ABytes.constData();
  const qsizetype size = ABytes.size();
  auto starts = [&](std::initializer_list<unsigned char> AMark) {
    if (size < qsizetype(AMark.size())) return false;
    qsizetype i = 0;
    // Plain char may be signed, where 0xEF would read as -17 and never match, hence the cast.
    for (unsigned char b : AMark)
      if (static_cast<unsigned char>(data[i++]) != b) return false;
    return true;
  };
  QString text;
  if (starts({0xEF, 0xBB, 0xBF})) {
    if (TKnotParser::ParseUtf8(this, data + 3, size - 3)) return;
    // The failed attempt may have left a partial tree; SetText clears it before parsing the
    // decoded text.
    text = KnotUtf8::Decode(data + 3, size - 3);
  } else if (starts({0xFF, 0xFE}))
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
  if (!info.exists() || info.isDir()) throw EFileError(FormatStr(sid::FileNotFound, {AFileName}));
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
  const QByteArray bytes = file.readAll();
  // readAll cannot report a failure itself, so the error is checked before LoadFromBytes replaces
  // the current tree with a truncated one.
  if (file.error() != QFileDevice::NoError)
    throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, file.errorString()));
  LoadFromBytes(bytes);
}

void TKnot::SaveToFile(const QString& AFileName, TKnotEncoding AEncoding)
{
  // absolutePath yields the directory part, so a missing folder is reported before any writing
  // begins.
  if (!QFileInfo(QFileInfo(AFileName).absolutePath()).isDir())
    throw EFileError(FormatStr(sid::PathNotFound, {AFileName}));
  // A tree that SaveToStream refuses, like any other failure, leaves the old file as it was.
  ReplaceFile(
      AFileName,
      [&](QIODevice& ATemp) {
        try {
          SaveToStream(ATemp, AEncoding);
        } catch (const EFileError&) {
          // Rethrown so that the message names the target file and carries the device's error;
          // other exception types pass through unchanged.
          throw EFileError(
              QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, ATemp.errorString()));
        }
      },
      QStringLiteral("Knot"));
}

} // namespace Keyquill
