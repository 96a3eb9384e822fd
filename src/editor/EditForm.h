#pragma once
// The editor area of the main window: the palette strip at the top, the document's sheet form in
// the middle and, while the document has messages, the log's sheet form at the bottom under a
// splitter with a button that clears and closes the log. It owns find and replace and the
// document-wide commands, and keeps its layout (palette shown, log height) in a knot.
#include "foundation/ItfObject.h"

#include <QWidget>

class QAction;

namespace Keyquill {

class TFindReplace;
class TKnot;
class TLogRoot;
class TPaletteForm;
class TPlaceBox;
class TScheme;
class TSheet;
class TSheetForm;
class TLogSplitter;

class TEditForm : public QWidget
{
  Q_OBJECT
public:
  // The actions of the form's list (find and replace are the find-and-replace object's own).
  enum TEditFormAction {
    efFind,
    efFindNext,
    efReplace,
    efCollapseAll,
    efExpandedNotEmpty,
    efExpandAll,
    efRefresh,
    efClearLog,
    efViewPalette,
    efCount
  };
  static constexpr int SplitterHeight = 8;
  static constexpr int DefaultLogHeight = 130;
  static constexpr int MinLogHeight = 10;
  // The document keeps at least this much room while the splitter is dragged.
  static constexpr int MinDocumentHeight = 30;
  static constexpr int LogButtonWidth = 58;
  static constexpr int LogButtonHeight = 18;

  explicit TEditForm(QWidget* AParent = nullptr);
  // Attached at once (see Attach).
  TEditForm(QWidget* AParent, TScheme* AScheme, TSheet* ASheet, TSheet* ALogSheet, TLogRoot* ALogRoot);
  ~TEditForm() override;

  // The document scheme and its sheet, the log's sheet and root (none owned; all null detaches).
  // Detach before any of them goes.
  void Attach(TScheme* AScheme, TSheet* ASheet, TSheet* ALogSheet, TLogRoot* ALogRoot);
  TScheme* Scheme() const { return FScheme; }
  TSheet* Sheet() const { return FSheet; }
  TLogRoot* LogRoot() const { return FLogRoot; }

  // The layout under AKnot: "Palette" with "Visible", "Log" with "Height". A saved height outside
  // 10 ... half the window's height is ignored.
  void LoadLayout(TKnot* AKnot);
  void SaveLayout(TKnot* AKnot) const;

  // A frame of APadding pixels around the panes (0: none).
  void SetPadding(int APadding);
  int Padding() const { return FPadding; }

  QAction* Action(TEditFormAction AAction) const { return FActions[AAction]; }
  TPaletteForm* PaletteForm() const { return FPalette; }
  TSheetForm* DocumentForm() const { return FDocumentForm; }
  // Made when the log first shows: null while the document has had no messages.
  TSheetForm* LogForm() const { return FLogForm; }
  TFindReplace* FindReplace() const { return FFindReplace; }
  QWidget* Splitter() const;
  TPlaceBox* LogButton() const { return FLogButton; }
  bool LogShown() const { return FLogShown; }
  int LogHeight() const { return FLogHeight; }
  void SetLogHeight(int AHeight);
  // The picture the log button shows: 0 none, 1 ... 3 by the messages' severity.
  int LogButtonPicture() const { return FLogPicture; }

  // Runs an action when it is enabled; false when it was not.
  bool RunAction(TEditFormAction AAction);
  void RefreshActions();
  void RefreshCaptions();

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void paintEvent(QPaintEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;

private:
  friend class TLogSplitter;
  void SchemeNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void LanguageNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void LogMessagesChanged(TLogRoot* ASender);
  void LogShowElements(TLogRoot* ASender, const QList<int32_t>& AIDs);
  void LogOpen(TLogRoot* ASender, const QString& AFileName);
  void RefreshLog();
  void ShowLog(bool AShow);
  void CreateLogForm();
  void ApplyPalette();
  void Arrange();
  void PlaceLogButton();
  void PaintLogButton(QPainter* APainter);
  void Refresh();
  void ClearLog();
  bool HasMessages() const;
  // The largest log height the form's size leaves room for.
  int MaxLogHeight() const;

  TPaletteForm* FPalette = nullptr;
  TSheetForm* FDocumentForm = nullptr;
  TSheetForm* FLogForm = nullptr;
  TLogSplitter* FSplitter = nullptr;
  TPlaceBox* FLogButton = nullptr;
  TFindReplace* FFindReplace = nullptr;
  QAction* FActions[efCount] = {};
  TScheme* FScheme = nullptr;
  TSheet* FSheet = nullptr;
  TSheet* FLogSheet = nullptr;
  TLogRoot* FLogRoot = nullptr;
  int FPadding = 0;
  int FLogHeight = DefaultLogHeight;
  bool FLogShown = false;
  int FLogPicture = 0;
};

} // namespace Keyquill
