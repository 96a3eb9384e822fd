#pragma once
// The image element's file dialogs and its format warning, served by the program's windows (the
// elements layer has no widgets).
#include <QStringList>

namespace Keyquill {

class TMainForm;
class TOpenSaveDialog;

// Points the data elements' "Load from File" and "Save to File" at AWindow's file dialog and their
// information texts at the message box; null takes both away again, before the window goes.
void ConnectDataElementHooks(TMainForm* AWindow);

// The elements' dialog filters ("PNG (*.png)", "All Files (*)") as the dialog's file kinds.
void SetDialogFilters(TOpenSaveDialog& ADialog, const QStringList& AFilters);

} // namespace Keyquill
