#include "app/StartWindow.h"

#include "app/AppDocument.h"
#include "app/AutoSave.h"
#include "app/Global.h"
#include "document/ElementMessages.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/SessionFile.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace Keyquill {

TStartWindow::TStartWindow(TGlobal* AGlobal) : FGlobal(AGlobal)
{
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(LoadStr(sid::ProgramName));
  auto* layout = new QVBoxLayout(this);
  FSummary = new QLabel(this);
  FLog = new QListWidget(this);
  layout->addWidget(FSummary);
  layout->addWidget(FLog);
  resize(480, 320);
  // Its placement is kept in the session file under "MainForm".
  new TFormPlace(this, FGlobal->SessionFile.get(), QStringLiteral("MainForm"));

  auto* save = new QAction(this);
  save->setShortcut(QKeySequence::Save);
  save->setShortcutContext(Qt::WindowShortcut);
  connect(save, &QAction::triggered, this, [this] { SaveNow(); });
  addAction(save);

  FDocument = std::make_unique<TAppDocument>(&FGlobal->Themes.Theme());
  FAutoSave = std::make_unique<TAutoSave>(FDocument->UndoRedo.get());
  FAutoSave->SaveDocument = [this] { SaveDocument(); };
  FGlobal->Settings->AddNotifyEvent(TItfNotifyEvent::Of<&TStartWindow::SettingsChanged>(this));
}

TStartWindow::~TStartWindow()
{
  FGlobal->Settings->RemoveNotifyEvent(TItfNotifyEvent::Of<&TStartWindow::SettingsChanged>(this));
  FAutoSave.reset();
  FDocument.reset();
}

void TStartWindow::LoadDocument()
{
  const QString problem = FDocument->Load(FGlobal->Settings->General->DataFileName->Value);
  UpdateSummary();
  if (!problem.isEmpty()) ShowMessageBox(problem, QString(), mb::MB_OK | mb::MB_ICONERROR);
}

void TStartWindow::SaveDocument()
{
  const TGeneralSettings* general = FGlobal->Settings->General;
  FDocument->Save(general->DataFileName->Value, general->BackupFileName->Value);
  UpdateSummary();
}

bool TStartWindow::SaveNow()
{
  return FAutoSave->SaveNow();
}

void TStartWindow::SettingsChanged(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify != TProperty::pnChanged || !FDocument->SchemeSheet) return;
  // A new data file name (or an export that renamed the scheme's file) writes the document there.
  if (FDocument->Scheme->FileName != FGlobal->Settings->General->DataFileName->Value) SaveNow();
}

void TStartWindow::Finish()
{
  if (FFinished) return;
  FFinished = true;
  if (FAutoSave->DocumentModified) SaveNow();
  FGlobal->SaveSession();
  if (FGlobal->SettingsModified()) FGlobal->SaveSettings();
}

void TStartWindow::ShowRequested()
{
  show();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void TStartWindow::UpdateSummary()
{
  TElementMessages* messages = FDocument->Messages();
  const QString text = FDocument->Root() ? FDocument->Root()->GetText() : QString();
  const int snippets = text.isEmpty() ? 0 : int(text.count(u'\n')) + 1;
  FSummary->setText(
      FormatStr(sid::PlaceholderSnippets, {QString::number(snippets), QString::number(messages->Count())}));
  FLog->clear();
  for (int i = 0; i < messages->Count(); ++i)
    FLog->addItem(messages->GetItems(i)->Text());
}

} // namespace Keyquill
