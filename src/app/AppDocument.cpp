/*
 * Owns the life of the document and its log: loading, showing in sheets, saving and backup. The
 * constructor makes the log first, because the document reports into its message list; Load then
 * fills the scheme and creates the sheets, also when reading failed. FFileToKeep links loading to
 * saving: Load sets it when the data file was not fully read, and Save moves that file aside
 * before writing over its name. The schemes own the element trees, and the sheets merely show
 * them, which decides the order of destruction.
 */
#include "app/AppDocument.h"

#include "document/BusyCursor.h"
#include "document/ElementMessages.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/UndoRedo.h"
#include "elements/LogRoot.h"
#include "foundation/Exceptions.h"
#include "foundation/FileReplace.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace Keyquill {

TAppDocument::TAppDocument(TSheetTheme* ATheme) : FTheme(ATheme)
{
  LogScheme = std::make_unique<TScheme>(TLogRoot::StaticClass(), QString());
  LogScheme->SetReadOnly(true);
  Create(LogRoot()->Messages.get());
}

TLogRoot* TAppDocument::LogRoot() const
{
  return LogScheme ? static_cast<TLogRoot*>(LogScheme->Root) : nullptr;
}

TElementMessages* TAppDocument::Messages() const
{
  return LogRoot() ? LogRoot()->Messages.get() : nullptr;
}

// The roots are detached first, so that no sheet goes while a root still hangs in it. The undo
// list is emptied while the scheme still exists, and the log scheme goes last because the document
// was given its message list. Left to the compiler, the members of this class would go before
// those of the base class.
TAppDocument::~TAppDocument()
{
  if (Scheme && Scheme->Root) static_cast<TVisualElement*>(Scheme->Root)->SetVisualParent(nullptr, nullptr);
  if (LogScheme && LogScheme->Root)
    static_cast<TVisualElement*>(LogScheme->Root)->SetVisualParent(nullptr, nullptr);
  SchemeSheet.reset();
  if (UndoRedo) UndoRedo->Clear();
  Scheme.reset();
  LogSheet.reset();
  LogScheme.reset();
}

QString TAppDocument::Load(const QString& AFileName)
{
  QString problem;
  {
    TBusyCursor busy;
    Scheme->SetFileName(AFileName);
    const QFileInfo info(AFileName);
    // A link whose target is gone does not count as existing; testing for it too makes it a
    // reported read failure instead of a silent empty document.
    if (info.exists() || info.isSymLink()) {
      TKnot knot;
      try {
        knot.LoadFromFile(AFileName);
      } catch (const EKeyquillError& e) {
        problem = FormatStr(sid::DataFileUnreadable, {AFileName, e.Message()});
      }
      if (problem.isEmpty()) {
        // A partly read file is still loaded as far as it goes, and the answer stays empty;
        // FFileToKeep alone remembers that the original holds more.
        const bool partial =
            knot.HasParseError() ||
            ParseFormatVersion(knot.ReadString(QStringLiteral("FormatVersion"))) > CurrentFormatVersion;
        Scheme->LoadFromKnot(Scheme->Root, TSchemeFiler::fmFile, &knot, true);
        if (partial) FFileToKeep = info.absoluteFilePath();
      } else {
        // A folder or a broken link under this name is reported but not marked to be kept.
        if (info.isFile()) FFileToKeep = info.absoluteFilePath();
        Messages()->AddPlain(TElementMessage::mkError, problem);
      }
    }
  }
  CreateSheets();
  return problem;
}

QSize TAppDocument::InitialViewSize()
{
  // A sheet without a view offers its roots an unknown, huge extent; half the screen is a size
  // the window is likely to have, and it follows the window once that shows.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // A usable area of 1920 x 1040 gives 960 x 520.
    const QSize available = screen->availableSize();
    if (available.width() > 0 && available.height() > 0) return available / 2;
  }
  return QSize(640, 480);
}

void TAppDocument::CreateSheets()
{
  const QSize view = InitialViewSize();
  LogSheet = std::make_unique<TSheet>(SheetGroups().Sheet, FTheme);
  // Set before the root is attached, so that the root is never laid out for an unknown extent.
  LogSheet->SetViewSize(view);
  auto* logRoot = static_cast<TVisualElement*>(LogScheme->Root);
  QMargins margins;
  LogSheet->Root->GetMargins(margins);
  logRoot->SetBounds(margins.left(), margins.top(), logRoot->Width, logRoot->Height, logRoot->Baseline);
  logRoot->SetVisualParent(LogSheet->Root, nullptr);
  LogSheet->SetReadOnly(true);
  LogSheet->ActivateFirst();

  SchemeSheet = std::make_unique<TSheet>(SheetGroups().Sheet, FTheme);
  SchemeSheet->SetViewSize(view);
  auto* root = static_cast<TVisualElement*>(Scheme->Root);
  SchemeSheet->Root->GetMargins(margins);
  root->SetBounds(margins.left(), margins.top(), root->Width, root->Height, root->Baseline);
  root->SetVisualParent(SchemeSheet->Root, nullptr);
  SchemeSheet->ActivateFirst();
}

namespace {
const QString SheetDataName = QStringLiteral("SheetData");
}

void TAppDocument::SaveSheetData(TKnot* AMainFormKnot)
{
  if (!AMainFormKnot || !SchemeSheet) return;
  TKnot* knot = AMainFormKnot->GetKnot(SheetDataName);
  // Only what this save knows: an element focused before and gone now leaves no trace.
  knot->ClearParams();
  SchemeSheet->SaveFocusState(knot);
}

void TAppDocument::LoadSheetData(TKnot* AMainFormKnot)
{
  if (!AMainFormKnot || !SchemeSheet) return;
  // Without a saved entry the focus stays where CreateSheets put it.
  if (TKnot* knot = AMainFormKnot->FindKnot(SheetDataName)) SchemeSheet->LoadFocusState(knot);
}

bool BackupDue(const QString& ABackupName, const QDateTime& ANow)
{
  const QFileInfo backup(ABackupName);
  if (!backup.exists()) return true;
  // Counts from midnight, so the hour of the save does not matter: on the 20th the limit is the
  // start of the 15th. A backup written on the 14th at 23:59 is due, one from the 15th at 00:00 is
  // not.
  return backup.lastModified() < ANow.date().startOfDay().addDays(-5);
}

QString TAppDocument::KeptName(const QString& AFileName, const QDateTime& ANow)
{
  const QFileInfo info(AFileName);
  const QString stamp = ANow.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // The mark goes before the last extension, so the kept file keeps its type: a.b.dat becomes
  // a.b.unreadable-, the stamp, then .dat. A name without an extension gets no trailing dot.
  const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  return info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".unreadable-") + stamp +
         suffix;
}

void TAppDocument::KeepFile(const QDateTime& ANow)
{
  if (!QFileInfo::exists(FFileToKeep)) {
    FFileToKeep.clear();
    return;
  }
  QString kept = KeptName(FFileToKeep, ANow);
  // Two files kept within one second would get the same name; the second one is marked
  // .unreadable2- and so on.
  for (int n = 2; QFileInfo::exists(kept); ++n)
    kept = KeptName(FFileToKeep, ANow)
               .replace(QStringLiteral(".unreadable-"), QStringLiteral(".unreadable%1-").arg(n));
  QFile file(FFileToKeep);
  // Raising here ends Save before anything is written, and FFileToKeep stays set, so the next save
  // tries again.
  if (!file.rename(kept)) throw EFileError(FormatStr(sid::DataFileKeepAsideFailed, {file.errorString()}));
  FFileToKeep.clear();
  Messages()->AddPlain(TElementMessage::mkWarning, FormatStr(sid::DataFileKeptAside, {kept}));
}

void TAppDocument::Save(const QString& AFileName, const QString& ABackupName, const QDateTime& ANow)
{
  // Must come before the backup: once the file is moved aside there is nothing to open below, and
  // the older backup is not replaced by the unreadable content.
  if (!FFileToKeep.isEmpty() && QFileInfo(AFileName).absoluteFilePath() == FFileToKeep) KeepFile(ANow);
  if (!ABackupName.isEmpty() && BackupDue(ABackupName, ANow)) {
    QFile data(AFileName);
    if (data.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = data.readAll();
      // A read that broke off must not replace a complete backup.
      if (data.error() == QFileDevice::NoError) {
        try {
          ReplaceFile(ABackupName, [&](QIODevice& ATemp) { ATemp.write(bytes); });
        } catch (const std::exception&) {
          // A backup that cannot be written does not stop the save.
        }
      }
    }
  }
  Scheme->SaveToFile(AFileName);
}

} // namespace Keyquill
