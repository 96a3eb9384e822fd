#pragma once
// The drop-down typing window: a small list of the snippets that opens under the caret of another
// application without taking its keyboard focus, is steered and filtered by the keys the hook
// library reports from there, and types the chosen snippet into it.
#include "app/FocusedWindowNotifier.h"
#include "app/KeyHookLibrary.h"
#include "app/SendKeys.h"
#include "platform/ForeignWindows.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QListView;
class QSizeGrip;
class QTimer;

namespace Keyquill {

class TAppDocument;
class TFormPlace;
class THooker;
class TItfObject;
class TParagraph;
class TSessionFile;
class TSettings;
struct THookerMessage;
struct TDesktopServices;

class TDropDownRowModel;

class TDropDownForm : public QWidget
{
  Q_OBJECT
public:
  // The key names the hook library reports for the command keys.
  static const QString KeyEnter, KeyEsc, KeyUp, KeyDown, KeyHome, KeyEnd, KeyLeft, KeyRight, KeyPageUp,
      KeyPageDown, KeyBackspace;

  // The document, the services and the settings must outlive the form; the form takes the key
  // receiver's OnKey and the foreground watch's OnChanged. ASessionFile (may be null) keeps the
  // window's size under "DropDownForm". AHookLibrary empty: KeyquillHook.so beside the executable.
  TDropDownForm(TAppDocument* ADocument, TDesktopServices& AServices, TSettings* ASettings,
                TSessionFile* ASessionFile, const QString& AHookLibrary = QString());
  ~TDropDownForm() override;

  // Opens the list at the caret of the foreground window. Raises EFileError ("File not found: %1")
  // when the hook library file is missing; a library that does not load or lacks an entry keeps
  // the list closed, and the next call tries again.
  void DropDown();
  // Closes the list and types the selected snippet into the target, with the filter erased first.
  void ChooseItem();
  // Hides the list; the keys are unhooked and the tracking stops first. The window stays made:
  // closing it through Qt would destroy it, and the next opening would wait for a new one.
  bool Close();

  // Turns the desktop's accessibility switch on or off as "UseAccessibilityBus" says. Runs at
  // construction and whenever the "General" settings change.
  void ApplyAccessibilitySetting();

  // One report of the hook library: a bracketed key name or one typed character.
  void HandleKey(const QString& AName);
  // A typed character (one as the user typed it) or Backspace.
  static const QString Backspace;
  void EditFilter(const QString& AChar);

  TWindowHandle TargetWindow() const { return FTargetWindow; }
  // Empty when the caret was not found.
  QRect CaretRect() const { return FCaretRect; }
  QString FilterText() const { return FFilter.join(QString()); }
  // The characters the user typed into the target while filtering, as typed: what choosing erases.
  int EraseCount() const { return int(FFilter.size()); }
  QListView* List() const { return lbx1; }
  int RowCount() const { return int(FRows.size()); }
  TParagraph* SelectedParagraph() const;
  TKeyHookLibrary& HookLibrary() { return FLibrary; }
  TSendKeys& Keys() { return *FKeys; }
  // The item height for a list font of this metric height.
  static int ItemHeightFor(int AFontHeight) { return AFontHeight < 14 ? 15 : AFontHeight + 2; }
  // Where a list of ASize opens under ACaret (screen coordinates), kept on AWorkArea.
  static QPoint PositionAtCaret(const QRect& ACaret, const QSize& ASize, const QRect& AWorkArea);

protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  void WarmUp();
  void FormShow();
  void StopTracking();
  void FillList();
  void SelectRow(int ARow);
  int PageSize() const;
  void ForegroundChanged();
  void CheckTarget();
  void KeyReported(const QString& AName);
  void BeforeListMessage(THooker* ASender, THookerMessage& AMessage, bool& AHandled);
  void ListMouseMove(const QPoint& APos, const QPoint& AGlobalPos);
  void SettingsChanged(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  bool OwnsParagraph(TParagraph* AParagraph) const;

  QListView* lbx1;
  // The rows as a model over FRows: a row's text is made only when something asks for it.
  TDropDownRowModel* FModel;
  THooker* hk1;
  TFormPlace* fp1;
  QSizeGrip* FGrip;
  // A window manager may leave a closed window named active: the target is looked at while open.
  QTimer* FTargetCheck;

  TAppDocument* FDocument;
  TDesktopServices& FServices;
  TSettings* FSettings;
  std::unique_ptr<TFocusedWindowNotifier> Notifier;
  TKeyHookLibrary FLibrary;
  std::unique_ptr<TSendKeys> FKeys;
  TWindowHandle FTargetWindow = 0;
  QRect FCaretRect;
  // One entry per character the user typed.
  QStringList FFilter;
  // The paragraph of each row of the list.
  std::vector<TParagraph*> FRows;
  QPoint FLastCursorPos;
  bool FHasLastCursorPos = false;
  bool FAccessibilityOn = false;
  bool FWasActive = false;
  QObject* FTraceEvents = nullptr;
};

} // namespace Keyquill
