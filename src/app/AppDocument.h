#pragma once
// The document as the program keeps it: the document scheme with its undo manager, the log scheme
// whose messages tell what was found while loading, a sheet for each, and the data file with its
// backup.
#include "elements/DocumentRoot.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace Keyquill {

class TElementMessages;
class TKnot;
class TLogRoot;
class TSheet;
class TSheetTheme;

class TAppDocument : public TKeyquillDocument
{
public:
  std::unique_ptr<TSheet> SchemeSheet;
  // The log scheme is read-only; its root holds the messages of the document.
  std::unique_ptr<TScheme> LogScheme;
  std::unique_ptr<TSheet> LogSheet;

  // The sheets paint with ATheme when given (not owned), otherwise with the theme the program's
  // sheet settings name, following their changes.
  explicit TAppDocument(TSheetTheme* ATheme = nullptr);
  ~TAppDocument() override;

  // The log, whose list is the scheme's: what loading finds and what the last tracked edit
  // reported appear there as lines.
  TLogRoot* LogRoot() const;
  TElementMessages* Messages() const;

  // A missing file starts an empty document. A file that exists but cannot be read also starts an
  // empty document after the answered message, and is kept under another name before the first
  // save replaces it; so is one that was read only in part (damaged, or of a newer format).
  // Answers the message for the user, empty when the file was read.
  QString Load(const QString& AFileName);
  // Refreshes the backup when it is missing or older than five days before today (ANow's date),
  // then replaces the data file. Raises when the data file could not be written; it keeps its
  // previous content then.
  void Save(const QString& AFileName, const QString& ABackupName,
            const QDateTime& ANow = QDateTime::currentDateTime());

  // The document sheet's focus state under "SheetData" of AMainFormKnot (the main window's knot
  // of the session file); nothing without a knot or before the sheets exist.
  void SaveSheetData(TKnot* AMainFormKnot);
  void LoadSheetData(TKnot* AMainFormKnot);

  // The file that must be kept before it is replaced; empty when there is none.
  const QString& FileToKeep() const { return FFileToKeep; }
  // The name under which KeepFile keeps AFileName at ANow.
  static QString KeptName(const QString& AFileName, const QDateTime& ANow);

private:
  void CreateSheets();
  // The view the roots are first sized for, until a window shows them.
  static QSize InitialViewSize();
  void KeepFile(const QDateTime& ANow);
  TSheetTheme* FTheme;
  QString FFileToKeep;
};

// Whether the backup of a save at ANow is refreshed.
bool BackupDue(const QString& ABackupName, const QDateTime& ANow);

} // namespace Keyquill
