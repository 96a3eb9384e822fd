#pragma once
// A text element whose text is a date-and-time mask, with ready-made masks in its drop-down list,
// and the formatting of a moment by such a mask.
#include "text/TextorElement.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace Keyquill {

class TDropDownItem;

// What a mask takes from the user's settings: month and day names from the program's language,
// formats, separators and the morning and afternoon texts from the regional settings.
struct TDateTimeFormatSettings
{
  QLocale Names = QLocale::c();
  QLocale Region = QLocale::c();

  // The language the program shows now and the user's regional settings.
  static TDateTimeFormatSettings Current();
  // The locale of one of the program's languages; the C locale for an unknown one.
  static QLocale LocaleOfLanguage(uint16_t ALanguageId);

  QString DateSeparator() const;
  QString TimeSeparator() const;
  QString ShortDate(const QDate& ADate) const;
  QString LongDate(const QDate& ADate) const;
  QString ShortTime(const QTime& ATime) const;
  QString LongTime(const QTime& ATime) const;
};

// The moment by the mask; letters in either case, quoted text copied without its quotes, any
// other character copied. An empty mask formats as "c". Linear in the mask's length.
QString FormatDateTimeMask(const QString& AMask, const QDateTime& ADateTime,
                           const TDateTimeFormatSettings& ASettings);
QString FormatDateTimeMask(const QString& AMask, const QDateTime& ADateTime);

class TCustomDateTimeMaskElement : public TTextorElement
{
  KQ_ELEMENT(TCustomDateTimeMaskElement, TTextorElement)
public:
  // The drop-down visual flags of this element (list offered; 1024 marks it as a value list).
  static constexpr uint16_t voValueList = 1024;

  explicit TCustomDateTimeMaskElement(const TElementContext& AContext);

  // The ready-made masks, in the order of the list.
  static const QStringList& Masks();
  static QString DefaultMask() { return QStringLiteral("yyyy.mm.dd hh:nn:ss"); }

  void InitDefaults(intptr_t AParam) override;
  // Adds the masks under AItems; answers the row the text matches.
  TDropDownItem* FindDropDownItem(TDropDownItem* AItems);
  bool DropDownItemChosen(TDropDownItem* AItem);
};

// The element's mask applied to the moment.
QString FormatDateTimeMask(TTextorElement* AElement, const QDateTime& ADateTime);

} // namespace Keyquill
