#pragma once
// The program's main window: the tray window with the drop-down hotkey, the tray tip that names
// it, and the first text of a new document.
#include "app/MainForm.h"

namespace Keyquill {

class TAppMainForm : public TMainForm
{
  Q_OBJECT
public:
  // The registered drop-down hotkey; empty when none.
  QString DropDownHotKeyText;
  // Opens the drop-down window; the drop-down hotkey calls it after the drop-down sound.
  std::function<void()> OnDropDownHotKey;
  // Whether the drop-down window is open; the hotkey does nothing then.
  std::function<bool()> DropDownVisible;

  using TMainForm::TMainForm;
  ~TAppMainForm() override;

  void Create() override;
  std::unique_ptr<TAppDocument> CreateDocument() override;
  void SettingsChanged(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2) override;
  void GetTrayTip(QString& AText) override;

  void SetDropDownHotKey(const QString& AText);
  // The text a new, empty document starts with.
  static QString InitialText(const QString& ADropDownHotKey);

protected:
  void HotKeyPressed(int AId) override;
};

} // namespace Keyquill
