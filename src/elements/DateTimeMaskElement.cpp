/*
 * Turns a moment into text by walking a mask from left to right, and offers an element whose own
 * text is such a mask. Before the walk, the formatter scans the whole mask twice, because a
 * twelve-hour marker or a day number changes how fields anywhere else in it are written. During
 * the walk, only the last letter token is remembered, to tell minutes from months. Names,
 * separators and regional forms come from a settings object, which the shorter overloads build
 * anew for each call. The element fills its drop-down list with ready-made masks before the
 * inherited lookup runs.
 */
#include "DateTimeMaskElement.h"

#include "document/DropDownList.h"
#include "foundation/Localization.h"

namespace Keyquill {

namespace {

// Folds only a to z, so the result does not depend on any locale; other characters come back
// unchanged.
char16_t UpperAscii(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Letters outside A to Z, Cyrillic ones for example, fail this test, so the formatter copies them
// as plain text.
bool IsAsciiLetter(QChar AChar)
{
  const char16_t c = UpperAscii(AChar);
  return c >= u'A' && c <= u'Z';
}

bool StartsAt(const QString& AText, qsizetype AAt, QLatin1StringView AWhat)
{
  // Near the end of the text the view is cut short and cannot equal the longer pattern, so any AAt
  // within the text is fine.
  return QStringView(AText).mid(AAt, AWhat.size()).compare(AWhat, Qt::CaseInsensitive) == 0 &&
         AAt + AWhat.size() <= AText.size();
}

QString Number(int AValue, int ADigits)
{
  // ADigits is a minimum width: 7 with two digits gives "07", while 12 with one digit stays "12".
  return QString::number(AValue).rightJustified(ADigits, u'0');
}

// A regional format without its time zone, which a mask never asks for.
QString WithoutZone(const QString& AFormat)
{
  QString out;
  bool quoted = false;
  for (QChar c : AFormat) {
    if (c == u'\'') quoted = !quoted;
    // Only a "t" outside quotes is the zone field; "HH:mm:ss t" becomes "HH:mm:ss" once the
    // trailing space is trimmed.
    if (!quoted && c == u't') continue;
    out += c;
  }
  return out.trimmed();
}

// The first character of a regional format that is not a field, a space or a quote.
QString SeparatorOf(const QString& AFormat, const QString& AFallback)
{
  // For "dd.MM.yyyy" this gives ".". Commas are passed over because they punctuate a format rather
  // than join its fields.
  for (QChar c : AFormat)
    if (!c.isLetterOrNumber() && !c.isSpace() && c != u'\'' && c != u',') return QString(c);
  return AFallback;
}

// Whether APredicate(index) holds at some character of the mask outside quotes; it answers
// true to stop, and may move the index past a run it has looked at.
template <class F> bool AnyUnquoted(const QString& AMask, F APredicate)
{
  // A null character means outside quotes. An unclosed quote hides the rest of the mask, which
  // matches how the formatter copies it.
  QChar quote;
  for (qsizetype i = 0; i < AMask.size(); ++i) {
    const QChar c = AMask[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (APredicate(i)) {
      return true;
    }
  }
  return false;
}

// Whether the mask asks for the 12-hour clock anywhere outside quotes.
bool WantsTwelveHours(const QString& AMask)
{
  return AnyUnquoted(AMask, [&](qsizetype& AAt) {
    return UpperAscii(AMask[AAt]) == u'A' && (StartsAt(AMask, AAt, QLatin1StringView("AM/PM")) ||
                                              StartsAt(AMask, AAt, QLatin1StringView("A/P")) ||
                                              StartsAt(AMask, AAt, QLatin1StringView("AMPM")));
  });
}

// Whether the mask holds the day of the month ("d" or "dd") outside quotes: month names then take
// the form they have in a date ("5 марта"), otherwise the one they have alone ("март 2014").
bool HasDayNumber(const QString& AMask)
{
  return AnyUnquoted(AMask, [&](qsizetype& AAt) {
    if (UpperAscii(AMask[AAt]) != u'D') return false;
    qsizetype end = AAt + 1;
    while (end < AMask.size() && UpperAscii(AMask[end]) == u'D')
      ++end;
    if (end - AAt <= 2) return true;
    // Stops on the last letter of the run, and the caller's increment moves past it. Without this,
    // the tail of "ddd" would be looked at again as "dd" and taken for a day number.
    AAt = end - 1;
    return false;
  });
}

} // namespace

// --- settings

QLocale TDateTimeFormatSettings::LocaleOfLanguage(uint16_t ALanguageId)
{
  struct TRow
  {
    uint16_t Id;
    QLocale::Language Language;
    QLocale::Territory Territory;
  };
  static const TRow Rows[] = {
      {1026, QLocale::Bulgarian, QLocale::Bulgaria}, {1030, QLocale::Danish, QLocale::Denmark},
      {1031, QLocale::German, QLocale::Germany},     {1033, QLocale::English, QLocale::UnitedStates},
      {1034, QLocale::Spanish, QLocale::Spain},      {1036, QLocale::French, QLocale::France},
      {1040, QLocale::Italian, QLocale::Italy},      {1041, QLocale::Japanese, QLocale::Japan},
      {1043, QLocale::Dutch, QLocale::Netherlands},  {1044, QLocale::NorwegianBokmal, QLocale::Norway},
      {1045, QLocale::Polish, QLocale::Poland},      {1046, QLocale::Portuguese, QLocale::Brazil},
      {1048, QLocale::Romanian, QLocale::Romania},   {1049, QLocale::Russian, QLocale::Russia},
      {1050, QLocale::Croatian, QLocale::Croatia},   {1053, QLocale::Swedish, QLocale::Sweden},
      {1058, QLocale::Ukrainian, QLocale::Ukraine},  {2052, QLocale::Chinese, QLocale::China},
  };
  // The identifier must match a row exactly; there is no fallback to a related language.
  for (const TRow& r : Rows)
    if (r.Id == ALanguageId) return QLocale(r.Language, r.Territory);
  return QLocale::c();
}

TDateTimeFormatSettings TDateTimeFormatSettings::Current()
{
  TDateTimeFormatSettings s;
  s.Region = QLocale::system();
  // Zero counts as not set: the default language is tried next, and if that is zero too, names
  // follow the regional settings.
  const TLangId language = Localization().Language ? Localization().Language : Localization().DefaultLanguage;
  s.Names = language ? LocaleOfLanguage(language) : s.Region;
  return s;
}

QString TDateTimeFormatSettings::DateSeparator() const
{
  return SeparatorOf(Region.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString TDateTimeFormatSettings::TimeSeparator() const
{
  return SeparatorOf(Region.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}

QString TDateTimeFormatSettings::ShortDate(const QDate& ADate) const
{
  return Region.toString(ADate, Region.dateFormat(QLocale::ShortFormat));
}

QString TDateTimeFormatSettings::LongDate(const QDate& ADate) const
{
  return Region.toString(ADate, Region.dateFormat(QLocale::LongFormat));
}

QString TDateTimeFormatSettings::ShortTime(const QTime& ATime) const
{
  return Region.toString(ATime, WithoutZone(Region.timeFormat(QLocale::ShortFormat)));
}

QString TDateTimeFormatSettings::LongTime(const QTime& ATime) const
{
  return Region.toString(ATime, WithoutZone(Region.timeFormat(QLocale::LongFormat)));
}

// --- formatting

QString FormatDateTimeMask(const QString& AMask, const QDateTime& ADateTime,
                           const TDateTimeFormatSettings& ASettings)
{
  const QString mask = AMask.isEmpty() ? QStringLiteral("c") : AMask;
  const QDate date = ADateTime.date();
  const QTime time = ADateTime.time();
  const bool twelve = WantsTwelveHours(mask);
  const bool inDate = HasDayNumber(mask);
  QString out;
  out.reserve(mask.size() + 16);
  char16_t last = 0; // the last letter token, so that "m" after an hour means minutes
  qsizetype i = 0;
  const qsizetype n = mask.size();
  while (i < n) {
    const QChar c = mask[i];
    if (c == u'\'' || c == u'"') {
      // A missing closing quote takes everything up to the end of the mask, and the index then
      // lands past n, which ends the loop.
      qsizetype end = mask.indexOf(c, i + 1);
      if (end < 0) end = n;
      out += QStringView(mask).mid(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (c == u'/') {
      out += ASettings.DateSeparator();
      ++i;
      continue;
    }
    if (c == u':') {
      out += ASettings.TimeSeparator();
      ++i;
      continue;
    }
    if (!IsAsciiLetter(c)) {
      out += c;
      ++i;
      continue;
    }
    char16_t token = UpperAscii(c);
    // In "hh:mm" the "mm" is minutes, since separators and quoted text leave the last token alone.
    // Any other letter between them breaks the link, so in "hh:nn:ss mm" it is the month.
    if (token == u'M' && last == u'H') token = u'N';
    last = token;
    if (token == u'A') {
      const bool pm = time.hour() >= 12;
      if (StartsAt(mask, i, QLatin1StringView("AM/PM"))) {
        // The marker is copied out of the mask itself, so its case is kept: "am/pm" gives "pm" at
        // 15:00.
        out += QStringView(mask).mid(pm ? i + 3 : i, 2);
        i += 5;
      } else if (StartsAt(mask, i, QLatin1StringView("A/P"))) {
        out += mask[pm ? i + 2 : i];
        i += 3;
      } else if (StartsAt(mask, i, QLatin1StringView("AMPM"))) {
        out += pm ? ASettings.Region.pmText() : ASettings.Region.amText();
        i += 4;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    qsizetype runEnd = i + 1;
    // Compares with the mask's letter, not with the token, which may have been changed from M to
    // N.
    while (runEnd < n && UpperAscii(mask[runEnd]) == UpperAscii(c))
      ++runEnd;
    const int count = int(qMin<qsizetype>(runEnd - i, 100));
    switch (token) {
    case u'Y':
      // For 2014, "y" and "yy" give "14", and three or more letters give "2014".
      out += count <= 2 ? Number(date.year() % 100, 2) : Number(date.year(), 4);
      break;
    case u'M':
      if (count <= 2)
        out += Number(date.month(), count);
      else {
        const QLocale::FormatType format = count == 3 ? QLocale::ShortFormat : QLocale::LongFormat;
        out += inDate ? ASettings.Names.monthName(date.month(), format)
                      : ASettings.Names.standaloneMonthName(date.month(), format);
      }
      break;
    case u'N':
      out += Number(time.minute(), qMin(count, 2));
      break;
    case u'D':
      if (count <= 2)
        out += Number(date.day(), count);
      else if (count <= 4)
        out += ASettings.Names.dayName(date.dayOfWeek(),
                                       count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
      else
        out += count == 5 ? ASettings.ShortDate(date) : ASettings.LongDate(date);
      break;
    case u'H': {
      int h = time.hour();
      // Hour 0 becomes 12, 12 stays, and 13 becomes 1.
      if (twelve) h = h == 0 ? 12 : h > 12 ? h - 12 : h;
      out += Number(h, qMin(count, 2));
      break;
    }
    case u'S':
      out += Number(time.second(), qMin(count, 2));
      break;
    case u'Z':
      // This is a padded count of milliseconds, not a fraction: 7 ms is "7" for "z" and "007" for
      // "zzz".
      out += Number(time.msec(), qMin(count, 3));
      break;
    case u'T':
      out += count == 1 ? ASettings.ShortTime(time) : ASettings.LongTime(time);
      break;
    case u'C':
      out += ASettings.ShortDate(date);
      // At exactly midnight the time is left out and only the date remains.
      if (time != QTime(0, 0)) out += u' ' + ASettings.LongTime(time);
      break;
    default:
      // A letter the masks do not know stands for itself.
      out += QStringView(mask).mid(i, runEnd - i);
      break;
    }
    i = runEnd;
  }
  return out;
}

QString FormatDateTimeMask(const QString& AMask, const QDateTime& ADateTime)
{
  return FormatDateTimeMask(AMask, ADateTime, TDateTimeFormatSettings::Current());
}

QString FormatDateTimeMask(TTextorElement* AElement, const QDateTime& ADateTime)
{
  // A null element gives an empty mask, which formats as "c".
  return FormatDateTimeMask(AElement ? AElement->GetText() : QString(), ADateTime);
}

// --- the element

KQ_DEFINE_ELEMENT(TCustomDateTimeMaskElement, TTextorElement)

TCustomDateTimeMaskElement::TCustomDateTimeMaskElement(const TElementContext& AContext) : inherited(AContext)
{
  TextOptions |= toIdentifierWords | toMaxWidth240;
  ValueOptions = voTextAllowed;
  IncludeVisualOptions(voDropDown | voValueList);
}

// The dots in these masks are copied as they stand, while each colon becomes the regional time
// separator. The default mask is the third entry, so a new element's text is found in the list.
const QStringList& TCustomDateTimeMaskElement::Masks()
{
  static const QStringList List = {
      "yyyy.mm.dd", "yyyy.mm.dd hh:nn", "yyyy.mm.dd hh:nn:ss",
      "dd.mm.yy",   "dd.mm.yy hh:nn",   "dd.mm.yy hh:nn:ss",
      "dd.mm.yyyy", "dd.mm.yyyy hh:nn", "dd.mm.yyyy hh:nn:ss",
  };
  return List;
}

void TCustomDateTimeMaskElement::InitDefaults(intptr_t AParam)
{
  inherited::InitDefaults(AParam);
  // Comes after the inherited defaults so that the mask is the text that remains.
  SetTextDirect(DefaultMask());
}

TDropDownItem* TCustomDateTimeMaskElement::FindDropDownItem(TDropDownItem* AItems)
{
  if (!AItems) return nullptr;
  // The rows must be added before the inherited search, which looks for the element's text among
  // them. Each call adds the full set again.
  for (const QString& mask : Masks())
    AItems->Add(-1, QString(), mask);
  return inherited::FindDropDownItem(AItems);
}

} // namespace Keyquill
