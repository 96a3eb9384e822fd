#pragma once
// The main window until the real one exists: it owns the document, loads the data file, keeps the
// save points (autosave, Ctrl+S, a new data file name, close) and shows what was loaded.
#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;

namespace Keyquill {

class TAppDocument;
class TAutoSave;
class TGlobal;
class TItfObject;
class TLogRoot;

class TStartWindow : public QWidget
{
  Q_OBJECT
public:
  explicit TStartWindow(TGlobal* AGlobal);
  ~TStartWindow() override;

  TAppDocument* Document() const { return FDocument.get(); }
  TAutoSave* AutoSave() const { return FAutoSave.get(); }

  // Loads the data file; a file that could not be read is reported in a message box.
  void LoadDocument();
  // Writes the data file (and refreshes the backup by its rule); raises on failure.
  void SaveDocument();
  // Ctrl+S.
  bool SaveNow();
  // What a close does: the modified document, the session, the settings when they changed.
  void Finish();
  // A later start of the same program asks this one to show itself.
  void ShowRequested();
  void UpdateSummary();

private:
  void SettingsChanged(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void LogChanged(TLogRoot* ASender);
  TGlobal* FGlobal;
  std::unique_ptr<TAppDocument> FDocument;
  std::unique_ptr<TAutoSave> FAutoSave;
  QLabel* FSummary = nullptr;
  QLabel* FLog = nullptr;
  // The log can grow by thousands of lines in one load: the window shows it once afterwards.
  QTimer FLogShown;
  bool FFinished = false;
};

} // namespace Keyquill
