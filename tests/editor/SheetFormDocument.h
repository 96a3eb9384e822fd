#pragma once
// A document of snippets on a sheet, shown by a sheet form in a window of its own: what the
// editor's tests open, move through and edit.
#include "document/ElementMessages.h"
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "document/UndoRedo.h"
#include "editor/SheetForm.h"
#include "elements/DocumentRoot.h"
#include "foundation/Localization.h"
#include "markup/Knot.h"
#include "text/Paragraph.h"

#include <QFile>

#include <memory>

namespace KqTest {

inline QString SnippetsData()
{
  return qEnvironmentVariable("KQ_APP_DATA") + QStringLiteral("/Snippets.tpt");
}

// AContent is the inside of the document's top knot.
inline QString DocumentText(const QString& AContent)
{
  return "<Keyquill FormatVersion=\"1.1\">" + AContent + "</Keyquill>";
}

class TSheetFormDocument
{
public:
  Keyquill::TElementMessages Messages;
  Keyquill::TKeyquillDocument Document;
  Keyquill::TSheetSettings Settings;
  std::unique_ptr<Keyquill::TSheet> Sheet;
  QStringList Information; // what the form showed as messages
  std::unique_ptr<Keyquill::TSheetForm> Form;

  TSheetFormDocument()
  {
    Keyquill::Localization().StartUp();
    Document.Create(&Messages);
  }
  ~TSheetFormDocument()
  {
    if (Form) Form->Attach(nullptr, nullptr);
    Form.reset();
    if (Document.Root()) Document.Root()->SetVisualParent(nullptr, nullptr);
    Sheet.reset();
    Document.UndoRedo->Clear();
    Document.Scheme.reset();
  }
  TSheetFormDocument(const TSheetFormDocument&) = delete;
  TSheetFormDocument& operator=(const TSheetFormDocument&) = delete;

  void LoadText(const QString& ADocument)
  {
    Keyquill::TKnot knot;
    knot.SetText(ADocument);
    Document.Scheme->LoadFromKnot(Document.Root(), Keyquill::TSchemeFiler::fmFile, &knot);
  }
  void LoadFile(const QString& AFileName) { Document.Scheme->LoadFromFile(AFileName); }

  // The sheet and a window with the form attached to it, shown at ASize.
  Keyquill::TSheetForm* Show(const QSize& ASize = QSize(480, 320))
  {
    Sheet = std::make_unique<Keyquill::TSheet>(&Settings);
    // The root text takes its first size from the view it is attached into.
    Sheet->SetViewSize(ASize);
    auto* root = static_cast<Keyquill::TVisualElement*>(Document.Root());
    QMargins margins;
    Sheet->Root->GetMargins(margins);
    root->SetBounds(margins.left(), margins.top(), root->Width, root->Height, root->Baseline);
    root->SetVisualParent(Sheet->Root, nullptr);
    Sheet->ActivateFirst();
    Form = std::make_unique<Keyquill::TSheetForm>();
    Form->setWindowTitle(QStringLiteral("Sheet form"));
    Form->OnShowInformation = [this](const QString& AText) { Information.append(AText); };
    Form->Attach(Document.Scheme.get(), Sheet.get());
    Form->resize(ASize);
    Form->show();
    return Form.get();
  }

  Keyquill::TKeyquillRoot* Root() const { return Document.Root(); }
  QString Text() const { return Document.Root()->GetText(); }
  int UndoSteps() const
  {
    int n = 0;
    for (Keyquill::TNode* op = Document.UndoRedo->UndoList->FirstSub; op; op = op->Next)
      ++n;
    return n;
  }
};

} // namespace KqTest
