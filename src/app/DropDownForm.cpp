#include "DropDownForm.h"

#include "app/AppDocument.h"
#include "app/Settings.h"
#include "document/Sounds.h"
#include "elements/MacroElements.h"
#include "foundation/Guard.h"
#include "kit/Hooker.h"
#include "kit/SessionFile.h"
#include "platform/DesktopServices.h"
#include "platform/ListPlacement.h"
#include "render/ImageList.h"
#include "text/Paragraph.h"
#include "text/Portion.h"
#include "text/TextorElement.h"

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace Keyquill {

const QString TDropDownForm::KeyEnter = QStringLiteral("[ENTER]"),
              TDropDownForm::KeyEsc = QStringLiteral("[ESC]"), TDropDownForm::KeyUp = QStringLiteral("[UP]"),
              TDropDownForm::KeyDown = QStringLiteral("[DOWN]"),
              TDropDownForm::KeyHome = QStringLiteral("[HOME]"),
              TDropDownForm::KeyEnd = QStringLiteral("[END]"),
              TDropDownForm::KeyLeft = QStringLiteral("[LEFT]"),
              TDropDownForm::KeyRight = QStringLiteral("[RIGHT]"),
              TDropDownForm::KeyPageUp = QStringLiteral("[PGUP]"),
              TDropDownForm::KeyPageDown = QStringLiteral("[PGDN]"),
              TDropDownForm::KeyBackspace = QStringLiteral("[BACKSPACE]");
const QString TDropDownForm::Backspace = QString(QChar(8));

namespace {

constexpr int TargetCheckMs = 200;
// The colour comments are shown in.
const QColor CommentColour(0x80, 0x80, 0x00);

// KEYQUILL_TRACE_DROPDOWN set: each step of an opening goes to stderr with the monotonic time in
// milliseconds, the clock the program benchmark prints its key presses on.
bool Tracing()
{
  static const bool on = qEnvironmentVariableIsSet("KEYQUILL_TRACE_DROPDOWN");
  return on;
}
void Trace(const char* AStep)
{
  if (!Tracing()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "dropdown %.3f %s\n", double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6, AStep);
}

// Traces the window's exposures and the list's paints.
class TTraceEvents : public QObject
{
public:
  using QObject::QObject;
  bool eventFilter(QObject* AObject, QEvent* AEvent) override
  {
    if (AEvent->type() == QEvent::Expose)
      Trace("expose");
    else if (AEvent->type() == QEvent::Paint && AObject->isWidgetType())
      Trace("paint");
    return false;
  }
};

// The text of a comment element, on one line; empty for any other element.
QString CommentText(TVisualElement* AElement)
{
  if (!(AElement->Options & TElement::eoComment)) return {};
  auto* text = dynamic_cast<TTextorElement*>(AElement);
  if (!text) return {};
  QString s = text->GetText();
  s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  return s;
}

// A paragraph's plain text: characters, tab stops as tabs, nothing for elements. A paragraph of
// one text run shares that run's string; the list is filled with thousands of them on every key.
QString PlainText(TParagraph* AParagraph)
{
  TPortion* first = AParagraph->FirstPortion();
  if (first && !first->Next())
    if (auto* text = dynamic_cast<TTextPortion*>(first)) return text->CharsString();
  qsizetype n = 0;
  for (TPortion* p = first; p; p = p->Next())
    n += p->CopyChars(0, p->Length(), nullptr);
  QString s(n, Qt::Uninitialized);
  QChar* d = s.data();
  for (TPortion* p = first; p; p = p->Next())
    d += p->CopyChars(0, p->Length(), d);
  return s;
}

// Whether a reported name is one character as the user typed it: one grapheme cluster.
bool IsOneCharacter(const QString& AName)
{
  if (AName.isEmpty()) return false;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, AName);
  return graphemes.toNextBoundary() == AName.size();
}

// Each item: its paragraph's text runs, key pictures, caret bar and comments, in order.
class TItemDelegate : public QStyledItemDelegate
{
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  int ItemHeight = 15;
  // The caret bar's colour: the window's text, which the list's own palette gives its frame.
  QColor WindowText;
  // The paragraph of each row.
  const std::vector<TParagraph*>* Rows = nullptr;

  TParagraph* ParagraphOf(const QModelIndex& AIndex) const
  {
    const int row = AIndex.row();
    return Rows && row >= 0 && size_t(row) < Rows->size() ? (*Rows)[size_t(row)] : nullptr;
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, ItemHeight}; }

  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override
  {
    TParagraph* paragraph = ParagraphOf(AIndex);
    const QRect r = AOption.rect;
    const bool selected = AOption.state & QStyle::State_Selected;
    // The window is never active; its selection still looks like the one of a focused list.
    const QPalette& pal = AOption.palette;
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    APainter->save();
    APainter->setClipRect(r);
    APainter->fillRect(r, selected ? highlight : pal.color(QPalette::Active, QPalette::Base));
    const QColor textColour =
        pal.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
    const QFontMetrics fm(AOption.font);
    int x = r.left() + 3;
    const int top = r.top(), bottom = r.top() + r.height();
    for (TPortion* p = paragraph ? paragraph->FirstPortion() : nullptr; p && x < r.right(); p = p->Next()) {
      if (auto* text = dynamic_cast<TTextPortion*>(p)) {
        APainter->setFont(AOption.font);
        APainter->setPen(textColour);
        APainter->drawText(x, top + 1 + fm.ascent(), text->CharsString());
        x += fm.horizontalAdvance(text->CharsString()) + 1;
        continue;
      }
      auto* portion = dynamic_cast<TElementPortion*>(p);
      TVisualElement* element = portion ? portion->Element() : nullptr;
      if (!element) continue;
      if (element->ClassType() == TElement_Caret::StaticClass()) {
        APainter->fillRect(QRect(x, top + 1, 2, bottom - 1 - (top + 1)), WindowText);
        x += 4;
      } else if (auto* macro = dynamic_cast<TCustomMacroElement*>(element)) {
        DrawPicture(*APainter, x - 1, top + (r.height() - 15) / 2, macro->ImageIndex(), selected, highlight);
        x += 14;
      } else if (const QString comment = CommentText(element); !comment.isEmpty()) {
        QFont italic = AOption.font;
        italic.setItalic(true);
        APainter->setFont(italic);
        APainter->setPen(CommentColour);
        if (p != paragraph->FirstPortion()) x += 2;
        APainter->drawText(x, top + 1 + fm.ascent(), comment);
        x += QFontMetrics(italic).horizontalAdvance(comment) + 3;
      }
    }
    APainter->restore();
  }

private:
  static void DrawPicture(QPainter& APainter, int AX, int AY, int AIndex, bool ASelected,
                          const QColor& AHighlight)
  {
    const TImageList& list = SmallImages();
    if (AIndex < 0 || AIndex >= list.Count()) return;
    if (!ASelected) {
      list.Draw(APainter, AX, AY, AIndex);
      return;
    }
    // The focused look: the picture blended half with the selection colour.
    QImage picture = list.Image(AIndex).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter blend(&picture);
    blend.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor c = AHighlight;
    c.setAlpha(128);
    blend.fillRect(picture.rect(), c);
    blend.end();
    APainter.drawImage(AX, AY, picture);
  }
};

} // namespace

// The list's rows: the paragraphs themselves. Ten thousand snippets would otherwise be ten thousand
// items with a copy of each text, made at each opening and each filter key.
class TDropDownRowModel : public QAbstractListModel
{
public:
  TDropDownRowModel(const std::vector<TParagraph*>* ARows, QObject* AParent)
      : QAbstractListModel(AParent), FRows(ARows)
  {
  }
  int rowCount(const QModelIndex& AParent = QModelIndex()) const override
  {
    return AParent.isValid() ? 0 : int(FRows->size());
  }
  QVariant data(const QModelIndex& AIndex, int ARole) const override
  {
    if (ARole != Qt::DisplayRole || !AIndex.isValid() || size_t(AIndex.row()) >= FRows->size()) return {};
    return PlainText((*FRows)[size_t(AIndex.row())]);
  }
  // Changes the rows through AChange, telling the view once.
  template <class F> void Refill(F&& AChange)
  {
    beginResetModel();
    AChange();
    endResetModel();
  }

private:
  const std::vector<TParagraph*>* FRows;
};

TDropDownForm::TDropDownForm(TAppDocument* ADocument, TDesktopServices& AServices, TSettings* ASettings,
                             TSessionFile* ASessionFile, const QString& AHookLibrary)
    // Unmanaged, like a menu: the window manager neither delays its showing (it may be busy for
    // tens of milliseconds, e.g. reloading its keymap after typing bound spare keys) nor gives it
    // the focus.
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint),
      FDocument(ADocument), FServices(AServices), FSettings(ASettings), FLibrary(AHookLibrary)
{
  setObjectName(QStringLiteral("DropDownForm"));
  // The other application keeps the keyboard focus and its caret.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setFocusPolicy(Qt::NoFocus);
  resize(320, 200);

  lbx1 = new QListView(this);
  FModel = new TDropDownRowModel(&FRows, lbx1);
  lbx1->setModel(FModel);
  lbx1->setObjectName(QStringLiteral("lbx1"));
  lbx1->setFocusPolicy(Qt::NoFocus);
  // A thin line of its own: the list floats over other windows without a frame of the desktop's.
  lbx1->setFrameStyle(QFrame::Box | QFrame::Plain);
  lbx1->setLineWidth(1);
  QPalette framed = lbx1->palette();
  framed.setColor(QPalette::WindowText, framed.color(QPalette::Dark));
  lbx1->setPalette(framed);
  lbx1->setUniformItemSizes(true);
  // The user may size the window down to a single item.
  lbx1->setMinimumSize(16, 16);
  lbx1->setSelectionMode(QAbstractItemView::SingleSelection);
  lbx1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbx1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  auto* delegate = new TItemDelegate(lbx1);
  delegate->WindowText = palette().color(QPalette::Active, QPalette::WindowText);
  delegate->Rows = &FRows;
  lbx1->setItemDelegate(delegate);
  lbx1->viewport()->setMouseTracking(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lbx1);
  // A frameless window still lets the user size it; the size is kept for the next run.
  FGrip = new QSizeGrip(this);
  FGrip->setFixedSize(12, 12);
  FGrip->setFocusPolicy(Qt::NoFocus);

  FTargetCheck = new QTimer(this);
  FTargetCheck->setInterval(TargetCheckMs);
  connect(FTargetCheck, &QTimer::timeout, this, [this] { Guarded([this] { CheckTarget(); }); });

  hk1 = new THooker(this);
  hk1->SetControl(lbx1->viewport());
  hk1->OnBeforeMessage = [this](THooker* ASender, THookerMessage& AMessage, bool& AHandled) {
    BeforeListMessage(ASender, AMessage, AHandled);
  };
  fp1 = new TFormPlace(this, ASessionFile);

  Notifier = std::make_unique<TFocusedWindowNotifier>(*FServices.ForegroundWatch);
  Notifier->OnForegroundChanged = TMethod<void()>::Of<&TDropDownForm::ForegroundChanged>(this);
  FServices.KeyReceiver->OnKey = TMethod<void(const QString&)>::Of<&TDropDownForm::KeyReported>(this);
  FKeys = std::make_unique<TSendKeys>(*FServices.Platform, FSettings ? FSettings->General : nullptr);

  if (FSettings)
    FSettings->General->AddNotifyEvent(TItfNotifyEvent::Of<&TDropDownForm::SettingsChanged>(this));
  ApplyAccessibilitySetting();
  // Once the start is over and the loop has gone idle (a timer started from a timer runs after
  // everything the start queued), what the first opening would otherwise wait for is made ready.
  QTimer::singleShot(0, this,
                     [this] { QTimer::singleShot(0, this, [this] { Guarded([this] { WarmUp(); }); }); });
}

void TDropDownForm::WarmUp()
{
  if (isVisible()) return;
  Trace("warm up");
  // The native window, its style and layout, and the list font's glyphs, drawn once aside.
  winId();
  ensurePolished();
  layout()->activate();
  QImage scratch(size(), QImage::Format_ARGB32_Premultiplied);
  render(&scratch);
  // The hook library, where it is; a missing one is reported when the list is asked for.
  if (!FLibrary.Available() && QFileInfo(FLibrary.Path()).isFile()) FLibrary.Load();
  Trace("warmed");
}

TDropDownForm::~TDropDownForm()
{
  if (isVisible()) Guarded([this] { Close(); });
  Notifier->Stop();
  FLibrary.UnhookKeys();
  FServices.KeyReceiver->OnKey = {};
  if (FSettings)
    FSettings->General->RemoveNotifyEvent(TItfNotifyEvent::Of<&TDropDownForm::SettingsChanged>(this));
  // The session's switch goes back to how it was before this program turned it on.
  if (FAccessibilityOn) FServices.Platform->SetAccessibilityEnabled(false);
}

void TDropDownForm::ApplyAccessibilitySetting()
{
  const bool want = FSettings && FSettings->General->UseAccessibilityBus->Value;
  if (want == FAccessibilityOn) return;
  FAccessibilityOn = want;
  FServices.Platform->SetAccessibilityEnabled(want);
}

void TDropDownForm::SettingsChanged(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify == TProperty::pnChanged) ApplyAccessibilitySetting();
}

void TDropDownForm::DropDown()
{
  Trace("open");
  // A second hotkey press while open starts again at the window in front now.
  if (isVisible()) Close();
  FTargetWindow = FServices.Platform->ForegroundWindow();
  Trace("foreground");
  QRect caret;
  FCaretRect = FServices.Platform->ForegroundCaretRect(caret) ? caret : QRect();
  Trace("caret");
  if (!FLibrary.Available() && !FLibrary.Load()) return;
  Trace("library");
  show();
  Trace("shown");
  if (Tracing() && windowHandle() && !FTraceEvents) {
    FTraceEvents = new TTraceEvents(this);
    windowHandle()->installEventFilter(FTraceEvents);
    lbx1->viewport()->installEventFilter(FTraceEvents);
  }
  FLibrary.HookKeys(FServices.KeyReceiver->Handle(), FTargetWindow);
  Trace("hooked");
  FLibrary.SetAllowBackspace(false);
  Notifier->Start();
  if (FTargetWindow) FTargetCheck->start();
  Trace("tracking");
}

QPoint TDropDownForm::PositionAtCaret(const QRect& ACaret, const QSize& ASize, const QRect& AWorkArea)
{
  int x = ACaret.x() + ACaret.width() - 7, y = ACaret.y() + ACaret.height();
  if (AWorkArea.isEmpty()) return {x, y};
  x = std::min(x, AWorkArea.x() + AWorkArea.width() - ASize.width());
  y = std::min(y, AWorkArea.y() + AWorkArea.height() - ASize.height());
  return {std::max(x, AWorkArea.x()), std::max(y, AWorkArea.y())};
}

void TDropDownForm::showEvent(QShowEvent* AEvent)
{
  QWidget::showEvent(AEvent);
  Guarded([this] { FormShow(); });
}

void TDropDownForm::FormShow()
{
  const QPoint at = FCaretRect.isEmpty() ? FallbackListPosition(*FServices.Platform, size())
                                         : PositionAtCaret(FCaretRect, size(), WorkAreaOfWindow(FCaretRect));
  Trace("form show");
  move(at);
  FFilter.clear();
  static_cast<TItemDelegate*>(lbx1->itemDelegate())->ItemHeight =
      ItemHeightFor(QFontMetrics(lbx1->font()).height());
  FillList();
  Trace("filled");
}

bool TDropDownForm::OwnsParagraph(TParagraph* AParagraph) const
{
  TKeyquillRoot* root = FDocument ? FDocument->Root() : nullptr;
  if (!root || !AParagraph) return false;
  for (TParagraph* p = root->Textor->FirstParagraph(); p; p = p->Next())
    if (p == AParagraph) return true;
  return false;
}

void TDropDownForm::FillList()
{
  FLastCursorPos = QCursor::pos();
  FHasLastCursorPos = true;
  const QString filter = FilterText();
  std::vector<TParagraph*> rows;
  if (TKeyquillRoot* root = FDocument ? FDocument->Root() : nullptr)
    for (TParagraph* p = root->Textor->FirstParagraph(); p; p = p->Next()) {
      if (p->IsEmpty()) continue;
      if (!filter.isEmpty() && !PlainText(p).startsWith(filter, Qt::CaseInsensitive)) continue;
      rows.push_back(p);
    }
  FModel->Refill([&] { FRows = std::move(rows); });
  if (RowCount() > 0) SelectRow(0);
}

void TDropDownForm::SelectRow(int ARow)
{
  if (RowCount() == 0) return;
  const QModelIndex index = FModel->index(std::clamp(ARow, 0, RowCount() - 1));
  lbx1->setCurrentIndex(index);
  lbx1->scrollTo(index);
}

int TDropDownForm::PageSize() const
{
  const int h = static_cast<TItemDelegate*>(lbx1->itemDelegate())->ItemHeight;
  return std::max(1, lbx1->viewport()->height() / std::max(1, h));
}

TParagraph* TDropDownForm::SelectedParagraph() const
{
  const QModelIndex current = lbx1->currentIndex();
  const int row = current.isValid() && lbx1->selectionModel()->isSelected(current) ? current.row() : -1;
  return row >= 0 && size_t(row) < FRows.size() ? FRows[size_t(row)] : nullptr;
}

void TDropDownForm::KeyReported(const QString& AName)
{
  // A report still on its way when the list closed is not for it.
  if (isVisible()) HandleKey(AName);
}

void TDropDownForm::HandleKey(const QString& AName)
{
  const int row = lbx1->currentIndex().row();
  if (AName == KeyEnter)
    ChooseItem();
  else if (AName == KeyEsc)
    Close();
  else if (AName == KeyUp)
    SelectRow(row - 1);
  else if (AName == KeyDown)
    SelectRow(row + 1);
  else if (AName == KeyHome || AName == KeyLeft)
    SelectRow(0);
  else if (AName == KeyEnd || AName == KeyRight)
    SelectRow(RowCount() - 1);
  else if (AName == KeyPageUp)
    SelectRow(row - PageSize());
  else if (AName == KeyPageDown)
    SelectRow(row + PageSize());
  else if (AName == KeyBackspace)
    EditFilter(Backspace);
  else if (IsOneCharacter(AName))
    EditFilter(AName);
  else
    MessageBeep();
}

void TDropDownForm::EditFilter(const QString& AChar)
{
  if (AChar == Backspace) {
    // Backspace with nothing typed changes nothing: it did not reach the target either.
    if (FFilter.isEmpty()) return;
    FFilter.removeLast();
  } else {
    if (AChar.isEmpty() || AChar.front().unicode() < 32) return;
    FFilter.append(AChar);
  }
  FLibrary.SetAllowBackspace(!FFilter.isEmpty());
  FillList();
}

void TDropDownForm::ChooseItem()
{
  const TWindowHandle target = FTargetWindow ? FTargetWindow : FServices.Platform->ForegroundWindow();
  TParagraph* paragraph = SelectedParagraph();
  const int erase = EraseCount();
  Close();
  // The document may have changed under the list; only a paragraph it still holds is typed.
  if (!paragraph || !OwnsParagraph(paragraph) || !FServices.Platform->IsWindowAlive(target)) return;
  PlayInterfaceSound(Sounds::Value);
  FKeys->TypeParagraph(erase, paragraph, target);
}

bool TDropDownForm::Close()
{
  // The close handling (ours, and the form place's keeping of the size) without Qt's close.
  QCloseEvent event;
  QCoreApplication::sendEvent(this, &event);
  hide();
  return event.isAccepted();
}

void TDropDownForm::StopTracking()
{
  FTargetCheck->stop();
  Notifier->Stop();
  if (FLibrary.Available()) FLibrary.UnhookKeys();
}

void TDropDownForm::closeEvent(QCloseEvent* AEvent)
{
  Guarded([this] { StopTracking(); });
  QWidget::closeEvent(AEvent);
}

void TDropDownForm::resizeEvent(QResizeEvent* AEvent)
{
  QWidget::resizeEvent(AEvent);
  FGrip->move(width() - FGrip->width(), height() - FGrip->height());
  FGrip->raise();
}

void TDropDownForm::changeEvent(QEvent* AEvent)
{
  QWidget::changeEvent(AEvent);
  if (AEvent->type() != QEvent::ActivationChange) return;
  // Should the desktop activate the list after all, leaving it closes it like any deactivation.
  if (isActiveWindow())
    FWasActive = true;
  else if (FWasActive) {
    FWasActive = false;
    if (isVisible()) Guarded([this] { Close(); });
  }
}

void TDropDownForm::ForegroundChanged()
{
  if (isVisible()) Close();
}

void TDropDownForm::CheckTarget()
{
  if (isVisible() && !FServices.Platform->IsWindowAlive(FTargetWindow)) Close();
}

void TDropDownForm::BeforeListMessage(THooker*, THookerMessage& AMessage, bool& AHandled)
{
  QEvent* e = AMessage.Event;
  switch (e->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    auto* mouse = static_cast<QMouseEvent*>(e);
    if (mouse->button() != Qt::LeftButton) return;
    AHandled = true;
    if (const QModelIndex index = lbx1->indexAt(mouse->position().toPoint()); index.isValid())
      lbx1->setCurrentIndex(index);
    ChooseItem();
    break;
  }
  case QEvent::MouseButtonRelease:
    if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) AHandled = true;
    break;
  case QEvent::MouseMove: {
    auto* mouse = static_cast<QMouseEvent*>(e);
    if (mouse->buttons() != Qt::NoButton) return;
    AHandled = true;
    ListMouseMove(mouse->position().toPoint(), mouse->globalPosition().toPoint());
    break;
  }
  default:
    break;
  }
}

void TDropDownForm::ListMouseMove(const QPoint& APos, const QPoint& AGlobalPos)
{
  // The list was refilled under a mouse that has not moved since: the selection stays.
  if (FHasLastCursorPos && AGlobalPos == FLastCursorPos) return;
  FHasLastCursorPos = false;
  const int count = RowCount();
  if (count == 0) return;
  const int h = std::max(1, static_cast<TItemDelegate*>(lbx1->itemDelegate())->ItemHeight);
  const int first = lbx1->verticalScrollBar()->value();
  int row;
  if (APos.y() < 0)
    row = first;
  else if (APos.y() < h / 3 && first > 0)
    row = first - 1; // hovering at the top edge scrolls up
  else
    row = first + APos.y() / h;
  SelectRow(std::min(row, count - 1));
}

} // namespace Keyquill
