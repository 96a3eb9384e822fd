#include "app/StartWindow.h"

#include "app/AppDocument.h"
#include "app/AutoSave.h"
#include "app/Global.h"
#include "document/ElementMessages.h"
#include "elements/LogRoot.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/SessionFile.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

namespace Keyquill {

TStartWindow::TStartWindow(TGlobal* AGlobal) : FGlobal(AGlobal)
{
  setObjectName(TGlobal::MainFormKnotName());
  setWindowTitle(LoadStr(sid::ProgramName));
  auto* layout = new QVBoxLayout(this);
  FSummary = new QLabel(this);
  // Plain labels: the item views would cost more at start than this window is worth.
  FLog = new QLabel(this);
  FLog->setTextFormat(Qt::PlainText);
  FLog->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(FSummary);
  layout->addWidget(FLog, 1);
  resize(480, 320);
  // Its placement is kept in the session file under "MainForm" (its object name).
  new TFormPlace(this, FGlobal->SessionFile.get());

  auto* save = new QAction(this);
  save->setShortcut(QKeySequence::Save);
  save->setShortcutContext(Qt::WindowShortcut);
  connect(save, &QAction::triggered, this, [this] { SaveNow(); });
  addAction(save);

  FDocument = std::make_unique<TAppDocument>();
  FAutoSave = std::make_unique<TAutoSave>(FDocument->UndoRedo.get());
  FAutoSave->SaveDocument = [this] { SaveDocument(); };
  FDocument->LogRoot()->OnMessagesChanged = TLogRootEvent::Of<&TStartWindow::LogChanged>(this);
  FLogShown.setSingleShot(true);
  FLogShown.setInterval(0);
  connect(&FLogShown, &QTimer::timeout, this, [this] { Guarded([this] { UpdateSummary(); }); });
  FGlobal->Settings->AddNotifyEvent(TItfNotifyEvent::Of<&TStartWindow::SettingsChanged>(this));
}

TStartWindow::~TStartWindow()
{
  FGlobal->Settings->RemoveNotifyEvent(TItfNotifyEvent::Of<&TStartWindow::SettingsChanged>(this));
  FAutoSave.reset();
  FDocument->LogRoot()->OnMessagesChanged = {};
  FDocument.reset();
}

void TStartWindow::LoadDocument()
{
  const QString problem = FGlobal->LoadDocument(*FDocument);
  UpdateSummary();
  if (!problem.isEmpty()) ShowMessageBox(problem, QString(), mb::MB_OK | mb::MB_ICONERROR);
}

void TStartWindow::SaveDocument()
{
  FGlobal->SaveDocument(*FDocument);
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
  // A snippet is a paragraph; counting them needs no copy of the whole text.
  const TKeyquillRoot* root = FDocument->Root();
  const int snippets = !root || root->Textor->IsEmpty() ? 0 : root->Textor->ParagraphCount();
  FSummary->setText(
      FormatStr(sid::PlaceholderSnippets, {QString::number(snippets), QString::number(messages->Count())}));
  // The log's lines as the log shows them.
  FLog->setText(FDocument->LogRoot()->GetText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TStartWindow::LogChanged(TLogRoot*)
{
  FLogShown.start();
}

} // namespace Keyquill
