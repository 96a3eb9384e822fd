/*
 * Builds file dialog filters from a list of file kinds and runs the open and save dialogs with
 * them. BuildFilter produces one string of entries and masks separated by bars, which OpenFilter
 * and SaveFilter shape by the option bits; DialogFilters then rewrites it as the list Qt expects.
 * ExecuteOpen and ExecuteSave write Files and FileName only after an accepted choice, so a
 * cancelled dialog leaves both unchanged.
 */
#include "OpenSaveDialog.h"

#include <QFileDialog>

namespace Keyquill {

namespace {
const QString AllFiles = QStringLiteral("All Files (*.*)|*.*");

void AppendPart(QString& AFilter, const QString& APart)
{
  if (!AFilter.isEmpty()) AFilter += u'|';
  AFilter += APart;
}
} // namespace

QString TFileFilter::DisplayName() const
{
  return Description() + QStringLiteral(" (*.") + FileExt.toLower() + u')';
}

TFileFilter& TFileFilters::Add(const QString& AFileExt, const QString& AText, bool AUseForOpen,
                               bool AUseForSave)
{
  Items.push_back(TFileFilter{AFileExt, AText, AUseForOpen, AUseForSave});
  // The reference points into Items and holds until the vector grows again.
  return Items.back();
}

void TFileFilters::BuildFilter(bool AForOpen, bool AMerge, QString& AFilter, QStringList* AList,
                               bool AAllFilesLast, bool AAllFilesFirst) const
{
  struct TKind
  {
    QString Description;
    QStringList Exts;
  };
  std::vector<TKind> kinds;
  for (const TFileFilter& f : Items) {
    if (!(AForOpen ? f.UseForOpen : f.UseForSave)) continue;
    const QString desc = f.Description();
    TKind* kind = nullptr;
    // Kinds with the same description share one entry: jpg and jpeg, both called Picture, become
    // Picture (*.jpg, *.jpeg)|*.jpg;*.jpeg.
    if (AMerge)
      for (TKind& k : kinds)
        if (k.Description == desc) kind = &k;
    if (!kind) {
      kinds.push_back(TKind{desc, {}});
      kind = &kinds.back();
    }
    kind->Exts.append(f.FileExt);
  }
  // AFilter starts afresh while AList is only appended to, so its indexes match the filter entries
  // when the caller passes an empty list. All files counts as an entry with an empty extension.
  AFilter.clear();
  if (AAllFilesFirst) {
    AppendPart(AFilter, AllFiles);
    if (AList) AList->append(QString());
  }
  for (const TKind& k : kinds) {
    QStringList masks;
    for (const QString& e : k.Exts)
      masks.append(QStringLiteral("*.") + e.toLower());
    // The three-string arg fills the places in one pass, so a percent sign in a description is not
    // taken for a place.
    AppendPart(
        AFilter,
        QStringLiteral("%1 (%2)|%3").arg(k.Description, masks.join(QStringLiteral(", ")), masks.join(u';')));
    if (AList) AList->append(k.Exts.first());
  }
  if (AAllFilesLast) {
    AppendPart(AFilter, AllFiles);
    if (AList) AList->append(QString());
  }
}

QString TOpenSaveDialog::OpenFilter() const
{
  QString filter;
  const bool all = !(Options & osoOpenNoAllFiles);
  // osoDefaultFilterAll has an effect only while the all-files entry is allowed; it moves that
  // entry from the end to the front.
  const bool first = all && (Options & osoDefaultFilterAll);
  FileFilters.BuildFilter(true, !(Options & osoNoMergeOpenFilters), filter, nullptr, all && !first, first);
  return filter;
}

QString TOpenSaveDialog::SaveFilter(QString* ADefaultExt) const
{
  QString filter;
  QStringList list;
  FileFilters.BuildFilter(false, false, filter, &list, !(Options & osoSaveNoAllFiles), false);
  // All files come last here, so the first item is the first kind usable for saving, or empty when
  // there is none.
  if (ADefaultExt) *ADefaultExt = list.isEmpty() ? QString() : list.first();
  return filter;
}

QStringList TOpenSaveDialog::DialogFilters(const QString& AFilter)
{
  // Qt reads the patterns from the parentheses at the end of each entry, separated by spaces.
  const QStringList parts = AFilter.split(u'|');
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i];
    const qsizetype open = desc.lastIndexOf(QStringLiteral(" ("));
    // Text (*.txt, *.log)|*.txt;*.log becomes Text (*.txt *.log): the old parentheses are cut off
    // and rebuilt from the masks.
    if (open >= 0 && desc.endsWith(u')')) desc.truncate(open);
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& p : patterns)
      if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
    result.append(QStringLiteral("%1 (%2)").arg(desc, patterns.join(u' ')));
  }
  return result;
}

bool TOpenSaveDialog::ExecuteOpen(QWidget* AParent)
{
  QFileDialog dialog(AParent, Title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(DialogFilters(OpenFilter()));
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  Files = dialog.selectedFiles();
  FileName = Files.first();
  return true;
}

bool TOpenSaveDialog::ExecuteSave(QWidget* AParent)
{
  QString defaultExt;
  const QString filter = SaveFilter(&defaultExt);
  QFileDialog dialog(AParent, Title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(DialogFilters(filter));
  dialog.setDefaultSuffix(defaultExt);
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  Files = dialog.selectedFiles();
  FileName = Files.first();
  return true;
}

} // namespace Keyquill
