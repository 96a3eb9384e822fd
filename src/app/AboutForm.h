#pragma once
// The About box, and the program's own icon for every window that shows it.
#include <QDialog>
#include <QIcon>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QSvgRenderer;

namespace Keyquill {

// The compiled-in pictures.
inline constexpr char ProgramIconResource[] = ":/pictures/Keyquill.svg";
inline constexpr char LogoResource[] = ":/pictures/Logo.svg";

// The program icon, drawn at each size as it is first asked for.
QIcon ProgramIcon();

// Paints a picture centred at a fixed size, sharp at any screen scale; a click can open something.
class TPictureBox : public QWidget
{
  Q_OBJECT
public:
  TPictureBox(const QString& AResource, QSize APictureSize, QWidget* AParent = nullptr);
  QSize sizeHint() const override { return FPictureSize; }

signals:
  void Clicked();

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
  QSvgRenderer* FRenderer;
  QSize FPictureSize;
};

class TAboutForm : public QDialog
{
  Q_OBJECT
public:
  // AText is the lines under the product name; clicking the logo opens AWebAddress.
  TAboutForm(QWidget* AOwner, const QString& AText, const QString& AWebAddress);

  // The parts of the form.
  QWidget* pnTopWhite;
  TPictureBox* pbProductIcon;
  QLineEdit* edProduct;
  QLabel* mm1;
  TPictureBox* pbLogo;
  QPushButton* ubOK;

private:
  QString FWebAddress;
};

// Shows the About box modally, centred on AOwner.
void ShowAbout(QWidget* AOwner, const QString& AText, const QString& AWebAddress);

} // namespace Keyquill
