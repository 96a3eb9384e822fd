/*
 * Hands out an icon that knows only its name until drawing, a size query or a null check goes
 * through one accessor, which looks the real icon up and keeps it; its name, key and copies need
 * no lookup.
 */
#include "ThemeIcon.h"

#include <QIconEngine>
#include <QPainter>

#include <optional>

namespace {

class TThemeIconEngine : public QIconEngine
{
public:
  explicit TThemeIconEngine(const QString& AName) : FName(AName) {}

  void paint(QPainter* APainter, const QRect& ARect, QIcon::Mode AMode, QIcon::State AState) override
  {
    Icon().paint(APainter, ARect, Qt::AlignCenter, AMode, AState);
  }
  QSize actualSize(const QSize& ASize, QIcon::Mode AMode, QIcon::State AState) override
  {
    return Icon().actualSize(ASize, AMode, AState);
  }
  QPixmap pixmap(const QSize& ASize, QIcon::Mode AMode, QIcon::State AState) override
  {
    return Icon().pixmap(ASize, AMode, AState);
  }
  QPixmap scaledPixmap(const QSize& ASize, QIcon::Mode AMode, QIcon::State AState, qreal AScale) override
  {
    return Icon().pixmap(ASize, AScale, AMode, AState);
  }
  QList<QSize> availableSizes(QIcon::Mode AMode, QIcon::State AState) override
  {
    return Icon().availableSizes(AMode, AState);
  }
  QString iconName() override { return FName; }
  bool isNull() override { return Icon().isNull(); }
  QString key() const override { return QStringLiteral("KeyquillThemeIcon"); }
  // A copy takes along an icon already looked up, so it doesn't search again.
  QIconEngine* clone() const override { return new TThemeIconEngine(*this); }

private:
  const QIcon& Icon()
  {
    if (!FIcon) FIcon = QIcon::fromTheme(FName);
    return *FIcon;
  }

  QString FName;
  // Empty until the first lookup; a null icon found then still counts, so a missing name isn't
  // searched for again.
  std::optional<QIcon> FIcon;
};

} // namespace

QIcon ThemeIcon(const QString& AName)
{
  return QIcon(new TThemeIconEngine(AName));
}
