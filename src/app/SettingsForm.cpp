/*
 * Shows the preferences as a list of pages beside a stack, and writes them to the settings tree on
 * OK or Apply. Each page binds its controls to the one property associator, so a single Apply call
 * covers all pages once every page has passed validation. The row in the list, the index in the
 * stack and the position in FPages are the same number, and page switching relies on that.
 * ShowSettings runs the dialog modally and builds a new one when an applied change of language
 * asks for it.
 */
#include "app/SettingsForm.h"

#include "app/Global.h"
#include "app/PropertyAssociator.h"
#include "app/Settings.h"
#include "app/SettingsSubForms.h"
#include "app/Web.h"
#include "document/BusyCursor.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/SessionFile.h"
#include "platform/DesktopServices.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Keyquill {

namespace {
// The first dialog alive; ShowSettings raises it rather than opening a second. A dialog built
// while another is registered does not replace it.
TSettingsForm* GCurrent = nullptr;
// The page selected last, for the next opening in this run.
int GLastPage = 0;
} // namespace

TSettingsForm::TSettingsForm(TSettings* ASettings, TDesktopServices* AServices,
                             const TSettingsEnvironment& AEnvironment, QWidget* AParent)
    : QDialog(AParent), FSettings(ASettings)
{
  setObjectName(QStringLiteral("SettingsForm"));
  setWindowTitle(LoadStr(sid::SettingsCaption));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  TGlobal* global = TGlobal::Instance();
  TSubFormContext context;
  context.Settings = ASettings;
  context.HotKeys = AServices ? AServices->HotKeys.get() : nullptr;
  context.Web = AEnvironment.Web;
  // The fallback is a child of the dialog and dies with it; one passed in by the environment is
  // left to its owner.
  if (!context.Web) context.Web = new TWeb(this);
  context.ThemesFolder = AEnvironment.ThemesFolder;
  if (context.ThemesFolder.isEmpty())
    context.ThemesFolder = global ? global->Themes.ThemesFolder : TSheetThemeHolder::DefaultThemesFolder();
  // The environment's file wins over the global one. With neither, the form place gets a null
  // file.
  TSessionFile* sessionFile = AEnvironment.SessionFile;
  if (!sessionFile && global) sessionFile = global->SessionFile.get();

  pa1 = new TPropertyAssociator(this);
  fp1 = new TFormPlace(this, sessionFile, QStringLiteral("SettingsForm"));

  tv1 = new QTreeWidget(this);
  tv1->setHeaderHidden(true);
  tv1->setRootIsDecorated(false);
  tv1->setItemsExpandable(false);
  tv1->setSelectionBehavior(QAbstractItemView::SelectRows);
  tv1->setSelectionMode(QAbstractItemView::SingleSelection);
  sbx1 = new QStackedWidget(this);
  // The page area of the original layout, grown by whatever a language needs.
  sbx1->setMinimumSize(513, 425);

  ubOK = new QPushButton(LoadStr(sid::Ok), this);
  ubOK->setDefault(true);
  ubCancel = new QPushButton(LoadStr(sid::Cancel), this);
  ubApply = new QPushButton(LoadStr(sid::Apply), this);

  // The order must match the pg indices, because the accessors below pick a page by index and cast
  // it without a check.
  FPages = {new TGeneralSubForm(sbx1), new TMethodSubForm(sbx1), new TPaletteSubForm(sbx1),
            new TEditorSubForm(sbx1), new TSoundsSubForm(sbx1)};
  // At least 200 pixels, or the widest caption plus 40: a caption of 190 pixels makes the list 230
  // wide.
  int listWidth = 200;
  for (TSettingsSubForm* page : FPages) {
    page->Bind(*pa1, context);
    sbx1->addWidget(page);
    auto* item = new QTreeWidgetItem(tv1, {page->PageCaption()});
    listWidth = qMax(listWidth, tv1->fontMetrics().horizontalAdvance(page->PageCaption()) + 40);
    (void)item;
  }
  tv1->setFixedWidth(listWidth);
  tv1->expandAll();

  auto* main = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(tv1);
  top->addWidget(sbx1, 1);
  main->addLayout(top, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ubOK);
  buttons->addWidget(ubCancel);
  buttons->addWidget(ubApply);
  main->addLayout(buttons);
  // Fixed for the user, but as large as the language's texts need.
  main->setSizeConstraint(QLayout::SetFixedSize);
  // The page list first, then the pages, then the buttons.
  setTabOrder(tv1, FPages.front());
  setTabOrder(FPages.back(), ubOK);

  connect(tv1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* AItem) { Guarded([&] { tv1Change(AItem); }); });
  connect(ubOK, &QPushButton::clicked, this, [this] { Guarded([this] { ubOKClick(); }); });
  connect(ubCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ubApply, &QPushButton::clicked, this, [this] { Guarded([this] { ubApplyClick(); }); });

  SelectPage(0);
  if (!GCurrent) GCurrent = this;
}

TSettingsForm::~TSettingsForm()
{
  if (GCurrent == this) GCurrent = nullptr;
}

TSettingsForm* TSettingsForm::Current()
{
  return GCurrent;
}

TGeneralSubForm* TSettingsForm::General() const
{
  return static_cast<TGeneralSubForm*>(FPages[pgGeneral]);
}
TMethodSubForm* TSettingsForm::Method() const
{
  return static_cast<TMethodSubForm*>(FPages[pgMethod]);
}
TPaletteSubForm* TSettingsForm::Palette() const
{
  return static_cast<TPaletteSubForm*>(FPages[pgPalette]);
}
TEditorSubForm* TSettingsForm::Editor() const
{
  return static_cast<TEditorSubForm*>(FPages[pgEditor]);
}
TSoundsSubForm* TSettingsForm::Sounds() const
{
  return static_cast<TSoundsSubForm*>(FPages[pgSounds]);
}

void TSettingsForm::SelectPage(int AIndex)
{
  if (AIndex < 0 || AIndex >= PageCount) AIndex = 0;
  tv1->setCurrentItem(tv1->topLevelItem(AIndex));
  // The tree signals only a change of current item, so the direct call brings up the page even
  // when its row was already current. After a signal it merely sets the same index again.
  tv1Change(tv1->topLevelItem(AIndex));
}

void TSettingsForm::tv1Change(QTreeWidgetItem* AItem)
{
  // Qt reports a null item when the tree is left without a current one; the page shown then stays.
  if (!AItem) return;
  FPage = tv1->indexOfTopLevelItem(AItem);
  sbx1->setCurrentIndex(FPage);
}

bool TSettingsForm::Validate()
{
  // Stops at the first page that refuses, so the user gets one message at a time. That page is
  // brought to the front before its control takes the focus, since a control on a hidden page
  // could not show it.
  for (size_t i = 0; i < FPages.size(); ++i) {
    QString message;
    QWidget* control = nullptr;
    if (FPages[i]->Validate(message, control)) continue;
    SelectPage(int(i));
    ShowMessageBox(message, QString(), mb::MB_ICONWARNING);
    if (control) control->setFocus();
    return false;
  }
  return true;
}

bool TSettingsForm::ApplySettings()
{
  // Every value is checked before the first is written, so a refusal leaves the settings as they were.
  if (!Validate()) return false;
  // Taken before the pages are written, because afterwards the old language is gone and the
  // comparison below would find no change.
  const QString language = FSettings->General->Language->Value;
  {
    // The inner block ends the busy cursor as soon as the values are written.
    TBusyCursor busy;
    pa1->Apply();
  }
  FApplied = true;
  FReopen = FSettings->General->Language->Value != language;
  return true;
}

void TSettingsForm::ubOKClick()
{
  if (!ApplySettings()) return;
  // OK closes whatever the language; only Apply opens the dialog again.
  FReopen = false;
  accept();
}

void TSettingsForm::ubApplyClick()
{
  // A new language closes the dialog; ShowSettings opens it again once this handler has returned.
  if (ApplySettings() && FReopen) accept();
}

bool ShowSettings(TSettings* ASettings, TDesktopServices& AServices, QWidget* AParent,
                  const TSettingsEnvironment& AEnvironment)
{
  // The call that finds a dialog open answers false because it applied nothing itself; the call
  // that opened the dialog reports its result.
  if (TSettingsForm* open = TSettingsForm::Current()) {
    open->raise();
    open->activateWindow();
    return false;
  }
  bool applied = false;
  for (;;) {
    TSettingsForm form(ASettings, &AServices, AEnvironment, AParent);
    form.SelectPage(GLastPage);
    form.exec();
    // Kept across reopenings: applying a new language and then cancelling the second dialog still
    // answers true.
    applied = applied || form.Applied();
    if (!form.ReopenRequested()) {
      // Remembered only on the final close; a reopening for a new language starts on the general
      // page instead.
      GLastPage = form.CurrentPage();
      return applied;
    }
    GLastPage = TSettingsForm::pgGeneral;
  }
}

} // namespace Keyquill
