/*
 * Stacks a palette strip, the document's sheet form and, while the log root holds messages, a
 * splitter and a log sheet form in one widget. Attach swaps the scheme, sheets and log root and
 * hooks their events; a change of the messages leads to RefreshLog, which shows or hides the log
 * panel. Arrange derives the panes' geometry from the padding, the strip height and the wished log
 * height. Menu actions made here and the log button go through RunAction, which rechecks what is
 * enabled and commits a pending edit first. LoadLayout and SaveLayout keep the palette's
 * visibility and the log's height in a knot.
 */
#include "EditForm.h"

#include "FindReplace.h"
#include "PaletteForm.h"
#include "SheetForm.h"
#include "document/ElementMessages.h"
#include "document/Scheme.h"
#include "document/Sheet.h"
#include "document/SheetSettings.h"
#include "elements/LogRoot.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/RangeBox.h"
#include "kit/ThemeIcon.h"
#include "markup/Knot.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace Keyquill {

namespace {

// LoadLayout and SaveLayout share these names, so changing one makes layouts saved earlier lose
// that part.
const QString PaletteKnotName = QStringLiteral("Palette");
const QString LogKnotName = QStringLiteral("Log");

QColor SplitterColor(const QWidget* AWidget)
{
  return AWidget->palette().color(QPalette::Window);
}

// An edge line as the desktop's light and dark frame colours draw it.
void DrawEdgeLine(QPainter* APainter, const QWidget* AWidget, int AY, int ALeft, int ARight)
{
  APainter->setPen(AWidget->palette().color(QPalette::Mid));
  APainter->drawLine(ALeft, AY, ARight, AY);
}

void DrawPanelEdge(QPainter* APainter, const QWidget* AWidget, const QRect& ARect)
{
  if (ARect.width() <= 0 || ARect.height() <= 0) return;
  QStyleOptionFrame option;
  // initFrom takes the palette and state from the widget but also its whole rectangle, so the
  // rectangle has to be replaced afterwards.
  option.initFrom(AWidget);
  option.rect = ARect;
  option.lineWidth = 1;
  option.frameShape = QFrame::StyledPanel;
  option.state |= QStyle::State_Sunken;
  AWidget->style()->drawPrimitive(QStyle::PE_Frame, &option, APainter, AWidget);
}

// The severity pictures of the log button: a hint, a warning and an error sign.
void DrawSeverityPicture(QPainter* APainter, const QRectF& ARect, int APicture)
{
  // The pen, brush and antialiasing set below are undone by the restore at the end, so the
  // caller's painter comes back unchanged. A picture number outside 1 to 3 draws nothing.
  APainter->save();
  APainter->setRenderHint(QPainter::Antialiasing);
  switch (APicture) {
  case 1: // hint: a blue disc with a dot over a bar
    APainter->setPen(Qt::NoPen);
    APainter->setBrush(QColor(52, 120, 198));
    APainter->drawEllipse(ARect.adjusted(0.5, 0, -0.5, -1));
    APainter->setBrush(Qt::white);
    APainter->drawRect(QRectF(ARect.center().x() - 0.75, ARect.top() + 5, 1.5, 5));
    APainter->drawEllipse(QPointF(ARect.center().x(), ARect.top() + 3), 1, 1);
    break;
  case 2: { // warning: a yellow triangle
    QPainterPath path;
    path.moveTo(ARect.center().x(), ARect.top());
    path.lineTo(ARect.right(), ARect.bottom());
    path.lineTo(ARect.left(), ARect.bottom());
    path.closeSubpath();
    APainter->setPen(QPen(QColor(150, 110, 0), 1));
    APainter->setBrush(QColor(250, 200, 40));
    APainter->drawPath(path);
    APainter->setPen(QPen(Qt::black, 1.5));
    APainter->drawLine(QPointF(ARect.center().x(), ARect.top() + 4),
                       QPointF(ARect.center().x(), ARect.bottom() - 4));
    APainter->drawPoint(QPointF(ARect.center().x(), ARect.bottom() - 2));
    break;
  }
  case 3: // error: a red disc with a white cross
    APainter->setPen(Qt::NoPen);
    APainter->setBrush(QColor(204, 40, 40));
    APainter->drawEllipse(ARect.adjusted(0.5, 0, -0.5, -1));
    APainter->setPen(QPen(Qt::white, 1.6));
    APainter->drawLine(ARect.center() + QPointF(-2.5, -3), ARect.center() + QPointF(2.5, 2));
    APainter->drawLine(ARect.center() + QPointF(2.5, -3), ARect.center() + QPointF(-2.5, 2));
    break;
  default:
    break;
  }
  APainter->restore();
}

} // namespace

// The line between the document and the log: dragging it sets the log's height, live.
class TLogSplitter : public QWidget
{
public:
  explicit TLogSplitter(TEditForm* AForm) : QWidget(AForm), FForm(AForm)
  {
    setObjectName(QStringLiteral("splLog"));
    setCursor(Qt::SplitVCursor);
    // An opaque widget gets no background from Qt, so paintEvent has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
  }

protected:
  void paintEvent(QPaintEvent*) override
  {
    Guarded([&] {
      QPainter painter(this);
      painter.fillRect(rect(), SplitterColor(this));
      DrawEdgeLine(&painter, this, 0, -1, width());
      DrawEdgeLine(&painter, this, height() - 1, -1, width());
    });
  }
  void mousePressEvent(QMouseEvent* AEvent) override
  {
    if (AEvent->button() != Qt::LeftButton) return;
    FDragging = true;
    // The position is taken in global coordinates because the splitter itself moves during the
    // drag, which would shift local ones under the mouse.
    FStartY = AEvent->globalPosition().toPoint().y();
    FStartHeight = FForm->FLogHeight;
  }
  void mouseMoveEvent(QMouseEvent* AEvent) override
  {
    if (!FDragging) return;
    Guarded([&] {
      const int dy = AEvent->globalPosition().toPoint().y() - FStartY;
      // The height is counted from the start of the drag, not from the last move, so the splitter
      // meets the mouse again after running into a limit. Moving up enlarges the log: from a start
      // height of 120, 30 pixels up give dy = -30 and 150. MaxLogHeight can fall below
      // MinLogHeight in a small window, and std::clamp needs an upper bound that is not below the
      // lower one, hence the inner max.
      FForm->SetLogHeight(std::clamp(FStartHeight - dy, TEditForm::MinLogHeight,
                                     std::max(TEditForm::MinLogHeight, FForm->MaxLogHeight())));
    });
  }
  void mouseReleaseEvent(QMouseEvent* AEvent) override
  {
    if (AEvent->button() == Qt::LeftButton) FDragging = false;
  }

private:
  TEditForm* FForm;
  bool FDragging = false;
  int FStartY = 0;
  int FStartHeight = 0;
};

// Leaves the form usable but with nothing attached: the document commands are disabled, and the
// log's form is not made before it is first needed.
TEditForm::TEditForm(QWidget* AParent) : QWidget(AParent)
{
  setObjectName(QStringLiteral("EditForm"));
  // The panes cover everything but the padding and the splitter, which paint themselves.
  setAttribute(Qt::WA_OpaquePaintEvent);

  FPalette = new TPaletteForm(this);
  FPalette->setObjectName(QStringLiteral("PaletteForm"));
  FDocumentForm = new TSheetForm(this);
  FDocumentForm->setObjectName(QStringLiteral("DocumentForm"));
  FDocumentForm->RangeBox()->setFrameShape(QFrame::NoFrame);
  FSplitter = new TLogSplitter(this);

  FLogButton = new TPlaceBox(this);
  FLogButton->setObjectName(QStringLiteral("pbLogButton"));
  FLogButton->setCursor(Qt::PointingHandCursor);
  FLogButton->setFrameShape(QFrame::NoFrame);
  FLogButton->setFocusPolicy(Qt::NoFocus);
  FLogButton->resize(LogButtonWidth, LogButtonHeight);
  {
    QPainterPath round;
    round.addRoundedRect(QRectF(0, 0, LogButtonWidth, LogButtonHeight), 3.5, 3.5);
    // The mask limits both painting and mouse hits to the rounded shape.
    FLogButton->setMask(QRegion(round.toFillPolygon().toPolygon()));
  }
  FLogButton->OnPaintDC = [this](TPlaceBox*, QPainter* APainter, const QRect&) { PaintLogButton(APainter); };
  FLogButton->OnMouseUp = [this](TPlaceBox*, const TRBMouse& AMouse) {
    // Only a left button released over the button counts, so a press can be cancelled by dragging
    // away.
    if (AMouse.Button == Qt::LeftButton && FLogButton->rect().contains(AMouse.Point)) RunAction(efClearLog);
  };
  FLogButton->hide();

  // The palette sees the document's keys before the sheet does, and the characters they bring.
  // The strip's height is known once it shows and changes with its font.
  FPalette->installEventFilter(this);
  FDocumentForm->OnSheetKeyEvent = [this](QKeyEvent* AEvent) { return FPalette->ShortcutKeyEvent(AEvent); };
  FDocumentForm->OnSheetCharFirst = [this](QChar AChar) { return FPalette->ShortcutChar(AChar); };

  FFindReplace = new TFindReplace(FDocumentForm, this);
  // These three actions come from the find helper; the loop below makes the others and therefore
  // starts at efCollapseAll.
  FActions[efFind] = FFindReplace->FindAction();
  FActions[efFindNext] = FFindReplace->FindNextAction();
  FActions[efReplace] = FFindReplace->ReplaceAction();
  // Names and Keys are indexed by the action's enum value, so a new action needs its entry at the
  // same place in both tables.
  static const char* const Names[efCount] = {"",
                                             "",
                                             "",
                                             "ToolsCollapseAll",
                                             "ToolsExpandedNotEmpty",
                                             "ToolsExpandAll",
                                             "ToolsRefresh",
                                             "ToolsClearLog",
                                             "ViewPalette"};
  static const QKeySequence Keys[efCount] = {QKeySequence(),
                                             QKeySequence(),
                                             QKeySequence(),
                                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J),
                                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
                                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
                                             QKeySequence(Qt::Key_F5),
                                             QKeySequence(Qt::CTRL | Qt::Key_F5),
                                             QKeySequence(Qt::Key_F4)};
  for (int i = efCollapseAll; i < efCount; ++i) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(Names[i]));
    action->setShortcut(Keys[i]);
    // The shortcut works while the focus is in this form or one of its children, and only because
    // addAction ties the action to the form.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    FActions[i] = action;
    // The index is captured by value, since the loop variable is gone when the action fires.
    connect(action, &QAction::triggered, this,
            [this, i] { Guarded([&] { RunAction(TEditFormAction(i)); }); });
  }
  FActions[efViewPalette]->setCheckable(true);
  // Matches the palette's initial state: it has not been hidden. setChecked does not emit
  // triggered, so no command runs here.
  FActions[efViewPalette]->setChecked(true);
  FActions[efRefresh]->setIcon(ThemeIcon(QStringLiteral("view-refresh")));

  Localization().AddNotifyEvent(TItfNotifyEvent::Of<&TEditForm::LanguageNotify>(this));
  // Needs the find helper and the actions to exist, as the button's tooltip is built from the
  // clear action's shortcut.
  RefreshCaptions();
  RefreshActions();
}

TEditForm::TEditForm(QWidget* AParent, TScheme* AScheme, TSheet* ASheet, TSheet* ALogSheet,
                     TLogRoot* ALogRoot)
    : TEditForm(AParent)
{
  // The delegated constructor has finished by now, so the object counts as constructed and its
  // destructor runs even if attaching throws.
  Attach(AScheme, ASheet, ALogSheet, ALogRoot);
}

TEditForm::~TEditForm()
{
  // Detaching comes first because it still uses the panes and, through RefreshActions, the actions
  // obtained from the find helper deleted below.
  Guarded([&] { Attach(nullptr, nullptr, nullptr, nullptr); });
  Localization().RemoveNotifyEvent(TItfNotifyEvent::Of<&TEditForm::LanguageNotify>(this));
  // The find dialogs search the document form; they go first.
  delete FFindReplace;
  FFindReplace = nullptr;
}

// Defined here because the conversion to QWidget needs the complete splitter class.
QWidget* TEditForm::Splitter() const
{
  return FSplitter;
}

// Replaces whatever was attached before; null arguments detach. The old scheme and log root are
// unhooked before the fields change, so attaching the same objects again does not register the
// form twice.
void TEditForm::Attach(TScheme* AScheme, TSheet* ASheet, TSheet* ALogSheet, TLogRoot* ALogRoot)
{
  const auto schemeEvent = TItfNotifyEvent::Of<&TEditForm::SchemeNotify>(this);
  if (FScheme) FScheme->RemoveNotifyEvent(schemeEvent);
  if (FLogRoot) {
    FLogRoot->OnMessagesChanged = {};
    FLogRoot->OnShowElements = {};
    FLogRoot->OnOpen = {};
  }
  FScheme = AScheme;
  FSheet = ASheet;
  FLogSheet = ALogSheet;
  FLogRoot = ALogRoot;
  FPalette->Attach(FSheet);
  FDocumentForm->Attach(FScheme, FSheet);
  // The log form may not exist yet; CreateLogForm then attaches it from the fields set above.
  if (FLogForm) FLogForm->Attach(FLogRoot ? FLogRoot->Scheme : nullptr, FLogSheet);
  if (FScheme) FScheme->AddNotifyEvent(schemeEvent);
  if (FLogRoot) {
    FLogRoot->OnMessagesChanged = TLogRootEvent::Of<&TEditForm::LogMessagesChanged>(this);
    FLogRoot->OnShowElements = TLogShowElementsEvent::Of<&TEditForm::LogShowElements>(this);
    FLogRoot->OnOpen = TLogOpenEvent::Of<&TEditForm::LogOpen>(this);
  }
  // Shows or hides the log to suit the new root; without a root it counts as empty and is hidden.
  RefreshLog();
  RefreshActions();
}

void TEditForm::SchemeNotify(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify == TScheme::snReadOnly) RefreshActions();
}

void TEditForm::LanguageNotify(TItfObject*, int, intptr_t, intptr_t)
{
  RefreshCaptions();
}

void TEditForm::changeEvent(QEvent* AEvent)
{
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::LanguageChange) Guarded([&] { RefreshCaptions(); });
}

void TEditForm::RefreshCaptions()
{
  FFindReplace->RefreshCaptions();
  FActions[efViewPalette]->setText(LoadStr(sid::ViewPalette));
  // The shortcut is read from the action, so the tooltip follows it, ending for example in
  // "(Ctrl+F5)".
  FLogButton->setToolTip(LoadStr(sid::ClearAndCloseLog) + QStringLiteral(" (") +
                         FActions[efClearLog]->shortcut().toString(QKeySequence::NativeText) +
                         QStringLiteral(")"));
}

bool TEditForm::HasMessages() const
{
  return FLogRoot && FLogRoot->Messages && FLogRoot->Messages->Count() > 0;
}

void TEditForm::RefreshActions()
{
  // Both the scheme and the sheet are needed. Refresh and the palette switch are not touched here
  // and stay enabled without a document.
  const bool attached = FScheme && FSheet;
  for (TEditFormAction a : {efFind, efFindNext, efReplace, efCollapseAll, efExpandedNotEmpty, efExpandAll})
    FActions[a]->setEnabled(attached);
  FActions[efClearLog]->setEnabled(HasMessages());
}

// Returns false if the action is disabled after a fresh check. True means that the command was
// carried out, not that a search found something.
bool TEditForm::RunAction(TEditFormAction AAction)
{
  RefreshActions();
  QAction* action = FActions[AAction];
  if (!action->isEnabled()) return false;
  // An edit in progress (a drop-down value being typed) is finished before any command.
  if (FSheet) FSheet->CommitFocused();
  switch (AAction) {
  case efFind:
    FFindReplace->OpenFind();
    break;
  case efFindNext:
    FFindReplace->FindAgain();
    break;
  case efReplace:
    FFindReplace->OpenReplace();
    break;
  case efCollapseAll:
    FDocumentForm->SetAllExpanded(false, false);
    break;
  case efExpandedNotEmpty:
    FDocumentForm->SetAllExpanded(true, true);
    break;
  case efExpandAll:
    FDocumentForm->SetAllExpanded(false, true);
    break;
  case efRefresh:
    Refresh();
    break;
  case efClearLog:
    ClearLog();
    break;
  case efViewPalette:
    // Triggering the action has already flipped its check mark; a direct call to RunAction only
    // applies the mark as it stands.
    ApplyPalette();
    break;
  default:
    break;
  }
  RefreshActions();
  return true;
}

void TEditForm::Refresh()
{
  // Told that the theme changed, the settings drop it; the sheets load it again and re-measure.
  TSheetSettings* settings = FSheet && FSheet->Settings ? FSheet->Settings : SheetGroups().Sheet;
  // Without a sheet, or with a sheet that has no settings, the shared sheet settings are used, so
  // refreshing also works with nothing attached.
  if (settings) settings->Theme->Changed();
}

void TEditForm::ClearLog()
{
  if (FLogRoot && FLogRoot->Messages) FLogRoot->Messages->Clear();
  // Harmless if clearing has already reported the change: the panel is switched only when its
  // state differs.
  RefreshLog();
}

void TEditForm::ApplyPalette()
{
  // The visibility has to be set before Arrange, which reserves the strip's space by asking
  // whether the palette is hidden.
  FPalette->setVisible(FActions[efViewPalette]->isChecked());
  Arrange();
}

// --- the log panel ---

void TEditForm::LogMessagesChanged(TLogRoot*)
{
  RefreshLog();
  RefreshActions();
}

void TEditForm::LogShowElements(TLogRoot*, const QList<int32_t>& AIDs)
{
  FDocumentForm->ShowElements(AIDs);
  FDocumentForm->RangeBox()->setFocus(Qt::OtherFocusReason);
}

void TEditForm::LogOpen(TLogRoot*, const QString& AFileName)
{
  QDesktopServices::openUrl(QUrl::fromUserInput(AFileName));
}

void TEditForm::RefreshLog()
{
  const bool has = HasMessages();
  FActions[efClearLog]->setEnabled(has);
  // The panel is switched only when messages appear or run out, so further messages do not
  // rearrange the panes.
  if (has != FLogShown) ShowLog(has);
  if (FLogShown) {
    const int picture = FLogRoot && FLogRoot->Messages ? FLogRoot->Messages->Severity() : 0;
    // A severity outside 1 to 3, say 5, becomes 0, for which the button shows no sign.
    const int shown = picture >= 1 && picture <= 3 ? picture : 0;
    if (shown != FLogPicture) {
      FLogPicture = shown;
      FLogButton->viewport()->update();
    }
  }
}

void TEditForm::ShowLog(bool AShow)
{
  // Set first because Arrange and PlaceLogButton act on this flag.
  FLogShown = AShow;
  if (AShow) {
    // Arrange uses the log form without a null check while the log is shown, so the form has to be
    // made before it. Arranging before show lets the panel appear in its place.
    CreateLogForm();
    Arrange();
    FLogForm->show();
    FSplitter->show();
    FLogButton->show();
    PlaceLogButton();
  } else {
    FLogButton->hide();
    FSplitter->hide();
    if (FLogForm) FLogForm->hide();
    Arrange();
  }
  update();
}

void TEditForm::CreateLogForm()
{
  if (FLogForm) return;
  FLogForm = new TSheetForm(this);
  FLogForm->setObjectName(QStringLiteral("LogForm"));
  FLogForm->RangeBox()->setFrameShape(QFrame::NoFrame);
  // An explicit hide keeps the new child from appearing together with its parent before ShowLog
  // shows it.
  FLogForm->hide();
  FLogForm->Attach(FLogRoot ? FLogRoot->Scheme : nullptr, FLogSheet);
}

int TEditForm::MaxLogHeight() const
{
  const int palette = FPalette->isHidden() ? 0 : FPalette->StripHeight();
  // The four paddings lie above the upper pane, on both sides of the splitter and below the log.
  // With a height of 600, padding 4 and a strip of 30, 554 are left for the splitter, the smallest
  // document and the log. The result can be negative in a small window, so callers must allow for
  // that.
  return height() - 4 * FPadding - palette - SplitterHeight - MinDocumentHeight;
}

// Stores the wished height and sets no upper limit. Arrange limits only what is shown, so a log
// squeezed by a small window gets its height back when the window grows.
void TEditForm::SetLogHeight(int AHeight)
{
  AHeight = std::max(AHeight, 0);
  if (AHeight == FLogHeight) return;
  FLogHeight = AHeight;
  Arrange();
  update();
}

void TEditForm::Arrange()
{
  const int p = FPadding;
  const int w = std::max(0, width() - 2 * p);
  int top = p;
  int bottom = std::max(top, height() - p);
  // Hidden is asked, not visible: the form arranges itself before its window shows.
  if (!FPalette->isHidden()) {
    const int strip = std::min(FPalette->StripHeight(), bottom - top);
    FPalette->setGeometry(p, top, w, std::max(0, strip));
    top += std::max(0, strip);
  }
  if (FLogShown) {
    // The log keeps its height while there is room; a small window shrinks it, never below 0.
    const int room = std::max(0, bottom - top - SplitterHeight - 2 * p);
    // The same limit as in MaxLogHeight while there is room: the two paddings not subtracted here
    // are already gone from top and bottom.
    const int log = std::min(FLogHeight, std::max(0, room - MinDocumentHeight));
    FLogForm->setGeometry(p, bottom - log, w, log);
    // In a very low window the splitter stops below the palette instead of sliding over it.
    const int splitterTop = std::max(top, bottom - log - p - SplitterHeight);
    FSplitter->setGeometry(0, splitterTop, width(), SplitterHeight);
    bottom = std::max(top, splitterTop - p);
  }
  FDocumentForm->setGeometry(p, top, w, bottom - top);
  // The button is centred on the splitter, so it can be placed only after the splitter has its
  // geometry.
  PlaceLogButton();
}

void TEditForm::PlaceLogButton()
{
  if (!FLogShown) return;
  const QRect s = FSplitter->geometry();
  // The button is a child of the form, not of the splitter, so it may be taller than the splitter:
  // the offset is then negative and it sticks out equally on both sides. It has to be raised above
  // the panes it overlaps.
  FLogButton->move((width() - LogButtonWidth) / 2, s.top() + (s.height() - LogButtonHeight) / 2);
  FLogButton->raise();
}

void TEditForm::PaintLogButton(QPainter* APainter)
{
  const QRectF r(0, 0, LogButtonWidth, LogButtonHeight);
  // The mask cuts whole pixels while the face has smooth edges, so the corners need the splitter's
  // colour to blend into.
  APainter->fillRect(r, SplitterColor(this));
  APainter->save();
  APainter->setRenderHint(QPainter::Antialiasing);
  // The button face: a raised, rounded pill in sky blue.
  QLinearGradient face(0, 0, 0, LogButtonHeight);
  face.setColorAt(0, QColor(214, 236, 252));
  face.setColorAt(1, QColor(150, 200, 240));
  APainter->setPen(QPen(QColor(90, 140, 190), 1));
  APainter->setBrush(face);
  // The half pixel inset keeps the one pixel wide outline fully inside the button.
  APainter->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
  // A small close cross at the right.
  APainter->setPen(QPen(QColor(60, 80, 110), 1.4));
  const QPointF c(LogButtonWidth - 10, LogButtonHeight / 2.0);
  APainter->drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
  APainter->drawLine(c + QPointF(2.5, -2.5), c + QPointF(-2.5, 2.5));
  APainter->restore();
  const QRectF picture((LogButtonWidth - 14) / 2.0, (LogButtonHeight - 13) / 2.0, 14, 13);
  DrawSeverityPicture(APainter, picture, FLogPicture);
}

// --- layout ---

void TEditForm::LoadLayout(TKnot* AKnot)
{
  if (!AKnot) return;
  if (TKnot* palette = AKnot->FindKnot(PaletteKnotName)) {
    // setChecked does not trigger the action, so the palette has to be applied by hand. A knot
    // without the value shows the palette.
    FActions[efViewPalette]->setChecked(palette->ReadBool(QStringLiteral("Visible"), true));
    ApplyPalette();
  }
  if (TKnot* log = AKnot->FindKnot(LogKnotName)) {
    // Read wide, so that a huge or damaged number is refused rather than cut to some size.
    bool ok = false;
    const qlonglong saved = log->ReadString(QStringLiteral("Height")).trimmed().toLongLong(&ok);
    // The limit is half of the whole window, so the window should have its size before the layout
    // is loaded. In a window 700 high, 350 is accepted, while 351 is ignored and the present
    // height stays. Text that is not a number leaves ok false and is ignored too.
    const int half = window()->height() / 2;
    if (ok && saved >= MinLogHeight && saved <= half) SetLogHeight(int(saved));
  }
}

void TEditForm::SaveLayout(TKnot* AKnot) const
{
  if (!AKnot) return;
  AKnot->GetKnot(PaletteKnotName)->WriteBool(QStringLiteral("Visible"), FActions[efViewPalette]->isChecked());
  // Writes the wished height, not the one a small window may have squeezed the log to.
  AKnot->GetKnot(LogKnotName)->WriteInteger(QStringLiteral("Height"), FLogHeight);
}

void TEditForm::SetPadding(int APadding)
{
  FPadding = std::max(0, APadding);
  Arrange();
  update();
}

bool TEditForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
  // These events can change the strip's height or whether it takes up space. The event is still
  // passed on to the palette.
  if (AWatched == FPalette && (AEvent->type() == QEvent::Show || AEvent->type() == QEvent::LayoutRequest ||
                               AEvent->type() == QEvent::FontChange))
    Guarded([&] { Arrange(); });
  return QWidget::eventFilter(AWatched, AEvent);
}

void TEditForm::resizeEvent(QResizeEvent* AEvent)
{
  QWidget::resizeEvent(AEvent);
  Guarded([&] { Arrange(); });
  // The frames in the padding depend on the form's size, so the old ones must be painted over;
  // without padding there are none.
  if (FPadding > 0) update();
}

void TEditForm::paintEvent(QPaintEvent*)
{
  Guarded([&] {
    QPainter painter(this);
    const QColor back = SplitterColor(this);
    // Only what the panes leave: the padding around them.
    QRegion rest(rect());
    for (QWidget* pane : {static_cast<QWidget*>(FPalette), static_cast<QWidget*>(FDocumentForm),
                          static_cast<QWidget*>(FLogForm), static_cast<QWidget*>(FSplitter)})
      if (pane && pane->isVisible()) rest -= pane->geometry();
    for (const QRect& r : rest)
      painter.fillRect(r, back);
    // Leaves only the lambda; without padding there is no room for the frames.
    if (FPadding <= 0) return;
    const int p = FPadding;
    const QRect doc = FDocumentForm->geometry();
    // One frame encloses the palette and the document. QRect::bottom is the last row inside, hence
    // the extra 1: a document at top 4 with height 200 has bottom 203, and padding 4 gives a frame
    // height of 208.
    DrawPanelEdge(&painter, this, QRect(0, 0, width(), doc.bottom() + 1 + p));
    if (FLogShown) {
      const QRect log = FLogForm->geometry();
      // The second frame runs from one padding above the log to the form's lower edge: with a
      // height of 600, the log at 480 and padding 4, it starts at 476 and is 124 high.
      DrawPanelEdge(&painter, this, QRect(0, log.top() - p, width(), height() - log.top() + p));
    }
  });
}

} // namespace Keyquill
