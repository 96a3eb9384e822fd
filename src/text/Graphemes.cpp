/*
 * Finds grapheme boundaries by running QTextBoundaryFinder over a small window around the index.
 * Pairs of simple characters are answered at once; otherwise the window is widened to hard
 * boundaries, where a break holds whatever surrounds it. The character tests lean towards joining,
 * since a needless join only widens the window while a missed one would cut a cluster. Finder
 * positions count from the window start, so results are shifted back by it.
 */
#include "Graphemes.h"

#include <QTextBoundaryFinder>

namespace Keyquill {

namespace {

// Below U+0300 there are no combining, prepended or joining characters, so two such characters
// always stand in clusters of their own, except CR LF.
bool SimplePair(QStringView AText, qsizetype AIndex)
{
  // Reads both neighbours, so callers must ensure that AIndex is at least 1 and below the size.
  const char16_t a = AText[AIndex - 1].unicode(), b = AText[AIndex].unicode();
  return a < 0x300 && b < 0x300 && !(a == u'\r' && b == u'\n');
}

bool IsHangul(char32_t C)
{
  return (C >= 0x1100 && C <= 0x11FF) || (C >= 0xA960 && C <= 0xA97F) || (C >= 0xAC00 && C <= 0xD7FF);
}

bool IsRegionalIndicator(char32_t C)
{
  // Flags pair up from the start of a run of indicators. Counting them as both joining and holding
  // keeps hard boundaries out of the run, so the window reaches back to its start.
  return C >= 0x1F1E6 && C <= 0x1F1FF;
}

// May belong to the cluster of the character in front of it.
bool MayJoin(char32_t C)
{
  switch (QChar::category(C)) {
  case QChar::Mark_NonSpacing:
  case QChar::Mark_SpacingCombining:
  case QChar::Mark_Enclosing:
  case QChar::Other_Format:
  case QChar::Other_Surrogate:
    return true;
  default:
    break;
  }
  return IsHangul(C) || IsRegionalIndicator(C) || (C >= 0x1F3FB && C <= 0x1F3FF) || C == u'\n';
}

// May take the character after it into its cluster.
bool MayHold(char32_t C)
{
  // The zero width joiner U+200D is a format character and ties emoji together, so it must hold
  // what follows.
  if (QChar::category(C) == QChar::Other_Format || QChar::category(C) == QChar::Other_Surrogate) return true;
  if (IsHangul(C) || IsRegionalIndicator(C) || C == u'\r') return true;
  return (C >= 0x600 && C <= 0x605) || C == 0x6DD || C == 0x70F || C == 0x890 || C == 0x891 || C == 0x8E2 ||
         C == 0xD4E || C == 0x110BD || C == 0x110CD || C == 0x111C2 || C == 0x111C3 || C == 0x1193F ||
         C == 0x11941 || C == 0x11A3A || (C >= 0x11A84 && C <= 0x11A89) || C == 0x11D46;
}

// A boundary whatever stands before it: the rules look back no further than the cluster in front,
// and neither neighbour can join the other.
bool IsHardBoundary(QStringView AText, qsizetype AIndex)
{
  const qsizetype n = AText.size();
  if (AIndex <= 0 || AIndex >= n) return true;
  if (SimplePair(AText, AIndex)) return true;
  const QChar a = AText[AIndex - 1], b = AText[AIndex];
  if (a.isHighSurrogate() && b.isLowSurrogate()) return false;
  char32_t next = b.unicode();
  // Both halves are combined so that the tests see the real character; a lone surrogate is tested
  // as it is.
  if (b.isHighSurrogate() && AIndex + 1 < n && AText[AIndex + 1].isLowSurrogate())
    next = QChar::surrogateToUcs4(b, AText[AIndex + 1]);
  char32_t prev = a.unicode();
  if (a.isLowSurrogate() && AIndex >= 2 && AText[AIndex - 2].isHighSurrogate())
    prev = QChar::surrogateToUcs4(AText[AIndex - 2], a);
  return !MayJoin(next) && !MayHold(prev);
}

qsizetype HardBoundaryAtOrBefore(QStringView AText, qsizetype AIndex)
{
  qsizetype i = qMin(AIndex, AText.size());
  // For "e" followed by U+0301, index 1 is refused because the mark may join, and the walk ends at
  // 0.
  while (i > 0 && !IsHardBoundary(AText, i))
    --i;
  return i;
}

qsizetype HardBoundaryAtOrAfter(QStringView AText, qsizetype AIndex)
{
  qsizetype i = qMax<qsizetype>(AIndex, 0);
  while (i < AText.size() && !IsHardBoundary(AText, i))
    ++i;
  return i;
}

QTextBoundaryFinder Finder(QStringView AText, qsizetype AFrom, qsizetype ATo)
{
  return QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, AText.data() + AFrom, ATo - AFrom);
}

} // namespace

bool IsGraphemeBoundary(QStringView AText, qsizetype AIndex)
{
  if (AIndex <= 0 || AIndex >= AText.size()) return true;
  if (SimplePair(AText, AIndex)) return true;
  // Starts from the unit in front: if AIndex itself were the window start, the finder would see
  // nothing before it.
  const qsizetype from = HardBoundaryAtOrBefore(AText, AIndex - 1);
  QTextBoundaryFinder f = Finder(AText, from, AIndex + 1);
  f.setPosition(AIndex - from);
  return f.isAtBoundary();
}

qsizetype PrevGraphemeBoundary(QStringView AText, qsizetype AIndex)
{
  if (AIndex <= 1) return 0;
  // Past the end, the size itself is the largest boundary below the index.
  if (AIndex > AText.size()) return AText.size();
  if (SimplePair(AText, AIndex - 1)) return AIndex - 1;
  const qsizetype from = HardBoundaryAtOrBefore(AText, AIndex - 1);
  QTextBoundaryFinder f = Finder(AText, from, AIndex);
  f.setPosition(AIndex - from);
  const qsizetype b = f.toPreviousBoundary();
  // A negative answer means the finder found none; the window start is a boundary in its own
  // right.
  return b < 0 ? from : from + b;
}

qsizetype NextGraphemeBoundary(QStringView AText, qsizetype AIndex)
{
  const qsizetype n = AText.size();
  if (AIndex < 0) return 0;
  if (AIndex + 1 >= n) return n;
  if (SimplePair(AText, AIndex + 1)) return AIndex + 1;
  const qsizetype from = HardBoundaryAtOrBefore(AText, AIndex);
  // The window runs to the end of the cluster. In "a", "e", U+0301, "b" with index 1 it spans 1 to
  // 3, the finder answers 2, and the result is 1 + 2 = 3.
  const qsizetype to = HardBoundaryAtOrAfter(AText, AIndex + 1);
  QTextBoundaryFinder f = Finder(AText, from, to);
  f.setPosition(AIndex - from);
  const qsizetype b = f.toNextBoundary();
  return b < 0 ? to : from + b;
}

qsizetype GraphemeBoundaryAtOrBefore(QStringView AText, qsizetype AIndex)
{
  if (AIndex >= AText.size()) return AText.size();
  return IsGraphemeBoundary(AText, AIndex) ? AIndex : PrevGraphemeBoundary(AText, AIndex);
}

} // namespace Keyquill
