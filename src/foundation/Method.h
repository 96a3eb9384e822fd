#pragma once
// A method reference: receiver plus member function, comparable for equality so that handlers
// can be removed again by value.
#include <utility>

namespace Keyquill {

template <class Sig> class TMethod;

template <class R, class... Args> class TMethod<R(Args...)>
{
public:
  using TThunk = R (*)(void*, Args...);

  TMethod() = default;

  // TMethod<...>::Of<&TFoo::Handler>(foo)
  template <auto AMember, class T> static TMethod Of(T* AReceiver)
  {
    return TMethod(static_cast<void*>(AReceiver), &CallMember<AMember, T>);
  }
  // A plain function with a data pointer; equal when both match.
  static TMethod FromFunction(void* AData, TThunk AFunction) { return TMethod(AData, AFunction); }

  R operator()(Args... AArgs) const { return FThunk(FReceiver, std::forward<Args>(AArgs)...); }
  explicit operator bool() const { return FThunk != nullptr; }
  bool operator==(const TMethod& AOther) const
  {
    return FReceiver == AOther.FReceiver && FThunk == AOther.FThunk;
  }
  void* Receiver() const { return FReceiver; }

private:
  TMethod(void* AReceiver, TThunk AThunk) : FReceiver(AReceiver), FThunk(AThunk) {}

  template <auto AMember, class T> static R CallMember(void* AReceiver, Args... AArgs)
  {
    return (static_cast<T*>(AReceiver)->*AMember)(std::forward<Args>(AArgs)...);
  }

  void* FReceiver = nullptr;
  TThunk FThunk = nullptr;
};

} // namespace Keyquill
