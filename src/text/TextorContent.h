#pragma once
// The content knot of text elements ("Chars", "Br" and element knots under "OmnipadContent"), its
// plain-text forms, and how content travels on the clipboard.
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <QtGlobal>

#include <memory>
#include <vector>

class QMimeData;

namespace Keyquill {

class TKnot;

struct TTextorContent
{
  static QString CharsName() { return QStringLiteral("Chars"); }
  static QString BreakName() { return QStringLiteral("Br"); }
  static QString ValueName() { return QStringLiteral("Value"); }
  static QString DataName() { return QStringLiteral("Data"); }

  // An empty "OmnipadContent" list.
  static std::unique_ptr<TKnot> Create();
  // One "Chars" knot holding AText, or one "Br" knot when AText is a single CR; null for a null text.
  static std::unique_ptr<TKnot> OfText(const QString& AText);
  // The text of "Chars" and "Br" knots; false at the first other knot (the content is not plain).
  static bool AsPlainText(TKnot* AKnot, QString& AText);
};

// What a paste or drop offers: text, the element payload in the two byte formats, and HTML.
struct TClipboardPayload
{
  bool HasText = false;
  QString Text;
  bool HasData = false;
  QByteArray Data;
  QByteArray DataType;
  bool HasHtml = false;
  QString Html;

  static TClipboardPayload FromMimeData(const QMimeData* AData);
};

// The data type that marks content markup in the byte formats.
QString ContentDataType();

// The clipboard form of copied content: the plain text always; with AMarkup (the content is not
// plain) also the markup in the byte formats, so that other programs paste the text.
std::unique_ptr<QMimeData> ContentMimeData(const QString& APlainText, const QString& AMarkup);

// Pasted content resolved: a content knot (our own markup), or plain text, or nothing.
struct TPastedContent
{
  std::unique_ptr<TKnot> Content;
  // The plain text the payload offers (the raw text when the content came from it).
  bool HasText = false;
  QString Text;
};

// Our markup from the byte formats first (when its type is ours and it reads back whole), else
// markup in the text, else the text; only HTML gives its text without the markup. Damaged
// payloads fall back to the plain text.
TPastedContent ResolvePaste(const TClipboardPayload& APayload);

// The row whose text matches AText best: equal, else starting with it, else sharing the longest
// prefix, searched depth first; TItem needs Value, FirstItem and NextItem.
template <class TItem> TItem* FindPreselectedItem(TItem* ARoot, const QString& AText, bool AIgnoreCaseToo)
{
  auto search = [&](Qt::CaseSensitivity ACase) -> TItem* {
    TItem* starts = nullptr;
    TItem* longest = nullptr;
    qsizetype longestLength = 0;
    // Depth first without recursion: deep lists cannot exhaust the stack.
    TItem* item = ARoot ? ARoot->FirstItem() : nullptr;
    std::vector<TItem*> parents;
    while (item) {
      const QString& value = item->Value;
      if (value.compare(AText, ACase) == 0) return item;
      if (!starts && value.startsWith(AText, ACase)) starts = item;
      qsizetype common = 0;
      const qsizetype n = qMin(value.size(), AText.size());
      if (ACase == Qt::CaseSensitive)
        while (common < n && value[common] == AText[common])
          ++common;
      else
        while (common < n && value[common].toCaseFolded() == AText[common].toCaseFolded())
          ++common;
      if (common > longestLength) {
        longestLength = common;
        longest = item;
      }
      if (TItem* sub = item->FirstItem()) {
        parents.push_back(item);
        item = sub;
        continue;
      }
      item = item->NextItem();
      while (!item && !parents.empty()) {
        item = parents.back()->NextItem();
        parents.pop_back();
      }
    }
    return starts ? starts : longest;
  };
  if (TItem* found = search(Qt::CaseSensitive)) return found;
  return AIgnoreCaseToo ? search(Qt::CaseInsensitive) : nullptr;
}

// Whether a word of a text is a link the user can open.
bool IsLinkWord(QStringView AWord);

} // namespace Keyquill
