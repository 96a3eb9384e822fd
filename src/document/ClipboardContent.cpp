#include "ClipboardContent.h"

#include "Scheme.h"
#include "markup/Knot.h"

#include <QtEndian>

namespace Keyquill {

KQ_DEFINE_CLASS(TClipboardContent, TObject)

std::unique_ptr<TSchemeSaver> TClipboardContent::CreateSaver(TKnot* AKnot)
{
  AKnot->SetName(ContentKnotName());
  // The content knot alone is the list; what elements write below it reads as in a file.
  AKnot->OwnOptions |= TKnot::koIndexed;
  return std::make_unique<TSchemeSaver>(TSchemeFiler::fmClipboard, TSchemeFiler::foClipboardText, AKnot);
}

QString TClipboardContent::TextOf(TSchemeSaver& ASaver, bool APlainOnly, const QString& APlainText)
{
  if (APlainOnly) return APlainText;
  ASaver.WriteFormatVersion();
  return ASaver.Knot->GetText();
}

std::unique_ptr<TKnot> TClipboardContent::ParseContent(const QString& AText)
{
  if (!AText.trimmed().startsWith(u'<')) return nullptr;
  auto knot = std::make_unique<TKnot>();
  knot->SetText(AText);
  if (knot->Name() != ContentKnotName()) return nullptr;
  return knot;
}

QByteArray TClipboardContent::EncodeDataType(const QString& AType)
{
  QByteArray bytes;
  bytes.reserve((AType.size() + 1) * 2);
  for (QChar c : AType) {
    char pair[2];
    qToLittleEndian<quint16>(c.unicode(), pair);
    bytes.append(pair, 2);
  }
  bytes.append(2, '\0');
  return bytes;
}

std::optional<QString> TClipboardContent::DecodeDataType(const QByteArray& ABytes)
{
  QString type;
  for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2) {
    const quint16 code = qFromLittleEndian<quint16>(ABytes.constData() + i);
    if (code == 0) return type;
    type += QChar(code);
  }
  // Without the terminating zero the data did not come from a data element.
  return std::nullopt;
}

} // namespace Keyquill
