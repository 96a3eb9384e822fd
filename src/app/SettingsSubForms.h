#pragma once
// The pages of the settings dialog: each binds its controls to the settings it shows and checks
// what the user typed before anything is applied.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Ui {
class GeneralSubForm;
}

namespace Keyquill {

class IGlobalHotKeys;
class TNumberEdit;
class THotKeyEdit;
class TProperty;
class TPropertyAssoc;
class TPropertyAssociator;
class TSettings;
class TWeb;

// What the pages need besides the settings tree.
struct TSubFormContext
{
  TSettings* Settings = nullptr;
  // Where a new hotkey is tried before it is accepted; null: not tried.
  IGlobalHotKeys* HotKeys = nullptr;
  // Opens "Get More Themes"; null: the button does nothing.
  TWeb* Web = nullptr;
  QString ThemesFolder;
};

// An id under which a hotkey is registered for a moment to see whether it can be had.
inline constexpr int HotKeyProbeId = 0x7ffe;

class TSettingsSubForm : public QWidget
{
  Q_OBJECT
public:
  explicit TSettingsSubForm(QWidget* AParent) : QWidget(AParent) {}
  // The page list's entry.
  virtual QString PageCaption() const = 0;
  // Sets the texts and binds the controls.
  virtual void Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext) = 0;
  // Whether every value can be applied; otherwise AMessage says why and AControl is the culprit.
  virtual bool Validate(QString& AMessage, QWidget*& AControl)
  {
    (void)AMessage;
    (void)AControl;
    return true;
  }
};

class TGeneralSubForm : public TSettingsSubForm
{
  Q_OBJECT
public:
  explicit TGeneralSubForm(QWidget* AParent);
  ~TGeneralSubForm() override;
  QString PageCaption() const override;
  void Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext) override;
  bool Validate(QString& AMessage, QWidget*& AControl) override;

  QComboBox* Languages() const;
  QCheckBox* AutoStart() const;
  QCheckBox* ShowInTray() const;
  QCheckBox* HideToTray() const;
  QCheckBox* ShowByHotKey() const;
  QCheckBox* HideByEsc() const;
  THotKeyEdit* DropDownHotKey() const;
  QLineEdit* DataFile() const;
  QPushButton* Browse() const;
  QCheckBox* UseAccessibilityBus() const;
  QLabel* UseAccessibilityBusInfo() const;

private:
  void ApplyLanguage(TPropertyAssoc* AAssoc, TProperty* AProperty);
  void UpdateLanguage(TPropertyAssoc* AAssoc, TProperty* AProperty);
  void ApplyDataFile(TPropertyAssoc* AAssoc, TProperty* AProperty);
  void UpdateDataFile(TPropertyAssoc* AAssoc, TProperty* AProperty);
  void BrowseDataFile();
  std::unique_ptr<Ui::GeneralSubForm> FUi;
  TSubFormContext FContext;
};

class TMethodSubForm : public TSettingsSubForm
{
  Q_OBJECT
public:
  explicit TMethodSubForm(QWidget* AParent);
  QString PageCaption() const override;
  void Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext) override;
  bool Validate(QString& AMessage, QWidget*& AControl) override;

  QRadioButton* Method(int AIndex) const { return AIndex == 0 ? FMethod1 : FMethod2; }
  TNumberEdit* Interval() const { return FInterval; }
  QLabel* IntervalLabel() const { return FIntervalLabel; }

private:
  QGroupBox* FGroup;
  QLabel* FInfo;
  QRadioButton *FMethod1, *FMethod2;
  QLabel* FIntervalLabel;
  TNumberEdit* FInterval;
};

class TPaletteSubForm : public TSettingsSubForm
{
  Q_OBJECT
public:
  explicit TPaletteSubForm(QWidget* AParent);
  QString PageCaption() const override;
  void Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext) override;

  QCheckBox* ShowHeaders() const { return FShowHeaders; }
  QCheckBox* ShowCaptions() const { return FShowCaptions; }
  QCheckBox* ShowHints() const { return FShowHints; }

private:
  QGroupBox* FGroup;
  QCheckBox *FShowHeaders, *FShowCaptions, *FShowHints;
};

class TEditorSubForm : public TSettingsSubForm
{
  Q_OBJECT
public:
  explicit TEditorSubForm(QWidget* AParent);
  QString PageCaption() const override;
  void Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext) override;

  QComboBox* Theme() const { return FTheme; }
  QComboBox* FontSize() const { return FFontSize; }
  QPushButton* GetMoreThemes() const { return FGetMoreThemes; }

private:
  void OpenThemesPage();
  QGroupBox* FGroup;
  QLabel *FThemeLabel, *FFontSizeLabel;
  QComboBox *FTheme, *FFontSize;
  QPushButton* FGetMoreThemes;
  std::vector<QCheckBox*> FHidden;
  TSubFormContext FContext;
};

class TSoundsSubForm : public TSettingsSubForm
{
  Q_OBJECT
public:
  explicit TSoundsSubForm(QWidget* AParent);
  QString PageCaption() const override;
  void Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext) override;
  QCheckBox* Enabled() const { return FEnabled; }

private:
  QGroupBox* FGroup;
  QCheckBox* FEnabled;
};

// Checks a data file name and creates its folder when missing; empty when it can be used,
// otherwise the message to show.
QString CheckDataFileName(const QString& AFileName);

} // namespace Keyquill
