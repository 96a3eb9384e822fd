/*
 * Shows a strip of group panels whose buttons and menus offer the commands collected for the
 * sheet's focused element. Changes of focus, structure, settings, language, font or size lead to
 * Rebuild, which makes new buttons, plans their widths, shrinks the plan to the room there is and
 * only then places the widgets. Plain state changes just refresh enabling and check marks. A click
 * is posted through a zero timer, and a generation counter drops it when a rebuild came in
 * between. Pressing Ctrl starts a poll timer, and until Ctrl is released typed characters pick
 * buttons by their shortcut texts, shown as badges after a delay.
 */
#include "PaletteForm.h"

#include "FormSettings.h"
#include "PaletteHintWindow.h"
#include "document/Palette.h"
#include "document/Scheme.h"
#include "document/SchemeImages.h"
#include "document/SchemeOperation.h"
#include "document/Sheet.h"
#include "document/Sounds.h"
#include "document/UndoRedo.h"
#include "document/VisualElement.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "kit/RangeBox.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QHelpEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace Keyquill {

namespace {

// The painters of the buttons: padding (left, top, right, bottom), sign spacing, spacing.
constexpr QMargins SmallPadding(3, 2, 6, 2);
constexpr QMargins LargePadding(4, 4, 4, 4);
constexpr QMargins FirstPartPadding(10, 4, 10, 4);
constexpr QMargins SecondPartPadding(4, 0, 4, 0);
constexpr QMargins CaptionPadding(4, 1, 4, 1);
constexpr int SignSpacing = 10;
constexpr int ImageTextSpacing = 4;
constexpr int LargeSpacing = 2;
constexpr int SecondPartSpacing = 1;
constexpr int ArrowWidth = 7;
constexpr int ArrowHeight = 4;
constexpr int SmallImage = 16;
constexpr int LargeImage = 32;
const QColor DisabledText(186, 186, 186);

// Asks the window system for the keys held now, not for those of the last event Qt delivered, so a
// release that went to another window is seen too.
Qt::KeyboardModifiers QueryHeldModifiers()
{
  return QGuiApplication::queryKeyboardModifiers();
}

// A blank would be invisible on a badge and in a hint.
QString ShortcutName(const QString& AShortcut)
{
  return AShortcut == QLatin1String(" ") ? QStringLiteral("Space") : AShortcut;
}

// The character a key types as a palette shortcut: a letter, a digit or a space; null otherwise.
QChar ShortcutCharOfKey(int AKey)
{
  // Qt numbers these keys in sequence, so the distance gives the character: Key_C - Key_A is 2,
  // and 'A' + 2 is 'C'.
  if (AKey >= Qt::Key_A && AKey <= Qt::Key_Z) return QChar(u'A' + (AKey - Qt::Key_A));
  if (AKey >= Qt::Key_0 && AKey <= Qt::Key_9) return QChar(u'0' + (AKey - Qt::Key_0));
  if (AKey == Qt::Key_Space) return QChar(u' ');
  return {};
}

bool IsShortcutChar(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ';
}

// Draws a downward triangle around ACentre, 7 wide and 4 high, so its corners lie at (-3.5, -2),
// (3.5, -2) and (0, 2). The painter's state is restored because the callers go on using it.
void DrawArrow(QPainter& APainter, const QPoint& ACentre, const QColor& AColor)
{
  QPainterPath path;
  const QPointF c = ACentre;
  path.moveTo(c + QPointF(-ArrowWidth / 2.0, -ArrowHeight / 2.0));
  path.lineTo(c + QPointF(ArrowWidth / 2.0, -ArrowHeight / 2.0));
  path.lineTo(c + QPointF(0, ArrowHeight / 2.0));
  path.closeSubpath();
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing);
  APainter.fillPath(path, AColor);
  APainter.restore();
}

// An index outside the list, such as -1 for an entry without a picture, gives a null icon. The
// disabled picture is supplied as well, so the style does not make up its own.
QIcon IconOf(int AIndex)
{
  TSchemeImages& list = SchemeSmallImages();
  if (AIndex < 0 || AIndex >= list.Images->Count()) return {};
  const QImage& image = list.Images->Image(AIndex);
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(TSchemeImages::Disabled(image)), QIcon::Disabled);
  return icon;
}

// Qt's own PNG reader alone: letting Qt guess the format would load every image plugin.
QImage ReadPng(const QString& AName)
{
  QImageReader reader(AName, "png");
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

struct TBitmaps
{
  QImage Images[4][2];
  TBitmaps()
  {
    // The order must follow the TBitmap values, which Bitmap uses as the first index. The second
    // index is 0 for the plain picture and 1 for the one for dense screens.
    const char* names[] = {"PaletteBackground", "PaletteGroup", "PaletteButtonHot", "PaletteButtonPressed"};
    for (int i = 0; i < 4; ++i) {
      const QString base = QStringLiteral(":/forms/") + QLatin1String(names[i]);
      // A picture that does not load is left out; its style goes without.
      Images[i][0] =
          ReadPng(base + QStringLiteral(".png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
      QImage twice = ReadPng(base + QStringLiteral("@2x.png"));
      // The larger picture counts only when it is exactly twice the plain one both ways, as 20 x
      // 60 is for 10 x 30. Otherwise the plain picture serves both densities, so slot 1 is null
      // only when slot 0 is.
      if (!twice.isNull() && !Images[i][0].isNull() && twice.size() == Images[i][0].size() * 2) {
        twice = twice.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // With this ratio the picture reports its density, and the strip divides by it to get the
        // height in widget units.
        twice.setDevicePixelRatio(2);
        Images[i][1] = twice;
      } else {
        Images[i][1] = Images[i][0];
      }
    }
  }
};

// The texts of a list of (text, object) pairs.
template <class T> QStringList Firsts(const QList<QPair<QString, T>>& AList)
{
  QStringList list;
  for (const auto& entry : AList)
    list << entry.first;
  return list;
}

// A letter badge: the shortcut on the hint colour, in a thin frame; it takes neither focus nor clicks.
class TBadge : public QWidget
{
public:
  explicit TBadge(const QString& AText)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), FText(AText)
  {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPalette(QToolTip::palette());
    const QFontMetrics fm(font());
    // The badge is at least as wide as the font is high, so a narrow letter does not give a
    // sliver: with a font height of 16 and a letter 4 wide it is max(10, 16) = 16 wide and 18
    // high.
    resize(std::max(fm.horizontalAdvance(FText) + 6, fm.height()), fm.height() + 2);
  }

protected:
  void paintEvent(QPaintEvent*) override
  {
    Guarded([&] {
      QPainter p(this);
      p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
      p.setPen(palette().color(QPalette::ToolTipText));
      // A one-pixel outline falls one pixel outside the rectangle on the right and at the bottom,
      // so the rectangle is drawn smaller to keep the frame visible.
      p.drawRect(rect().adjusted(0, 0, -1, -1));
      p.drawText(rect(), Qt::AlignCenter, FText);
    });
  }

private:
  QString FText;
};

} // namespace

// Poll reads the held keys through this pointer without a check, so it may be set to another
// function but not to null.
Qt::KeyboardModifiers (*TPaletteForm::QueryModifiers)() = &QueryHeldModifiers;

// The pictures load on the first call and then stay for the whole run, shared by all forms. A
// ratio of 1.25 takes the plain picture, 1.5 and 2 take the double one.
const QImage& TPaletteForm::Bitmap(TBitmap AKind, qreal ARatio)
{
  static const TBitmaps bitmaps;
  return bitmaps.Images[AKind][ARatio >= 1.5 ? 1 : 0];
}

// --- the strip inside the scroll area

class TPaletteForm::TStrip : public QWidget
{
public:
  explicit TStrip(QWidget* AParent) : QWidget(AParent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
  void paintEvent(QPaintEvent*) override
  {
    Guarded([&] {
      QPainter p(this);
      const QImage& bitmap = Bitmap(pbBackground, devicePixelRatioF());
      // The opaque-paint attribute stops Qt from erasing the background, so the whole rectangle
      // has to be filled here even if there is no picture.
      p.fillRect(rect(), palette().color(QPalette::Window));
      if (bitmap.isNull()) return;
      // Stretched across; below the picture its bottom row goes on.
      const int h = int(bitmap.height() / bitmap.devicePixelRatio());
      // The target is in widget units and the source in picture pixels: a double picture 120
      // pixels high gives h = 60, and a strip 50 high then shows its top 100 rows.
      p.drawImage(QRect(0, 0, width(), std::min(h, height())), bitmap,
                  QRect(0, 0, bitmap.width(), int(std::min(h, height()) * bitmap.devicePixelRatio())));
      if (height() > h)
        p.drawImage(QRect(0, h, width(), height() - h), bitmap,
                    QRect(0, bitmap.height() - 1, bitmap.width(), 1));
    });
  }
};

// --- one panel's plan

struct TPaletteForm::TPanelPlan
{
  // DoRebuild fills a column with either one large entry, which is one button or the two halves of
  // a two-part one, or with up to three small buttons.
  struct TColumn
  {
    QList<TPaletteButton*> Buttons;
    bool Large = false;
    bool Uniform = false; // every button takes the widest one's width
    int X = 0, Width = 0;
  };
  // The panel and its label are kept over rebuilds and used for whichever group comes at this
  // position, while the columns are emptied and filled anew.
  TPanelEx* Panel = nullptr;
  QLabel* Caption = nullptr;
  TPaletteGroup* Group = nullptr;
  QList<TColumn> Columns;
  // Set by Shrink: the panel's width no longer has to make room for the whole caption.
  bool Trimmed = false;
  // Counted from the strip's left edge, whereas a column's X counts from its panel's.
  int X = 0, Width = 0;
};

// --- buttons

TPaletteButton::TPaletteButton(TPaletteForm* AForm, QWidget* AParent) : QAbstractButton(AParent), FForm(AForm)
{
  // The sheet keeps the keyboard: buttons are reached by their Ctrl shortcuts.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] { Guarded([&] { FForm->ButtonClicked(this); }); });
}

namespace {

int TextWidth(const QWidget* AWidget, const QString& AText)
{
  return AText.isEmpty() ? 0 : AWidget->fontMetrics().horizontalAdvance(AText);
}

} // namespace

// Shrink narrows a button by clearing ShowCaption or ShowArrow and measuring again. A small button
// with a caption 40 wide and an arrow takes 3 + 16 + 4 + 40 + 10 + 7 + 6 = 86; without both it
// takes 3 + 16 + 6 = 25.
int TPaletteButton::NaturalWidth() const
{
  const int text = ShowCaption ? TextWidth(this, Caption) : 0;
  switch (Kind) {
  case bkSmall:
    return SmallPadding.left() + SmallImage + (text ? ImageTextSpacing + text : 0) +
           (ShowArrow ? SignSpacing + ArrowWidth : 0) + SmallPadding.right();
  // The arrow needs width only beside a caption. Without one it is drawn below the image, so the
  // button falls to 4 + 32 + 4 = 40.
  case bkLarge:
    return LargePadding.left() +
           std::max(LargeImage, text + (ShowArrow && text ? SignSpacing + ArrowWidth : 0)) +
           LargePadding.right();
  case bkImagePart:
    return FirstPartPadding.left() + LargeImage + FirstPartPadding.right();
  case bkCaptionPart:
    return SecondPartPadding.left() + text + (ShowArrow ? (text ? SignSpacing : 0) + ArrowWidth : 0) +
           SecondPartPadding.right();
  }
  return 0;
}

// Painting and the badges both place themselves by this rectangle. The caption half has no image
// and gets an empty one, which both of them test for.
QRect TPaletteButton::ImageRect() const
{
  switch (Kind) {
  case bkSmall:
    return QRect(SmallPadding.left(), (height() - SmallImage) / 2, SmallImage, SmallImage);
  case bkLarge:
    return QRect((width() - LargeImage) / 2, LargePadding.top(), LargeImage, LargeImage);
  case bkImagePart:
    return QRect((width() - LargeImage) / 2, FirstPartPadding.top(), LargeImage, LargeImage);
  case bkCaptionPart:
    break;
  }
  return {};
}

bool TPaletteButton::event(QEvent* AEvent)
{
  if (AEvent->type() == QEvent::ToolTip) {
    Guarded(
        [&] { FForm->ShowButtonHint(this, static_cast<QHelpEvent*>(AEvent)->globalPos() + QPoint(0, 20)); });
    // Reporting the event as handled keeps Qt's own tooltip from appearing beside the hint window.
    return true;
  }
  if (AEvent->type() == QEvent::MouseButtonPress && FForm->FHint) FForm->FHint->HideHint();
  return QAbstractButton::event(AEvent);
}

void TPaletteButton::enterEvent(QEnterEvent* AEvent)
{
  FHot = true;
  update();
  QAbstractButton::enterEvent(AEvent);
}

void TPaletteButton::leaveEvent(QEvent* AEvent)
{
  FHot = false;
  if (FForm->FHint) FForm->FHint->HideHint();
  update();
  QAbstractButton::leaveEvent(AEvent);
}

void TPaletteButton::paintEvent(QPaintEvent*)
{
  Guarded([&] {
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    const bool enabled = isEnabled();
    TPanelEx::TBackground back;
    back.FillKind = TPanelEx::fkStretch;
    // Pressed or checked wins over hot, and a disabled button gets no background at all.
    if (enabled && (isDown() || isChecked())) {
      back.Bitmap = TPaletteForm::Bitmap(TPaletteForm::pbPressed, ratio);
      back.Zones = QMargins(3, 4, 3, 4);
    } else if (enabled && FHot) {
      back.Bitmap = TPaletteForm::Bitmap(TPaletteForm::pbHot, ratio);
      back.Zones = QMargins(3, 3, 3, 3);
    }
    if (!back.Bitmap.isNull()) TPanelEx::PaintBackground(&p, rect(), back, palette(), Qt::transparent);
    const QColor textColor = enabled ? palette().color(QPalette::ButtonText) : DisabledText;
    const bool large = Kind != bkSmall;
    const QRect image = ImageRect();
    if (ImageIndex >= 0 && !image.isEmpty())
      (large ? SchemeLargeImages() : SchemeSmallImages())
          .Draw(&p, image.left(), image.top(), ImageIndex, enabled);
    const QString text = ShowCaption ? Caption : QString();
    p.setPen(textColor);
    QRect textRect;
    switch (Kind) {
    case bkSmall:
      // QRect::right() is the last pixel inside, hence the + 1: the image covers 3 to 18, so the
      // text starts at 18 + 1 + 4 = 23.
      textRect = QRect(image.right() + 1 + ImageTextSpacing, 0,
                       width() - image.right() - 1 - ImageTextSpacing - SmallPadding.right(), height());
      if (ShowArrow) textRect.setRight(textRect.right() - SignSpacing - ArrowWidth);
      if (!text.isEmpty()) p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
      if (ShowArrow)
        DrawArrow(p, QPoint(width() - SmallPadding.right() - ArrowWidth / 2 - 1, height() / 2), textColor);
      break;
    case bkLarge: {
      const int top = LargePadding.top() + LargeImage + LargeSpacing;
      textRect = QRect(LargePadding.left(), top, width() - LargePadding.left() - LargePadding.right(),
                       height() - top - LargePadding.bottom());
      if (!text.isEmpty()) {
        if (ShowArrow) textRect.setRight(textRect.right() - SignSpacing - ArrowWidth);
        p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        if (ShowArrow)
          DrawArrow(
              p,
              QPoint(width() - LargePadding.right() - ArrowWidth / 2 - 1, top + fontMetrics().height() / 2),
              textColor);
      } else if (ShowArrow) {
        // Under the image, or in the middle of a button that has none.
        if (ImageIndex >= 0)
          DrawArrow(p, QPoint(width() / 2, height() - LargePadding.bottom() - ArrowHeight), textColor);
        else
          DrawArrow(p, rect().center(), textColor);
      }
      break;
    }
    case bkImagePart:
      break;
    case bkCaptionPart:
      textRect = rect().marginsRemoved(SecondPartPadding).adjusted(0, SecondPartSpacing, 0, 0);
      if (!text.isEmpty()) {
        if (ShowArrow) textRect.setRight(textRect.right() - SignSpacing - ArrowWidth);
        p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        if (ShowArrow)
          DrawArrow(p,
                    QPoint(width() - SecondPartPadding.right() - ArrowWidth / 2 - 1,
                           SecondPartSpacing + fontMetrics().height() / 2),
                    textColor);
      } else if (ShowArrow) {
        // With the caption hidden, by the settings or by Shrink, the arrow stands alone in the
        // middle.
        DrawArrow(p, rect().center(), textColor);
      }
      break;
    }
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = rect().adjusted(2, 2, -2, -2);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
  });
}

// --- the form

TPaletteForm::TPaletteForm(QWidget* AParent, TPaletteFormSettings* ASettings)
    : QScrollArea(AParent), FHint(std::make_unique<TPaletteHintWindow>()),
      FPollTimer(std::make_unique<QTimer>()), FBadgeTimer(std::make_unique<QTimer>())
{
  // The caller's settings come first, then the program's, then a private set, so FSettings is not
  // null from here on. Settings that are not the form's own must outlive it, since the destructor
  // still removes its notification from them.
  FSettings = ASettings ? ASettings : FormGroups().PaletteForm;
  if (!FSettings) {
    FOwnSettings = std::make_unique<TPaletteFormSettings>();
    FSettings = FOwnSettings.get();
  }
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The scroll area leaves the strip's size alone, and ApplyGeometry sets it.
  setWidgetResizable(false);
  setFocusPolicy(Qt::NoFocus);
  verticalScrollBar()->setTracking(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  FStrip = new TStrip(this);
  setWidget(FStrip);
  FPollTimer->setInterval(PollInterval);
  connect(FPollTimer.get(), &QTimer::timeout, this, [this] { Guarded([&] { Poll(); }); });
  // The badges wait until Ctrl has been held for a while. Releasing it earlier stops this timer,
  // so a quick Ctrl combination does not make them flash up.
  FBadgeTimer->setSingleShot(true);
  FBadgeTimer->setInterval(BadgeDelay);
  connect(FBadgeTimer.get(), &QTimer::timeout, this, [this] { Guarded([&] { ShowBadges(); }); });
  FSettings->AddNotifyEvent(TItfNotifyEvent::Of<&TPaletteForm::SettingsNotify>(this));
  Localization().AddNotifyEvent(TItfNotifyEvent::Of<&TPaletteForm::LanguageNotify>(this));
  ComputeHeights();
}

TPaletteForm::~TPaletteForm()
{
  // Detaching comes first because it can run a last rebuild, which still needs the settings and
  // the panels.
  Attach(nullptr);
  StopShortcuts();
  Localization().RemoveNotifyEvent(TItfNotifyEvent::Of<&TPaletteForm::LanguageNotify>(this));
  FSettings->RemoveNotifyEvent(TItfNotifyEvent::Of<&TPaletteForm::SettingsNotify>(this));
  ClearContent();
  // ClearContent has already taken the buttons out of the panels, so their pending deletion is not
  // cut short here.
  for (auto& panel : FPanels)
    delete panel->Panel;
  FPanels.clear();
}

// The old sheet must still be alive, since the notification is removed from it first. Attaching
// the same sheet again does nothing, and null leaves an empty palette.
void TPaletteForm::Attach(TSheet* ASheet)
{
  if (ASheet == FSheet) return;
  if (FSheet) FSheet->RemoveNotifyEvent(TItfNotifyEvent::Of<&TPaletteForm::SheetNotify>(this));
  FSheet = ASheet;
  if (FSheet) FSheet->AddNotifyEvent(TItfNotifyEvent::Of<&TPaletteForm::SheetNotify>(this));
  Rebuild();
}

// Focus, structure and activity decide which entries are offered, so they need new buttons. State
// and read-only changes touch only enabling and check marks. Keeping the buttons for these also
// keeps the generation, so a click already posted stays valid.
void TPaletteForm::SheetNotify(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  switch (ANotify) {
  case TSheet::snFocusedChanged:
  case TSheet::snStructureChanged:
  case TSheet::snActiveChanged:
    Rebuild();
    break;
  case TSheet::snStateChanged:
  case TSheet::snReadOnlyChanged:
    UpdateStates();
    break;
  default:
    break;
  }
}

void TPaletteForm::SettingsNotify(TItfObject*, int ANotify, intptr_t, intptr_t)
{
  if (ANotify != TProperty::pnChanged) return;
  // The header height depends on ShowHeaders, so the heights have to be right before the rebuild
  // places buttons by them.
  ComputeHeights();
  Rebuild();
  if (FStrip) FStrip->update();
}

void TPaletteForm::LanguageNotify(TItfObject*, int, intptr_t, intptr_t)
{
  Rebuild();
}

bool TPaletteForm::ShowHeaders() const
{
  return FSettings->ShowHeaders->Value;
}

bool TPaletteForm::ShowCaptions() const
{
  return FSettings->ShowCaptions->Value;
}

bool TPaletteForm::ShowHints() const
{
  return FSettings->ShowHints->Value;
}

// A large column is as high as three small rows, so both kinds fill a panel evenly. With a font
// height of 16 and digits no higher, a row is 16 + 2 + 2 = 20 and a column max(60, 16 + 4 + 32 + 2
// + 4) = 60. The header is then 16 + 1 + 1 + 5 = 23, or 2 when headers are off.
void TPaletteForm::ComputeHeights()
{
  const QFontMetrics fm(font());
  const int text = fm.height();
  FSmallRowHeight = std::max(SmallImage, fm.boundingRect(QStringLiteral("0")).height()) + SmallPadding.top() +
                    SmallPadding.bottom();
  FSmallRowHeight = std::max(FSmallRowHeight, text + SmallPadding.top() + SmallPadding.bottom());
  FLargeColumnHeight = std::max(3 * FSmallRowHeight, text + LargePadding.top() + LargeImage + LargeSpacing +
                                                         LargePadding.bottom());
  FHeaderHeight = ShowHeaders() ? text + CaptionPadding.top() + CaptionPadding.bottom() + 5 : 2;
  updateGeometry();
}

QSize TPaletteForm::sizeHint() const
{
  return QSize(std::max(200, TotalWidth()), StripHeight());
}

QSize TPaletteForm::minimumSizeHint() const
{
  // Narrower strips shrink their buttons; a lower one scrolls.
  return QSize(50, std::min(StripHeight(), FSmallRowHeight + 2));
}

void TPaletteForm::resizeEvent(QResizeEvent* AEvent)
{
  QScrollArea::resizeEvent(AEvent);
  // Shrink only takes captions and arrows away. A wider form gets them back through new buttons,
  // so a new size needs a full rebuild and not just a new layout.
  Guarded([&] { Rebuild(); });
}

void TPaletteForm::showEvent(QShowEvent* AEvent)
{
  QScrollArea::showEvent(AEvent);
  Guarded([&] {
    ComputeHeights();
    Rebuild();
  });
}

void TPaletteForm::changeEvent(QEvent* AEvent)
{
  QScrollArea::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::LanguageChange)
    Guarded([&] {
      ComputeHeights();
      Rebuild();
    });
}

void TPaletteForm::ClearContent()
{
  // The new number voids the clicks posted so far. Badges and shortcuts refer to the buttons, so
  // they go before them.
  ++FGeneration;
  CloseBadges();
  FShortcuts.clear();
  // Menus and buttons may be what is running now (a menu closing, a click): they go later.
  for (QMenu* menu : FMenus)
    menu->deleteLater();
  FMenus.clear();
  for (auto& plan : FPanels) {
    for (auto& column : plan->Columns)
      for (TPaletteButton* button : column.Buttons) {
        button->hide();
        // Out of its panel, the button cannot be destroyed with it before its own running event
        // has ended.
        button->setParent(nullptr);
        button->deleteLater();
      }
    plan->Columns.clear();
  }
}

void TPaletteForm::Rebuild()
{
  // A nested call is dropped: DoRebuild changes sizes, and a resize event that follows from this
  // would otherwise start it again in the middle.
  if (FRebuilding) return;
  if (FMenusOpen > 0) {
    // Not under an open menu: once it closes.
    FRebuildPending = true;
    return;
  }
  FRebuilding = true;
  // The flag has to be cleared after an exception too, or each later rebuild would return at once.
  try {
    DoRebuild();
  } catch (...) {
    FRebuilding = false;
    throw;
  }
  FRebuilding = false;
}

// Gives the element whose state the buttons show: the first selected visible child when the
// entries were collected for the selection, otherwise the focused element, which also stands in
// when no such child is left. Without an active sheet it is null, and UpdateStates then disables
// the buttons.
TVisualElement* TPaletteForm::StateElement() const
{
  if (!FSheet || !FSheet->Active || !FSheet->Focused) return nullptr;
  TVisualElement* focused = FSheet->Focused;
  if (!FForSelection) return focused;
  for (TVisualElement* child = focused->FirstVisual; child; child = child->NextVisual)
    if ((child->VisualState & TVisualElement::vsSelected) && child->IsVisible()) return child;
  return focused;
}

void TPaletteForm::DoRebuild()
{
  FRebuildPending = false;
  ClearContent();
  if (FHint) FHint->HideHint();

  TPaletteItemList items;
  FForSelection = false;
  // With no active sheet or no focus the list stays empty, and the code below then removes the
  // panels that are left over.
  TVisualElement* focused = (FSheet && FSheet->Active) ? FSheet->Focused : nullptr;
  if (focused) CollectPaletteItems(focused, items, FForSelection);
  // Heavier entries come first. The sort is stable, so entries of equal weight keep the order in
  // which they were collected.
  std::stable_sort(items.begin(), items.end(),
                   [](TPaletteItem* A, TPaletteItem* B) { return A->Weight > B->Weight; });

  // What each entry shows, as the focused element tunes it.
  QHash<TPaletteItem*, TPaletteItemTune> tunes;
  for (TPaletteItem* item : items) {
    TPaletteItemTune tune;
    tune.Parent = item->Parent;
    tune.Caption = item->Caption();
    tune.SmallImageIndex = item->SmallImageIndex;
    tune.LargeImageIndex = item->LargeImageIndex;
    tune.Flags = item->Flags;
    tune.GroupIndex = item->GroupIndex;
    tune.Letter = item->Letter;
    // The tune starts with the entry's own values, so the element changes just what it wants to,
    // and the shared entry itself stays as it is. Entries exist only when there is a focused
    // element, so the pointer needs no check.
    focused->TunePaletteItem(item, tune);
    tunes.insert(item, tune);
  }
  const QSet<TPaletteItem*> collected(items.begin(), items.end());
  // The group of an entry: up its parents past the collected entries.
  const auto groupOf = [&](TPaletteItem* AItem) -> TPaletteGroup* {
    // The climb starts at the tuned parent, so the focused element can move an entry to another
    // group. It gives null when there is no group above.
    TNode* n = tunes.value(AItem).Parent;
    while (n && !dynamic_cast<TPaletteGroup*>(n))
      n = n->Parent;
    return static_cast<TPaletteGroup*>(n);
  };
  // An entry whose tuned parent was collected too goes into that parent's menu. If the parent was
  // not collected, the entry gets a button of its own.
  const auto isTopLevel = [&](TPaletteItem* AItem) {
    auto* parent = dynamic_cast<TPaletteItem*>(tunes.value(AItem).Parent);
    return !parent || !collected.contains(parent);
  };
  // A group gets a panel only when at least one top-level entry leads to it. Entries without a
  // group are not shown.
  QList<TPaletteGroup*> groups;
  for (TPaletteItem* item : items)
    if (TPaletteGroup* g = groupOf(item); g && isTopLevel(item) && !groups.contains(g)) groups.append(g);
  std::stable_sort(groups.begin(), groups.end(),
                   [](TPaletteGroup* A, TPaletteGroup* B) { return A->Weight > B->Weight; });

  const bool headers = ShowHeaders();
  const bool captions = ShowCaptions();
  const bool hints = ShowHints();
  const int colH = FLargeColumnHeight;
  std::size_t panelIndex = 0;
  for (TPaletteGroup* group : groups) {
    // Panels left from the last rebuild are used again by position, and a new one is made only
    // when there are more groups than before.
    if (panelIndex == FPanels.size()) {
      auto plan = std::make_unique<TPanelPlan>();
      plan->Panel = new TPanelEx(FStrip);
      plan->Panel->setFrameShape(QFrame::NoFrame);
      plan->Caption = new QLabel(plan->Panel);
      plan->Caption->setAttribute(Qt::WA_TransparentForMouseEvents);
      plan->Caption->setContentsMargins(CaptionPadding);
      QPalette grey = plan->Caption->palette();
      grey.setColor(QPalette::WindowText, QColor(110, 110, 110));
      plan->Caption->setPalette(grey);
      FPanels.push_back(std::move(plan));
    }
    TPanelPlan& plan = *FPanels[panelIndex++];
    plan.Group = group;
    plan.Trimmed = false;
    TPanelEx::TBackground back;
    back.FillKind = TPanelEx::fkStretch;
    back.Bitmap = Bitmap(pbGroup, devicePixelRatioF());
    back.Zones = QMargins(0, 0, 3, 0);
    if (back.Bitmap.isNull()) back.FillKind = TPanelEx::fkNone;
    plan.Panel->SetBackground(back);
    plan.Caption->setVisible(headers);
    plan.Caption->setText(group->Caption());
    const int top = headers ? FHeaderHeight : 2;

    // This points into plan.Columns, and an append may move the list's elements, so newColumn sets
    // it again each time.
    TPanelPlan::TColumn* column = nullptr;
    const auto newColumn = [&](bool ALarge) {
      plan.Columns.append(TPanelPlan::TColumn());
      column = &plan.Columns.last();
      column->Large = ALarge;
    };
    for (TPaletteItem* item : items) {
      if (!isTopLevel(item) || groupOf(item) != group) continue;
      const TPaletteItemTune& tune = tunes[item];
      const bool hasSubs = std::any_of(items.begin(), items.end(), [&](TPaletteItem* AOther) {
        return tunes.value(AOther).Parent == item;
      });
      const bool subCommands = dynamic_cast<TSubExecutablePaletteItem*>(item) != nullptr;
      QMenu* menu = nullptr;
      if (hasSubs) menu = MakeMenu(item, items, tunes);
      // Sub-commands make a menu only when no collected entry has already made one for this item.
      if (subCommands && !menu) {
        menu = NewMenu();
        QStringList names, values;
        static_cast<TSubExecutablePaletteItem*>(item)->GetSubCommands(StateElement(), names, values);
        // Names and values belong together by position, and a surplus in either list is ignored:
        // three names with two values give two menu lines.
        for (qsizetype i = 0; i < names.size() && i < values.size(); ++i) {
          auto* action = new TPaletteSubCommandMenuItem(item, values.at(i), menu);
          action->setText(names.at(i));
          connect(action, &QAction::triggered, this,
                  [this, item, value = values.at(i)] { Guarded([&] { PostSubCommand(item, value); }); });
          menu->addAction(action);
        }
      }
      // A two-part entry counts as large even without pfLarge.
      const bool large = tune.Flags & (TPaletteItem::pfLarge | TPaletteItem::pfTwoPart);
      const bool twoPart = tune.Flags & TPaletteItem::pfTwoPart;
      const bool arrow = menu != nullptr;
      const QString caption =
          (captions && !(tune.Flags & TPaletteItem::pfNoCaption)) ? tune.Caption : QString();
      QList<TPaletteButton*> made;
      const auto make = [&](TPaletteButton::TKind AKind) {
        auto* b = new TPaletteButton(this, plan.Panel);
        b->Item = item;
        b->Kind = AKind;
        b->Caption = AKind == TPaletteButton::bkImagePart ? QString() : caption;
        b->ShowCaption = !b->Caption.isEmpty();
        b->ImageIndex = AKind == TPaletteButton::bkCaptionPart ? -1
                        : AKind == TPaletteButton::bkSmall     ? tune.SmallImageIndex
                                                               : tune.LargeImageIndex;
        b->setCheckable(tune.Flags & (TPaletteItem::pfToggle | TPaletteItem::pfRadio));
        made.append(b);
        return b;
      };
      if (large) {
        if (!column || !column->Buttons.isEmpty()) newColumn(true);
        column->Large = true;
        if (twoPart) {
          TPaletteButton* image = make(TPaletteButton::bkImagePart);
          TPaletteButton* text = make(TPaletteButton::bkCaptionPart);
          image->Partner = text;
          text->Partner = image;
          text->Menu = menu;
          text->ShowArrow = arrow;
          // The image half gets the upper part: with colH = 60 it is 36 + 2 = 38 high and the
          // caption half 60 - 36 - 2 = 22, so together they fill the column. X and width stay 0
          // here until ApplyGeometry sets them.
          image->setGeometry(0, top, 0, colH * 3 / 5 + 2);
          text->setGeometry(0, top + colH * 3 / 5 + 2, 0, colH - colH * 3 / 5 - 2);
        } else {
          TPaletteButton* b = make(TPaletteButton::bkLarge);
          b->Menu = menu;
          b->ShowArrow = arrow;
          b->setGeometry(0, top, 0, colH);
        }
        column->Buttons.append(made);
        // A large entry closes its column, so a small one after it has to start a new one.
        column = nullptr;
      } else {
        // Three rows fill the column's height, so five small entries give columns of three and
        // two. pfNewColumn breaks earlier: set on the second entry, it leaves the first alone in
        // its column.
        if (!column || column->Large || column->Buttons.size() >= 3 ||
            ((tune.Flags & TPaletteItem::pfNewColumn) && !column->Buttons.isEmpty()))
          newColumn(false);
        TPaletteButton* b = make(TPaletteButton::bkSmall);
        b->Menu = menu;
        b->ShowArrow = arrow;
        b->setGeometry(0, top + int(column->Buttons.size()) * FSmallRowHeight, 0, FSmallRowHeight);
        column->Buttons.append(b);
      }
      // Shortcut texts: the letter, else the next number; a two-part entry's menu half gets its own.
      for (TPaletteButton* b : made) {
        if (b->Kind == TPaletteButton::bkCaptionPart && !b->Menu) continue;
        const bool first = b == made.first();
        // The number is the position in the whole list, counting lettered buttons and running on
        // from panel to panel: after a first button with the letter B the next one gets 2, not 1.
        // From the tenth on the texts have two digits, which TypeShortcutChar resolves.
        b->Shortcut = (first && !tune.Letter.isEmpty()) ? tune.Letter.left(1).toUpper()
                                                        : QString::number(FShortcuts.size() + 1);
        FShortcuts.append({b->Shortcut, b});
      }
      for (TPaletteButton* b : made) {
        // A caption half without a menu has no shortcut of its own, so its hint names the image
        // half's.
        const QString shortcut = b->Shortcut.isEmpty() && b->Partner ? b->Partner->Shortcut : b->Shortcut;
        if (hints) {
          b->HintText =
              tune.Caption + QStringLiteral(" (Ctrl+") + ShortcutName(shortcut) + QStringLiteral(")");
          const QString hint = item->Hint();
          if (!hint.isEmpty()) b->HintText += QLatin1Char('\n') + hint;
        }
        b->setAccessibleName(tune.Caption);
        b->show();
      }
    }
    LayoutPanel(plan);
  }
  // Panels no group needs any more.
  while (FPanels.size() > panelIndex) {
    delete FPanels.back()->Panel;
    FPanels.pop_back();
  }
  // Until here the widths exist only in the plans. Shrink reduces them there, and ApplyGeometry
  // comes last because it carries the result over to the widgets.
  PlacePanels();
  UpdateStates();
  Shrink();
  ApplyGeometry();
}

// The menu is listed in FMenus so that ClearContent can delete it. FMenusOpen is a count and not a
// flag, since a submenu opens while its parent is still open.
QMenu* TPaletteForm::NewMenu()
{
  auto* menu = new QMenu(this);
  FMenus.append(menu);
  connect(menu, &QMenu::aboutToShow, this, [this] {
    Guarded([&] {
      ++FMenusOpen;
      if (FSheet) FSheet->CancelDelayedActivation();
    });
  });
  connect(menu, &QMenu::aboutToHide, this, [this] {
    // When a submenu closes under an open parent the count stays above zero, so the Rebuild
    // started here just marks itself as pending again.
    --FMenusOpen;
    // A rebuild that waited for the menu comes after its item has run.
    if (FRebuildPending) QTimer::singleShot(0, this, [this] { Guarded([&] { Rebuild(); }); });
  });
  return menu;
}

// Takes the entries whose tuned parent is AParent, in the sorted order, and calls itself for those
// that have entries below them. Inside a menu pfNewColumn means a separator, except before the
// first line.
QMenu* TPaletteForm::MakeMenu(TPaletteItem* AParent, const QList<TPaletteItem*>& AItems,
                              const QHash<TPaletteItem*, TPaletteItemTune>& ATunes)
{
  QMenu* menu = NewMenu();
  menu->setToolTipsVisible(ShowHints());
  bool first = true;
  for (TPaletteItem* item : AItems) {
    const TPaletteItemTune& tune = ATunes[item];
    if (tune.Parent != AParent) continue;
    if (!first && (tune.Flags & TPaletteItem::pfNewColumn)) menu->addSeparator();
    first = false;
    auto* action = new TPaletteMenuItem(item, menu);
    action->setText(tune.Caption);
    action->setIcon(IconOf(tune.SmallImageIndex >= 0 ? tune.SmallImageIndex : -1));
    action->setCheckable(tune.Flags & (TPaletteItem::pfToggle | TPaletteItem::pfRadio));
    if (ShowHints()) action->setToolTip(item->Hint());
    const bool hasSubs = std::any_of(AItems.begin(), AItems.end(), [&](TPaletteItem* AOther) {
      return ATunes.value(AOther).Parent == item;
    });
    if (hasSubs) action->setMenu(MakeMenu(item, AItems, ATunes));
    connect(action, &QAction::triggered, this, [this, item, action](bool AChecked) {
      Guarded([&] { PostClick(item, action->isCheckable() ? AChecked : false); });
    });
    menu->addAction(action);
  }
  return menu;
}

// Returns whether at least one line is enabled, which decides if the button or the line above is.
// A menu without lines therefore counts as disabled.
bool TPaletteForm::UpdateMenuStates(QMenu* AMenu, TVisualElement* AElement)
{
  bool any = false;
  for (QAction* action : AMenu->actions()) {
    if (action->isSeparator()) continue;
    bool enabled = false;
    if (auto* entry = dynamic_cast<TPaletteMenuItem*>(action)) {
      const TPaletteItemState state =
          AElement ? entry->Item->StateOn(AElement) : TPaletteItemState{false, false};
      enabled = state.Enabled;
      // The submenu is updated on the left of the && so that its lines are refreshed even when the
      // entry itself is disabled.
      if (action->menu()) enabled = UpdateMenuStates(action->menu(), AElement) && enabled;
      if (action->isCheckable()) action->setChecked(state.Checked);
    } else if (auto* sub = dynamic_cast<TPaletteSubCommandMenuItem*>(action)) {
      enabled = AElement && sub->Item->StateOn(AElement).Enabled;
    }
    action->setEnabled(enabled);
    any = any || enabled;
  }
  return any;
}

void TPaletteForm::UpdateStates()
{
  TVisualElement* element = StateElement();
  for (TPaletteButton* b : Buttons()) {
    const TPaletteItemState state = element ? b->Item->StateOn(element) : TPaletteItemState{false, false};
    bool enabled = state.Enabled;
    // A button with a menu is as enabled as the best of its items.
    if (b->Menu) enabled = UpdateMenuStates(b->Menu, element);
    // Comes after the menu's result, so that an enabled menu line cannot switch such a button on
    // again.
    if (b->Item->Flags & TPaletteItem::pfAlwaysDisabled) enabled = false;
    b->setEnabled(enabled);
    if (b->isCheckable()) b->setChecked(state.Checked);
    b->update();
  }
}

// Works out widths in the plan only and moves no widget. Columns start at 3 and follow one another
// without a gap: widths of 86 and 60 put them at 3 and 89.
void TPaletteForm::LayoutPanel(TPanelPlan& APanel) const
{
  int x = 3;
  for (auto& column : APanel.Columns) {
    int width = 0;
    for (TPaletteButton* b : column.Buttons)
      width = std::max(width, b->NaturalWidth());
    // A lone large button is at least four fifths as wide as it is high, 48 for a height of 60.
    // Two-part entries have two buttons in their column and are exempt.
    if (column.Large && column.Buttons.size() == 1) width = std::max(width, FLargeColumnHeight * 4 / 5);
    column.X = x;
    column.Width = width;
    for (TPaletteButton* b : column.Buttons)
      b->FixedWidth = (column.Large || column.Uniform) ? width : b->NaturalWidth();
    x += width;
  }
  const int columns = x - 3;
  // Room for the whole caption inside its label, which is 3 pixels narrower than the panel and
  // padded, measured unrounded as the ellipsis is: an untrimmed panel never shortens its caption.
  const QString caption = APanel.Group ? APanel.Group->Caption() : QString();
  const int captionWidth =
      (APanel.Caption && ShowHeaders())
          ? int(std::ceil(QFontMetricsF(APanel.Caption->font()).horizontalAdvance(caption))) +
                CaptionPadding.left() + CaptionPadding.right() + 3
          : 0;
  // Columns of 86 + 60 need 146 + 6 + 3 = 155. A caption 150 wide needs 150 + 4 + 4 + 3 = 161, so
  // the panel is 161 wide, and 155 once it is trimmed.
  APanel.Width = APanel.Trimmed ? columns + 6 + 3 : std::max(columns + 6 + 3, captionWidth);
}

void TPaletteForm::PlacePanels()
{
  int x = 0;
  for (auto& plan : FPanels) {
    plan->X = x;
    x += plan->Width;
  }
}

int TPaletteForm::AvailableWidth() const
{
  // The viewport follows the frame only once shown; the frame's width is known before.
  return contentsRect().width() - (verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0);
}

// This is the last panel's right edge, so it is right only after PlacePanels has run on the
// current widths.
int TPaletteForm::TotalWidth() const
{
  return FPanels.empty() ? 0 : FPanels.back()->X + FPanels.back()->Width;
}

// Gives up room in four passes, each going from the rightmost panel to the left: caption room,
// captions of small buttons, captions of large ones, arrows. It stops as soon as the strip fits.
// With 500 available and panels of 200, 200 and 180, trimming the last to 150 gives 550, the
// middle one to 170 gives 520 and the first to 180 gives 500, so later passes do not run. If all
// four are not enough, the right end is cut off.
void TPaletteForm::Shrink()
{
  FShrunk = false;
  const int available = AvailableWidth();
  const auto fits = [&] {
    PlacePanels();
    return TotalWidth() <= available;
  };
  if (fits()) return;
  FShrunk = true;
  const auto relayout = [&](TPanelPlan& APanel) {
    LayoutPanel(APanel);
    return fits();
  };
  for (int pass = 1; pass <= 4; ++pass) {
    for (auto it = FPanels.rbegin(); it != FPanels.rend(); ++it) {
      TPanelPlan& panel = **it;
      switch (pass) {
      case 1:
        panel.Trimmed = true;
        if (relayout(panel)) return;
        break;
      case 2:
        for (auto c = panel.Columns.rbegin(); c != panel.Columns.rend(); ++c) {
          if (c->Large) continue;
          for (TPaletteButton* b : c->Buttons)
            b->ShowCaption = false;
          // Without captions the buttons of the column take one common width, so they line up.
          c->Uniform = true;
          if (relayout(panel)) return;
        }
        break;
      case 3:
        for (auto c = panel.Columns.rbegin(); c != panel.Columns.rend(); ++c) {
          if (!c->Large) continue;
          for (TPaletteButton* b : c->Buttons)
            b->ShowCaption = false;
          if (relayout(panel)) return;
        }
        break;
      case 4:
        // Only the arrow goes. The menu stays on the button and still opens with a click.
        for (auto c = panel.Columns.rbegin(); c != panel.Columns.rend(); ++c) {
          for (TPaletteButton* b : c->Buttons)
            b->ShowArrow = false;
          if (relayout(panel)) return;
        }
        break;
      }
    }
  }
}

void TPaletteForm::ApplyGeometry()
{
  const int panelHeight = StripHeight() - 1;
  const bool headers = ShowHeaders();
  for (auto& plan : FPanels) {
    plan->Panel->setGeometry(plan->X, 0, plan->Width, panelHeight);
    if (headers) {
      const int h = plan->Caption->fontMetrics().height() + CaptionPadding.top() + CaptionPadding.bottom();
      plan->Caption->setGeometry(0, 2, std::max(0, plan->Width - 3), h);
      // The caption ends in an ellipsis when the panel is narrower.
      const QString full = plan->Group ? plan->Group->Caption() : QString();
      plan->Caption->setText(plan->Caption->fontMetrics().elidedText(
          full, Qt::ElideRight,
          std::max(0, plan->Width - 3 - CaptionPadding.left() - CaptionPadding.right())));
    }
    // Only x and width come from the plan. DoRebuild has already set each button's y and height.
    for (auto& column : plan->Columns)
      for (TPaletteButton* b : column.Buttons)
        b->setGeometry(column.X, b->y(), b->FixedWidth, b->height());
    plan->Panel->show();
  }
  if (FStrip) FStrip->resize(std::max(1, AvailableWidth()), StripHeight());
  updateGeometry();
}

QList<TPaletteButton*> TPaletteForm::Buttons() const
{
  QList<TPaletteButton*> list;
  for (auto& plan : FPanels)
    for (auto& column : plan->Columns)
      list.append(column.Buttons);
  return list;
}

TPaletteButton* TPaletteForm::ButtonOf(const TPaletteItem* AItem) const
{
  for (TPaletteButton* b : Buttons())
    if (b->Item == AItem) return b;
  return nullptr;
}

// Needs the whole text, not a beginning as TypeShortcutChar does. If two buttons have the same
// letter, the first one gets it.
TPaletteButton* TPaletteForm::ButtonOfShortcut(const QString& AShortcut) const
{
  for (const auto& [text, button] : FShortcuts)
    if (text.compare(AShortcut, Qt::CaseInsensitive) == 0) return button;
  return nullptr;
}

QStringList TPaletteForm::ShortcutTexts() const
{
  return Firsts(FShortcuts);
}

QList<TPanelEx*> TPaletteForm::Panels() const
{
  QList<TPanelEx*> list;
  for (auto& plan : FPanels)
    list << plan->Panel;
  return list;
}

QString TPaletteForm::PanelCaption(int AIndex) const
{
  if (AIndex < 0 || size_t(AIndex) >= FPanels.size() || !FPanels[size_t(AIndex)]->Group) return {};
  return FPanels[size_t(AIndex)]->Group->Caption();
}

// In a two-part entry both halves carry the item but the menu hangs on the caption half, so the
// search goes on past a button without one.
QMenu* TPaletteForm::MenuOf(const TPaletteItem* AItem) const
{
  for (TPaletteButton* b : Buttons())
    if (b->Item == AItem && b->Menu) return b->Menu;
  return nullptr;
}

// --- clicks

void TPaletteForm::ButtonClicked(TPaletteButton* AButton)
{
  // A caption half without a menu goes on below and runs the same command as its image half.
  if (AButton->Menu && AButton->Kind != TPaletteButton::bkImagePart) {
    OpenMenu(AButton);
    return;
  }
  const uint16_t flags = AButton->Item->Flags;
  // The state asked for: toggles flip, radio entries switch on, others pass their checked state.
  bool param = AButton->isChecked();
  if (flags & TPaletteItem::pfToggle)
    param = !AButton->isChecked();
  else if (flags & TPaletteItem::pfRadio)
    param = true;
  PostClick(AButton->Item, param);
}

void TPaletteForm::OpenMenu(TPaletteButton* AButton)
{
  if (!AButton->Menu) return;
  UpdateMenuStates(AButton->Menu, StateElement());
  // popup returns at once, so the click has ended by the time a line is chosen.
  AButton->Menu->popup(AButton->mapToGlobal(QPoint(0, AButton->height())));
}

// The command runs after the current click or menu event has ended, since it may rebuild the
// palette under the very button that was pressed. The timer is bound to this form, so nothing runs
// once the form is gone.
void TPaletteForm::PostClick(TPaletteItem* AItem, bool AChecked)
{
  const quint64 generation = FGeneration;
  QTimer::singleShot(0, this, [this, generation, AItem, AChecked] {
    Guarded([&] {
      // A rebuild since the click makes it stale.
      if (generation == FGeneration) Execute(AItem, AChecked, nullptr);
    });
  });
}

void TPaletteForm::PostSubCommand(TPaletteItem* AItem, const QString& AValue)
{
  const quint64 generation = FGeneration;
  // AValue is copied into the timer's function, so the address passed to Execute stays good after
  // the caller's string has gone.
  QTimer::singleShot(0, this, [this, generation, AItem, AValue] {
    Guarded([&] {
      if (generation == FGeneration) Execute(AItem, false, &AValue);
    });
  });
}

void TPaletteForm::Execute(TPaletteItem* AItem, bool AParam, const QString* AValue)
{
  if (!FSheet) return;
  // Sheet and selection mode are read before the commit, which may send notifications that rebuild
  // the palette and change the members. The focused element is read after it for the same reason.
  TSheet* sheet = FSheet;
  const bool forSelection = FForSelection;
  sheet->CommitFocused();
  TVisualElement* focused = sheet->Focused;
  auto* entry = dynamic_cast<TSchemePaletteItem*>(AItem);
  if (!focused || !entry) return;
  auto* sub = dynamic_cast<TSubExecutablePaletteItem*>(entry);
  if (AValue && !sub) return;
  if (!forSelection) {
    if (AValue)
      sub->RunSub(focused, *AValue);
    else
      entry->Execute(focused, AParam);
    return;
  }
  // The selected children are gathered before the command runs, since it may change the selection
  // or the chain of siblings being walked.
  TVisualElementList list;
  for (TVisualElement* child = focused->FirstVisual; child; child = child->NextVisual)
    if ((child->VisualState & TVisualElement::vsSelected) && child->IsVisible()) list.append(child);
  TSheetUpdate update((entry->Flags & TPaletteItem::pfNoUpdate) ? nullptr : sheet);
  TUndoRedo* undo = focused->Scheme ? focused->Scheme->UndoRedo : nullptr;
  // One grouping operation under the entry's caption encloses the whole run, so a command on three
  // elements is kept together in the undo list. Locals are destroyed in reverse order, so the undo
  // group ends before the sheet update does.
  auto* group = new TSchemeGroupingOperation(AItem->Caption());
  group->Scheme = focused->Scheme;
  TUndoGroup undoGroup(undo, group);
  if (AValue)
    sub->ExecuteSubOnList(list, *AValue);
  else
    entry->ExecuteList(list, AParam);
}

void TPaletteForm::ShowButtonHint(TPaletteButton* AButton, const QPoint& AGlobalPos)
{
  if (!ShowHints() || AButton->HintText.isEmpty()) return;
  FHint->ActivateHint(AButton->HintText, AGlobalPos);
}

// --- keyboard shortcuts

bool TPaletteForm::ShortcutsRunning() const
{
  return FPollTimer->isActive();
}

// Holding Ctrl repeats its key press. The early return keeps a repeat from clearing the typed
// prefix and from starting the badge delay again.
void TPaletteForm::StartShortcuts()
{
  if (ShortcutsRunning()) return;
  FPrefix.clear();
  FPollTimer->start();
  FBadgeTimer->start();
}

void TPaletteForm::StopShortcuts()
{
  FPollTimer->stop();
  FBadgeTimer->stop();
  CloseBadges();
  FPrefix.clear();
}

// True means the palette has used the key. Ctrl itself is passed on, and so is a key that begins
// no shortcut text, so other Ctrl combinations still reach the sheet. Left and Right end the
// shortcut mode, which leaves Ctrl with an arrow to the sheet.
bool TPaletteForm::ShortcutKeyDown(int AKey, Qt::KeyboardModifiers)
{
  if (AKey == Qt::Key_Control) {
    StartShortcuts();
    return false;
  }
  if (!ShortcutsRunning()) return false;
  if (AKey == Qt::Key_Left || AKey == Qt::Key_Right) {
    StopShortcuts();
    return false;
  }
  const QChar c = ShortcutCharOfKey(AKey);
  if (c.isNull()) return false;
  return TypeShortcutChar(c);
}

// True keeps the character from being typed. That holds for each letter, digit or space while the
// mode runs, whether or not a shortcut matched it.
bool TPaletteForm::ShortcutChar(QChar AChar)
{
  if (!ShortcutsRunning()) return false;
  // With Ctrl held a letter arrives as its control character.
  if (AChar.unicode() >= 1 && AChar.unicode() <= 26) return true;
  return IsShortcutChar(AChar);
}

void TPaletteForm::ShortcutKeyUp(int AKey, Qt::KeyboardModifiers)
{
  if (AKey == Qt::Key_Control && ShortcutsRunning()) ReleaseCtrl();
}

bool TPaletteForm::ShortcutKeyEvent(QKeyEvent* AEvent)
{
  if (AEvent->type() == QEvent::KeyRelease) {
    // A held key can send repeated releases while it is still down, and these must not count as
    // letting go of Ctrl.
    if (!AEvent->isAutoRepeat()) ShortcutKeyUp(AEvent->key(), AEvent->modifiers());
    return false;
  }
  if (AEvent->type() != QEvent::KeyPress) return false;
  if (ShortcutKeyDown(AEvent->key(), AEvent->modifiers())) return true;
  // A key left to the sheet may still type a character the palette keeps while Ctrl is held.
  return false;
}

// With the texts 1, 2, 10 and 11, typing 1 leaves three matches, so it waits: a 0 then triggers 10
// at once, and releasing Ctrl triggers 1. A character that fits nothing returns false and leaves
// the prefix as it was. A single match triggers even when its text is not typed to the end.
bool TPaletteForm::TypeShortcutChar(QChar AChar)
{
  const QString prefix = FPrefix + AChar;
  QList<TPaletteButton*> matches;
  for (const auto& [text, button] : FShortcuts)
    if (text.startsWith(prefix, Qt::CaseInsensitive)) matches.append(button);
  if (matches.isEmpty()) return false;
  FPrefix = prefix;
  CloseBadges(FPrefix, false);
  if (matches.size() == 1) {
    // Triggered at once; what Ctrl's release would trigger is done.
    CloseBadges();
    FPrefix.clear();
    Trigger(matches.first());
  }
  return true;
}

void TPaletteForm::Trigger(TPaletteButton* AButton)
{
  // The button is null when Ctrl is released on a prefix that is no complete shortcut text.
  if (!AButton || !AButton->isEnabled()) {
    MessageBeep();
    return;
  }
  // A button with a menu opens it, as its click does.
  AButton->click();
}

// Catches a release of Ctrl that brought no key event here, for example because another window had
// the focus by then.
void TPaletteForm::Poll()
{
  if (!(QueryModifiers() & Qt::ControlModifier)) ReleaseCtrl();
}

void TPaletteForm::ReleaseCtrl()
{
  // Copied first, because StopShortcuts clears the prefix.
  const QString prefix = FPrefix;
  StopShortcuts();
  if (prefix.isEmpty()) return;
  Trigger(ButtonOfShortcut(prefix));
}

// Buttons out of sight get no badge, and once a character has been typed only the shortcuts that
// go on from it do.
void TPaletteForm::ShowBadges()
{
  CloseBadges();
  for (const auto& [text, button] : FShortcuts) {
    if (!text.startsWith(FPrefix, Qt::CaseInsensitive) || !button->isVisible()) continue;
    // The badge has no parent, so CloseBadges has to delete it. ButtonOf and the shortcut list are
    // not touched by it.
    auto* badge = new TBadge(ShortcutName(text));
    const QRect image = button->ImageRect();
    QPoint at;
    if (button->Kind == TPaletteButton::bkSmall) {
      const int x = image.isEmpty() ? SmallPadding.left() : image.right() + 1;
      at = QPoint(x, (button->height() - badge->height()) / 2);
    } else {
      const QRect r = image.isEmpty() ? button->rect() : image;
      at = QPoint(r.center().x() - badge->width() / 2, (button->height() - badge->height()) / 2);
    }
    badge->move(button->mapToGlobal(at));
    badge->show();
    FBadges.append({text, badge});
  }
}

// Runs backwards so that removing an entry does not shift those still to be looked at. With AAll
// false the badges that begin with AKeepPrefix stay: for "1" those of 1 and 10 remain and that of
// 2 goes. Hiding takes a badge off the screen at once, while its deletion waits for the event
// loop.
void TPaletteForm::CloseBadges(const QString& AKeepPrefix, bool AAll)
{
  for (qsizetype i = FBadges.size() - 1; i >= 0; --i) {
    if (!AAll && FBadges[i].first.startsWith(AKeepPrefix, Qt::CaseInsensitive)) continue;
    FBadges[i].second->hide();
    FBadges[i].second->deleteLater();
    FBadges.removeAt(i);
  }
}

QStringList TPaletteForm::BadgeTexts() const
{
  return Firsts(FBadges);
}

QList<QWidget*> TPaletteForm::Badges() const
{
  QList<QWidget*> list;
  for (const auto& [text, badge] : FBadges)
    list << badge;
  return list;
}

} // namespace Keyquill
