/*
 * Base behaviour of document elements: creation inside a tree, messages between parent and subs,
 * the value, empty and error state, and storage in knots. Construct makes an element, then
 * attaches it; a message is offered to the parent before the element handles it. A changed value
 * runs Evaluate, which updates the cached state flags and then checks the element, or queues the
 * check while the scheme is updating. Saving and loading walk the inner parts recursively, each in
 * a knot of its own or inline in its parent's.
 */
#include "Element.h"

#include "Scheme.h"
#include "foundation/Exceptions.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"

#include <atomic>

namespace Keyquill {

namespace {

std::atomic<int32_t> GLastID{0};

} // namespace

const TElementClass* TElement::StaticClass()
{
  static const TElementClass Cls{{"TElement", TNode::StaticClass(), nullptr},
                                 &KqElementFactoryOf<TElement>,
                                 &TElement::ClassKnotName,
                                 &TElement::ClassAcceptsParent,
                                 &TElement::ClassUnacceptedClass};
  return &Cls;
}

int32_t TElement::NewID()
{
  return ++GLastID;
}

void TElement::RaiseIDCounter(int32_t AAtLeast)
{
  // A failed exchange reloads current, so the loop also ends when another thread has raised the
  // counter far enough. With the counter at 5, asking for 9 makes the next NewID 10; a counter at
  // 12 stays 12.
  int32_t current = GLastID.load();
  while (current < AAtLeast && !GLastID.compare_exchange_weak(current, AAtLeast)) {
  }
}

TElement::TElement(const TElementContext& AContext) : Scheme(AContext.Scheme), Options(AContext.Options)
{
  if (Scheme) ID = Scheme->Register(this);
}

TElement::~TElement()
{
  State |= esDestroying;
  if (Scheme) Scheme->Unregister(this);
  Messages.reset();
}

void TElement::operator delete(TElement* AElement, std::destroying_delete_t)
{
  // Runs while the object is still whole, so virtual calls reach the derived class; inside
  // ~TElement they no longer would. A destroying delete must also run the destructor and free the
  // memory itself.
  AElement->BeforeDestruction();
  AElement->~TElement();
  ::operator delete(AElement);
}

void TElement::BeforeDestruction()
{
  if (!IsDestroying()) SendToSubs(emDestroying, 0, 0, true, true);
}

TElement* TElement::Create(const TElementClass* AClass, TScheme* AScheme, TElement* ABefore,
                           TElement* AParent)
{
  return Construct(AClass, TElementContext{AScheme, 0}, ABefore, AParent);
}

TElement* TElement::CreatePart(const TElementClass* AClass, TElement* AParent, TElement* ABefore)
{
  return Construct(AClass, TElementContext{AParent ? AParent->Scheme : nullptr, eoInner}, ABefore, AParent);
}

TElement* TElement::Construct(const TElementClass* AClass, const TElementContext& AContext, TElement* ABefore,
                              TElement* AParent)
{
  TElement* element = AClass ? AClass->Make(AContext) : nullptr;
  if (!element) throw EKeyquillError(QStringLiteral("Cannot create an element of an abstract class"));
  // These steps come after the constructor, when virtual calls reach the derived class. If one
  // throws, the element is deleted and the caller gets the exception.
  try {
    element->AfterConstruction();
    element->MoveTo(AParent, ABefore);
  } catch (...) {
    delete element;
    throw;
  }
  return element;
}

bool TElement::Message(int AMsg, intptr_t AParam1, intptr_t AParam2)
{
  // Whatever the parent does with it, a subtree that goes away must know it.
  if (AMsg == emDestroying) State |= esDestroying;
  // A parent that returns true from SubMessage stops the element's own handling below, and the
  // caller gets true.
  if (TElement* parent = ParentElement())
    if (parent->SubMessage(this, AMsg, AParam1, AParam2)) return true;
  switch (AMsg) {
  case emParentChanged:
    AncestorChanged();
    break;
  case emInitNew:
    InitDefaults(AParam1);
    break;
  default:
    break;
  }
  return false;
}

void TElement::ParentChanged()
{
  // SaveToFiler skips its walk over the subs while this flag is false, so a newly attached inner
  // part must set it.
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->FHadInnerSub = true;
  SendToSubs(emParentChanged, 0, 0, true, true);
}

bool TElement::IsActive()
{
  return true;
}

void TElement::Check() {}

void TElement::GetAcceptedClasses(TElementClassList& AList)
{
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->GetSubAcceptedClasses(this, AList);
}

bool TElement::HasValue()
{
  return false;
}

bool TElement::IsEmpty()
{
  return !(State & esHasValue);
}

void TElement::InitDefaults(intptr_t) {}

void TElement::OptionsChanged(uint8_t AOldOptions)
{
  // XOR leaves the bits that changed. Switching eoChecked on evaluates again, switching it off
  // does not, and a change of eoRequired counts only while eoChecked is set.
  if (((AOldOptions ^ Options) & (eoChecked | eoRequired)) && (Options & eoChecked)) Evaluate();
}

void TElement::GetSubAcceptedClasses(TElement* ASub, TElementClassList& AList)
{
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->GetSubAcceptedClasses(ASub, AList);
}

void TElement::GetSubHint(TElement* ASub, QString& AHint)
{
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->GetSubHint(ASub, AHint);
}

void TElement::GetSubPaletteItems(TElement* ASub, TPaletteItemList& AList)
{
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->GetSubPaletteItems(ASub, AList);
}

void TElement::GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName)
{
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->GetSubKnotName(ASub, AFiler, AName);
}

void TElement::HasValueChanged()
{
  Send(emHasValueChanged);
}

void TElement::IDChanged(int32_t AOldID)
{
  // The element's own messages refer to it by its number as text: when ID goes from 7 to 12,
  // reference parts holding "7" become "12", and parts of other kinds stay.
  if (!Messages || !Messages->HasItems()) return;
  const QString oldData = QString::number(AOldID);
  const QString newData = QString::number(ID);
  for (int i = 0; i < Messages->Count(); ++i)
    for (TElementMessagePart& part : Messages->GetItems(i)->Parts)
      if (part.Kind == TElementMessagePart::mpReference && part.Data == oldData) part.Data = newData;
}

void TElement::EmptyChanged()
{
  Send(emEmptyChanged);
}

void TElement::ErrorStateChanged() {}

void TElement::AncestorChanged() {}

bool TElement::ShouldSaveSub(TSchemeFiler* AFiler, TElement* ASub)
{
  if ((ASub->Options & eoSnapshotOnly) && AFiler->Mode != TSchemeFiler::fmSnapshot) return false;
  if ((ASub->Options & eoComment) && (AFiler->Options & TSchemeFiler::foSkipComments)) return false;
  return true;
}

bool TElement::SubMessage(TElement*, int, intptr_t, intptr_t)
{
  return false;
}

void TElement::RunCheck()
{
  if (IsDestroying()) return;
  if (Scheme && Scheme->IsUpdating()) {
    Scheme->QueueCheck(this);
    return;
  }
  // Taken before the old messages are cleared, so that ErrorStateChanged runs when errors appear
  // or vanish, not when one error replaces another.
  const bool hadNoErrors = NoErrors();
  if (Messages) Messages->Clear();
  if (IsActive()) {
    if (State & esHasValue)
      Check();
    else if (Options & eoRequired)
      EnsureMessages().AddWithReference(TElementMessage::mkMissingValue, LoadStr(sid::ValueMustBeSet),
                                        QString::number(ID));
  }
  if (Messages && Messages->Count() == 0) Messages.reset();
  if (hadNoErrors != NoErrors()) ErrorStateChanged();
}

void TElement::SubTunePaletteItem(TElement* ASub, TPaletteItem* AItem, TPaletteItemTune& ATune)
{
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->SubTunePaletteItem(ASub, AItem, ATune);
}

void TElement::ValueChanged()
{
  // The flags are brought up to date before receivers hear of the change; during a scheme update
  // the messages may still be the old ones, because the check is queued.
  Evaluate();
  if (!IsDestroying()) Send(emValueChanged);
}

bool TElement::ClassAcceptsParent(const TElementClass*, TElement*)
{
  return true;
}

QString TElement::ClassKnotName(const TElementClass* ASelf)
{
  // Drops the first nine characters; a shorter name, such as TElement with eight, gives an empty
  // knot name.
  return ASelf->ClassName().mid(9);
}

const TElementClass* TElement::ClassUnacceptedClass(const TElementClass*)
{
  return nullptr;
}

void TElement::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  if (AFiler->Mode == TSchemeFiler::fmSnapshot && AKnot->FindParam(QStringLiteral("ID"))) {
    int32_t stored = AKnot->ReadInteger(QStringLiteral("ID"), ID);
    if (stored > 0) {
      // Raised so that NewID does not hand out a loaded number again: after loading 40 with the
      // counter at 12, the next is 41.
      RaiseIDCounter(stored);
      if (stored != ID) {
        int32_t old = ID;
        ID = stored;
        IDChanged(old);
      }
    }
  }
  if (AFiler->Options & TSchemeFiler::foShareData) State |= esSharedData;
  for (TElement* sub = FirstSubElement(); sub;) {
    TElement* next = sub->NextElement();
    if (sub->IsInner() && !((sub->Options & eoSnapshotOnly) && AFiler->Mode != TSchemeFiler::fmSnapshot)) {
      // An inline part reads its parent's knot; another part looks for its named knot and is left
      // as it is when there is none.
      if (sub->StoresInline(AFiler, AKnot)) {
        sub->LoadFromFiler(AFiler, AKnot);
      } else {
        QString name;
        sub->GetKnotName(AFiler, name);
        if (!name.isEmpty())
          if (TKnot* knot = AKnot->FindKnot(name)) sub->LoadFromFiler(AFiler, knot);
      }
    }
    sub = next;
  }
}

void TElement::SaveToKnot(TKnot* AKnot, uint8_t AMode, uint8_t AOptions)
{
  TSchemeSaver saver(AMode, AOptions, AKnot);
  SaveToFiler(&saver, AKnot);
}

void TElement::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  if (AFiler->Mode == TSchemeFiler::fmSnapshot) AKnot->WriteInteger(QStringLiteral("ID"), ID);
  if (!FHadInnerSub) return;
  for (TElement* sub = FirstSubElement(); sub; sub = sub->NextElement()) {
    if (!sub->IsInner() || !ShouldSaveSub(AFiler, sub)) continue;
    if ((AFiler->Options & TSchemeFiler::foReplacements) && sub->SaveReplacement(AFiler, AKnot)) continue;
    if (sub->StoresInline(AFiler, AKnot)) {
      sub->SaveToFiler(AFiler, AKnot);
      continue;
    }
    QString name;
    sub->GetKnotName(AFiler, name);
    // A part without a knot name is not read back either; a nameless knot has no markup.
    if (name.isEmpty()) continue;
    TKnot* knot = AKnot->AddKnot(name);
    sub->SaveToFiler(AFiler, knot);
    // A checked part with a value keeps its knot even when its stored form is empty.
    if (knot->IsEmpty() && !((sub->Options & eoChecked) && !sub->IsEmpty())) delete knot;
  }
}

void TElement::WriteText(QString& ABuilder)
{
  for (TElement* sub = FirstSubElement(); sub; sub = sub->NextElement())
    if (sub->IsInner()) sub->WriteText(ABuilder);
}

bool TElement::SaveReplacement(TSchemeFiler*, TKnot*)
{
  return false;
}

bool TElement::StoresInline(TSchemeFiler* AFiler, TKnot*)
{
  // A snapshot writes an ID for each element it saves, so a part stored inline would put its own
  // ID in place of its parent's in the same knot.
  return IsInner() && (Options & eoInlineData) && AFiler->Mode != TSchemeFiler::fmSnapshot;
}

void TElement::GetKnotName(TSchemeFiler* AFiler, QString& AName)
{
  if (TElement* parent = ParentElement()) parent->GetSubKnotName(this, AFiler, AName);
}

void TElement::InitNew(intptr_t AParam)
{
  SendToSubs(emInitNew, AParam, 0, true, true);
}

TElement* TElement::OwnerElement()
{
  // An element that is not inner is its own owner; the result is null when a chain of inner parts
  // has no outer element.
  TElement* e = this;
  while (e && e->IsInner())
    e = e->ParentElement();
  return e;
}

void TElement::AcceptedClasses(TElementClassList& AList)
{
  GetAcceptedClasses(AList);
  // Runs backwards, because removing index 2 moves index 3 into its place, and that one has
  // already been tested.
  for (qsizetype i = AList.size() - 1; i >= 0; --i)
    if (!AList[i]->AcceptsParent(this)) AList.removeAt(i);
}

TElementMessages& TElement::EnsureMessages()
{
  if (!Messages) Messages = std::make_unique<TElementMessages>();
  return *Messages;
}

bool TElement::NoErrors() const
{
  return !Messages || !Messages->HasKinds(TElementMessages::ErrorKinds);
}

void TElement::SetOptions(uint8_t AOptions)
{
  if (AOptions == Options) return;
  uint8_t old = Options;
  Options = AOptions;
  // New options can make an attached element inner without a change of parent, so the parent's
  // flag is set here too.
  if (IsInner())
    if (TElement* parent = ParentElement()) parent->FHadInnerSub = true;
  OptionsChanged(old);
}

void TElement::Evaluate()
{
  // The order matters: the base IsEmpty and RunCheck both read esHasValue, which UpdateHasValue
  // refreshes.
  UpdateHasValue();
  UpdateEmpty();
  RunCheck();
}

void TElement::UpdateHasValue()
{
  if (IsDestroying()) return;
  bool value = HasValue();
  if (value == bool(State & esHasValue)) return;
  if (value)
    State |= esHasValue;
  else
    State &= ~esHasValue;
  HasValueChanged();
}

void TElement::UpdateEmpty()
{
  if (IsDestroying()) return;
  bool empty = IsEmpty();
  // The flag is stored inverted: a clear esNotEmpty means empty, so this comparison finds an
  // unchanged state and EmptyChanged runs on real transitions.
  if (empty == !(State & esNotEmpty)) return;
  if (empty)
    State &= ~esNotEmpty;
  else
    State |= esNotEmpty;
  EmptyChanged();
}

} // namespace Keyquill
