/*
 * Defines the class data of the abstract base for embedded elements.
 */
#include "EmbeddedElement.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TEmbeddedElement, TObject)

} // namespace Keyquill
