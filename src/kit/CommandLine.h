#pragma once
// The program's command-line parameters, searched by mask, name or name=value.
#include <QObject>
#include <QStringList>

namespace Keyquill {

class TCommandLine : public QObject
{
  Q_OBJECT
public:
  // Search modes and actions.
  static constexpr int smMask = 0, smEquals = 1, smName = 2;
  static constexpr int saGet = 0, saRemove = 1, saGetAndRemove = 2;

  QStringList Params;

  // Parameters 1 to the count, without the program path.
  explicit TCommandLine(QObject* AOwner = nullptr);
  TCommandLine(const QStringList& AParams, QObject* AOwner);

  bool Search(int AMode, int AAction, QString& AValue, const QString& APattern, int ASkip = 0);
  bool Find(const QString& AMask, QString& AValue, int ASkip = 0)
  {
    return Search(smMask, saGetAndRemove, AValue, AMask, ASkip);
  }

  static QString NamePart(const QString& AParam);
  static QString ValuePart(const QString& AParam);
  // "*" and "?" wildcards, compared without regard to case.
  static bool MatchesMask(const QString& AText, const QString& AMask);
};

} // namespace Keyquill
