/*
 * Puts find and replace over a sheet form with two instances of one dialog and three actions whose
 * keys work inside the scope widget. A dialog only emits requests. The command object turns its
 * fields into a TFindData made for that one request and hands it to the sheet form, which does the
 * searching and replacing. Both dialogs live as long as the command object, so their texts and
 * options carry over from one opening to the next. Opening one dialog hides the other.
 */
#include "FindReplace.h"

#include "SheetForm.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/VisualElement.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/ThemeIcon.h"
#include "ui_FindReplaceDialog.h"

#include <QAction>
#include <QEvent>

namespace Keyquill {

namespace {

// Long patterns are searched as they are; the line edit's own limit would cut them.
constexpr int MaxPatternLength = 1 << 24;

} // namespace

// --- the dialog ---

TFindReplaceDialog::TFindReplaceDialog(bool AReplacing, QWidget* AParent)
    : QDialog(AParent), FUi(std::make_unique<Ui::FindReplaceDialog>()), FReplacing(AReplacing)
{
  FUi->setupUi(this);
  setObjectName(AReplacing ? QStringLiteral("rd1") : QStringLiteral("fd1"));
  setModal(false);
  // A line edit holds 32767 characters by default; 1 << 24 raises this to 16777216 for both
  // fields.
  FUi->findEdit->setMaxLength(MaxPatternLength);
  FUi->replaceEdit->setMaxLength(MaxPatternLength);
  FUi->replaceLabel->setVisible(AReplacing);
  FUi->replaceEdit->setVisible(AReplacing);
  FUi->replaceButton->setVisible(AReplacing);
  FUi->replaceAllButton->setVisible(AReplacing);
  // With an empty find field the three buttons are off, so none of them can ask for a search for
  // nothing.
  const auto enable = [this] {
    FUi->findNextButton->setEnabled(!FUi->findEdit->text().isEmpty());
    FUi->replaceButton->setEnabled(!FUi->findEdit->text().isEmpty());
    FUi->replaceAllButton->setEnabled(!FUi->findEdit->text().isEmpty());
  };
  connect(FUi->findEdit, &QLineEdit::textChanged, this, enable);
  // textChanged comes only with a change, so the starting state for the empty field is set by hand
  // once.
  enable();
  connect(FUi->findNextButton, &QPushButton::clicked, this, [this] { emit FindRequested(); });
  connect(FUi->replaceButton, &QPushButton::clicked, this, [this] { emit ReplaceRequested(false); });
  connect(FUi->replaceAllButton, &QPushButton::clicked, this, [this] { emit ReplaceRequested(true); });
  // Rejecting hides the dialog and keeps its fields, so Find Next can still search for the text
  // afterwards.
  connect(FUi->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  RefreshCaptions();
}

// Defined here because the unique_ptr needs the complete Ui::FindReplaceDialog, which the header
// only declares.
TFindReplaceDialog::~TFindReplaceDialog() = default;

QString TFindReplaceDialog::FindText() const
{
  return FUi->findEdit->text();
}

// A text that differs from the present one emits textChanged, so the buttons follow a text set by
// code too.
void TFindReplaceDialog::SetFindText(const QString& AText)
{
  FUi->findEdit->setText(AText);
}

QString TFindReplaceDialog::ReplaceText() const
{
  return FUi->replaceEdit->text();
}

void TFindReplaceDialog::SetReplaceText(const QString& AText)
{
  FUi->replaceEdit->setText(AText);
}

bool TFindReplaceDialog::MatchCase() const
{
  return FUi->matchCaseBox->isChecked();
}

void TFindReplaceDialog::SetMatchCase(bool AValue)
{
  FUi->matchCaseBox->setChecked(AValue);
}

bool TFindReplaceDialog::SearchDown() const
{
  return FUi->downButton->isChecked();
}

void TFindReplaceDialog::SetSearchDown(bool AValue)
{
  (AValue ? FUi->downButton : FUi->upButton)->setChecked(true);
}

// Runs at the end of the constructor and again on each language change, so a new control with a
// caption has to get its text here.
void TFindReplaceDialog::RefreshCaptions()
{
  setWindowTitle(LoadStr(FReplacing ? sid::ReplaceCaption : sid::FindCaption));
  FUi->findLabel->setText(LoadStr(sid::FindWhat));
  FUi->replaceLabel->setText(LoadStr(sid::ReplaceWith));
  FUi->matchCaseBox->setText(LoadStr(sid::MatchCase));
  FUi->directionBox->setTitle(LoadStr(sid::Direction));
  FUi->upButton->setText(LoadStr(sid::DirectionUp));
  FUi->downButton->setText(LoadStr(sid::DirectionDown));
  FUi->findNextButton->setText(LoadStr(sid::FindNext));
  FUi->replaceButton->setText(LoadStr(sid::ReplaceCaption));
  FUi->replaceAllButton->setText(LoadStr(sid::ReplaceAll));
  FUi->cancelButton->setText(LoadStr(sid::Cancel));
}

void TFindReplaceDialog::changeEvent(QEvent* AEvent)
{
  QDialog::changeEvent(AEvent);
  if (AEvent->type() == QEvent::LanguageChange) Guarded([&] { RefreshCaptions(); });
}

// --- the commands ---

TFindReplace::TFindReplace(TSheetForm* AForm, QWidget* AScope) : QObject(AScope), FForm(AForm)
{
  FFind = new QAction(this);
  FFind->setObjectName(QStringLiteral("EditFind"));
  FFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  FFind->setIcon(ThemeIcon(QStringLiteral("edit-find")));
  FFindNext = new QAction(this);
  FFindNext->setObjectName(QStringLiteral("EditFindNext"));
  FFindNext->setShortcut(QKeySequence(Qt::Key_F3));
  FReplace = new QAction(this);
  FReplace->setObjectName(QStringLiteral("EditReplace"));
  FReplace->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_H), QKeySequence(Qt::CTRL | Qt::Key_R)});
  FReplace->setIcon(ThemeIcon(QStringLiteral("edit-find-replace")));
  for (QAction* action : {FFind, FFindNext, FReplace}) {
    // The keys work while the focus is in AScope or a child widget of it. The dialogs are windows
    // of their own, so F3 pressed inside one of them does not reach this action.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    AScope->addAction(action);
  }
  // An edit in progress is finished before the command runs.
  const auto commit = [this] {
    // Without a sheet there is no edit to finish, and the command goes on.
    if (TSheet* sheet = FForm->Sheet()) sheet->CommitFocused();
  };
  // commit is copied into the handlers, since they outlive the constructor's local variables.
  connect(FFind, &QAction::triggered, this, [this, commit] { Guarded([&] { commit(), OpenFind(); }); });
  connect(FFindNext, &QAction::triggered, this, [this, commit] { Guarded([&] { commit(), FindAgain(); }); });
  connect(FReplace, &QAction::triggered, this, [this, commit] { Guarded([&] { commit(), OpenReplace(); }); });

  // Both dialogs are made hidden at the start, so FindAgain can read the find dialog before it has
  // ever been shown.
  FFindDialog = new TFindReplaceDialog(false, AScope);
  FReplaceDialog = new TFindReplaceDialog(true, AScope);
  connect(FFindDialog, &TFindReplaceDialog::FindRequested, this,
          [this] { Guarded([&] { Find(FFindDialog); }); });
  connect(FReplaceDialog, &TFindReplaceDialog::FindRequested, this,
          [this] { Guarded([&] { Find(FReplaceDialog); }); });
  connect(FReplaceDialog, &TFindReplaceDialog::ReplaceRequested, this,
          [this](bool AAll) { Guarded([&] { ReplaceFrom(FReplaceDialog, AAll); }); });
  RefreshCaptions();
}

TFindReplace::~TFindReplace()
{
  // The dialogs belong to the scope but search through this object.
  delete FFindDialog;
  delete FReplaceDialog;
}

void TFindReplace::RefreshCaptions()
{
  FFind->setText(LoadStr(sid::FindCommand));
  FFindNext->setText(LoadStr(sid::FindNext));
  FReplace->setText(LoadStr(sid::ReplaceCommand));
}

void TFindReplace::OpenFind()
{
  FReplaceDialog->hide();
  // The other dialog's pattern is taken over only into an empty field: with "abc" there and
  // nothing here the field gets "abc", while a pattern already here stays.
  if (!FReplaceDialog->FindText().isEmpty() && FFindDialog->FindText().isEmpty())
    FFindDialog->SetFindText(FReplaceDialog->FindText());
  FFindDialog->show();
  // A dialog that is already open may lie behind other windows, and show alone would not bring it
  // forward.
  FFindDialog->raise();
  FFindDialog->activateWindow();
  FFindDialog->Form()->findEdit->setFocus();
  FFindDialog->Form()->findEdit->selectAll();
}

void TFindReplace::OpenReplace()
{
  FFindDialog->hide();
  if (!FFindDialog->FindText().isEmpty() && FReplaceDialog->FindText().isEmpty())
    FReplaceDialog->SetFindText(FFindDialog->FindText());
  FReplaceDialog->show();
  FReplaceDialog->raise();
  FReplaceDialog->activateWindow();
  FReplaceDialog->Form()->findEdit->setFocus();
  FReplaceDialog->Form()->findEdit->selectAll();
}

// Only the find dialog's own text counts. If "abc" was typed just in the replace dialog, the first
// F3 opens the find dialog with "abc" filled in, and the next one searches.
void TFindReplace::FindAgain()
{
  if (FFindDialog->FindText().isEmpty())
    OpenFind();
  else
    Find(FFindDialog);
}

std::unique_ptr<TFindData> TFindReplace::MakeFindData(TFindReplaceDialog* ADialog)
{
  auto data = std::make_unique<TFindData>();
  data->Text = ADialog->FindText();
  data->MatchCase = ADialog->MatchCase();
  if (TSheet* sheet = FForm->Sheet()) data->Scope = sheet->Root->FirstVisual;
  // The data points back to this object for its messages, so it must not outlive it; both callers
  // drop it when their call ends.
  data->OnShowInformation = TMethod<void(const QString&)>::Of<&TFindReplace::ShowNotFound>(this);
  return data;
}

void TFindReplace::ShowNotFound(const QString& AText)
{
  FForm->ShowInformation(AText);
}

// The direction is not part of the data and goes to the form beside it.
void TFindReplace::Find(TFindReplaceDialog* ADialog)
{
  if (ADialog->FindText().isEmpty()) return;
  const std::unique_ptr<TFindData> data = MakeFindData(ADialog);
  FForm->FindNext(data.get(), TSheetForm::fmFind, ADialog->SearchDown());
}

// Only the pattern must not be empty: an empty replacement is passed on as it is. The dialog's
// direction is not read here.
void TFindReplace::ReplaceFrom(TFindReplaceDialog* ADialog, bool AAll)
{
  if (ADialog->FindText().isEmpty()) return;
  const std::unique_ptr<TFindData> data = MakeFindData(ADialog);
  FForm->Replace(data.get(), ADialog->ReplaceText(), AAll);
}

} // namespace Keyquill
