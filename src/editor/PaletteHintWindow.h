#pragma once
// The rich hint of a palette button: the caption in bold with its shortcut after it, then the
// entry's hint word-wrapped below. It never takes the focus.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QTimer;

namespace Keyquill {

class TPaletteHintWindow : public QWidget
{
public:
  // How long a hint stays when nothing hides it earlier.
  static constexpr int HideTimeout = 16000;

  explicit TPaletteHintWindow(QWidget* AParent = nullptr);
  ~TPaletteHintWindow() override;

  // The rectangle the hint needs for AText (first line: caption and shortcut; further lines: the
  // hint), at most a third of the screen wide, plus 2.
  QRect CalcHintRect(const QString& AText) const;
  // Shows AText with its top left at AGlobalPos (kept on the screen) and hides it after the time-out.
  void ActivateHint(const QString& AText, const QPoint& AGlobalPos);
  void HideHint();
  const QString& Text() const { return FText; }

  // The first line split at its first "(": the bold part and the rest.
  static QStringList SplitFirstLine(const QString& ALine);

protected:
  void paintEvent(QPaintEvent* AEvent) override;

private:
  struct TLayout;
  TLayout Measure(const QString& AText, int AMaxWidth) const;
  QString FText;
  std::unique_ptr<QTimer> FHideTimer;
};

} // namespace Keyquill
