/*
 * Tests string tables and the choice of language. The fixture replaces the tables of a
 * TLocalization with small ones, so the lookups have known results: Russian holds id 4000,
 * Bulgarian does not. From there the tests follow a language code to the current language, a
 * string id to its text with English as the fallback, and a locale to the code offered at the
 * first start.
 */
#include "foundation/Localization.h"

#include <gtest/gtest.h>

using namespace Keyquill;

namespace {

constexpr TLangId Russian = 1049, Bulgarian = 1026;

TStringTable Table(const char* AText)
{
  return TStringTable::FromText(QString::fromUtf8(AText));
}

class LocalizationTest : public testing::Test
{
protected:
  void SetUp() override
  {
    L.StartUp();
    // A small world of its own: English, a complete Russian and a partial Bulgarian table.
    for (const TLanguageInfo& language : TLocalization::Languages())
      if (language.Id != TLocalization::LangEnglish) L.SetTable(language.Id, std::nullopt);
    // Id 4000 is present here and absent from the Bulgarian table, which decides whether a
    // language is offered below.
    L.SetTable(Russian, Table("4000\tКейквил\n4169\tПодсказка\n2018\tРусский\n"));
    L.SetTable(Bulgarian, Table("2018\tБългарски\n2020\tДобре\n"));
  }
  TLocalization L;
};

} // namespace

TEST_F(LocalizationTest, TableTextFormat)
{
  // The text holds escapes to decode, an unknown escape \x that keeps its backslash, and a line
  // ending in CR LF whose CR must not join the text.
  TStringTable t = Table("# comment\n\n10\ta\\tb\\r\\nc\\\\d\\x\r\n11\t\n12\t \xc2\xa0\n13 no tab\n");
  EXPECT_EQ(t.Get(10), QString("a\tb\r\nc\\d\\x"));
  EXPECT_FALSE(t.Has(11));
  // Text is not trimmed: the space and the no-break space, C2 A0 in UTF-8, both stay.
  EXPECT_EQ(t.Get(12), QString(" ") + QChar(0xA0));
  EXPECT_EQ(t.Count(), 3);
}

TEST_F(LocalizationTest, LanguagesFallBackToEnglishStringByString)
{
  EXPECT_EQ(L.Language, TLocalization::LangEnglish);
  EXPECT_EQ(L.LoadStr(4000), "Keyquill");
  L.ApplyLanguageCode("RUS");
  EXPECT_EQ(L.Language, Russian);
  EXPECT_EQ(L.LoadStr(4169), QString::fromUtf8("Подсказка"));
  EXPECT_EQ(L.LoadStr(2074), "File not found: %1"); // only in English
  L.ApplyLanguageCode("BGR");
  EXPECT_EQ(L.LoadStr(2020), QString::fromUtf8("Добре"));
  EXPECT_EQ(L.LoadStr(4000), "Keyquill");
  EXPECT_EQ(L.LoadStr(999999), "");
  // Asks one table only; there is no fallback to English, unlike LoadStr.
  EXPECT_EQ(L.LoadStrLang(2074, Bulgarian), "");
  for (const char* unknown : {"", "rus", "XXX"}) {
    // Leaves English first, so that the check shows a real return to it. Codes are case-sensitive,
    // so "rus" counts as unknown.
    L.ApplyLanguageCode("BGR");
    L.ApplyLanguageCode(unknown);
    EXPECT_EQ(L.Language, TLocalization::LangEnglish) << unknown;
  }
}

TEST_F(LocalizationTest, LanguageChangesNotifyOnce)
{
  struct TCounter
  {
    int Count = 0;
    void On(TItfObject*, int ANotify, intptr_t, intptr_t) { Count += ANotify == TLocalization::lnChanged; }
  } counter;
  L.AddNotifyEvent(TItfNotifyEvent::Of<&TCounter::On>(&counter));
  L.ApplyLanguageCode("RUS");
  L.ApplyLanguageCode("RUS");
  EXPECT_EQ(counter.Count, 1);
  // L belongs to the fixture and outlives the local counter, so its entry must go first.
  L.RemoveNotifyEvent(TItfNotifyEvent::Of<&TCounter::On>(&counter));
}

TEST_F(LocalizationTest, FormatReplacesFirstOccurrenceOfEachPlaceholder)
{
  const QString update = L.FormatStr(2064, {"2.0", "1.5"});
  const QChar nbsp(0xA0);
  // QString::arg fills all places of the same marker, so one call sets both no-break spaces.
  EXPECT_TRUE(update.startsWith(
      QString("The newer version of%1the program is%1available: 2.0. You currently use the version: 1.5.\r\n")
          .arg(nbsp)))
      << update.toStdString();
  EXPECT_EQ(FormatText("%1 and %1", {"x"}), "x and %1");
  // "%1-%2" becomes "%2-%2", and the second value then replaces the first "%2".
  EXPECT_EQ(FormatText("%1-%2", {"%2", "y"}), "y-%2"); // inserted text is searched again
  // The digits are read as a whole, so "%1" does not match inside "%10".
  EXPECT_EQ(FormatText("%10 %1", {"a"}), "%10 a");
  EXPECT_EQ(FormatText("none", {"a"}), "none");
}

TEST_F(LocalizationTest, LanguageCodesAndFirstStartChoice)
{
  EXPECT_EQ(TLocalization::LanguageIdOfCode("DEU").value_or(0), 1031);
  EXPECT_EQ(TLocalization::LanguageIdOfCode("CHS").value_or(0), 2052);
  EXPECT_FALSE(TLocalization::LanguageIdOfCode("deu").has_value());
  // A language is listed when its own table has the id.
  EXPECT_EQ(L.AvailableLanguageCodes(4000), (QStringList{"ENU", "RUS"}));
  EXPECT_EQ(L.AvailableLanguageCodes(2018), (QStringList{"BGR", "ENU", "RUS"}));

  struct TCase
  {
    QLocale Locale;
    const char* Expected;
  };
  const TCase cases[] = {
      {QLocale(QLocale::Russian, QLocale::Russia), "RUS"},
      {QLocale(QLocale::Bulgarian, QLocale::Bulgaria), "ENU"}, // partial table
      {QLocale(QLocale::German, QLocale::Austria), "ENU"},     // no table for that sublanguage
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "ENU"},
      {QLocale(QLocale::Finnish, QLocale::Finland), "ENU"},
  };
  for (const TCase& tc : cases)
    EXPECT_EQ(L.UserLanguageCode(4000, tc.Locale), tc.Expected) << tc.Locale.name().toStdString();
  EXPECT_EQ(TLocalization::LangIdOfLocale(QLocale(QLocale::German, QLocale::Germany)), 1031);
  // The sublanguage sits above the low ten bits: 3 * 0x400 + 0x07 gives 0x0C07, while Germany has
  // 1 * 0x400 + 0x07 = 1031.
  EXPECT_EQ(TLocalization::LangIdOfLocale(QLocale(QLocale::German, QLocale::Austria)), 0x0C07);
  EXPECT_EQ(TLocalization::LangIdOfLocale(QLocale(QLocale::Chinese, QLocale::China)), 2052);
}
