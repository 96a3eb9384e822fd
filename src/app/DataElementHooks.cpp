/*
 * Gives the data elements a file dialog and a place for their notices without their knowing the
 * main window. Filter strings are translated into the dialog's own list and options just before it
 * is run through the window.
 */
#include "DataElementHooks.h"

#include "app/MainForm.h"
#include "elements/DataElement.h"
#include "kit/MessageBox.h"
#include "kit/OpenSaveDialog.h"

namespace Keyquill {

void SetDialogFilters(TOpenSaveDialog& ADialog, const QStringList& AFilters)
{
  bool allFiles = false;
  bool allFilesFirst = false;
  for (const QString& filter : AFilters) {
    // In "Images (*.png *.jpg)" the last " (" is at 6, and 20 - 6 - 3 = 11 characters follow it up
    // to the bracket; png and jpg are then added separately under "Images".
    const qsizetype open = filter.lastIndexOf(QStringLiteral(" ("));
    if (open < 0 || !filter.endsWith(u')')) continue;
    const QString description = filter.left(open);
    const QStringList patterns =
        filter.mid(open + 2, filter.size() - open - 3).split(u' ', Qt::SkipEmptyParts);
    if (patterns == QStringList{QStringLiteral("*")}) {
      // The dialog adds its own "All Files" entry, first or last.
      allFiles = true;
      // First means that no filter has been added before it.
      allFilesFirst = ADialog.FileFilters.Items.empty();
      continue;
    }
    for (const QString& pattern : patterns)
      if (pattern.startsWith(QStringLiteral("*."))) ADialog.FileFilters.Add(pattern.mid(2), description);
  }
  ADialog.Options = 0;
  if (!allFiles)
    ADialog.Options |= TOpenSaveDialog::osoOpenNoAllFiles | TOpenSaveDialog::osoSaveNoAllFiles;
  else if (allFilesFirst && !ADialog.FileFilters.Items.empty())
    ADialog.Options |= TOpenSaveDialog::osoDefaultFilterAll;
}

void ConnectDataElementHooks(TMainForm* AWindow)
{
  if (!AWindow) {
    SetDataFileDialog({});
    SetDataInformationSink({});
    return;
  }
  SetDataFileDialog([AWindow](bool ASave, const QStringList& AFilters) {
    TOpenSaveDialog dialog;
    SetDialogFilters(dialog, AFilters);
    // Cancelling, or a window without RunFileDialog, answers an empty name.
    if (!AWindow->RunFileDialog || !AWindow->RunFileDialog(dialog, ASave)) return QString();
    return dialog.FileName;
  });
  SetDataInformationSink(
      [](const QString& AText) { ShowMessageBox(AText, QString(), mb::MB_ICONINFORMATION); });
}

} // namespace Keyquill
