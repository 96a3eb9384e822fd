/*
 * Builds the pages of the settings dialog and moves values between their controls and the settings
 * tree. The constructors lay out the controls; Bind, which has to run before Validate, sets the
 * texts and pairs controls with properties in the associator. Plain values travel through the
 * associator's own bindings, while the language and the data file use handlers here that convert
 * between what is shown and what is stored. Validate looks at what was typed without writing a
 * setting, so the apply handlers can rely on the values being usable.
 */
#include "app/SettingsSubForms.h"

#include "app/PropertyAssociator.h"
#include "app/Settings.h"
#include "app/Web.h"
#include "document/SheetSettings.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/OpenSaveDialog.h"
#include "platform/HotKeys.h"
#include "render/SheetTheme.h"
#include "ui_GeneralSubForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Keyquill {

namespace {

// A page is one group box filling it.
QGroupBox* PageGroup(QWidget* APage, QVBoxLayout*& AContent)
{
  // AContent is set here, so callers pass in a pointer that has no value yet. The group is a child
  // of APage and is deleted with it.
  auto* page = new QVBoxLayout(APage);
  page->setContentsMargins(0, 0, 0, 0);
  auto* group = new QGroupBox(APage);
  page->addWidget(group);
  AContent = new QVBoxLayout(group);
  return group;
}

// A label and its control side by side, the control as wide as it needs.
void AddLabelled(QVBoxLayout* AContent, QLabel* ALabel, QWidget* AControl)
{
  auto* row = new QHBoxLayout;
  row->addWidget(ALabel);
  row->addWidget(AControl);
  row->addStretch(1);
  AContent->addLayout(row);
}

} // namespace

// Works on the folder; the file itself is neither opened nor created. A relative name is resolved
// against the current directory: in /home/a, docs/x.tpt gives the folder /home/a/docs. Missing
// parent folders are created too, and they stay even when the dialog is cancelled afterwards.
QString CheckDataFileName(const QString& AFileName)
{
  const QString name = AFileName.trimmed();
  if (name.isEmpty()) return LoadStr(sid::DataFileNameEmpty);
  const QString folder = QFileInfo(name).absolutePath();
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
    return FormatStr(sid::DataFolderNotCreated, {folder});
  return QString();
}

// ---- General

TGeneralSubForm::TGeneralSubForm(QWidget* AParent)
    : TSettingsSubForm(AParent), FUi(std::make_unique<Ui::GeneralSubForm>())
{
  FUi->setupUi(this);
  FUi->lbAccessibilityInfo->setForegroundRole(QPalette::PlaceholderText);
  connect(FUi->btBrowse, &QPushButton::clicked, this, [this] { Guarded([this] { BrowseDataFile(); }); });
}

// Defined here because deleting FUi needs the complete Ui class, which the header merely declares.
TGeneralSubForm::~TGeneralSubForm() = default;

QString TGeneralSubForm::PageCaption() const
{
  return LoadStr(sid::PageGeneral);
}

// The items show language names and carry the language codes as their data.
QComboBox* TGeneralSubForm::Languages() const
{
  return FUi->cbLanguage;
}
QCheckBox* TGeneralSubForm::AutoStart() const
{
  return FUi->chAutoStart;
}
QCheckBox* TGeneralSubForm::ShowInTray() const
{
  return FUi->chShowInTray;
}
QCheckBox* TGeneralSubForm::HideToTray() const
{
  return FUi->chHideToTray;
}
QCheckBox* TGeneralSubForm::ShowByHotKey() const
{
  return FUi->chShowByHotKey;
}
QCheckBox* TGeneralSubForm::HideByEsc() const
{
  return FUi->chHideByEsc;
}
THotKeyEdit* TGeneralSubForm::DropDownHotKey() const
{
  return FUi->heDropDownHotKey;
}
QLineEdit* TGeneralSubForm::DataFile() const
{
  return FUi->edDataFile;
}
QPushButton* TGeneralSubForm::Browse() const
{
  return FUi->btBrowse;
}
QCheckBox* TGeneralSubForm::UseAccessibilityBus() const
{
  return FUi->chAccessibility;
}
QLabel* TGeneralSubForm::UseAccessibilityBusInfo() const
{
  return FUi->lbAccessibilityInfo;
}

// Keeps a copy of the context for Validate, which later reads the settings and the hotkey service
// from it; the objects behind its pointers have to live as long as the page uses them.
void TGeneralSubForm::Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext)
{
  FContext = AContext;
  TGeneralSettings* general = AContext.Settings->General;
  FUi->gb1->setTitle(PageCaption());

  FUi->lbLanguage->setText(LoadStr(sid::LanguageCaption));
  FUi->lbLanguage->setBuddy(FUi->cbLanguage);
  TLocalization& localization = Localization();
  // Cleared first, so a second Bind does not list the languages twice. A code without a language
  // id is left out, and each name is loaded in its own language. The list is filled before the
  // binding because UpdateLanguage looks the stored code up among the items.
  FUi->cbLanguage->clear();
  for (const QString& code : localization.AvailableLanguageCodes(sid::ProgramName))
    if (const auto id = TLocalization::LanguageIdOfCode(code))
      FUi->cbLanguage->addItem(localization.LoadStrLang(sid::LanguageName, *id), code);
  AAssociator.BindEvents(general->Language, FUi->cbLanguage,
                         TPropertyAssocEvents::THandler::Of<&TGeneralSubForm::ApplyLanguage>(this),
                         TPropertyAssocEvents::THandler::Of<&TGeneralSubForm::UpdateLanguage>(this));

  AAssociator.BindCheckBox(general->AutoStart, FUi->chAutoStart, LoadStr(sid::LaunchAutomatically));
  AAssociator.BindCheckBox(general->ShowInTray, FUi->chShowInTray, LoadStr(sid::ShowInTray));
  AAssociator.BindCheckBox(general->HideToTrayByMinimizeButton, FUi->chHideToTray,
                           LoadStr(sid::HideToTrayByMinimize));
  // Bound so their values travel, but not offered.
  AAssociator.BindCheckBox(general->ShowByHotKey, FUi->chShowByHotKey,
                           FormatStr(sid::ShowMainWindowBy, {general->HotKey->Value}));
  AAssociator.BindCheckBox(general->HideByEsc, FUi->chHideByEsc,
                           FormatStr(sid::HideMainWindowBy, {QStringLiteral("Esc")}));
  FUi->chShowByHotKey->hide();
  FUi->chHideByEsc->hide();

  AAssociator.BindHotKey(general->DropDownHotKey, FUi->heDropDownHotKey, LoadStr(sid::DropDownHotKey),
                         FUi->lbDropDownHotKey);

  FUi->lbDataFile->setText(LoadStr(sid::DataFile));
  FUi->lbDataFile->setBuddy(FUi->edDataFile);
  FUi->btBrowse->setText(LoadStr(sid::Browse));
  AAssociator.BindEvents(general->DataFileName, FUi->edDataFile,
                         TPropertyAssocEvents::THandler::Of<&TGeneralSubForm::ApplyDataFile>(this),
                         TPropertyAssocEvents::THandler::Of<&TGeneralSubForm::UpdateDataFile>(this));

  AAssociator.BindCheckBox(general->UseAccessibilityBus, FUi->chAccessibility,
                           LoadStr(sid::UseAccessibilityBus));
  FUi->lbAccessibilityInfo->setText(LoadStr(sid::UseAccessibilityBusInfo));
}

// Stores the code held as the item's data, not the name shown: for an item reading Deutsch with
// the data de, de is written. With nothing selected the index is -1 and an empty string is stored.
void TGeneralSubForm::ApplyLanguage(TPropertyAssoc*, TProperty* AProperty)
{
  const int index = FUi->cbLanguage->currentIndex();
  static_cast<TStringProperty*>(AProperty)->SetValue(index < 0 ? QString()
                                                               : FUi->cbLanguage->itemData(index).toString());
}

// findData gives -1 for a code that is not in the list, and that index clears the selection rather
// than picking some other language.
void TGeneralSubForm::UpdateLanguage(TPropertyAssoc*, TProperty* AProperty)
{
  FUi->cbLanguage->setCurrentIndex(
      FUi->cbLanguage->findData(static_cast<TStringProperty*>(AProperty)->Value));
}

void TGeneralSubForm::ApplyDataFile(TPropertyAssoc*, TProperty* AProperty)
{
  // Validate has made sure the name can be used.
  const QString name = FUi->edDataFile->text().trimmed();
  auto* property = static_cast<TStringProperty*>(AProperty);
  // Both names are made absolute before they are compared, so another spelling of the same path
  // leaves the setting alone: in /home/a, x.tpt equals /home/a/x.tpt. This matters because
  // TStartWindow compares names as plain text and may save the document when the setting changes.
  // A new name is stored absolute, so it does not depend on the current directory.
  if (QFileInfo(name).absoluteFilePath() != QFileInfo(property->Value).absoluteFilePath())
    property->SetValue(QDir::cleanPath(QFileInfo(name).absoluteFilePath()));
}

// The separators change for display; on Windows QFileInfo understands the backslashes when
// ApplyDataFile and Validate read the text back.
void TGeneralSubForm::UpdateDataFile(TPropertyAssoc*, TProperty* AProperty)
{
  FUi->edDataFile->setText(QDir::toNativeSeparators(static_cast<TStringProperty*>(AProperty)->Value));
}

// Puts the chosen name into the field and nothing else; the setting changes when the page is
// applied. A cancelled dialog leaves the text as it was.
void TGeneralSubForm::BrowseDataFile()
{
  TOpenSaveDialog dialog;
  dialog.Title = LoadStr(sid::DataFile);
  dialog.Options = TOpenSaveDialog::osoSaveNoAllFiles;
  dialog.FileFilters.Add(QStringLiteral("tpt"));
  dialog.FileName = FUi->edDataFile->text();
  if (dialog.ExecuteSave(window())) FUi->edDataFile->setText(QDir::toNativeSeparators(dialog.FileName));
}

// Checks the hotkey first and then the data file, and stops at the first refusal, so the user is
// told of one problem at a time. No setting is written, yet the data file check may create a
// folder.
bool TGeneralSubForm::Validate(QString& AMessage, QWidget*& AControl)
{
  TGeneralSettings* general = FContext.Settings->General;
  THotKey key;
  const QString text = FUi->heDropDownHotKey->HotKeyText();
  if (!TextToHotKey(text, key)) {
    AMessage = LoadStr(sid::NotAHotKey);
    AControl = FUi->heDropDownHotKey;
    return false;
  }
  // The parsed keys are compared, not the texts. A stored text that cannot be parsed counts as
  // changed, so the key in the field is then tried like a new one.
  THotKey current;
  const bool unchanged = TextToHotKey(general->DropDownHotKey->Value, current) && current == key;
  // The program holds its own hotkey already; any other is tried under a spare id first.
  if (!unchanged && FContext.HotKeys) {
    // The key is released at once, which also frees the probe id for the next check. Otherwise the
    // program would go on holding the key under the spare id.
    const bool free = FContext.HotKeys->RegisterHotKey(HotKeyProbeId, key);
    if (free) FContext.HotKeys->UnregisterHotKey(HotKeyProbeId);
    if (!free) {
      AMessage = FormatStr(sid::HotKeyHeld, {HotKeyToText(key)});
      AControl = FUi->heDropDownHotKey;
      return false;
    }
  }
  const QString name = FUi->edDataFile->text().trimmed();
  // An unchanged name is not checked, so a folder that is missing at the moment does not keep the
  // user from applying other settings.
  if (QFileInfo(name).absoluteFilePath() != QFileInfo(general->DataFileName->Value).absoluteFilePath()) {
    AMessage = CheckDataFileName(name);
    if (!AMessage.isEmpty()) {
      AControl = FUi->edDataFile;
      return false;
    }
  }
  return true;
}

// ---- Problem Solving

TMethodSubForm::TMethodSubForm(QWidget* AParent) : TSettingsSubForm(AParent)
{
  QVBoxLayout* content;
  FGroup = PageGroup(this, content);
  FInfo = new QLabel(FGroup);
  FInfo->setWordWrap(true);
  FInfo->setForegroundRole(QPalette::Shadow);
  content->addWidget(FInfo);
  FMethod1 = new QRadioButton(FGroup);
  FMethod2 = new QRadioButton(FGroup);
  content->addWidget(FMethod1);
  content->addWidget(FMethod2);
  FIntervalLabel = new QLabel(FGroup);
  FInterval = new TNumberEdit(FGroup);
  AddLabelled(content, FIntervalLabel, FInterval);
  content->addStretch(1);
}

QString TMethodSubForm::PageCaption() const
{
  return LoadStr(sid::PageProblemSolving);
}

void TMethodSubForm::Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext)
{
  TGeneralSettings* general = AContext.Settings->General;
  FGroup->setTitle(PageCaption());
  FInfo->setText(LoadStr(sid::ProblemSolvingInfo));
  AAssociator.BindRadioButtons(general->Method, {FMethod1, FMethod2}, LoadStr(sid::MethodNames));
  AAssociator.BindIntegerEdit(general->Interval, FInterval);
  // Built after the edit is bound, since the limits are read back from it; Validate quotes them
  // from the same place. With limits of 10 and 500 the text ends in (10 - 500).
  FIntervalLabel->setText(QStringLiteral("%1 (%2 - %3)")
                              .arg(LoadStr(sid::TypingDelay))
                              .arg(FInterval->Minimum())
                              .arg(FInterval->Maximum()));
  FIntervalLabel->setBuddy(FInterval);
}

// The interval is the one value typed freely on this page; the radio buttons offer nothing to
// refuse.
bool TMethodSubForm::Validate(QString& AMessage, QWidget*& AControl)
{
  if (FInterval->InRange()) return true;
  AMessage =
      FormatStr(sid::ValueOutOfRange, {LoadStr(sid::TypingDelay), QString::number(FInterval->Minimum()),
                                       QString::number(FInterval->Maximum())});
  AControl = FInterval;
  return false;
}

// ---- Palette

TPaletteSubForm::TPaletteSubForm(QWidget* AParent) : TSettingsSubForm(AParent)
{
  // Check boxes cannot hold a value to refuse, so this page relies on the base class's Validate,
  // which accepts.
  QVBoxLayout* content;
  FGroup = PageGroup(this, content);
  FShowHeaders = new QCheckBox(FGroup);
  FShowCaptions = new QCheckBox(FGroup);
  FShowHints = new QCheckBox(FGroup);
  content->addWidget(FShowHeaders);
  content->addWidget(FShowCaptions);
  content->addWidget(FShowHints);
  content->addStretch(1);
}

QString TPaletteSubForm::PageCaption() const
{
  return LoadStr(sid::PagePalette);
}

void TPaletteSubForm::Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext)
{
  TPaletteFormSettings* palette = AContext.Settings->Forms.PaletteForm;
  FGroup->setTitle(PageCaption());
  AAssociator.BindCheckBox(palette->ShowHeaders, FShowHeaders, LoadStr(sid::ShowGroupHeadings));
  AAssociator.BindCheckBox(palette->ShowCaptions, FShowCaptions, LoadStr(sid::ShowTextOnButtons));
  AAssociator.BindCheckBox(palette->ShowHints, FShowHints, LoadStr(sid::ShowTooltips));
}

// ---- Editor

TEditorSubForm::TEditorSubForm(QWidget* AParent) : TSettingsSubForm(AParent)
{
  QVBoxLayout* content;
  FGroup = PageGroup(this, content);
  FThemeLabel = new QLabel(FGroup);
  FTheme = new QComboBox(FGroup);
  FTheme->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  AddLabelled(content, FThemeLabel, FTheme);
  FFontSizeLabel = new QLabel(FGroup);
  FFontSize = new QComboBox(FGroup);
  FFontSize->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  AddLabelled(content, FFontSizeLabel, FFontSize);
  auto* buttonRow = new QHBoxLayout;
  FGetMoreThemes = new QPushButton(FGroup);
  buttonRow->addWidget(FGetMoreThemes);
  buttonRow->addStretch(1);
  content->addLayout(buttonRow);
  // Hidden one by one, because Qt shows children along with their parent unless they were hidden
  // explicitly. Bind addresses the boxes by position, 0 to 3, so their order matters there.
  for (int i = 0; i < 5; ++i) {
    auto* box = new QCheckBox(FGroup);
    box->hide();
    content->addWidget(box);
    FHidden.push_back(box);
  }
  content->addStretch(1);
  connect(FGetMoreThemes, &QPushButton::clicked, this, [this] { Guarded([this] { OpenThemesPage(); }); });
}

QString TEditorSubForm::PageCaption() const
{
  return LoadStr(sid::PageEditor);
}

void TEditorSubForm::Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext)
{
  FContext = AContext;
  TSheetSettings* sheet = AContext.Settings->Sheet;
  FGroup->setTitle(LoadStr(sid::Appearance));

  // The holder is needed just for the names, which the combo box copies; the folder has to be set
  // before they are asked for. The names are in the list before the binding, so that the stored
  // theme can be found among them.
  TSheetThemeHolder themes;
  themes.ThemesFolder = AContext.ThemesFolder;
  FTheme->clear();
  FTheme->addItems(themes.ThemeNames());
  AAssociator.BindComboBoxString(sheet->Theme, FTheme, LoadStr(sid::AppearanceTheme), FThemeLabel);
  // A stored theme that is gone shows the built-in one, which OK then stores.
  if (FTheme->currentIndex() < 0) FTheme->setCurrentIndex(0);

  AAssociator.BindComboBoxEnum(sheet->FontSize, FFontSize, LoadStr(sid::FontSizeNames),
                               LoadStr(sid::FontSize), FFontSizeLabel);
  FGetMoreThemes->setText(LoadStr(sid::GetMoreThemes));

  // Bound so their values travel, but not offered; the fifth box has no setting.
  AAssociator.BindCheckBox(sheet->FocusNew, FHidden[0], LoadStr(sid::FocusNewElements));
  AAssociator.BindCheckBox(sheet->DropDownOnFocusNew, FHidden[1], LoadStr(sid::DropDownOnFocusNew));
  AAssociator.BindCheckBox(AContext.Settings->Forms.SheetForm->ShowHints, FHidden[2],
                           LoadStr(sid::EditorTooltips));
  AAssociator.BindCheckBox(sheet->IncreaseWorkspaceHeight, FHidden[3], LoadStr(sid::IncreaseWorkspaceHeight));
}

// Uses the language stored in the settings; one picked on the General page but not yet applied
// does not count. The answer is ignored, so a click while TWeb is busy with another request has no
// effect.
void TEditorSubForm::OpenThemesPage()
{
  if (FContext.Web) FContext.Web->OpenResourcePage(pg::Themes, FContext.Settings->General->Language->Value);
}

// ---- Sounds

TSoundsSubForm::TSoundsSubForm(QWidget* AParent) : TSettingsSubForm(AParent)
{
  QVBoxLayout* content;
  FGroup = PageGroup(this, content);
  FEnabled = new QCheckBox(FGroup);
  content->addWidget(FEnabled);
  content->addStretch(1);
}

QString TSoundsSubForm::PageCaption() const
{
  return LoadStr(sid::PageSounds);
}

void TSoundsSubForm::Bind(TPropertyAssociator& AAssociator, const TSubFormContext& AContext)
{
  FGroup->setTitle(PageCaption());
  // This page reaches its settings through a call, Sounds(), where the other pages read members of
  // the tree.
  AAssociator.BindCheckBox(AContext.Settings->Sounds()->Enabled, FEnabled, LoadStr(sid::SoundsEnabled));
}

} // namespace Keyquill
