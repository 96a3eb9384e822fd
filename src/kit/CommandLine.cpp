/*
 * Finds command-line parameters and can take them out of the list while doing so. Search walks
 * Params in order, tests each entry by MatchesMask, by its whole text or by NamePart, and hands
 * the result back through AValue. A removal shortens Params, so repeating a search with
 * saGetAndRemove consumes the matches one after another.
 */
#include "CommandLine.h"

#include <QCoreApplication>

namespace Keyquill {

TCommandLine::TCommandLine(QObject* AOwner) : QObject(AOwner)
{
  if (QCoreApplication::instance()) Params = QCoreApplication::arguments().mid(1);
}

TCommandLine::TCommandLine(const QStringList& AParams, QObject* AOwner) : QObject(AOwner), Params(AParams) {}

QString TCommandLine::NamePart(const QString& AParam)
{
  const qsizetype eq = AParam.indexOf(u'=');
  return eq < 0 ? AParam : AParam.left(eq);
}

QString TCommandLine::ValuePart(const QString& AParam)
{
  const qsizetype eq = AParam.indexOf(u'=');
  if (eq < 0) return QString();
  QString value = AParam.mid(eq + 1);
  // A pair of quotes around the value is dropped; the size test keeps a lone quote as it is.
  if (value.size() > 1 && value.startsWith(u'"') && value.endsWith(u'"'))
    value = value.mid(1, value.size() - 2);
  return value;
}

bool TCommandLine::MatchesMask(const QString& AText, const QString& AMask)
{
  // Iterative wildcard match with one backtrack point: linear enough for command lines.
  qsizetype t = 0, m = 0, starM = -1, starT = 0;
  while (t < AText.size()) {
    if (m < AMask.size() && (AMask[m] == u'?' || AMask[m].toCaseFolded() == AText[t].toCaseFolded())) {
      ++t;
      ++m;
    } else if (m < AMask.size() && AMask[m] == u'*') {
      // Lets the star match nothing at first; a later mismatch returns to it and gives it one more
      // character. With *c against abc it takes a, then ab, and then c matches.
      starM = m++;
      starT = t;
    } else if (starM >= 0) {
      m = starM + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (m < AMask.size() && AMask[m] == u'*')
    ++m;
  return m == AMask.size();
}

bool TCommandLine::Search(int AMode, int AAction, QString& AValue, const QString& APattern, int ASkip)
{
  for (qsizetype i = 0; i < Params.size(); ++i) {
    const QString& p = Params[i];
    bool match = false;
    switch (AMode) {
    case smMask:
      match = MatchesMask(p, APattern);
      break;
    case smEquals:
      match = p.compare(APattern, Qt::CaseInsensitive) == 0;
      break;
    case smName:
      match = NamePart(p).compare(APattern, Qt::CaseInsensitive) == 0;
      break;
    default:
      break;
    }
    if (!match) continue;
    if (ASkip > 0) {
      --ASkip;
      continue;
    }
    // The value is taken before removeAt, since p refers into Params. saRemove and smEquals leave
    // AValue as the caller passed it.
    if (AAction != saRemove) {
      if (AMode == smMask)
        AValue = p;
      else if (AMode == smName)
        AValue = ValuePart(p);
    }
    if (AAction == saRemove || AAction == saGetAndRemove) Params.removeAt(i);
    return true;
  }
  return false;
}

} // namespace Keyquill
