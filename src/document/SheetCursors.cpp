/*
 * Turns a cursor number into a QCursor by its sign: numbers above 0 are looked up in one hash
 * shared by the whole program, the others go through a fixed switch.
 */
#include "SheetCursors.h"

#include <QHash>

namespace Keyquill {

namespace {

QHash<int16_t, QCursor>& Registered()
{
  static QHash<int16_t, QCursor> cursors;
  return cursors;
}

Qt::CursorShape StandardShape(int16_t AId)
{
  using namespace SheetCursors;
  switch (AId) {
  case crCross:
    return Qt::CrossCursor;
  case crIBeam:
    return Qt::IBeamCursor;
  case crSizeNESW:
    return Qt::SizeBDiagCursor;
  // The two numbers share a body, so the number is tested again: -15 gives the split cursor, -7
  // the plain vertical one.
  case crSizeNS:
  case crVSplit:
    return AId == crVSplit ? Qt::SplitVCursor : Qt::SizeVerCursor;
  case crSizeNWSE:
    return Qt::SizeFDiagCursor;
  case crSizeWE:
    return Qt::SizeHorCursor;
  case crHSplit:
    return Qt::SplitHCursor;
  case crUpArrow:
    return Qt::UpArrowCursor;
  case crHourGlass:
    return Qt::WaitCursor;
  case crDrag:
    return Qt::DragCopyCursor;
  case crNoDrop:
  case crNo:
    return Qt::ForbiddenCursor;
  case crAppStart:
    return Qt::BusyCursor;
  case crHelp:
    return Qt::WhatsThisCursor;
  case crHandPoint:
    return Qt::PointingHandCursor;
  case crSizeAll:
    return Qt::SizeAllCursor;
  default:
    return Qt::ArrowCursor;
  }
}

} // namespace

void RegisterSheetCursor(int16_t AId, const QCursor& ACursor)
{
  // Zero and negative numbers are ignored, so a registration cannot replace a standard cursor.
  if (AId > 0) Registered().insert(AId, ACursor);
}

bool IsSheetCursorRegistered(int16_t AId)
{
  return Registered().contains(AId);
}

QCursor SheetCursor(int16_t AId)
{
  if (AId > 0) return Registered().value(AId, QCursor(Qt::ArrowCursor));
  return QCursor(StandardShape(AId));
}

} // namespace Keyquill
