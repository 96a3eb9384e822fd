#pragma once
// Open and save dialogs driven by a list of file kinds.
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QWidget;

namespace Keyquill {

struct TFileFilter
{
  QString FileExt = QStringLiteral("txt");
  QString Text; // the kind's description; empty: the upper-case extension
  bool UseForOpen = true;
  bool UseForSave = true;

  QString Description() const { return Text.isEmpty() ? FileExt.toUpper() : Text; }
  // How the item is listed on its own: "Text (*.ext)".
  QString DisplayName() const;
};

class TFileFilters
{
public:
  std::vector<TFileFilter> Items;

  TFileFilter& Add(const QString& AFileExt, const QString& AText = QString(), bool AUseForOpen = true,
                   bool AUseForSave = true);
  // The filter in "Text (*.a, *.b)|*.a;*.b|..." form; AList receives each kind's first extension.
  void BuildFilter(bool AForOpen, bool AMerge, QString& AFilter, QStringList* AList, bool AAllFilesLast,
                   bool AAllFilesFirst) const;
};

class TOpenSaveDialog : public QObject
{
  Q_OBJECT
public:
  static constexpr uint32_t osoOpenNoAllFiles = 1, osoSaveNoAllFiles = 2, osoNoMergeOpenFilters = 4,
                            osoDefaultFilterAll = 8;

  QString Title;
  uint32_t Options = 0;
  TFileFilters FileFilters;
  QString FileName;
  QStringList Files;

  explicit TOpenSaveDialog(QObject* AOwner = nullptr) : QObject(AOwner) {}

  bool ExecuteOpen(QWidget* AParent = nullptr);
  bool ExecuteSave(QWidget* AParent = nullptr);

  // The filters handed to the dialog and, for saving, the default extension.
  QString OpenFilter() const;
  QString SaveFilter(QString* ADefaultExt = nullptr) const;
  // "A (*.x, *.y)|*.x;*.y|..." in the form the platform's file dialog takes.
  static QStringList DialogFilters(const QString& AFilter);
};

} // namespace Keyquill
