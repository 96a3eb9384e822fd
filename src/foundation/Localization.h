#pragma once
// Texts by string id in the active language, falling back to English.
#include "ItfObject.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

namespace Keyquill {

using TLangId = uint16_t;

// One language's texts. The resource form is UTF-8, one "id<TAB>text" a line, with the escapes
// \\ \n \r \t; lines starting with '#' and empty lines are skipped.
class TStringTable
{
public:
  static TStringTable FromText(const QString& AText);
  QString Get(int AId) const { return FStrings.value(AId); }
  bool Has(int AId) const { return !FStrings.value(AId).isEmpty(); }
  void Set(int AId, const QString& AText) { FStrings.insert(AId, AText); }
  int Count() const { return int(FStrings.size()); }

private:
  QHash<int, QString> FStrings;
};

struct TLanguageInfo
{
  TLangId Id;
  const char* Code;
};

class TLocalization : public TItfObject
{
  KQ_OBJECT(TLocalization, TItfObject)
public:
  static constexpr int lnChanged = 1;
  static constexpr TLangId LangEnglish = 1033;

  TLangId DefaultLanguage = 0;
  TLangId Language = 0;

  void SetLanguage(TLangId AId);
  void SetDefaultLanguage(TLangId AId);

  QString LoadStr(int AId);
  QString LoadStrLang(int AId, TLangId ALanguageId);
  QString FormatStr(int AId, const QStringList& AArgs);

  // The languages the program knows, in the order of the language chooser.
  static const std::vector<TLanguageInfo>& Languages();
  static std::optional<TLangId> LanguageIdOfCode(const QString& ACode);
  static QString CodeOfLanguageId(TLangId AId);
  QStringList AvailableLanguageCodes(int AId);
  // The first-start choice for the user's system language.
  QString UserLanguageCode(int AId);
  QString UserLanguageCode(int AId, const QLocale& ASystem);
  // The language identifier, sublanguage included, of a locale; 0 for a language the program does not know.
  static TLangId LangIdOfLocale(const QLocale& ALocale);

  // English, active until the settings are read.
  void StartUp();
  // What a change of the "Language" setting does: an empty or unknown code selects the default.
  void ApplyLanguageCode(const QString& ACode);

  // Replaces (or with null, drops) a language's table; by default tables come from the resources.
  void SetTable(TLangId ALanguageId, std::optional<TStringTable> ATable);

private:
  const TStringTable* Table(TLangId ALanguageId);
  std::map<TLangId, std::optional<TStringTable>> FTables;
};

// The one language object of the program.
TLocalization& Localization();
inline QString LoadStr(int AId)
{
  return Localization().LoadStr(AId);
}
inline QString FormatStr(int AId, const QStringList& AArgs)
{
  return Localization().FormatStr(AId, AArgs);
}
// "%1", "%2", ... each replaced at its first occurrence, in argument order.
QString FormatText(QString AText, const QStringList& AArgs);

} // namespace Keyquill
