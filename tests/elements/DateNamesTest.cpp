// Month and day names of the date-and-time element follow the program's language; formats and
// separators stay the user's regional ones.
#include "elements/DateTimeMaskElement.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

using namespace Keyquill;

namespace {

const QDateTime Wednesday(QDate(2014, 3, 5), QTime(14, 7, 9)); // 5 March 2014

class DateNames : public testing::Test
{
protected:
  void TearDown() override { Localization().StartUp(); }
};

TEST_F(DateNames, FollowTheChosenLanguage)
{
  struct TCase
  {
    const char* Code;
    const char* Long;  // "dddd, d mmmm yyyy"
    const char* Short; // "ddd d mmm"
    const char* Alone; // "mmmm yyyy": the month without a day
  };
  const TCase cases[] = {
      {"ENU", "Wednesday, 5 March 2014", "Wed 5 Mar", "March 2014"},
      {"DEU", "Mittwoch, 5 März 2014", "Mi. 5 März", "März 2014"},
      {"RUS", "среда, 5 марта 2014", "ср 5 мар.", "март 2014"},
      {"JPN", "水曜日, 5 3月 2014", "水 5 3月", "3月 2014"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    Localization().StartUp();
    Localization().ApplyLanguageCode(QString::fromLatin1(c.Code));
    EXPECT_EQ(FormatDateTimeMask("dddd, d mmmm yyyy", Wednesday), QString::fromUtf8(c.Long));
    EXPECT_EQ(FormatDateTimeMask("ddd d mmm", Wednesday), QString::fromUtf8(c.Short));
    EXPECT_EQ(FormatDateTimeMask("mmmm yyyy", Wednesday), QString::fromUtf8(c.Alone));
    // Numbers and the regional parts do not change with the language.
    EXPECT_EQ(FormatDateTimeMask("yyyy.mm.dd hh:nn:ss", Wednesday),
              FormatDateTimeMask("yyyy.mm.dd hh:nn:ss", Wednesday,
                                 TDateTimeFormatSettings{QLocale::c(), QLocale::system()}));
  }
}

TEST_F(DateNames, ChangeWithTheLanguageAtOnce)
{
  Localization().ApplyLanguageCode("DEU");
  EXPECT_EQ(FormatDateTimeMask("dddd", Wednesday), "Mittwoch");
  Localization().ApplyLanguageCode("RUS");
  EXPECT_EQ(FormatDateTimeMask("dddd", Wednesday), QString::fromUtf8("среда"));
  EXPECT_EQ(FormatDateTimeMask("mmmm 'd'", Wednesday), QString::fromUtf8("март d")) << "a quoted d is no day";
  // An unknown code is English.
  Localization().ApplyLanguageCode("XXX");
  EXPECT_EQ(FormatDateTimeMask("dddd", Wednesday), "Wednesday");
}

} // namespace
