#pragma once
// The strip above the document that offers, as buttons grouped in panels, the palette entries that
// apply to the sheet's focused element or to its selection. Every button has a Ctrl shortcut
// (its letter or a number), shown as badges while Ctrl is held.
#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QPointer>
#include <QScrollArea>

#include <memory>

class QMenu;
class QTimer;
class QKeyEvent;

namespace Keyquill {

class TItfObject;
class TPaletteFormSettings;
class TPaletteHintWindow;
class TPaletteItem;
class TPaletteGroup;
class TPaletteForm;
class TPanelEx;
class TSheet;
class TVisualElement;
struct TPaletteItemTune;

// One button of the strip; a two-part entry has two (image part, caption part), linked as partners.
class TPaletteButton : public QAbstractButton
{
  Q_OBJECT
public:
  enum TKind { bkSmall, bkLarge, bkImagePart, bkCaptionPart };

  TPaletteItem* Item = nullptr;
  TKind Kind = bkSmall;
  QString Caption; // what the button would show; ShowCaption decides
  bool ShowCaption = true;
  bool ShowArrow = false;
  int ImageIndex = -1;
  QString Shortcut; // the letter or number typed with Ctrl; empty for none
  QString HintText; // empty without hints
  QMenu* Menu = nullptr;
  TPaletteButton* Partner = nullptr;
  int FixedWidth = 0; // a width given by the layout (a column's widest), 0 for the natural one

  TPaletteButton(TPaletteForm* AForm, QWidget* AParent);
  // The width the button needs for what it shows now.
  int NaturalWidth() const;
  // Where the image is drawn (an empty rectangle without image), in button coordinates.
  QRect ImageRect() const;
  bool IsHot() const { return FHot; }

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  bool event(QEvent* AEvent) override;
  void enterEvent(QEnterEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  void nextCheckState() override {}

private:
  TPaletteForm* FForm;
  bool FHot = false;
};

// A menu item of a sub-entry, and of a sub-command with its value text.
class TPaletteMenuItem : public QAction
{
  Q_OBJECT
public:
  TPaletteItem* Item;
  TPaletteMenuItem(TPaletteItem* AItem, QObject* AParent) : QAction(AParent), Item(AItem) {}
};

class TPaletteSubCommandMenuItem : public QAction
{
  Q_OBJECT
public:
  TPaletteItem* Item;
  QString Value;
  TPaletteSubCommandMenuItem(TPaletteItem* AItem, const QString& AValue, QObject* AParent)
      : QAction(AParent), Item(AItem), Value(AValue)
  {
  }
};

class TPaletteForm : public QScrollArea
{
  Q_OBJECT
public:
  // How the form polls for the release of Ctrl and waits before it shows the badges.
  static constexpr int PollInterval = 10;
  static constexpr int BadgeDelay = 550;
  // The modifiers held now; tests replace it.
  static Qt::KeyboardModifiers (*QueryModifiers)();

  // ASettings: the "PaletteForm" group to follow (not owned); null takes the program's group, or
  // the defaults when the program has none.
  explicit TPaletteForm(QWidget* AParent = nullptr, TPaletteFormSettings* ASettings = nullptr);
  ~TPaletteForm() override;

  // Serves ASheet (not owned; null detaches). The sheet must be detached before it goes.
  void Attach(TSheet* ASheet);
  TSheet* Sheet() const { return FSheet; }

  // The strip's height: header, one column of large buttons and the margins.
  int StripHeight() const { return FHeaderHeight + FLargeColumnHeight + 4; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Keys of the document sheet's window, before the sheet gets them (Qt key codes). Each answers
  // whether the palette consumed the key; ShortcutChar asks for the typed character.
  bool ShortcutKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);
  bool ShortcutChar(QChar AChar);
  void ShortcutKeyUp(int AKey, Qt::KeyboardModifiers AModifiers);
  // ShortcutKeyDown or ShortcutKeyUp for a key event of the sheet's window: true when the palette
  // took the whole key. The host still asks ShortcutChar before the sheet gets the key's text.
  bool ShortcutKeyEvent(QKeyEvent* AEvent);

  void Rebuild();
  void UpdateStates();

  // What the form shows now.
  int SmallRowHeight() const { return FSmallRowHeight; }
  int LargeColumnHeight() const { return FLargeColumnHeight; }
  int HeaderHeight() const { return FHeaderHeight; }
  bool ForSelection() const { return FForSelection; }
  bool Shrunk() const { return FShrunk; }
  QList<TPaletteButton*> Buttons() const;
  TPaletteButton* ButtonOf(const TPaletteItem* AItem) const;
  TPaletteButton* ButtonOfShortcut(const QString& AShortcut) const;
  QStringList ShortcutTexts() const;
  QList<TPanelEx*> Panels() const;
  QString PanelCaption(int AIndex) const;
  bool ShortcutsRunning() const;
  const QString& TypedPrefix() const { return FPrefix; }
  // The shortcut of each open badge.
  QStringList BadgeTexts() const;
  QList<QWidget*> Badges() const;
  TPaletteHintWindow* HintWindow() const { return FHint.get(); }
  // The menu of the button of AItem (null without one).
  QMenu* MenuOf(const TPaletteItem* AItem) const;

  // Runs the entry as a click would: after the current event, unless a rebuild comes first.
  void PostClick(TPaletteItem* AItem, bool AChecked);
  void PostSubCommand(TPaletteItem* AItem, const QString& AValue);

  // The palette's bitmaps at the device pixel ratio of APainter's device (null when missing).
  enum TBitmap { pbBackground, pbGroup, pbHot, pbPressed };
  static const QImage& Bitmap(TBitmap AKind, qreal ARatio);

protected:
  void resizeEvent(QResizeEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;

private:
  friend class TPaletteButton;
  struct TPanelPlan;
  class TStrip;

  QPointer<TStrip> FStrip;
  TSheet* FSheet = nullptr;
  TPaletteFormSettings* FSettings = nullptr;
  std::unique_ptr<TPaletteFormSettings> FOwnSettings;
  std::vector<std::unique_ptr<TPanelPlan>> FPanels;
  QList<QMenu*> FMenus;
  QList<QPair<QString, TPaletteButton*>> FShortcuts;
  std::unique_ptr<TPaletteHintWindow> FHint;
  std::unique_ptr<QTimer> FPollTimer, FBadgeTimer;
  QList<QPair<QString, QWidget*>> FBadges;
  QString FPrefix;
  int FSmallRowHeight = 20, FLargeColumnHeight = 60, FHeaderHeight = 2;
  bool FShrunk = false;
  bool FForSelection = false;
  bool FRebuilding = false;
  bool FRebuildPending = false;
  int FMenusOpen = 0;
  quint64 FGeneration = 0;

  void SheetNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void SettingsNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  void LanguageNotify(TItfObject* ASender, int ANotify, intptr_t AParam1, intptr_t AParam2);
  bool ShowHeaders() const;
  bool ShowCaptions() const;
  bool ShowHints() const;
  void ComputeHeights();
  void DoRebuild();
  void ClearContent();
  TVisualElement* StateElement() const;
  void LayoutPanel(TPanelPlan& APanel) const;
  void PlacePanels();
  int TotalWidth() const;
  int AvailableWidth() const;
  void Shrink();
  void ApplyGeometry();
  QMenu* NewMenu();
  QMenu* MakeMenu(TPaletteItem* AParent, const QList<TPaletteItem*>& AItems,
                  const QHash<TPaletteItem*, TPaletteItemTune>& ATunes);
  bool UpdateMenuStates(QMenu* AMenu, TVisualElement* AElement);
  void Execute(TPaletteItem* AItem, bool AParam, const QString* AValue);
  void OpenMenu(TPaletteButton* AButton);
  void ButtonClicked(TPaletteButton* AButton);
  void ShowButtonHint(TPaletteButton* AButton, const QPoint& AGlobalPos);
  // Shortcuts
  void StartShortcuts();
  void StopShortcuts();
  void Poll();
  void ShowBadges();
  void CloseBadges(const QString& AKeepPrefix = QString(), bool AAll = true);
  bool TypeShortcutChar(QChar AChar);
  void Trigger(TPaletteButton* AButton);
  void ReleaseCtrl();
};

} // namespace Keyquill
