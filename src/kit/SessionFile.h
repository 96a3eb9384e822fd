#pragma once
// A file that keeps a knot tree between runs (settings, window layouts), and the keeper of a
// window's placement in such a file.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

#include <QWidget>

namespace Keyquill {

class TCommandLine;
class TKnot;

class TSessionFile : public QObject
{
  Q_OBJECT
public:
  // Load states.
  static constexpr uint8_t lsNotLoaded = 0, lsNoFile = 1, lsUnreadable = 2, lsLoaded = 3;
  // The options of the root knot: unique attributes, no empty knots, unquoted values, doubled quotes.
  static constexpr uint16_t RootOptions = 142;

  QString FileName;
  uint8_t LoadState = lsNotLoaded;
  QPointer<TCommandLine> CommandLine;
  QString CommandLineSearchExt;

  explicit TSessionFile(QObject* AOwner = nullptr);
  ~TSessionFile() override;

  TKnot* Knot() const { return FKnot.get(); }
  void SetFileName(const QString& AName) { FileName = AName; }

  void Load();
  // Both write the system code page without byte order mark and ignore errors; the file is
  // replaced through a temporary file, so a failed write leaves the old file whole.
  bool Save() { return SaveAs(FileName); }
  bool SaveAs(const QString& AName);

private:
  std::unique_ptr<TKnot> FKnot;
};

class TFormPlace : public QObject
{
  Q_OBJECT
public:
  QPointer<TSessionFile> SessionFile;
  QString KnotPath; // under the file's root; empty: the root

  // Places the window that owns it (through the owner chain) when it is first shown and keeps
  // its placement when it closes.
  explicit TFormPlace(QObject* AOwner, TSessionFile* ASessionFile = nullptr,
                      const QString& AKnotPath = QString());

  QWidget* Form() const { return FForm; }
  // The form's knot, found or added; null without a form or a session file.
  TKnot* PlacementKnot() const;

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  QPointer<QWidget> FForm;
  bool FPlaced = false;
};

} // namespace Keyquill
