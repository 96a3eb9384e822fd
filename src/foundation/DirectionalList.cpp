/*
 * Supplies the KQ_DEFINE_CLASS lines of the list classes, whose routines are header templates.
 */
#include "DirectionalList.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TDirectionalList, TObject)
KQ_DEFINE_CLASS(TUnidirectionalList, TDirectionalList)
KQ_DEFINE_CLASS(TBidirectionalList, TDirectionalList)

} // namespace Keyquill
