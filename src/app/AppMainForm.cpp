/*
 * Adds the drop-down hotkey to the main window, along with its line in the tray tip and the first
 * text of an empty document. The key is applied on creation and again on settings changes.
 * DropDownHotKeyText records what is registered, and the tray tip and the destructor go by it.
 */
#include "app/AppMainForm.h"

#include "app/AppDocument.h"
#include "app/DataElementHooks.h"
#include "app/Global.h"
#include "document/Sounds.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "platform/DesktopServices.h"

namespace Keyquill {

TAppMainForm::~TAppMainForm()
{
  // The hooks hold a plain pointer to this window, so they are taken back before it goes.
  ConnectDataElementHooks(nullptr);
  if (!DropDownHotKeyText.isEmpty()) Services()->HotKeys->UnregisterHotKey(DropDownHotKeyId);
}

std::unique_ptr<TAppDocument> TAppMainForm::CreateDocument()
{
  // The document borrows the theme, which must outlive its sheets.
  return std::make_unique<TAppDocument>(&Global()->Themes.Theme());
}

QString TAppMainForm::InitialText(const QString& ADropDownHotKey)
{
  return QStringLiteral("Type text here and press\r\n") + ADropDownHotKey +
         QStringLiteral("\r\nin any editor");
}

void TAppMainForm::Create()
{
  TMainForm::Create();
  // The image elements' file dialogs and format warning go through this window.
  ConnectDataElementHooks(this);
  const TGeneralSettings* general = Global()->Settings->General;
  // Not an edit: a new document is not modified by its first text.
  if (Document->Root()->Textor->IsEmpty())
    Document->Root()->SetTextDirect(InitialText(general->DropDownHotKey->Value));
  if (Created) SetDropDownHotKey(general->DropDownHotKey->Value);
}

void TAppMainForm::SettingsChanged(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2)
{
  // Applies the key on a change of whichever setting, without checking which one it was.
  if (ANotify == TProperty::pnChanged && Created)
    SetDropDownHotKey(Global()->Settings->General->DropDownHotKey->Value);
  TMainForm::SettingsChanged(ASender, ANotify, AParam1, AParam2);
}

void TAppMainForm::GetTrayTip(QString& AText)
{
  TMainForm::GetTrayTip(AText);
  if (!DropDownHotKeyText.isEmpty()) AText += u'\n' + FormatStr(sid::PressInAnyEditor, {DropDownHotKeyText});
}

void TAppMainForm::SetDropDownHotKey(const QString& AText)
{
  SetHotKey(DropDownHotKeyId, AText, true, DropDownHotKeyText);
}

void TAppMainForm::HotKeyPressed(int AId)
{
  TMainForm::HotKeyPressed(AId);
  // Without a DropDownVisible callback the drop-down window counts as closed.
  if (AId != DropDownHotKeyId || (DropDownVisible && DropDownVisible())) return;
  PlayInterfaceSound(Sounds::DropDown);
  if (OnDropDownHotKey) OnDropDownHotKey();
}

} // namespace Keyquill
