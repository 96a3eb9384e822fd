#pragma once
// The settings dialog: five pages of settings chosen from a list, written into the settings tree
// on Apply or OK. The tree's own notifications then make the program act on each change.
#include <QDialog>
#include <QPointer>
#include <QString>

#include <vector>

class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace Keyquill {

class TFormPlace;
class TGeneralSubForm;
class TEditorSubForm;
class TMethodSubForm;
class TPaletteSubForm;
class TPropertyAssociator;
class TSessionFile;
class TSettings;
class TSettingsSubForm;
class TSoundsSubForm;
class TWeb;
struct TDesktopServices;

// Optional parts of the dialog's surroundings; what is left empty is taken from the program's
// data module when there is one.
struct TSettingsEnvironment
{
  // The dialog's place is kept under "SettingsForm".
  TSessionFile* SessionFile = nullptr;
  // Opens "Get More Themes"; without one the dialog makes its own.
  TWeb* Web = nullptr;
  // The "Themes" folder beside the executable.
  QString ThemesFolder;
};

class TSettingsForm : public QDialog
{
  Q_OBJECT
public:
  // Pages in the order of the list.
  static constexpr int pgGeneral = 0, pgMethod = 1, pgPalette = 2, pgEditor = 3, pgSounds = 4, PageCount = 5;

  TSettingsForm(TSettings* ASettings, TDesktopServices* AServices, const TSettingsEnvironment& AEnvironment,
                QWidget* AParent = nullptr);
  ~TSettingsForm() override;

  int CurrentPage() const { return FPage; }
  void SelectPage(int AIndex);
  // Set when Apply changed the language: the dialog closed so that it can open again in it.
  bool ReopenRequested() const { return FReopen; }
  // Whether Apply or OK wrote the settings at least once.
  bool Applied() const { return FApplied; }

  // The dialog open now, if any.
  static TSettingsForm* Current();

  QTreeWidget* PageList() const { return tv1; }
  TPropertyAssociator* Associator() const { return pa1; }
  TSettingsSubForm* Page(int AIndex) const { return FPages[size_t(AIndex)]; }
  TGeneralSubForm* General() const;
  TMethodSubForm* Method() const;
  TPaletteSubForm* Palette() const;
  TEditorSubForm* Editor() const;
  TSoundsSubForm* Sounds() const;
  QPushButton* OkButton() const { return ubOK; }
  QPushButton* CancelButton() const { return ubCancel; }
  QPushButton* ApplyButton() const { return ubApply; }

  // What OK and Apply do; false when a value was refused (the user was told and nothing changed).
  bool ApplySettings();

private:
  void ubOKClick();
  void ubApplyClick();
  void tv1Change(QTreeWidgetItem* AItem);
  bool Validate();

  TSettings* FSettings;
  QTreeWidget* tv1;
  QStackedWidget* sbx1;
  QPushButton *ubOK, *ubCancel, *ubApply;
  TPropertyAssociator* pa1;
  TFormPlace* fp1;
  std::vector<TSettingsSubForm*> FPages;
  int FPage = 0;
  bool FReopen = false;
  bool FApplied = false;
};

// Runs the dialog modally on ASettings; AServices checks new hotkeys before they are accepted.
// The next opening in the same run starts on the page selected last. A language changed by Apply
// reopens the dialog in that language at once, on its first page. Answers whether any settings
// were applied. A call while the dialog is open brings it to the front and answers false.
bool ShowSettings(TSettings* ASettings, TDesktopServices& AServices, QWidget* AParent = nullptr,
                  const TSettingsEnvironment& AEnvironment = {});

} // namespace Keyquill
