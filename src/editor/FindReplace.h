#pragma once
// Find and replace over a sheet form: the find dialog and the replace dialog (one form, the
// replace half shown only for replacing), and the three commands with their keys: Find (Ctrl+F),
// Find Next (F3) and Replace (Ctrl+H, also Ctrl+R).
#include <QDialog>
#include <QObject>

#include <memory>

class QAction;

namespace Ui {
class FindReplaceDialog;
}

namespace Keyquill {

class TFindData;
class TSheetForm;

class TFindReplaceDialog : public QDialog
{
  Q_OBJECT
public:
  TFindReplaceDialog(bool AReplacing, QWidget* AParent);
  ~TFindReplaceDialog() override;

  bool Replacing() const { return FReplacing; }
  QString FindText() const;
  void SetFindText(const QString& AText);
  QString ReplaceText() const;
  void SetReplaceText(const QString& AText);
  bool MatchCase() const;
  void SetMatchCase(bool AValue);
  bool SearchDown() const;
  void SetSearchDown(bool AValue);
  void RefreshCaptions();
  Ui::FindReplaceDialog* Form() const { return FUi.get(); }

signals:
  void FindRequested();
  void ReplaceRequested(bool AAll);

protected:
  void changeEvent(QEvent* AEvent) override;

private:
  std::unique_ptr<Ui::FindReplaceDialog> FUi;
  bool FReplacing;
};

class TFindReplace : public QObject
{
  Q_OBJECT
public:
  // The keys work anywhere in AScope (a window holding the form).
  TFindReplace(TSheetForm* AForm, QWidget* AScope);
  ~TFindReplace() override;

  QAction* FindAction() const { return FFind; }
  QAction* FindNextAction() const { return FFindNext; }
  QAction* ReplaceAction() const { return FReplace; }
  TFindReplaceDialog* FindDialog() const { return FFindDialog; }
  TFindReplaceDialog* ReplaceDialog() const { return FReplaceDialog; }

  void OpenFind();
  void OpenReplace();
  // Searches again with the find dialog's text; without one, opens the find dialog.
  void FindAgain();
  void RefreshCaptions();

private:
  std::unique_ptr<TFindData> MakeFindData(TFindReplaceDialog* ADialog);
  void Find(TFindReplaceDialog* ADialog);
  void ReplaceFrom(TFindReplaceDialog* ADialog, bool AAll);
  void ShowNotFound(const QString& AText);

  TSheetForm* FForm;
  QAction* FFind;
  QAction* FFindNext;
  QAction* FReplace;
  TFindReplaceDialog* FFindDialog;
  TFindReplaceDialog* FReplaceDialog;
};

} // namespace Keyquill
