#include "Knot.h"

#include "CodeWriters.h"
#include "MarkupChars.h"
#include "foundation/Exceptions.h"
#include "foundation/Localization.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <memory>
#include <unordered_map>
#include <vector>

namespace Keyquill {

KQ_DEFINE_CLASS(TKnotParam, TObject)
KQ_DEFINE_CLASS(TKnot, TNode)

namespace {

inline TKnot* AsKnot(TNode* ANode)
{
  return static_cast<TKnot*>(ANode);
}

// The node after ANode's subtree in the pre-order of ARoot's tree, or null.
TNode* NextAfterSubtree(TNode* ANode, const TNode* ARoot)
{
  for (TNode* n = ANode; n && n != ARoot; n = n->Parent)
    if (n->Next) return n->Next;
  return nullptr;
}

const char HexDigits[] = "0123456789ABCDEF";

int HexValue(QChar AChar)
{
  const char16_t c = AChar.unicode();
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Knots and attributes may share one allocation: the parser makes each knot with its attributes
// in one block. Every object in a block is preceded by the address of the block's header, which
// counts the objects still alive; the last one out frees the block.
struct alignas(16) TBlockHeader
{
  size_t Alive;
};
constexpr size_t SlotPrefix = 16;

constexpr size_t SlotSize(size_t AObjectSize)
{
  return SlotPrefix + ((AObjectSize + 15) & ~size_t(15));
}

// Storage for one object of AFirstSize followed by ACount objects of ARestSize.
class TBlock
{
public:
  TBlock(size_t AFirstSize, size_t ARestSize, size_t ACount)
      : FFirstSlot(SlotSize(AFirstSize)), FRestSlot(SlotSize(ARestSize))
  {
    FBase = static_cast<char*>(::operator new(sizeof(TBlockHeader) + FFirstSlot + ACount * FRestSlot));
    auto* header = new (FBase) TBlockHeader{1 + ACount};
    for (size_t i = 0; i <= ACount; ++i)
      *reinterpret_cast<TBlockHeader**>(static_cast<char*>(At(i)) - SlotPrefix) = header;
  }
  void* At(size_t AIndex) const
  {
    return FBase + sizeof(TBlockHeader) + SlotPrefix + (AIndex ? FFirstSlot + (AIndex - 1) * FRestSlot : 0);
  }

private:
  char* FBase;
  size_t FFirstSlot;
  size_t FRestSlot;
};

void ReleaseObject(void* AObject)
{
  if (!AObject) return;
  auto* header = *reinterpret_cast<TBlockHeader**>(static_cast<char*>(AObject) - SlotPrefix);
  if (--header->Alive == 0) ::operator delete(header);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TKnotParam

void* TKnotParam::operator new(size_t ASize)
{
  return TBlock(ASize, 0, 0).At(0);
}

void TKnotParam::operator delete(void* AObject)
{
  ReleaseObject(AObject);
}

TKnotParam::TKnotParam(TKnot* AKnot, const QString& AName) : Name(AName)
{
  if (AKnot) AKnot->AppendParam(this);
}

TKnotParam::~TKnotParam()
{
  if (FKnot) FKnot->UnlinkParam(this);
}

const QByteArray* TKnotParam::Stream() const
{
  switch (FKind) {
  case pkOwnedData:
    return &FData;
  case pkBorrowedData:
    return FBorrowed;
  default:
    return nullptr;
  }
}

bool TKnotParam::HasValue()
{
  Read = true;
  return FKind != pkNone;
}

QString TKnotParam::DataAsHex() const
{
  const QByteArray* data = Stream();
  if (!data) return QString();
  QString text(data->size() * 2, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (char b : *data) {
    const auto byte = static_cast<unsigned char>(b);
    *out++ = char16_t(HexDigits[byte >> 4]);
    *out++ = char16_t(HexDigits[byte & 15]);
  }
  return text;
}

QString TKnotParam::AsText()
{
  Read = true;
  if (FKind == pkText) return FValue;
  return DataAsHex();
}

bool TKnotParam::AsStream(QByteArray& AStream)
{
  Read = true;
  switch (FKind) {
  case pkNone:
    return true;
  case pkText: {
    const qsizetype n = FValue.size();
    if (n % 2) return false;
    QByteArray data(n / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; i += 2) {
      const int hi = HexValue(FValue[i]);
      const int lo = HexValue(FValue[i + 1]);
      if (hi < 0 || lo < 0) {
        AStream.clear();
        return false;
      }
      data[i / 2] = char(hi * 16 + lo);
    }
    AStream = data;
    return true;
  }
  default:
    AStream = *Stream();
    return true;
  }
}

bool TKnotParam::AsStream(QBuffer& AStream)
{
  if (FKind == pkNone || (FKind == pkText && FValue.size() % 2)) {
    Read = true;
    return FKind == pkNone;
  }
  QByteArray data;
  const bool ok = AsStream(data);
  AStream.buffer() = data;
  if (AStream.isOpen()) AStream.seek(0);
  return ok;
}

void TKnotParam::ReleaseValue()
{
  FData = QByteArray();
  FBorrowed = nullptr;
  FValue = QString();
}

void TKnotParam::SetValue(const QString& AText)
{
  ReleaseValue();
  FValue = AText;
  FKind = pkText;
}

void TKnotParam::SetStream(const QByteArray& AStream)
{
  QByteArray copy = AStream; // taken before releasing: AStream may be our own data
  ReleaseValue();
  FData = copy;
  FKind = pkOwnedData;
}

void TKnotParam::SetStreamRef(const QByteArray* AStream)
{
  ReleaseValue();
  FBorrowed = AStream;
  FKind = AStream ? pkBorrowedData : pkNone;
}

void TKnotParam::SetStreamRef(const QBuffer* AStream)
{
  SetStreamRef(AStream ? &AStream->data() : nullptr);
}

void TKnotParam::SetNone()
{
  ReleaseValue();
  FKind = pkNone;
}

QString TKnotParam::Path() const
{
  return FKnot ? FKnot->Path() + u'.' + Name : Name;
}

// ---------------------------------------------------------------------------------------------
// TKnot structure

void* TKnot::operator new(size_t ASize)
{
  return TBlock(ASize, 0, 0).At(0);
}

void TKnot::operator delete(void* AObject)
{
  ReleaseObject(AObject);
}

TKnot* TKnot::CreateWithParams(const QString& AName, size_t ACount, TKnotParam*& AFirst)
{
  const TBlock block(sizeof(TKnot), sizeof(TKnotParam), ACount);
  // Nothing below throws: the strings are shared, not copied.
  auto* knot = ::new (block.At(0)) TKnot(AName);
  for (size_t i = 1; i <= ACount; ++i)
    ::new (block.At(i)) TKnotParam(knot, QString());
  AFirst = ACount ? static_cast<TKnotParam*>(block.At(1)) : nullptr;
  return knot;
}

TKnotParam* TKnot::AppendParamBlock(TKnot* AKnot, size_t ACount)
{
  if (ACount == 0) return nullptr;
  const TBlock block(sizeof(TKnotParam), sizeof(TKnotParam), ACount - 1);
  for (size_t i = 0; i < ACount; ++i)
    ::new (block.At(i)) TKnotParam(AKnot, QString());
  return static_cast<TKnotParam*>(block.At(0));
}

TKnot::~TKnot()
{
  ClearParams();
}

void TKnot::AppendParam(TKnotParam* AParam)
{
  AParam->FKnot = this;
  AParam->FNext = nullptr;
  if (FLastParam)
    FLastParam->FNext = AParam;
  else
    FParams = AParam;
  FLastParam = AParam;
}

void TKnot::UnlinkParam(TKnotParam* AParam)
{
  TKnotParam* prev = nullptr;
  for (TKnotParam* p = FParams; p; prev = p, p = p->FNext)
    if (p == AParam) {
      (prev ? prev->FNext : FParams) = p->FNext;
      if (FLastParam == p) FLastParam = prev;
      break;
    }
  AParam->FKnot = nullptr;
  AParam->FNext = nullptr;
}

void TKnot::ParentChanged()
{
  if (Parent) SetInheritedTree(AsKnot(Parent)->FInheritedOptions);
}

void TKnot::BeforeInsertSub(TNode* ASub, TNode* ABefore)
{
  if (!ASub->InheritsFrom(TKnot::StaticClass()))
    throw EKeyquillError(QStringLiteral("Only knots can be placed in a knot"));
  TNode::BeforeInsertSub(ASub, ABefore);
}

void TKnot::SetInheritedTree(TKnotOptions AOptions)
{
  for (TNode* n = this; n; n = n->NextInOrder(this))
    AsKnot(n)->FInheritedOptions = AOptions;
}

TKnot* TKnot::AddKnot(const QString& AName)
{
  auto* knot = new TKnot(AName);
  knot->MoveTo(this, nullptr);
  knot->MarkRead();
  return knot;
}

TKnot* TKnot::FindKnot(const QString& AName, TKnot* AAfter)
{
  TNode* n = FirstSub;
  if (AAfter) n = AAfter->Parent == this ? AAfter->Next : nullptr;
  for (; n; n = n->Next)
    if (AsKnot(n)->FName == AName) {
      AsKnot(n)->MarkRead();
      return AsKnot(n);
    }
  return nullptr;
}

TKnot* TKnot::GetKnot(const QString& AName)
{
  if (TKnot* knot = FindKnot(AName)) return knot;
  return AddKnot(AName);
}

TKnot* TKnot::KnotByPath(const QString& APath, bool ACreate)
{
  TKnot* knot = this;
  if (APath.isEmpty()) return knot;
  for (QStringView step : QStringView(APath).split(u'.')) {
    const QString name = step.toString();
    knot = ACreate ? knot->GetKnot(name) : knot->FindKnot(name);
    if (!knot) return nullptr;
  }
  return knot;
}

TKnot* TKnot::FirstKnot()
{
  if (FirstSub) AsKnot(FirstSub)->MarkRead();
  return AsKnot(FirstSub);
}

TKnot* TKnot::LastKnot()
{
  if (LastSub) AsKnot(LastSub)->MarkRead();
  return AsKnot(LastSub);
}

TKnot* TKnot::NextKnot()
{
  if (Next) AsKnot(Next)->MarkRead();
  return AsKnot(Next);
}

TKnot* TKnot::ParentKnot()
{
  if (Parent) AsKnot(Parent)->MarkRead();
  return AsKnot(Parent);
}

bool TKnot::IsEmpty() const
{
  // Empty unless some knot reached through non-list knots has an attribute, or is a list with subs.
  for (const TNode* n = this; n; n = n->NextInOrder(this)) {
    const TKnot* k = static_cast<const TKnot*>(n);
    if (k->FParams || ((k->Options() & koIndexed) && k->FirstSub)) return false;
  }
  return true;
}

void TKnot::SetOptions(TKnotOptions AOptions)
{
  SetInheritedTree(AOptions);
}

TKnot* TKnot::CreateCopy() const
{
  TObject* object = ClassType()->Create();
  std::unique_ptr<TKnot> knot(object ? static_cast<TKnot*>(object) : new TKnot());
  knot->CopyOwn(this);
  return knot.release();
}

void TKnot::CopyOwn(const TKnot* ASource)
{
  FName = ASource->FName;
  ClearedOptions = ASource->ClearedOptions;
  OwnOptions = ASource->OwnOptions;
  AssignParams(ASource);
}

void TKnot::Assign(const TKnot* ASource)
{
  if (!ASource || ASource == this) return;
  // Copied before anything changes, so the source may lie inside this knot or above it.
  std::vector<std::unique_ptr<TKnot>> copies = CopySubs(ASource);
  CopyOwn(ASource);
  ReplaceSubs(copies);
}

void TKnot::AssignParams(const TKnot* ASource)
{
  if (ASource == this) return;
  ClearParams();
  if (!ASource) return;
  for (const TKnotParam* p = ASource->FParams; p; p = p->FNext) {
    TObject* object = p->ClassType()->Create();
    auto* param = object ? static_cast<TKnotParam*>(object) : new TKnotParam();
    param->Name = p->Name;
    switch (p->FKind) {
    case TKnotParam::pkText:
      param->SetValue(p->FValue);
      break;
    case TKnotParam::pkOwnedData:
      param->SetStream(p->FData);
      break;
    case TKnotParam::pkBorrowedData:
      param->SetStreamRef(p->FBorrowed);
      break;
    default:
      break;
    }
    AppendParam(param);
  }
}

std::vector<std::unique_ptr<TKnot>> TKnot::CopySubs(const TKnot* ASource)
{
  std::vector<std::unique_ptr<TKnot>> copies;
  if (!ASource) return copies;
  std::vector<std::pair<const TKnot*, TKnot*>> pending;
  for (const TNode* s = ASource->FirstSub; s; s = s->Next) {
    copies.emplace_back(static_cast<const TKnot*>(s)->CreateCopy());
    pending.emplace_back(static_cast<const TKnot*>(s), copies.back().get());
    while (!pending.empty()) {
      auto [from, to] = pending.back();
      pending.pop_back();
      for (const TNode* sub = from->FirstSub; sub; sub = sub->Next) {
        TKnot* copy = static_cast<const TKnot*>(sub)->CreateCopy();
        copy->MoveTo(to, nullptr);
        pending.emplace_back(static_cast<const TKnot*>(sub), copy);
      }
    }
  }
  return copies;
}

void TKnot::ReplaceSubs(std::vector<std::unique_ptr<TKnot>>& ACopies)
{
  TNode::Clear();
  for (auto& copy : ACopies)
    copy.release()->MoveTo(this, nullptr);
}

void TKnot::AssignKnots(const TKnot* ASource)
{
  // The copies are complete before the old subs go, so the source may lie inside this knot.
  std::vector<std::unique_ptr<TKnot>> copies = CopySubs(ASource);
  ReplaceSubs(copies);
}

void TKnot::Clear()
{
  FName.clear();
  ClearedOptions = 0;
  OwnOptions = 0;
  FState = 0;
  ClearParams();
  TNode::Clear();
}

void TKnot::ClearParams()
{
  // Each is taken off the chain first, so freeing it has nothing to unlink.
  while (TKnotParam* param = FParams) {
    FParams = param->FNext;
    param->FKnot = nullptr;
    delete param;
  }
  FLastParam = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Attributes

TKnotParam* TKnot::FindParam(const QString& AName) const
{
  for (TKnotParam* p = FParams; p; p = p->FNext)
    if (p->Name == AName) return p;
  return nullptr;
}

bool TKnot::HasParam(const QString& AName)
{
  TKnotParam* param = FindParam(AName);
  if (!param) return false;
  param->Read = true;
  return true;
}

TKnotParam* TKnot::AddParam(const QString& AName)
{
  if (Options() & koUniqueParams)
    if (TKnotParam* param = FindParam(AName)) return param;
  return new TKnotParam(this, AName);
}

bool TKnot::ReadBool(const QString& AName, bool ADefault)
{
  TKnotParam* param = FindParam(AName);
  if (!param) return ADefault;
  const QString text = param->AsText();
  if (text == u"1") return true;
  if (text == u"0") return false;
  return ADefault;
}

int TKnot::ReadInteger(const QString& AName, int ADefault, int AMin, int AMax)
{
  TKnotParam* param = FindParam(AName);
  if (!param) return ADefault;
  bool ok = false;
  const int value = param->AsText().toInt(&ok, 10);
  if (!ok) return ADefault;
  if (AMin != AMax && (value < AMin || value > AMax)) return ADefault;
  return value;
}

QString TKnot::ReadString(const QString& AName, const QString& ADefault)
{
  TKnotParam* param = FindParam(AName);
  return param ? param->AsText() : ADefault;
}

bool TKnot::ReadStream(const QString& AName, QByteArray& AStream)
{
  TKnotParam* param = FindParam(AName);
  return param ? param->AsStream(AStream) : true;
}

bool TKnot::ReadStream(const QString& AName, QBuffer& AStream)
{
  TKnotParam* param = FindParam(AName);
  return param ? param->AsStream(AStream) : true;
}

void TKnot::WriteBool(const QString& AName, bool AValue)
{
  WriteInteger(AName, AValue ? 1 : 0);
}

void TKnot::WriteInteger(const QString& AName, int AValue)
{
  WriteString(AName, QString::number(AValue));
}

void TKnot::WriteString(const QString& AName, const QString& AValue)
{
  AddParam(AName)->SetValue(AValue);
}

void TKnot::WriteStream(const QString& AName, const QByteArray& AStream)
{
  AddParam(AName)->SetStream(AStream);
}

void TKnot::WriteStreamRef(const QString& AName, const QByteArray* AStream)
{
  AddParam(AName)->SetStreamRef(AStream);
}

void TKnot::WriteStreamRef(const QString& AName, const QBuffer* AStream)
{
  AddParam(AName)->SetStreamRef(AStream);
}

// ---------------------------------------------------------------------------------------------
// Reading bookkeeping and paths

void TKnot::SetRead(bool AValue)
{
  FState = AValue ? (FState | ksRead) : (FState & ~ksRead);
}

void TKnot::SetReadAll(bool AValue)
{
  for (TNode* n = this; n; n = n->NextInOrder(this)) {
    TKnot* k = AsKnot(n);
    k->SetRead(AValue);
    for (TKnotParam* p = k->FParams; p; p = p->FNext)
      p->Read = AValue;
  }
}

bool TKnot::CollectUnread(QList<TKnot*>* AKnots, QList<TKnotParam*>* AParams, bool ACheckSelf)
{
  bool result = false;
  TNode* n = this;
  while (n) {
    TKnot* k = AsKnot(n);
    if ((k != this || ACheckSelf) && !k->IsRead()) {
      result = true;
      if (AKnots) AKnots->append(k);
      n = NextAfterSubtree(k, this);
      continue;
    }
    for (TKnotParam* p = k->FParams; p; p = p->FNext)
      if (!p->Read) {
        result = true;
        if (AParams) AParams->append(p);
      }
    n = n->NextInOrder(this);
  }
  return result;
}

QString TKnot::Path() const
{
  std::vector<const TKnot*> chain;
  for (const TNode* n = this; n; n = n->Parent)
    chain.push_back(static_cast<const TKnot*>(n));
  QString path = chain.back()->FName;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    const TKnot* k = *it;
    path += u'.';
    path += k->FName;
    if (static_cast<const TKnot*>(k->Parent)->Options() & koIndexed) {
      path += u'[';
      path += QString::number(k->Index() + 1);
      path += u']';
    }
  }
  return path;
}

// ---------------------------------------------------------------------------------------------
// Parsing

// One pass over the text with a moving position. Elements are kept on an explicit stack, so the
// nesting depth costs heap, not call stack; below MaxParseDepth they are only scanned. A knot is
// made when its start tag has been read, in one allocation with its attributes.
class TKnotParser
{
public:
  TKnotParser(const QChar* AText, qsizetype ALength)
      : S(reinterpret_cast<const char16_t*>(AText)), N(AText ? ALength : 0)
  {
  }

  bool Document(TKnot* ARoot);

private:
  struct TFrame
  {
    TKnot* Knot = nullptr; // null while skipping too deep an element
    bool Kept = true;      // false while skipping
    qsizetype NameStart = 0;
    qsizetype NameLength = 0;
    bool HasName = false;
    bool Ok = true;
  };
  struct TPendingParam
  {
    qsizetype NameStart;
    qsizetype NameLength;
    bool HasValue;
    QString Value;
  };
  enum class TTagEnd { Element, Content };

  void SkipWhite()
  {
    while (P < N && (MarkupChars::Class(S[P]) & MarkupChars::ccWhite))
      ++P;
  }
  qsizetype Find(char16_t AChar, qsizetype AFrom) const
  {
    const qsizetype found = AFrom < N ? MarkupChars::FindChar(S, AFrom, N, AChar) : -1;
    return found;
  }
  bool Element(TKnot* AKnot);
  TTagEnd StartTag(TFrame& AFrame);
  // Makes the knot of the start tag just read (or, for the parsed knot, its name and attributes).
  void MakeKnot(TFrame& AFrame, TKnot* AParent);
  QString Name(qsizetype AStart, qsizetype ALength);

  const char16_t* S;
  qsizetype N;
  qsizetype P = 0;
  std::vector<TFrame> FStack;
  std::vector<TPendingParam> FPending;
  std::vector<char16_t> FScratch;
  // Names repeat all over a document; equal names share one string.
  static constexpr int NameCacheSize = 64;
  QString FNameCache[NameCacheSize];
};

QString TKnotParser::Name(qsizetype AStart, qsizetype ALength)
{
  if (ALength == 0) return QString();
  const char16_t* name = S + AStart;
  const unsigned slot =
      (unsigned(name[0]) * 31 + unsigned(name[ALength - 1]) * 7 + unsigned(ALength)) % NameCacheSize;
  QString& cached = FNameCache[slot];
  if (cached.size() == ALength) {
    const char16_t* known = reinterpret_cast<const char16_t*>(cached.constData());
    qsizetype i = 0;
    while (i < ALength && known[i] == name[i])
      ++i;
    if (i == ALength) return cached;
  }
  cached = QString(reinterpret_cast<const QChar*>(name), ALength);
  return cached;
}

bool TKnotParser::Document(TKnot* ARoot)
{
  using namespace MarkupChars;
  if (N == 0) return false;
  SkipWhite();
  if (P >= N || S[P] != u'<') return false;
  qsizetype q = P + 1;
  while (q < N && (Class(S[q]) & ccWhite))
    ++q;
  if (q < N && S[q] == u'?') {
    // One leading declaration is skipped.
    const qsizetype question = Find(u'?', q + 1);
    const qsizetype close = question < 0 ? -1 : Find(u'>', question + 1);
    const qsizetype open = close < 0 ? -1 : Find(u'<', close + 1);
    if (open < 0) return false;
    P = open;
  }
  bool ok = Element(ARoot);
  SkipWhite();
  return ok && P >= N;
}

TKnotParser::TTagEnd TKnotParser::StartTag(TFrame& F)
{
  using namespace MarkupChars;
  FPending.clear();
  for (;;) {
    if (P < N) ++P;
    SkipWhite();
    if (P >= N || S[P] == u'<') {
      F.Ok = false;
      return TTagEnd::Content;
    }
    const qsizetype token = P;
    while (P < N && !(Class(S[P]) & ccNameDelim))
      ++P;
    const qsizetype tokenLength = P - token;
    if (!F.HasName) {
      if (tokenLength == 0)
        F.Ok = false;
      else {
        F.HasName = true;
        F.NameStart = token;
        F.NameLength = tokenLength;
      }
    } else if (tokenLength > 0) {
      TPendingParam* param = nullptr;
      if (F.Kept) {
        FPending.push_back(TPendingParam{token, tokenLength, false, QString()});
        param = &FPending.back();
      }
      if (P < N && S[P] == u'=') {
        ++P;
        if (param && P < N && S[P] == u'"') {
          // The common case, one quoted text that ends the value, is decoded as it is scanned.
          qsizetype length;
          const qsizetype close = DecodeQuoted(S, P + 1, N, FScratch, length);
          if (close >= 0 && (close + 1 == N || (Class(S[close + 1]) & ccValueDelim))) {
            param->HasValue = true;
            param->Value = QString(reinterpret_cast<const QChar*>(FScratch.data()), length);
            P = close + 1;
            goto valueDone;
          }
        }
        const qsizetype value = P;
        bool inQuotes = false;
        qsizetype quotes = 0;
        bool amps = false;
        while (P < N) {
          if (inQuotes) {
            const qsizetype close = FindCharNoting(S, P, N, u'"', u'&', amps);
            if (close < 0) {
              P = N;
              break;
            }
            P = close + 1;
            ++quotes;
            inQuotes = false;
            continue;
          }
          const char16_t c = S[P];
          if (c == u'"') {
            inQuotes = true;
            ++quotes;
          } else if (c == u'&')
            amps = true;
          else if (Class(c) & ccValueDelim)
            break;
          ++P;
        }
        if (P >= N && inQuotes) F.Ok = false;
        qsizetype start = value;
        qsizetype length = P - value;
        if (length > 0 && param) {
          if (length >= 2 && S[start] == u'"' && S[P - 1] == u'"') {
            ++start;
            length -= 2;
            quotes -= 2;
          }
          param->HasValue = true;
          // Only whether there are ampersands matters to decoding, not how many.
          TCustomXmlCodeWriter::DecodeAppend(QStringView(S + start, length), quotes, param->Value, amps);
        }
      }
    }
  valueDone:
    if (P < N && S[P] == u'/') {
      ++P;
      SkipWhite();
      if (P >= N) {
        F.Ok = false;
        return TTagEnd::Element;
      }
      if (S[P] == u'>') {
        ++P;
        return TTagEnd::Element;
      }
      F.Ok = false;
      if (S[P] == u'<') return TTagEnd::Element;
      continue;
    }
    if (P < N && S[P] == u'>') {
      ++P;
      return TTagEnd::Content;
    }
  }
}

void TKnotParser::MakeKnot(TFrame& F, TKnot* AParent)
{
  if (!F.Kept) return;
  const QString name = Name(F.NameStart, F.NameLength);
  const size_t count = FPending.size();
  TKnotParam* param;
  if (F.Knot) { // the parsed knot itself
    F.Knot->FName = name;
    param = TKnot::AppendParamBlock(F.Knot, count);
  } else {
    F.Knot = TKnot::CreateWithParams(name, count, param);
    F.Knot->MoveTo(AParent, nullptr);
  }
  for (TPendingParam& pending : FPending) {
    param->Name = Name(pending.NameStart, pending.NameLength);
    if (pending.HasValue) {
      param->FKind = TKnotParam::pkText;
      param->FValue = std::move(pending.Value);
    }
    param = param->FNext;
  }
}

bool TKnotParser::Element(TKnot* AKnot)
{
  using namespace MarkupChars;
  FStack.clear();
  FStack.push_back(TFrame{AKnot});
  TTagEnd end = StartTag(FStack.back());
  MakeKnot(FStack.back(), nullptr);
  for (;;) {
    if (end == TTagEnd::Element) {
      const bool ok = FStack.back().Ok;
      FStack.pop_back();
      if (FStack.empty()) return ok;
      if (!ok) FStack.back().Ok = false;
    }
    TFrame& F = FStack.back();
    SkipWhite();
    if (P >= N) { // never closed
      F.Ok = false;
      end = TTagEnd::Element;
      continue;
    }
    if (S[P] != u'<') { // text is not allowed
      F.Ok = false;
      const qsizetype open = Find(u'<', P);
      if (open < 0) {
        P = N;
        end = TTagEnd::Element;
        continue;
      }
      P = open;
    }
    qsizetype q = P + 1;
    while (q < N && (Class(S[q]) & ccWhite))
      ++q;
    if (q < N && S[q] == u'/') {
      ++q;
      while (q < N && (Class(S[q]) & ccWhite))
        ++q;
      const qsizetype len = F.NameLength;
      if (q + len < N && S[q + len] == u'>' && std::equal(S + q, S + q + len, S + F.NameStart)) {
        P = q + len + 1;
        const qsizetype open = Find(u'<', P);
        P = open < 0 ? N : open;
        end = TTagEnd::Element;
        continue;
      }
      F.Ok = false;
    }
    const bool kept = F.Kept && qsizetype(FStack.size()) <= TKnot::MaxParseDepth;
    if (!kept) F.Ok = false;
    TFrame sub;
    sub.Kept = kept;
    FStack.push_back(sub);
    end = StartTag(FStack.back());
    MakeKnot(FStack.back(), FStack[FStack.size() - 2].Knot);
  }
}

void TKnot::Parse(const QChar* AText, qsizetype ALength)
{
  Clear();
  TKnotParser parser(AText, ALength);
  if (!parser.Document(this)) FState |= ksParseError;
}

void TKnot::SetText(const QString& AText)
{
  Parse(AText.constData(), AText.size());
}

namespace {

// Well-formed UTF-8 into AText, vectorised for runs of ASCII; false at the first ill-formed
// sequence.
bool DecodeWellFormedUtf8(const unsigned char* ABytes, qsizetype ALength, QString& AText)
{
  // A text has at most as many UTF-16 units as bytes.
  AText = QString(ALength, Qt::Uninitialized);
  char16_t* const out = reinterpret_cast<char16_t*>(AText.data());
  char16_t* d = out;
  qsizetype i = 0;
  while (i < ALength) {
#if defined(__SSE2__)
    // Sixteen bytes are widened and stored whether or not all are ASCII: the output stays behind
    // the input, so the stores stay inside the text.
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= ALength) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ABytes + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
      if (const unsigned mask = unsigned(_mm_movemask_epi8(v))) {
        const unsigned k = unsigned(__builtin_ctz(mask));
        i += k;
        d += k;
        break;
      }
      i += 16;
      d += 16;
    }
    if (i >= ALength) break;
#endif
    // Runs of other characters are decoded one by one, then back to blocks of ASCII.
    do {
      const unsigned c = ABytes[i];
      if (c < 0x80) {
        *d++ = char16_t(c);
        ++i;
        continue;
      }
      auto continuation = [&](qsizetype AAt) { return AAt < ALength && (ABytes[AAt] & 0xC0) == 0x80; };
      if ((c & 0xE0) == 0xC0) {
        if (c < 0xC2 || !continuation(i + 1)) // C0 and C1 start overlong forms
          return false;
        *d++ = char16_t((c & 0x1F) << 6 | (ABytes[i + 1] & 0x3F));
        i += 2;
      } else if ((c & 0xF0) == 0xE0) {
        if (!continuation(i + 1) || !continuation(i + 2)) return false;
        const unsigned code = (c & 0x0F) << 12 | (ABytes[i + 1] & 0x3F) << 6 | (ABytes[i + 2] & 0x3F);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return false;
        *d++ = char16_t(code);
        i += 3;
      } else if ((c & 0xF8) == 0xF0) {
        if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return false;
        const unsigned code = (c & 0x07) << 18 | (ABytes[i + 1] & 0x3F) << 12 | (ABytes[i + 2] & 0x3F) << 6 |
                              (ABytes[i + 3] & 0x3F);
        if (code < 0x10000 || code > 0x10FFFF) return false;
        *d++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
        *d++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        i += 4;
      } else
        return false;
    } while (i < ALength && ABytes[i] >= 0x80);
  }
  AText.truncate(d - out);
  return true;
}

// UTF-8 as QString::fromUtf8 decodes it (which also passes over a byte order mark at the start),
// faster for the common case of well-formed text; ill-formed text is left to Qt and its
// replacement characters.
QString DecodeUtf8(const char* AData, qsizetype ALength)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(AData);
  if (ALength >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return QString::fromUtf8(AData, ALength);
  QString text;
  if (DecodeWellFormedUtf8(bytes, ALength, text)) return text;
  return QString::fromUtf8(AData, ALength);
}

} // namespace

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
    text = DecodeUtf8(data + 3, size - 3);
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

// ---------------------------------------------------------------------------------------------
// Writing

void TKnot::WriteTo(TCustomXmlCodeWriter& AWriter)
{
  struct TFrame
  {
    TKnot* Knot;
    TKnot* NextSub;
    bool Indenting;
    bool LineBreaks;
    bool SkipEmpty;
  };
  std::vector<TFrame> stack;
  // Whether a knot is empty, for every knot of the tree at once the first time a list asks, so
  // that nested lists that skip empty subs cost one pass.
  std::unordered_map<const TKnot*, bool> emptiness;
  auto isEmpty = [&](const TKnot* AKnot) {
    if (emptiness.empty()) {
      // Reverse pre-order: every knot comes after all its subs.
      TNode* n = this;
      while (n->LastSub)
        n = n->LastSub;
      for (;;) {
        const TKnot* k = AsKnot(n);
        bool empty = !k->FParams;
        if (empty && k->FirstSub) {
          if (k->Options() & koIndexed)
            empty = false;
          else
            for (const TNode* s = k->FirstSub; s && empty; s = s->Next)
              empty = emptiness[static_cast<const TKnot*>(s)];
        }
        emptiness[k] = empty;
        if (n == this) break;
        n = n->PrevInOrder();
      }
    }
    return emptiness[AKnot];
  };
  auto written = [&](bool ASkipEmpty, TNode* AFrom) {
    TNode* n = AFrom;
    if (ASkipEmpty)
      while (n && isEmpty(AsKnot(n)))
        n = n->Next;
    return AsKnot(n);
  };
  std::vector<char16_t> encoded;
  auto begin = [&](TKnot* K) {
    const TKnotOptions options = K->Options();
    stack.push_back(TFrame{K, nullptr, AWriter.Indenting, AWriter.LineBreaks, bool(options & koSkipEmpty)});
    AWriter.Indenting = !(options & koNoIndent);
    AWriter.LineBreaks = !(options & koNoLineBreaks);
    K->MarkRead();
    if (K->FParams) {
      AWriter.WriteStartTagBegin(K->FName);
      const bool doubleQuotes = options & koDoubleQuotes;
      const bool unquoted = options & koUnquotedValues;
      for (TKnotParam* p = K->FParams; p; p = p->FNext) {
        p->Read = true;
        if (p->FKind == TKnotParam::pkNone)
          AWriter.WriteAttribute(p->Name);
        else if (p->FKind == TKnotParam::pkText) {
          bool needsQuotes;
          const qsizetype length =
              MarkupChars::EncodeInto(reinterpret_cast<const char16_t*>(p->FValue.constData()),
                                      p->FValue.size(), doubleQuotes, encoded, needsQuotes);
          const QStringView value(encoded.data(), length);
          if (unquoted && !needsQuotes)
            AWriter.WriteUnquotedAttribute(p->Name, value);
          else
            AWriter.WriteQuotedAttribute(p->Name, value);
        } else if (unquoted)
          AWriter.WriteUnquotedAttribute(p->Name, p->DataAsHex());
        else
          AWriter.WriteQuotedAttribute(p->Name, p->DataAsHex());
      }
      if (K->FirstSub)
        AWriter.WriteStartTagEnd();
      else
        AWriter.WriteEmptyTagEnd();
    } else if (K->FirstSub)
      AWriter.WriteStartTag(K->FName);
    else
      AWriter.WriteEmptyTag(K->FName);
    if (K->FirstSub) {
      AWriter.NewLine();
      AWriter.IncLevel();
      stack.back().NextSub = written(stack.back().SkipEmpty, K->FirstSub);
      return false;
    }
    return true;
  };
  auto finish = [&]() {
    const TFrame& f = stack.back();
    if (f.Knot->Parent) {
      const TNode* next = f.Knot->Next;
      if (!next || !(static_cast<const TKnot*>(next)->Options() & koSameLine)) AWriter.NewLine();
    }
    AWriter.Indenting = f.Indenting;
    AWriter.LineBreaks = f.LineBreaks;
    stack.pop_back();
  };
  if (begin(this)) finish();
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (TKnot* sub = f.NextSub) {
      f.NextSub = written(f.SkipEmpty, sub->Next);
      if (begin(sub)) finish();
    } else {
      AWriter.DecLevel();
      AWriter.WriteEndTag(f.Knot->FName);
      finish();
    }
  }
}

QString TKnot::GetText()
{
  TXmlCodeWriter writer;
  WriteTo(writer);
  return writer.TakeText();
}

namespace {

// Encodes the text and passes it to a device in pieces as it is written, so that a large tree
// never exists as one whole text.
class TEncodingWriter : public TXmlCodeWriter
{
public:
  TEncodingWriter(QIODevice& ADevice, TKnotEncoding AEncoding) : FDevice(ADevice)
  {
    const QStringConverter::Encoding encoding = AEncoding.value_or(QStringConverter::System);
    QStringConverter::Flags flags = QStringConverter::Flag::Default;
    if (encoding != QStringConverter::System && encoding != QStringConverter::Latin1)
      flags |= QStringConverter::Flag::WriteBom;
    FEncoder = QStringEncoder(encoding, flags);
  }
  void Write(QStringView AText) override
  {
    TXmlCodeWriter::Write(AText);
    if (Pending().size() >= ChunkSize) Pass();
  }
  void Finish()
  {
    FinishPending();
    Pass();
  }

private:
  static constexpr qsizetype ChunkSize = 32 * 1024;
  void Pass()
  {
    const QStringView text = Pending();
    FBytes.resize(FEncoder.requiredSpace(text.size()));
    char* end = FEncoder.appendToBuffer(FBytes.data(), text);
    const qsizetype size = end - FBytes.constData();
    DropPending();
    if (size > 0 && FDevice.write(FBytes.constData(), size) != size) throw EFileError(FDevice.errorString());
  }
  QIODevice& FDevice;
  QStringEncoder FEncoder;
  QByteArray FBytes;
};

} // namespace

QByteArray TKnot::SaveToBytes(TKnotEncoding AEncoding)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  SaveToStream(buffer, AEncoding);
  return bytes;
}

void TKnot::SaveToStream(QIODevice& AStream, TKnotEncoding AEncoding)
{
  TEncodingWriter writer(AStream, AEncoding);
  WriteTo(writer);
  writer.Finish();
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
