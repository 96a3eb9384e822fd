/*
 * Loads and saves a knot tree, turning exceptions into a state or a false result. A window's event
 * filter reads its placement from that tree and writes it back there. The filter doesn't save, so
 * a new placement reaches the disk only with a later save.
 */
#include "SessionFile.h"

#include "CommandLine.h"
#include "Placement.h"
#include "foundation/FileReplace.h"
#include "markup/Knot.h"

#include <QEvent>
#include <QFileInfo>
#include <QWidget>

namespace Keyquill {

TSessionFile::TSessionFile(QObject* AOwner) : QObject(AOwner), FKnot(std::make_unique<TKnot>())
{
  FKnot->SetOptions(RootOptions);
}

TSessionFile::~TSessionFile() = default;

void TSessionFile::Load()
{
  if (CommandLine && !CommandLineSearchExt.isEmpty()) {
    QString param;
    // A match replaces FileName itself, so a later Save goes to that file too; the path is made
    // absolute to outlast a change of working directory.
    if (CommandLine->Find(QStringLiteral("*.") + CommandLineSearchExt, param))
      FileName = QFileInfo(param).absoluteFilePath();
  }
  try {
    FKnot->LoadFromFile(FileName);
    LoadState = lsLoaded;
  } catch (...) {
    FKnot->Clear();
    LoadState = QFileInfo::exists(FileName) ? lsUnreadable : lsNoFile;
  }
}

bool TSessionFile::SaveAs(const QString& AName)
{
  try {
    // The root takes the file's name without its last suffix: "a.b.ini" gives "a.b".
    FKnot->SetName(QFileInfo(AName).completeBaseName());
    ReplaceFile(AName, [this](QIODevice& ATemp) { FKnot->SaveToStream(ATemp); });
    return true;
  } catch (...) {
    return false;
  }
}

TFormPlace::TFormPlace(QObject* AOwner, TSessionFile* ASessionFile, const QString& AKnotPath)
    : QObject(AOwner), SessionFile(ASessionFile), KnotPath(AKnotPath)
{
  for (QObject* o = AOwner; o; o = o->parent())
    if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) {
      FForm = w;
      break;
    }
  if (FForm) FForm->installEventFilter(this);
}

TKnot* TFormPlace::PlacementKnot() const
{
  if (!FForm || !SessionFile) return nullptr;
  TKnot* knot = SessionFile->Knot();
  if (!KnotPath.isEmpty()) knot = knot->KnotByPath(KnotPath, true);
  return knot ? knot->GetKnot(FForm->objectName()) : nullptr;
}

bool TFormPlace::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  if (AWatched == FForm) {
    // Show comes again after each hide; the flag keeps a later one from moving the window back.
    if (AEvent->type() == QEvent::Show && !FPlaced) {
      FPlaced = true;
      ReadPlacement(PlacementKnot(), FForm);
    } else if (AEvent->type() == QEvent::Close) {
      WritePlacement(PlacementKnot(), FForm);
    }
  }
  return QObject::eventFilter(AWatched, AEvent);
}

} // namespace Keyquill
