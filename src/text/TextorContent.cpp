/*
 * Builds the knot list that stands for text content, turns it back into plain text, and carries
 * both over the clipboard. Copying writes text plus optional markup through ContentMimeData.
 * Pasting runs the other way, from FromMimeData, which only collects what is offered, to
 * ResolvePaste, which chooses among it. Markup in a payload counts only when ParseWhole reads it
 * without an error, and the text stays beside it as the fallback. IsLinkWord is a separate test
 * for single words.
 */
#include "TextorContent.h"

#include "document/ClipboardContent.h"
#include "markup/Knot.h"

#include <QMimeData>
#include <QTextDocumentFragment>

namespace Keyquill {

std::unique_ptr<TKnot> TTextorContent::Create()
{
  auto knot = std::make_unique<TKnot>(TClipboardContent::ContentKnotName());
  knot->OwnOptions |= TKnot::koIndexed;
  return knot;
}

std::unique_ptr<TKnot> TTextorContent::OfText(const QString& AText)
{
  // Only a null string gives no content; an empty but non-null one still makes a "Chars" knot,
  // with an empty value.
  if (AText.isNull()) return nullptr;
  auto knot = Create();
  if (AText == QStringLiteral("\r"))
    knot->AddKnot(BreakName())->OwnOptions |= TKnot::koSameLine;
  else
    knot->AddKnot(CharsName())->WriteString(ValueName(), AText);
  return knot;
}

bool TTextorContent::AsPlainText(TKnot* AKnot, QString& AText)
{
  AText.clear();
  if (!AKnot) return true;
  for (auto* k = static_cast<TKnot*>(AKnot->FirstSub); k; k = static_cast<TKnot*>(k->Next)) {
    if (k->Name() == CharsName()) {
      const TKnotParam* value = k->FindParam(ValueName());
      if (value) AText += value->Value();
    } else if (k->Name() == BreakName()) {
      AText += QStringLiteral("\r\n");
    } else {
      // AText keeps what was gathered up to here, so callers must look at the result before they
      // use it.
      return false;
    }
  }
  return true;
}

TClipboardPayload TClipboardPayload::FromMimeData(const QMimeData* AData)
{
  TClipboardPayload p;
  if (!AData) return p;
  // hasText and hasHtml know the other names programs give these formats.
  if (AData->hasText()) {
    p.HasText = true;
    p.Text = AData->text();
  }
  const QString dataFormat = TClipboardContent::BinaryDataFormat();
  const QString typeFormat = TClipboardContent::BinaryDataTypeFormat();
  // Both formats or none: the type says what the bytes are.
  if (AData->hasFormat(dataFormat) && AData->hasFormat(typeFormat)) {
    p.HasData = true;
    p.Data = AData->data(dataFormat);
    p.DataType = AData->data(typeFormat);
  }
  if (AData->hasHtml()) {
    p.HasHtml = true;
    p.Html = AData->html();
  }
  return p;
}

QString ContentDataType()
{
  return TClipboardContent::ContentKnotName();
}

std::unique_ptr<QMimeData> ContentMimeData(const QString& APlainText, const QString& AMarkup)
{
  auto data = std::make_unique<QMimeData>();
  data->setText(APlainText);
  if (!AMarkup.isEmpty()) {
    data->setData(TClipboardContent::BinaryDataFormat(), AMarkup.toUtf8());
    data->setData(TClipboardContent::BinaryDataTypeFormat(),
                  TClipboardContent::EncodeDataType(ContentDataType()));
  }
  return data;
}

namespace {

// Our markup as a content knot; null unless it reads back whole under the content knot's name.
std::unique_ptr<TKnot> ParseWhole(const QString& AMarkup)
{
  std::unique_ptr<TKnot> knot = TClipboardContent::ParseContent(AMarkup);
  if (knot && knot->HasParseError()) return nullptr;
  return knot;
}

} // namespace

TPastedContent ResolvePaste(const TClipboardPayload& APayload)
{
  TPastedContent result;
  if (APayload.HasText) {
    result.HasText = true;
    result.Text = APayload.Text;
  } else if (APayload.HasHtml) {
    result.HasText = true;
    result.Text = QTextDocumentFragment::fromHtml(APayload.Html).toPlainText();
  }
  if (APayload.HasData) {
    const std::optional<QString> type = TClipboardContent::DecodeDataType(APayload.DataType);
    if (type && *type == ContentDataType()) result.Content = ParseWhole(QString::fromUtf8(APayload.Data));
    // A payload of another type or with damaged markup leaves Content null, and the text gets its
    // turn below.
    if (result.Content) return result;
  }
  if (APayload.HasText) result.Content = ParseWhole(APayload.Text);
  return result;
}

bool IsLinkWord(QStringView AWord)
{
  const qsizetype n = AWord.size();
  // A scheme of three letters, the separator of three characters and one more character make the
  // minimum: 3 + 3 + 1 = 7.
  if (n < 7 || n > 2057) return false;
  static const char* const Schemes[] = {"http", "https", "ftp", "file", "url"};
  for (const char* scheme : Schemes) {
    const QLatin1StringView s(scheme);
    if (!AWord.startsWith(s, Qt::CaseInsensitive)) continue;
    const QStringView rest = AWord.mid(s.size());
    // "https" also starts with "http"; the rest then begins with "s", so the loop goes on to the
    // longer scheme.
    if (!rest.startsWith(QLatin1StringView("://")) && !rest.startsWith(QLatin1StringView(":\\\\"))) continue;
    // Asks for at least one character after the separator: with "http" that is 4 + 4 = 8, so the
    // bare prefix of seven is refused.
    return n >= s.size() + 4;
  }
  return false;
}

} // namespace Keyquill
