/*
 * Builds the modal About dialog and supplies the program icon that it and other windows share.
 * ShowAbout keeps the dialog on the stack while it runs; the constructor creates the widgets, lays
 * them out and connects the signals. The dialog's two pictures are TPictureBox widgets, which
 * render their SVG afresh at each paint and report clicks by a signal. The icon goes through an
 * engine that keeps the pixmaps it has rendered.
 */
#include "AboutForm.h"

#include "app/Web.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace Keyquill {

namespace {

// Also the width of the icon's box and of the first body column, so a change here moves the icon,
// the product name and the text together.
constexpr int BandHeight = 97;
const QColor BandLine(0xC0, 0xC0, 0xC0); // silver

// The white band across the top, with its silver line at the bottom.
class TWhiteBand : public QWidget
{
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent*) override
  {
    Guarded([this] {
      QPainter p(this);
      p.fillRect(rect(), palette().color(QPalette::Base));
      // Painted after the fill, which would otherwise cover it, on the last pixel row.
      p.fillRect(0, height() - 1, width(), 1, BandLine);
    });
  }
};

// The program icon drawn from its SVG at each size asked for, once per size: a start that shows
// only the tray icon draws no window icon sizes, and none is drawn before it is needed.
class TProgramIconEngine : public QIconEngine
{
public:
  void paint(QPainter* APainter, const QRect& ARect, QIcon::Mode AMode, QIcon::State AState) override
  {
    // The pixmap is made in device pixels and drawn back into the logical rectangle: a 16 x 16
    // rectangle at scale 1.5 takes a 24 x 24 pixmap, so nothing is blurred by enlarging.
    const qreal scale = APainter->device() ? APainter->device()->devicePixelRatio() : 1.0;
    APainter->drawPixmap(ARect, pixmap(ARect.size() * scale, AMode, AState));
  }
  QPixmap pixmap(const QSize& ASize, QIcon::Mode AMode, QIcon::State) override
  {
    if (ASize.isEmpty()) return QPixmap();
    // Width, height and mode share one number. The four icon modes, 0 to 3, fit the two low bits
    // below the height: 32 x 32 disabled gives 32 in the upper half and 32 * 4 + 1 = 129 in the
    // lower. The state is left out because it does not change the picture.
    const quint64 key = quint64(ASize.width()) << 32 | quint64(ASize.height()) << 2 | quint64(AMode);
    auto drawn = FDrawn.find(key);
    if (drawn != FDrawn.end()) return drawn->second;
    QPixmap pixmap(ASize);
    pixmap.fill(Qt::transparent);
    {
      // The inner block ends the painter before the pixmap is handed to the style or stored.
      QPainter p(&pixmap);
      QSvgRenderer(QString::fromLatin1(ProgramIconResource)).render(&p);
    }
    // The other modes are derived by the application style from the normal picture, with the
    // current palette.
    if (AMode != QIcon::Normal) {
      QStyleOption option;
      option.palette = QGuiApplication::palette();
      pixmap = QApplication::style()->generatedIconPixmap(AMode, pixmap, &option);
    }
    return FDrawn.emplace(key, pixmap).first->second;
  }
  QSize actualSize(const QSize& ASize, QIcon::Mode, QIcon::State) override { return ASize; }
  // The copy takes the pixmaps drawn so far along; they share their data until one is changed.
  QIconEngine* clone() const override { return new TProgramIconEngine(*this); }

private:
  std::map<quint64, QPixmap> FDrawn;
};

} // namespace

QIcon ProgramIcon()
{
  // The icon owns the engine. Copies of this icon share its pixmaps, while another call here
  // starts with none.
  return QIcon(new TProgramIconEngine);
}

// The renderer is a child of the widget and is deleted with it.
TPictureBox::TPictureBox(const QString& AResource, QSize APictureSize, QWidget* AParent)
    : QWidget(AParent), FRenderer(new QSvgRenderer(AResource, this)), FPictureSize(APictureSize)
{
}

void TPictureBox::paintEvent(QPaintEvent*)
{
  Guarded([this] {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Equal space on both sides, rounded to whole pixels: a 64 x 64 picture in a 97 x 96 box
    // starts at 16, 16.
    const QRect target(QPoint((width() - FPictureSize.width()) / 2, (height() - FPictureSize.height()) / 2),
                       FPictureSize);
    FRenderer->render(&p, target);
  });
}

void TPictureBox::mouseReleaseEvent(QMouseEvent* AEvent)
{
  Guarded([&] {
    // A button released after the mouse was dragged off the picture does not count as a click.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint())) emit Clicked();
  });
}

TAboutForm::TAboutForm(QWidget* AOwner, const QString& AText, const QString& AWebAddress)
    : QDialog(AOwner), FWebAddress(AWebAddress)
{
  const TProgramIdentity identity = BuildIdentity();
  setWindowTitle(FormatStr(sid::AboutCaption, {LoadStr(sid::ProgramName)}));
  setWindowIcon(ProgramIcon());

  pnTopWhite = new TWhiteBand(this);
  pnTopWhite->setFixedHeight(BandHeight);
  pbProductIcon = new TPictureBox(QString::fromLatin1(ProgramIconResource), QSize(64, 64), pnTopWhite);
  // One pixel lower than the band, so that the silver line stays uncovered; the bottom margin of
  // the band's layout leaves the same row free.
  pbProductIcon->setFixedSize(BandHeight, BandHeight - 1);
  edProduct = new QLineEdit(pnTopWhite);
  edProduct->setReadOnly(true);
  edProduct->setFrame(false);
  edProduct->setFocusPolicy(Qt::ClickFocus);
  QFont big = font();
  // A font set in pixels answers -1 as its point size, so it is enlarged by pixels instead: 9
  // points become 19, and 12 pixels become 24.
  if (big.pointSizeF() > 0)
    big.setPointSizeF(big.pointSizeF() + 10);
  else
    big.setPixelSize(big.pixelSize() * 2);
  edProduct->setFont(big);
  edProduct->setText(identity.ProductName + u' ' + identity.Version + QStringLiteral(" Portable"));
  // Shows the start of the text, as setText leaves the cursor at its end.
  edProduct->setCursorPosition(0);
  edProduct->setMinimumWidth(QFontMetrics(big).horizontalAdvance(edProduct->text()) + 16);
  QPalette white = edProduct->palette();
  white.setColor(QPalette::Base, palette().color(QPalette::Base));
  edProduct->setPalette(white);
  auto* band = new QHBoxLayout(pnTopWhite);
  band->setContentsMargins(0, 0, 16, 1);
  band->setSpacing(4);
  band->addWidget(pbProductIcon);
  band->addWidget(edProduct, 1);

  mm1 = new QLabel(this);
  // Keeps markup characters in AText as they are instead of reading them as rich text.
  mm1->setTextFormat(Qt::PlainText);
  mm1->setText(AText);
  mm1->setWordWrap(true);
  mm1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  mm1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  pbLogo = new TPictureBox(QString::fromLatin1(LogoResource), QSize(28, 20), this);
  pbLogo->setFixedSize(28, 20);
  pbLogo->setCursor(Qt::PointingHandCursor);
  pbLogo->setToolTip(AWebAddress);
  connect(pbLogo, &TPictureBox::Clicked, this, [this] {
    Guarded([this] {
      // Reads the member, since the constructor's parameter is gone by the time of a click.
      // Without an address the click does nothing.
      if (!FWebAddress.isEmpty()) OpenInBrowser(QUrl(FWebAddress));
    });
  });

  ubOK = new QPushButton(LoadStr(sid::Ok), this);
  ubOK->setDefault(true);
  connect(ubOK, &QPushButton::clicked, this, [this] { Guarded([this] { accept(); }); });

  // The text lines up with the product name; the logo sits under the icon.
  auto* body = new QGridLayout;
  body->setContentsMargins(0, 12, 16, 12);
  body->setHorizontalSpacing(4);
  body->setVerticalSpacing(12);
  // With the same spacing of 4 as in the band, both second columns start at 97 + 4 = 101.
  body->setColumnMinimumWidth(0, BandHeight);
  body->setColumnStretch(1, 1);
  body->addWidget(mm1, 0, 1);
  body->addWidget(pbLogo, 1, 0, Qt::AlignCenter);
  body->addWidget(ubOK, 1, 1, Qt::AlignRight);

  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(pnTopWhite);
  all->addLayout(body);
  // A fixed dialog: no resizing, sized to what it shows.
  all->setSizeConstraint(QLayout::SetFixedSize);
  ubOK->setFocus();
}

void ShowAbout(QWidget* AOwner, const QString& AText, const QString& AWebAddress)
{
  TAboutForm form(AOwner, AText, AWebAddress);
  form.exec();
}

} // namespace Keyquill
