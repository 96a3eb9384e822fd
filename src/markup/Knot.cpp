/*
 * Implements a tree of named knots, each with a singly linked chain of attributes holding text, an
 * own copy of bytes, or a pointer to bytes kept elsewhere. Writers go through AddParam and one of
 * the setters; readers go through FindParam and a conversion, which turns bytes into hexadecimal
 * text and back on demand. Looking up a knot or converting a value also sets its read flag, and
 * CollectUnread later reports what stayed unset. Marks for subtrees read whole shorten that walk,
 * so code that adds something or takes a read flag off has to lift them. Walks over the tree use
 * loops instead of recursion, so its depth does not use up the stack.
 */
#include "Knot.h"
#include "KnotViews.h"

#include "foundation/Exceptions.h"

#include <QBuffer>

#include <memory>
#include <vector>

namespace Keyquill {

KQ_DEFINE_CLASS(TKnotParam, TObject)
KQ_DEFINE_CLASS(TKnot, TNode)

namespace {

// The cast is unchecked and rests on BeforeInsertSub letting in nothing but knots. Null stays
// null, which FirstKnot and its siblings use for their result.
inline TKnot* AsKnot(TNode* ANode)
{
  return static_cast<TKnot*>(ANode);
}

// The node after ANode's subtree in the pre-order of ARoot's tree, or null.
TNode* NextAfterSubtree(TNode* ANode, const TNode* ARoot)
{
  // The climb ends at ARoot before its Next is looked at, so a walk over a subtree cannot run on
  // into the siblings of its root.
  for (TNode* n = ANode; n && n != ARoot; n = n->Parent)
    if (n->Next) return n->Next;
  return nullptr;
}

const char HexDigits[] = "0123456789ABCDEF";

// Takes digits of both cases, although DataAsHex writes capitals; -1 stands for a character that
// is no digit.
int HexValue(QChar AChar)
{
  const char16_t c = AChar.unicode();
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TKnotParam

TKnotParam::TKnotParam(TKnot* AKnot, const QString& AName) : Name(AName)
{
  if (AKnot) AKnot->AppendParam(this);
}

TKnotParam::~TKnotParam()
{
  if (FKnot) FKnot->UnlinkParam(this);
}

// For owned data the result points into the attribute itself, so it holds the old value only until
// the next setter call.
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

// Asking counts as reading, even when the answer is that there is no value.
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
    // Where char is signed, a byte such as 0xF0 would be negative and shift to a negative index;
    // as unsigned it gives 15 and 0, so "F0".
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

QString TKnotParam::TakeText()
{
  Read = true;
  // The kind stays pkText, so HasValue still returns true afterwards and a second call gives an
  // empty text.
  if (FKind == pkText) return std::move(FValue);
  return DataAsHex();
}

bool TKnotParam::AsStream(QByteArray& AStream)
{
  Read = true;
  switch (FKind) {
  case pkNone:
    // No value counts as success and leaves AStream as the caller had it, so a default put there
    // beforehand survives.
    return true;
  case pkText: {
    const qsizetype n = FValue.size();
    // An odd number of digits cannot make whole bytes. Here AStream keeps its content, whereas a
    // wrong digit further down empties it.
    if (n % 2) return false;
    QByteArray data(n / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; i += 2) {
      const int hi = HexValue(FValue[i]);
      const int lo = HexValue(FValue[i + 1]);
      if (hi < 0 || lo < 0) {
        AStream.clear();
        return false;
      }
      // For "4A" the digits are 4 and 10, which make 4 * 16 + 10 = 74.
      data[i / 2] = char(hi * 16 + lo);
    }
    AStream = data;
    return true;
  }
  default:
    // Stream() cannot be null here, because SetStreamRef turns a null pointer into pkNone.
    AStream = *Stream();
    return true;
  }
}

bool TKnotParam::AsStream(QBuffer& AStream)
{
  // These are the cases in which the other overload would not touch its target; they are settled
  // first so that the buffer keeps its content and position too.
  if (FKind == pkNone || (FKind == pkText && FValue.size() % 2)) {
    Read = true;
    return FKind == pkNone;
  }
  QByteArray data;
  const bool ok = AsStream(data);
  AStream.buffer() = data;
  // The content was replaced under an open buffer, so its position still belongs to the old data
  // and has to go back to the start.
  if (AStream.isOpen()) AStream.seek(0);
  return ok;
}

// Leaves FKind as it was, so each caller has to set the kind that fits afterwards. Borrowed data
// is only forgotten, not freed.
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
  // Only the address is kept: changes made to the array later show up when the attribute is read.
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

TKnot::~TKnot()
{
  ClearParams();
  FreeSubs();
}

// Knots run no hooks when they leave their parent, so the subtree is taken apart without the
// node's detaching: a sub's own subs move up in front of it before it goes, which keeps the stack
// flat however deep the tree is and visits each knot once.
void TKnot::FreeSubs()
{
  while (TNode* sub = FirstSub) {
    // A sub with subs of its own is not freed yet: for A(B, C), D the list becomes B, C, A, D, and
    // A comes up again without subs. LastSub needs no change, as A stays in the list behind them.
    if (TNode* first = sub->FirstSub) {
      TNode* last = sub->LastSub;
      for (TNode* n = first; n; n = n->Next)
        n->Parent = this;
      last->Next = sub;
      sub->Prev = last;
      FirstSub = first;
      sub->FirstSub = sub->LastSub = nullptr;
      continue;
    }
    FirstSub = sub->Next;
    if (FirstSub)
      FirstSub->Prev = nullptr;
    else
      LastSub = nullptr;
    // With its links cleared, the destructor of the sub finds neither a parent nor siblings to
    // deal with; FirstSub is null by now, so its own FreeSubs ends at once.
    sub->Parent = sub->Next = nullptr;
    delete sub;
  }
}

// AParam must not be in another chain, since its link is overwritten without unlinking. The knot
// owns it from here on and deletes it in ClearParams.
void TKnot::AppendParam(TKnotParam* AParam)
{
  if (FState & ksReadWhole) DropReadWhole();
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
  // The chain has no backward links, so the predecessor is found by walking from the front.
  for (TKnotParam* p = FParams; p; prev = p, p = p->FNext)
    if (p == AParam) {
      (prev ? prev->FNext : FParams) = p->FNext;
      // When the only attribute goes, prev is null and both ends of the chain become null
      // together.
      if (FLastParam == p) FLastParam = prev;
      break;
    }
  AParam->FKnot = nullptr;
  AParam->FNext = nullptr;
}

void TKnot::ParentChanged()
{
  // Passes on the inherited options of the parent, not its Options(), so what the parent switches
  // for itself does not reach its subs. A knot that was detached keeps the options it had.
  if (Parent) SetInheritedTree(AsKnot(Parent)->FInheritedOptions);
}

void TKnot::AppendNewSub(TKnot* ASub)
{
  // What MoveTo does for a knot without parent and subs: link it last, give it the inherited options.
  FState &= ~ksSubsWhole;
  if (FState & ksReadWhole) DropReadWhole();
  ASub->Parent = this;
  ASub->Prev = LastSub;
  ASub->Next = nullptr;
  if (LastSub)
    LastSub->Next = ASub;
  else
    FirstSub = ASub;
  LastSub = ASub;
  // One knot is enough here, as it has no subs that would need the options as well.
  ASub->FInheritedOptions = FInheritedOptions;
}

void TKnot::BeforeInsertSub(TNode* ASub, TNode* ABefore)
{
  // Every AsKnot cast in this file depends on this test, so it comes before any state changes.
  if (!ASub->InheritsFrom(TKnot::StaticClass()))
    throw EKeyquillError(QStringLiteral("Only knots can be placed in a knot"));
  FState &= ~ksSubsWhole;
  if (FState & ksReadWhole) DropReadWhole();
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
  AppendNewSub(knot);
  // A knot made by the program is not unread input, so CollectUnread should not report it.
  knot->MarkRead();
  return knot;
}

TKnot* TKnot::FindKnot(const QString& AName, TKnot* AAfter)
{
  TNode* n = FirstSub;
  // Passing the previous result as AAfter steps through subs of the same name. A knot from under
  // another parent ends the search with null instead of continuing in a foreign list.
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
  // An empty path means this knot, which is not marked read by it.
  if (APath.isEmpty()) return knot;
  // Steps are plain names below this knot: "a.b" is sub b of sub a. The result of Path() does not
  // fit here, since it starts with the name of the root and may contain an index such as "[3]",
  // which would be taken as part of a name.
  for (QStringView step : QStringView(APath).split(u'.')) {
    const QString name = step.toString();
    knot = ACreate ? knot->GetKnot(name) : knot->FindKnot(name);
    // Reached only without ACreate; the knots found on the way stay marked read.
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
    // Described knots with attributes count as such knots would.
    if ((k->FState & ksViews) && static_cast<const TKnotViews*>(k)->HasParams()) return false;
  }
  return true;
}

void TKnot::SetOptions(TKnotOptions AOptions)
{
  // The switches of each knot stay in force on top: inherited 5 with ClearedOptions 4 and
  // OwnOptions 8 gives (5 & ~4) | 8 = 9.
  SetInheritedTree(AOptions);
}

TKnot* TKnot::CreateCopy() const
{
  TObject* object = ClassType()->Create();
  // The class is asked for an object of its own type, with a plain knot when it gives none. The
  // copy has no subs, and neither read state nor inherited options are carried over.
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
  // Has to precede ReplaceSubs, which frees the old subs and with them a source that lies inside
  // this knot.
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
      // The copy borrows the same data, which must therefore outlive both attributes.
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
    // The pending pairs replace recursion. Taking the last pair first changes only which knot is
    // filled next; the subs of each knot are still appended in source order.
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
  FreeSubs();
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
  // Must run before FState is reset: it climbs only while it finds marks, so with the mark of this
  // knot already gone the knots above would keep theirs.
  DropReadWhole();
  FState = 0;
  ClearParams();
  FreeSubs();
}

void TKnot::ClearParams()
{
  // Each is taken off the chain first, so freeing it has nothing to unlink.
  while (TKnotParam* param = FParams) {
    FParams = param->FNext;
    param->FKnot = nullptr;
    delete param;
  }
  // Otherwise the next AppendParam would link through an attribute that has been freed.
  FLastParam = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Attributes

TKnotParam* TKnot::FindParam(const QString& AName) const
{
  // With duplicate names the first one counts. Finding an attribute does not mark it read; that is
  // left to the callers.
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
  // Without koUniqueParams a second write of the same name adds another attribute, and FindParam
  // still returns the first one with the older value.
  if (Options() & koUniqueParams)
    if (TKnotParam* param = FindParam(AName)) return param;
  return new TKnotParam(this, AName);
}

bool TKnot::ReadBool(const QString& AName, bool ADefault)
{
  TKnotParam* param = FindParam(AName);
  if (!param) return ADefault;
  const QString text = param->AsText();
  // Only these two exact texts count; "true" gives the default, yet the attribute is marked read.
  if (text == u"1") return true;
  if (text == u"0") return false;
  return ADefault;
}

int TKnot::ReadInteger(const QString& AName, int ADefault, int AMin, int AMax)
{
  TKnotParam* param = FindParam(AName);
  if (!param) return ADefault;
  const QString text = param->AsText();
  // toInt passes over white space around the number; only the number itself converts.
  if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) return ADefault;
  bool ok = false;
  // A number too large for int fails the conversion and ends in the default as well.
  const int value = text.toInt(&ok, 10);
  if (!ok) return ADefault;
  // Equal limits, as in the default arguments, switch the range test off. A value outside is not
  // clamped: "12" with limits 1 and 10 and default 5 gives 5.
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
  // A missing attribute is no error and leaves AStream alone; false means text that is not valid
  // hexadecimal.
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
  // Goes first, while the marks are still there to climb along. Setting the flag back later does
  // not restore them; that takes another NoteReadWhole.
  if (!AValue) DropReadWhole();
  FState = AValue ? (FState | ksRead) : (FState & ~ksRead);
}

bool TKnot::NoteReadWhole()
{
  for (TNode* n = this; n; n = n->NextInOrder(this)) {
    const TKnot* k = AsKnot(n);
    // Both bits are tested at once: ksRead must be set and ksViews must not. Marking waits for a
    // second pass, so a failed check leaves no mark behind.
    if ((k->FState & (ksRead | ksViews)) != ksRead) return false;
    for (const TKnotParam* p = k->FParams; p; p = p->FNext)
      if (!p->Read) return false;
  }
  // Every knot of a marked subtree is marked, so taking a mark off stops at the first knot above
  // without one.
  for (TNode* n = this; n; n = n->NextInOrder(this))
    AsKnot(n)->FState |= ksReadWhole;
  return true;
}

void TKnot::NoteSubsReadWhole(bool AValue)
{
  FState = AValue ? (FState | ksSubsWhole) : (FState & ~ksSubsWhole);
}

void TKnot::DropReadWhole()
{
  for (TNode* n = this; n && n->InheritsFrom(TKnot::StaticClass()); n = n->Parent) {
    TKnot* k = AsKnot(n);
    if (!(k->FState & ksReadWhole)) {
      // The first knot above without a mark has a sub without one now.
      if (k != this) k->FState &= ~ksSubsWhole;
      break;
    }
    k->FState &= ~ksReadWhole;
  }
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
  // After a load this visits every knot of the file: the walk stays in this loop.
  while (n) {
    TKnot* k = AsKnot(n);
    // The mark vouches for the whole subtree, so neither the attributes nor the subs are visited.
    // On the starting knot it ends the walk.
    if (k->FState & ksReadWhole) {
      n = NextAfterSubtree(k, this);
      continue;
    }
    // An unread knot is reported once for everything in it; its attributes and subs are not listed
    // separately. Without ACheckSelf the starting knot is not reported, but its content is still
    // examined.
    if ((k != this || ACheckSelf) && !(k->FState & ksRead)) {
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
    // With ksSubsWhole the attributes above were still checked, and only the descent is saved.
    n = n->FirstSub && !(k->FState & ksSubsWhole) ? n->FirstSub : NextAfterSubtree(n, this);
  }
  return result;
}

QString TKnot::Path() const
{
  std::vector<const TKnot*> chain;
  for (const TNode* n = this; n; n = n->Parent)
    chain.push_back(static_cast<const TKnot*>(n));
  // The chain was collected upwards, so its last entry is the root, which gets no index. The loop
  // starts below it, where Parent is not null.
  QString path = chain.back()->FName;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    const TKnot* k = *it;
    path += u'.';
    path += k->FName;
    // The number is the place among all subs of the list, not among those of the same name: an
    // Index() of 2 gives "file.items.item[3]".
    if (static_cast<const TKnot*>(k->Parent)->Options() & koIndexed) {
      path += u'[';
      path += QString::number(k->Index() + 1);
      path += u']';
    }
  }
  return path;
}

} // namespace Keyquill
