/*
 * Writes, finds and removes a desktop entry that starts the executable at log-in. The constructor
 * fixes the entry's path once, and the three operations all work on that path, keeping no other
 * record of whether autostart is on. Creation builds the command line in two escaping layers, then
 * fills a small text template and replaces the entry with it. Failures it detects come back as
 * false.
 */
#include "XdgAutoStart.h"

#include "foundation/Exceptions.h"
#include "foundation/FileReplace.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Keyquill {

namespace {

// Quoting of one argument inside an Exec value: these four must be escaped within double quotes.
QString QuoteExecArgument(const QString& AArgument)
{
  QString quoted = QStringLiteral("\"");
  for (QChar c : AArgument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  return quoted + u'"';
}

// The general string escapes of a desktop entry value, applied after the Exec quoting.
QString EscapeStringValue(const QString& AValue)
{
  QString escaped;
  for (QChar c : AValue) {
    if (c == u'\\')
      escaped += QStringLiteral("\\\\");
    else
      escaped += c;
  }
  return escaped;
}

// Escapes line breaks too, because a raw one in the name would end the Name line and start another
// key.
QString EscapeLocaleString(const QString& AValue)
{
  QString escaped;
  for (QChar c : AValue) {
    if (c == u'\\')
      escaped += QStringLiteral("\\\\");
    else if (c == u'\n')
      escaped += QStringLiteral("\\n");
    else if (c == u'\r')
      escaped += QStringLiteral("\\r");
    else if (c == u'\t')
      escaped += QStringLiteral("\\t");
    else
      escaped += c;
  }
  return escaped;
}

} // namespace

QString DesktopExecValue(const QStringList& AArguments)
{
  QStringList parts;
  for (const QString& argument : AArguments) {
    // One unacceptable character rejects the whole command, and Create then returns false before
    // it touches the disk.
    for (QChar c : argument)
      if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'%') return {};
    parts << QuoteExecArgument(argument);
  }
  // The order matters, since a reader undoes the string escapes first: /opt/a$b is quoted as
  // "/opt/a\$b" and stored as "/opt/a\\$b".
  return EscapeStringValue(parts.join(u' '));
}

TXdgAutoStart::TXdgAutoStart(const QString& AExecutable, const QString& AFolder) : FExecutable(AExecutable)
{
  const QString folder = AFolder.isEmpty() ? DefaultFolder() : AFolder;
  // Only the last suffix is dropped, so my.app.bin gives my.app.desktop.
  FEntryPath = QDir(folder).filePath(QFileInfo(AExecutable).completeBaseName() + QStringLiteral(".desktop"));
}

QString TXdgAutoStart::DefaultFolder()
{
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("autostart"));
}

bool TXdgAutoStart::Exists() const
{
  return QFileInfo(FEntryPath).isFile();
}

bool TXdgAutoStart::Create() const
{
  // A relative path is resolved against the current directory now, as the log-in session may start
  // elsewhere.
  const QString exec = DesktopExecValue({QFileInfo(FExecutable).absoluteFilePath()});
  if (exec.isEmpty()) return false;
  if (!QDir().mkpath(QFileInfo(FEntryPath).absolutePath())) return false;
  QString name = LoadStr(sid::ProgramName);
  if (name.isEmpty()) name = QFileInfo(FExecutable).completeBaseName();
  // Both values go into one arg call, so a %2 inside the name is not taken for a placeholder.
  const QString text = QStringLiteral("[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Name=%1\n"
                                      "Exec=%2\n"
                                      "Terminal=false\n"
                                      "X-GNOME-Autostart-enabled=true\n")
                           .arg(EscapeLocaleString(name), exec);
  try {
    ReplaceFile(FEntryPath, [&](QIODevice& AFile) { AFile.write(text.toUtf8()); });
  } catch (const EFileError&) {
    return false;
  }
  return true;
}

bool TXdgAutoStart::Delete() const
{
  // A missing entry counts as success, so deleting twice is harmless.
  if (!QFileInfo::exists(FEntryPath)) return true;
  // An entry made read-only by the user is still ours to remove.
  QFile::setPermissions(FEntryPath, QFile::permissions(FEntryPath) | QFileDevice::WriteOwner);
  return QFile::remove(FEntryPath);
}

} // namespace Keyquill
