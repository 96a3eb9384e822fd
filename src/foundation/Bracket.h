#pragma once
// The begin/end bracket of an object, closed on every exit: Begin runs when the guard is made, End
// when it goes. A failure while closing passes on, unless another exception is already unwinding
// (it is dropped then, so it cannot end the program). A null object opens nothing.
#include <exception>
#include <utility>

namespace Keyquill {

template <class T, auto Begin, auto End> class TBracket
{
public:
  template <class... A> explicit TBracket(T* AObject, A&&... AArgs) : FObject(AObject)
  {
    if (FObject) (FObject->*Begin)(std::forward<A>(AArgs)...);
  }
  template <class... A>
  explicit TBracket(T& AObject, A&&... AArgs) : TBracket(&AObject, std::forward<A>(AArgs)...)
  {
  }
  ~TBracket() noexcept(false)
  {
    if (!FObject) return;
    if (std::uncaught_exceptions() > FExceptions) {
      try {
        (FObject->*End)();
      } catch (...) {
      }
    } else {
      (FObject->*End)();
    }
  }
  TBracket(const TBracket&) = delete;
  TBracket& operator=(const TBracket&) = delete;

private:
  T* FObject;
  int FExceptions = FObject ? std::uncaught_exceptions() : 0;
};

} // namespace Keyquill
