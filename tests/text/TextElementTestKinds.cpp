/*
 * Defines the three test element kinds and makes loading one of them throw, so tests can watch a
 * load fail.
 */
#include "TextElementTestKinds.h"

#include "foundation/Exceptions.h"

namespace Keyquill {

KQ_DEFINE_ELEMENT(TElement_TestKey, TVisualElement)
KQ_DEFINE_ELEMENT(TElement_TestBroken, TVisualElement)
KQ_DEFINE_ELEMENT(TElement_TestDoc, TTextorElement)

void TElement_TestBroken::LoadFromFiler(TSchemeFiler*, TKnot*)
{
  throw EKeyquillError(QStringLiteral("broken element"));
}

} // namespace Keyquill
