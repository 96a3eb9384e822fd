#pragma once
// Misuse of the text model from outside: positions of another text, ranges out of order, counts out
// of bounds, attributes released more often than acquired. Raised before anything is changed.
#include "foundation/Exceptions.h"

namespace Keyquill {

class ETextError : public EKeyquillError
{
public:
  using EKeyquillError::EKeyquillError;
};

} // namespace Keyquill
