#pragma once
// Messages that checks and loaders report about elements: short texts of a kind in which one
// bracketed phrase may refer to an element by its identity.
#include "foundation/Method.h"
#include "foundation/Object.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Keyquill {

struct TElementMessagePart
{
  // Kinds of part
  static constexpr uint8_t mpPlain = 0;
  static constexpr uint8_t mpReference = 1;

  uint8_t Kind = mpPlain;
  QString Text;
  // The referenced element's identity in decimal; empty for plain parts.
  QString Data;
};

class TElementMessage : public TObject
{
  KQ_OBJECT(TElementMessage, TObject)
public:
  // Kinds of message
  static constexpr uint8_t mkInformation = 0;
  static constexpr uint8_t mkHint = 1;
  static constexpr uint8_t mkWarning = 2;
  static constexpr uint8_t mkError = 3;
  static constexpr uint8_t mkMissingValue = 4;
  static constexpr uint8_t mkInvalidValue = 5;

  uint8_t Kind = mkInformation;
  QList<TElementMessagePart> Parts;

  TElementMessage() = default;
  explicit TElementMessage(uint8_t AKind) : Kind(AKind) {}
  QString Text() const;
};

class TElementMessages;
using TElementMessagesClearEvent = TMethod<void(TElementMessages* ASender)>;
using TElementMessagesAddEvent = TMethod<void(TElementMessages* ASender, TElementMessage* AMessage)>;
using TElementMessagesBeforeAddEvent =
    TMethod<void(TElementMessages* ASender, TElementMessage* AMessage, bool& AAccept)>;

class TElementMessages : public TObject
{
  KQ_OBJECT(TElementMessages, TObject)
public:
  // Kinds 2 to 5, those that count as errors
  static constexpr uint32_t ErrorKinds = 60;

  int CheckDepth = 0;
  TElementMessagesClearEvent OnClear;
  TElementMessagesAddEvent OnAdd;
  TElementMessagesBeforeAddEvent OnBeforeAdd;

  TElementMessages() = default;
  ~TElementMessages() override;
  TElementMessages(const TElementMessages&) = delete;
  TElementMessages& operator=(const TElementMessages&) = delete;

  int Count() const { return FItems ? int(FItems->size()) : 0; }
  TElementMessage* GetItems(int AIndex) const { return (*FItems)[AIndex].get(); }
  bool HasItems() const { return bool(FItems); }

  TElementMessage* AddPlain(uint8_t AKind, const QString& AText);
  TElementMessage* AddWithReference(uint8_t AKind, const QString& AText, const QString& AData);
  // Takes the message; answers it, or null when OnBeforeAdd refused it (it is then freed).
  TElementMessage* Add(TElementMessage* AMessage);
  void Clear();

  void BeginCheck();
  void EndCheck();

  bool HasKinds(uint32_t AMask) const;
  int Severity() const;
  static QString MessageText(const TElementMessage* AMessage) { return AMessage->Text(); }

private:
  std::unique_ptr<std::vector<std::unique_ptr<TElementMessage>>> FItems;
};

// A value from data made fit for a message template: cut above 200 characters, control
// characters and square brackets replaced so that it cannot open or close the emphasis.
QString PrepareMessageValue(const QString& AText);

} // namespace Keyquill
