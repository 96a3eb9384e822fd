#pragma once
// What element content looks like on the clipboard (the clipboard itself belongs to the platform):
// markup text under the content knot, or plain text, and the two byte formats of data elements.
#include "foundation/Object.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace Keyquill {

class TKnot;
class TSchemeSaver;

class TClipboardContent : public TObject
{
  KQ_OBJECT(TClipboardContent, TObject)
public:
  static QString ContentKnotName() { return QStringLiteral("OmnipadContent"); }
  static QString BinaryDataFormat() { return QStringLiteral("Omnipad Binary Data"); }
  static QString BinaryDataTypeFormat() { return QStringLiteral("Omnipad Binary Data Type"); }

  // A saver for copied content on AKnot, which it names and indexes.
  static std::unique_ptr<TSchemeSaver> CreateSaver(TKnot* AKnot);
  // The clipboard text: the plain text when the selection holds nothing else, otherwise the
  // knot's markup with the format version added.
  static QString TextOf(TSchemeSaver& ASaver, bool APlainOnly, const QString& APlainText);
  // Pasted text as content: a knot when the text is our content markup, null for plain text.
  static std::unique_ptr<TKnot> ParseContent(const QString& AText);

  // The data type as UTF-16 with a terminating zero, and back; null for malformed bytes.
  static QByteArray EncodeDataType(const QString& AType);
  static std::optional<QString> DecodeDataType(const QByteArray& ABytes);
};

} // namespace Keyquill
