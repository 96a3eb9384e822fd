#pragma once
// The document's text on a sheet as the program puts it there: sized by the view, its first
// element focused. Shared by the editor's benchmarks.
#include "document/PanelElement.h"
#include "document/Sheet.h"
#include "elements/DocumentRoot.h"

#include <QMargins>
#include <QSize>

inline void PutOnSheet(Keyquill::TKeyquillDocument& ADocument, Keyquill::TSheet& ASheet, const QSize& AView)
{
  ASheet.SetViewSize(AView);
  auto* root = static_cast<Keyquill::TVisualElement*>(ADocument.Root());
  QMargins margins;
  ASheet.Root->GetMargins(margins);
  root->SetBounds(margins.left(), margins.top(), root->Width, root->Height, root->Baseline);
  root->SetVisualParent(ASheet.Root, nullptr);
  ASheet.ActivateFirst();
}
