#pragma once
// Starting the program at log-in on a freedesktop desktop: an entry in the XDG autostart folder,
// named after the executable.
#include "platform/AutoStart.h"

#include <QString>
#include <QStringList>

namespace Keyquill {

class TXdgAutoStart : public IAutoStart
{
public:
  // AFolder empty: the user's autostart folder ($XDG_CONFIG_HOME/autostart).
  explicit TXdgAutoStart(const QString& AExecutable, const QString& AFolder = QString());

  static QString DefaultFolder();
  // The folder, a delimiter, the executable's name without extension and ".desktop".
  QString EntryPath() const { return FEntryPath; }

  bool Exists() const override;
  bool Create() const override;
  bool Delete() const override;

private:
  QString FExecutable;
  QString FEntryPath;
};

// The value of a desktop entry's Exec key that runs exactly AArguments (program first): every
// argument quoted, so no character of a path can split it or expand it. Empty when an argument
// holds a control character or a percent sign: launchers do not agree on them (GLib's, for one,
// cannot find a program whose path holds the "%%" escape).
QString DesktopExecValue(const QStringList& AArguments);

} // namespace Keyquill
