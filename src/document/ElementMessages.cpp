/*
 * Builds and keeps a list of messages: texts are split into plain and reference parts, offered to
 * a handler that may refuse them, then stored and announced. Both builders end in Add, the one
 * place where the list grows. The list is allocated on the first accepted message and dropped
 * whole by Clear, which the outermost BeginCheck calls.
 */
#include "ElementMessages.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TElementMessage, TObject)
KQ_DEFINE_CLASS(TElementMessages, TObject)

QString TElementMessage::Text() const
{
  QString text;
  for (const TElementMessagePart& part : Parts)
    text += part.Text;
  return text;
}

TElementMessages::~TElementMessages() = default;

TElementMessage* TElementMessages::AddPlain(uint8_t AKind, const QString& AText)
{
  auto* message = new TElementMessage(AKind);
  message->Parts.append({TElementMessagePart::mpPlain, AText, QString()});
  return Add(message);
}

// "Set [Width] first" becomes plain "Set ", reference "Width" and plain " first", so Text() shows
// no brackets. Without an opening bracket the whole text is the reference.
TElementMessage* TElementMessages::AddWithReference(uint8_t AKind, const QString& AText, const QString& AData)
{
  auto* message = new TElementMessage(AKind);
  qsizetype open = AText.indexOf(u'[');
  qsizetype close = open >= 0 ? AText.indexOf(u']', open + 1) : -1;
  if (open < 0) {
    message->Parts.append({TElementMessagePart::mpReference, AText, AData});
  } else {
    // Without a closing bracket the reference runs to the end of the text.
    QString before = AText.left(open);
    QString inside = close >= 0 ? AText.mid(open + 1, close - open - 1) : AText.mid(open + 1);
    QString after = close >= 0 ? AText.mid(close + 1) : QString();
    if (!before.isEmpty()) message->Parts.append({TElementMessagePart::mpPlain, before, QString()});
    message->Parts.append({TElementMessagePart::mpReference, inside, AData});
    if (!after.isEmpty()) message->Parts.append({TElementMessagePart::mpPlain, after, QString()});
  }
  return Add(message);
}

TElementMessage* TElementMessages::Add(TElementMessage* AMessage)
{
  // Owned from here on, so a refusal below frees the message on return.
  std::unique_ptr<TElementMessage> owned(AMessage);
  bool accept = true;
  if (OnBeforeAdd) OnBeforeAdd(this, AMessage, accept);
  if (!accept) return nullptr;
  if (!FItems) FItems = std::make_unique<std::vector<std::unique_ptr<TElementMessage>>>();
  FItems->push_back(std::move(owned));
  if (OnAdd) OnAdd(this, AMessage);
  return AMessage;
}

void TElementMessages::Clear()
{
  if (!FItems) return;
  bool hadAny = !FItems->empty();
  // The list goes before OnClear runs, so the handler finds Count() at 0.
  FItems.reset();
  if (hadAny && OnClear) OnClear(this);
}

void TElementMessages::BeginCheck()
{
  // A nested check must keep what the outer one has already reported.
  if (CheckDepth == 0) Clear();
  ++CheckDepth;
}

void TElementMessages::EndCheck()
{
  if (CheckDepth > 0) --CheckDepth;
}

bool TElementMessages::HasKinds(uint32_t AMask) const
{
  if (!FItems) return false;
  for (const auto& message : *FItems)
    if (message->Kind <= 7 && (AMask & (1u << message->Kind))) return true;
  return false;
}

int TElementMessages::Severity() const
{
  // Bit n of the mask stands for kind n: 8 is mkError, and 52 = 4 + 16 + 32 joins warning, missing
  // value and invalid value. The worst kind present decides.
  if (HasKinds(8)) return 3;
  if (HasKinds(52)) return 2;
  if (HasKinds(2)) return 1;
  return 0;
}

QString PrepareMessageValue(const QString& AText)
{
  QString text = AText;
  // 201 characters become 197 plus three dots, which is 200 again.
  if (text.size() > 200) {
    // Cut before a surrogate pair rather than through it.
    const qsizetype keep = text.at(196).isHighSurrogate() ? 196 : 197;
    text = text.left(keep) + QStringLiteral("...");
  }
  for (QChar& c : text)
    if (c.unicode() < 32 || c == u'[' || c == u']') c = QChar(0xFFFD);
  return text;
}

} // namespace Keyquill
