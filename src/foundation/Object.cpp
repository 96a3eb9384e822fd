/*
 * Defines the root class descriptor, whose null parent ends InheritsFrom walks.
 */
#include "Object.h"

namespace Keyquill {

const TClass* TObject::StaticClass()
{
  static const TClass Cls{"TObject", nullptr, nullptr};
  return &Cls;
}

} // namespace Keyquill
