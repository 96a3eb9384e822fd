#pragma once
// The root object class and the class descriptors that stand in for class references and
// parameterless virtual constructors.
#include <QString>

#include <type_traits>

namespace Keyquill {

class TObject;

// One descriptor per class: name, parent descriptor and factory. Families with class-level
// operations derive their own descriptor from this one.
struct TClass
{
  const char* Name;
  const TClass* Parent;
  TObject* (*Factory)();

  bool InheritsFrom(const TClass* AClass) const
  {
    for (const TClass* c = this; c; c = c->Parent)
      if (c == AClass) return true;
    return false;
  }
  // Null when the class has no parameterless constructor (abstract families).
  TObject* Create() const { return Factory ? Factory() : nullptr; }
  QString ClassName() const { return QString::fromLatin1(Name); }
};

template <class T> TObject* KqFactoryOf()
{
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    return new T();
  else
    return nullptr;
}

class TObject
{
public:
  virtual ~TObject() = default;
  static const TClass* StaticClass();
  virtual const TClass* ClassType() const { return StaticClass(); }
  bool InheritsFrom(const TClass* AClass) const { return ClassType()->InheritsFrom(AClass); }
  QString ClassName() const { return ClassType()->ClassName(); }
};

// Inside a class body: KQ_OBJECT(TName, TParent). In one source file: KQ_DEFINE_CLASS(TName, TParent).
#define KQ_OBJECT(TName, TParent)                                                                            \
public:                                                                                                      \
  using inherited = TParent;                                                                                 \
  static const ::Keyquill::TClass* StaticClass();                                                            \
  const ::Keyquill::TClass* ClassType() const override                                                       \
  {                                                                                                          \
    return StaticClass();                                                                                    \
  }                                                                                                          \
                                                                                                             \
private:

#define KQ_DEFINE_CLASS(TName, TParent)                                                                      \
  const ::Keyquill::TClass* TName::StaticClass()                                                             \
  {                                                                                                          \
    static const ::Keyquill::TClass Cls{#TName, TParent::StaticClass(), &::Keyquill::KqFactoryOf<TName>};    \
    return &Cls;                                                                                             \
  }

} // namespace Keyquill
