#pragma once
// The base of everything a document holds. An element lives in its scheme, has an identity there,
// evaluates and checks itself and reads and writes itself through a filer.
#include "ElementMessages.h"
#include "foundation/Node.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace Keyquill {

class TElement;
class TKnot;
class TPaletteItem;
class TScheme;
class TSchemeFiler;
struct TElementClass;
struct TPaletteItemTune;

using TElementClassList = QList<const TElementClass*>;
using TPaletteItemList = QList<TPaletteItem*>;

// What Create hands to an element's constructor: the scheme the element joins and its first options
// (eoInner for an inner part).
struct TElementContext
{
  TScheme* Scheme = nullptr;
  uint8_t Options = 0;
};

// The descriptor of an element class: the class-level operations that stand in for class methods.
// Elements are made only through TElement::Create with their context, so the parameterless factory
// of TClass stays null.
struct TElementClass : TClass
{
  TElement* (*MakeFn)(const TElementContext& AContext);
  QString (*KnotNameFn)(const TElementClass* ASelf);
  bool (*AcceptsParentFn)(const TElementClass* ASelf, TElement* AParent);
  const TElementClass* (*UnacceptedClassFn)(const TElementClass* ASelf);

  // Null for an abstract class.
  TElement* Make(const TElementContext& AContext) const { return MakeFn(AContext); }
  // Asked of the class once: a class's knot name never changes, and loading asks it per knot.
  const QString& KnotName() const
  {
    if (!FKnotNameKnown) {
      FKnotName = KnotNameFn(this);
      FKnotNameKnown = true;
    }
    return FKnotName;
  }
  bool AcceptsParent(TElement* AParent) const { return AcceptsParentFn(this, AParent); }
  const TElementClass* UnacceptedClass() const { return UnacceptedClassFn(this); }

  mutable QString FKnotName = QString();
  mutable bool FKnotNameKnown = false;
};

template <class T> TElement* KqElementFactoryOf(const TElementContext& AContext)
{
  if constexpr (std::is_constructible_v<T, const TElementContext&> && !std::is_abstract_v<T>)
    return new T(AContext);
  else
    return nullptr;
}

// Inside an element class body: KQ_ELEMENT(TName, TParent). In one source: KQ_DEFINE_ELEMENT(TName, TParent).
// A class inherits its parent's constructor; one that sets options or makes inner parts declares
// `explicit TName(const TElementContext& AContext)` and passes AContext on to `inherited`.
// A class overrides a class-level operation by declaring a static ClassKnotName, ClassAcceptsParent
// or ClassUnacceptedClass of the same signature.
#define KQ_ELEMENT(TName, TParent)                                                                           \
public:                                                                                                      \
  using inherited = TParent;                                                                                 \
  using TParent::TParent;                                                                                    \
  static const ::Keyquill::TElementClass* StaticClass();                                                     \
  const ::Keyquill::TElementClass* ClassType() const override                                                \
  {                                                                                                          \
    return StaticClass();                                                                                    \
  }                                                                                                          \
                                                                                                             \
private:

#define KQ_DEFINE_ELEMENT(TName, TParent)                                                                    \
  const ::Keyquill::TElementClass* TName::StaticClass()                                                      \
  {                                                                                                          \
    static const ::Keyquill::TElementClass Cls{{#TName, TParent::StaticClass(), nullptr},                    \
                                               &::Keyquill::KqElementFactoryOf<TName>,                       \
                                               &TName::ClassKnotName,                                        \
                                               &TName::ClassAcceptsParent,                                   \
                                               &TName::ClassUnacceptedClass};                                \
    return &Cls;                                                                                             \
  }

class TElement : public TNode
{
public:
  using inherited = TNode;
  static const TElementClass* StaticClass();
  const TElementClass* ClassType() const override { return StaticClass(); }

  // State
  static constexpr uint8_t esDestroying = 1;
  static constexpr uint8_t esMarked = 2;
  static constexpr uint8_t esSharedData = 4;
  static constexpr uint8_t esHasValue = 8;
  static constexpr uint8_t esNotEmpty = 16;
  static constexpr uint8_t esCheckQueued = 32;
  // Options
  static constexpr uint8_t eoInner = 1;
  static constexpr uint8_t eoInlineData = 2;
  static constexpr uint8_t eoSnapshotOnly = 4;
  static constexpr uint8_t eoComment = 16;
  static constexpr uint8_t eoUnaccepted = 32;
  static constexpr uint8_t eoChecked = 64;
  static constexpr uint8_t eoRequired = 128;
  // Element messages
  static constexpr int emParentChanged = 2;
  static constexpr int emDestroying = 3;
  static constexpr int emInitNew = 4;
  static constexpr int emHasValueChanged = 5;
  static constexpr int emEmptyChanged = 6;
  static constexpr int emValueChanged = 7;

  TScheme* Scheme = nullptr;
  int32_t ID = 0;
  uint8_t State = 0;
  uint8_t Options = 0;

private:
  // Whether an inner part ever joined: saving walks the subs for parts only then (inline
  // elements are saved by their text, and a root holds tens of thousands of them).
  bool FHadInnerSub = false;

public:
  std::unique_ptr<TElementMessages> Messages;

  // The class's constructor: it sets its options and creates its inner parts here. It joins the
  // scheme of AContext; elements are made with Create or CreatePart, which hand the context in.
  explicit TElement(const TElementContext& AContext);
  ~TElement() override;

  // Sends the destroying message to the subtree while the element is still whole, then destroys.
  static void operator delete(TElement* AElement, std::destroying_delete_t);

  // Construction: joins AScheme (which hands out the identity), runs the class's constructor, then
  // moves into the logical tree.
  static TElement* Create(const TElementClass* AClass, TScheme* AScheme, TElement* ABefore,
                          TElement* AParent);
  template <class T> static T* Create(TScheme* AScheme, TElement* ABefore, TElement* AParent)
  {
    return static_cast<T*>(Create(T::StaticClass(), AScheme, ABefore, AParent));
  }
  // An inner part: eoInner is set before the class's constructor runs.
  static TElement* CreatePart(const TElementClass* AClass, TElement* AParent, TElement* ABefore);
  template <class T> static T* CreatePart(TElement* AParent, TElement* ABefore = nullptr)
  {
    return static_cast<T*>(CreatePart(T::StaticClass(), AParent, ABefore));
  }

  TElement* ParentElement() const { return static_cast<TElement*>(Parent); }
  TElement* FirstSubElement() const { return static_cast<TElement*>(FirstSub); }
  TElement* NextElement() const { return static_cast<TElement*>(Next); }
  bool IsDestroying() const { return State & esDestroying; }
  bool IsInner() const { return Options & eoInner; }

  // Virtual operations, in slot order after those of the node
  bool Message(int AMsg, intptr_t AParam1, intptr_t AParam2) override;
  void ParentChanged() override;
  virtual bool IsActive();
  virtual void Check();
  virtual void GetAcceptedClasses(TElementClassList& AList);
  virtual bool HasValue();
  virtual bool IsEmpty();
  virtual void InitDefaults(intptr_t AParam);
  virtual void OptionsChanged(uint8_t AOldOptions);
  virtual void GetSubAcceptedClasses(TElement* ASub, TElementClassList& AList);
  virtual void GetSubHint(TElement* ASub, QString& AHint);
  virtual void GetSubPaletteItems(TElement* ASub, TPaletteItemList& AList);
  virtual void GetSubKnotName(TElement* ASub, TSchemeFiler* AFiler, QString& AName);
  virtual void HasValueChanged();
  virtual void IDChanged(int32_t AOldID);
  virtual void EmptyChanged();
  virtual void ErrorStateChanged();
  virtual void AncestorChanged();
  virtual bool ShouldSaveSub(TSchemeFiler* AFiler, TElement* ASub);
  virtual bool SubMessage(TElement* ASub, int AMsg, intptr_t AParam1, intptr_t AParam2);
  virtual void RunCheck();
  virtual void SubTunePaletteItem(TElement* ASub, TPaletteItem* AItem, TPaletteItemTune& ATune);
  virtual void ValueChanged();
  static bool ClassAcceptsParent(const TElementClass* ASelf, TElement* AParent);
  static QString ClassKnotName(const TElementClass* ASelf);
  virtual void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot);
  virtual void SaveToKnot(TKnot* AKnot, uint8_t AMode, uint8_t AOptions);
  virtual void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot);
  virtual void WriteText(QString& ABuilder);
  virtual bool SaveReplacement(TSchemeFiler* AFiler, TKnot* AKnot);
  virtual bool StoresInline(TSchemeFiler* AFiler, TKnot* AKnot);
  virtual void GetKnotName(TSchemeFiler* AFiler, QString& AName);
  // Plain elements have no stand-in for unknown knots; visual elements do.
  static const TElementClass* ClassUnacceptedClass(const TElementClass* ASelf);

  // Called right after the class's constructor, when the whole object exists.
  virtual void AfterConstruction() {}
  // Called before the destructors run, while the element is still whole.
  virtual void BeforeDestruction();

  void InitNew(intptr_t AParam = 0);
  TElement* OwnerElement();
  void AcceptedClasses(TElementClassList& AList);
  TElementMessages& EnsureMessages();
  bool NoErrors() const;
  void SetOptions(uint8_t AOptions);

  void Evaluate();
  void UpdateHasValue();
  void UpdateEmpty();

  // The program-wide identity counter.
  static int32_t NewID();
  static void RaiseIDCounter(int32_t AAtLeast);

protected:
  // A constructor adds its class's options with this (no change notification yet).
  void IncludeOptions(uint8_t AOptions) { Options |= AOptions; }

private:
  static TElement* Construct(const TElementClass* AClass, const TElementContext& AContext, TElement* ABefore,
                             TElement* AParent);
};

} // namespace Keyquill
