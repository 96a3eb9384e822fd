/*
 * Looks up interface texts by number and language, and picks a language code for a system locale.
 * Tables come from tab-separated text resources, are parsed on first use and stay in one map that
 * SetTable can also fill. LoadStr reads the current language and falls back to the default one, so
 * StartUp has to set the default before ApplyLanguageCode can rely on it. A change of either
 * language notifies the registered handlers, while a change of table does not.
 */
#include "Localization.h"

#include <QFile>

namespace Keyquill {

KQ_DEFINE_CLASS(TLocalization, TItfObject)

namespace {

// An escape takes two characters at once, so two backslashes followed by n give a backslash and an
// n, not a line break.
QString Unescape(QStringView AText)
{
  QString out;
  out.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    QChar c = AText[i];
    // A lone backslash at the very end has no partner and is copied as it is.
    if (c == u'\\' && i + 1 < AText.size()) {
      QChar e = AText[++i];
      switch (e.unicode()) {
      case 'n':
        out += u'\n';
        break;
      case 'r':
        out += u'\r';
        break;
      case 't':
        out += u'\t';
        break;
      case '\\':
        out += u'\\';
        break;
      default:
        // Unknown escapes keep their backslash, so the text loses nothing.
        out += c;
        out += e;
        break;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// An identifier holds the primary language in its low 10 bits and the sublanguage above them:
// 0x0807 is 2 << 10 plus 7, sublanguage 2 of German.
struct TSubLanguage
{
  QLocale::Language Language;
  QLocale::Territory Territory;
  TLangId Id;
};

// Windows language identifiers of the languages the program carries, per country.
const TSubLanguage SubLanguages[] = {
    {QLocale::Bulgarian, QLocale::Bulgaria, 0x0402},      {QLocale::Chinese, QLocale::Taiwan, 0x0404},
    {QLocale::Chinese, QLocale::China, 0x0804},           {QLocale::Chinese, QLocale::HongKong, 0x0C04},
    {QLocale::Chinese, QLocale::Singapore, 0x1004},       {QLocale::Chinese, QLocale::Macao, 0x1404},
    {QLocale::Danish, QLocale::Denmark, 0x0406},          {QLocale::German, QLocale::Germany, 0x0407},
    {QLocale::German, QLocale::Switzerland, 0x0807},      {QLocale::German, QLocale::Austria, 0x0C07},
    {QLocale::German, QLocale::Luxembourg, 0x1007},       {QLocale::German, QLocale::Liechtenstein, 0x1407},
    {QLocale::English, QLocale::UnitedStates, 0x0409},    {QLocale::English, QLocale::UnitedKingdom, 0x0809},
    {QLocale::English, QLocale::Australia, 0x0C09},       {QLocale::English, QLocale::Canada, 0x1009},
    {QLocale::English, QLocale::NewZealand, 0x1409},      {QLocale::English, QLocale::Ireland, 0x1809},
    {QLocale::Spanish, QLocale::Spain, 0x040A},           {QLocale::Spanish, QLocale::Mexico, 0x080A},
    {QLocale::French, QLocale::France, 0x040C},           {QLocale::French, QLocale::Belgium, 0x080C},
    {QLocale::French, QLocale::Canada, 0x0C0C},           {QLocale::French, QLocale::Switzerland, 0x100C},
    {QLocale::Italian, QLocale::Italy, 0x0410},           {QLocale::Italian, QLocale::Switzerland, 0x0810},
    {QLocale::Japanese, QLocale::Japan, 0x0411},          {QLocale::Dutch, QLocale::Netherlands, 0x0413},
    {QLocale::Dutch, QLocale::Belgium, 0x0813},           {QLocale::NorwegianBokmal, QLocale::Norway, 0x0414},
    {QLocale::NorwegianNynorsk, QLocale::Norway, 0x0814}, {QLocale::Polish, QLocale::Poland, 0x0415},
    {QLocale::Portuguese, QLocale::Brazil, 0x0416},       {QLocale::Portuguese, QLocale::Portugal, 0x0816},
    {QLocale::Romanian, QLocale::Romania, 0x0418},        {QLocale::Russian, QLocale::Russia, 0x0419},
    {QLocale::Croatian, QLocale::Croatia, 0x041A},        {QLocale::Swedish, QLocale::Sweden, 0x041D},
    {QLocale::Swedish, QLocale::Finland, 0x081D},         {QLocale::Ukrainian, QLocale::Ukraine, 0x0422},
};

struct TPrimaryLanguage
{
  QLocale::Language Language;
  TLangId Primary;
};

// Used when the country has no entry above. Both Norwegian forms share 20, and UserLanguageCode
// switches on these same numbers, so a new language needs a case there too.
const TPrimaryLanguage PrimaryLanguages[] = {
    {QLocale::Bulgarian, 2},  {QLocale::Chinese, 4},          {QLocale::Danish, 6},
    {QLocale::German, 7},     {QLocale::English, 9},          {QLocale::Spanish, 10},
    {QLocale::French, 12},    {QLocale::Italian, 16},         {QLocale::Japanese, 17},
    {QLocale::Dutch, 19},     {QLocale::NorwegianBokmal, 20}, {QLocale::NorwegianNynorsk, 20},
    {QLocale::Polish, 21},    {QLocale::Portuguese, 22},      {QLocale::Romanian, 24},
    {QLocale::Russian, 25},   {QLocale::Croatian, 26},        {QLocale::Swedish, 29},
    {QLocale::Ukrainian, 34},
};

} // namespace

// Each line is a number, a tab and the text. Lines are split before escapes are resolved, which is
// how a text can contain line breaks of its own.
TStringTable TStringTable::FromText(const QString& AText)
{
  TStringTable table;
  for (QStringView line : QStringView(AText).split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    qsizetype tab = line.indexOf(u'\t');
    // Skips lines without a tab as well as those with nothing before it. Only the first tab
    // separates; later ones belong to the text.
    if (tab <= 0) continue;
    bool ok = false;
    int id = line.left(tab).toInt(&ok);
    if (ok) table.FStrings.insert(id, Unescape(line.mid(tab + 1)));
  }
  return table;
}

// One identifier per code, in decimal: 1031 is 0x0407, German in Germany. Other countries'
// identifiers, such as 0x0807, are absent, so CodeOfLanguageId answers an empty string for them.
const std::vector<TLanguageInfo>& TLocalization::Languages()
{
  static const std::vector<TLanguageInfo> List = {
      {1026, "BGR"}, {1030, "DAN"}, {1031, "DEU"}, {1033, "ENU"}, {1034, "ESP"}, {1036, "FRA"},
      {1040, "ITA"}, {1041, "JPN"}, {1043, "NLD"}, {1044, "NOR"}, {1045, "PLK"}, {1046, "PTB"},
      {1048, "ROM"}, {1049, "RUS"}, {1050, "HRV"}, {1053, "SVE"}, {1058, "UKR"}, {2052, "CHS"},
  };
  return List;
}

// The comparison is case-sensitive: "DEU" is found, "deu" is not.
std::optional<TLangId> TLocalization::LanguageIdOfCode(const QString& ACode)
{
  for (const TLanguageInfo& l : Languages())
    if (ACode == QLatin1String(l.Code)) return l.Id;
  return std::nullopt;
}

QString TLocalization::CodeOfLanguageId(TLangId AId)
{
  for (const TLanguageInfo& l : Languages())
    if (l.Id == AId) return QString::fromLatin1(l.Code);
  return {};
}

void TLocalization::SetLanguage(TLangId AId)
{
  if (AId == Language) return;
  // Stored before notifying, so handlers that load texts already get the new language.
  Language = AId;
  Notify(lnChanged, 0, 0);
}

void TLocalization::SetDefaultLanguage(TLangId AId)
{
  if (AId == DefaultLanguage) return;
  DefaultLanguage = AId;
  Notify(lnChanged, 0, 0);
}

void TLocalization::SetTable(TLangId ALanguageId, std::optional<TStringTable> ATable)
{
  // Storing an empty optional marks the language as having no table, and Table then no longer
  // tries the resource. A pointer obtained from Table must not be kept across this call, because
  // it points into the entry replaced here.
  FTables[ALanguageId] = std::move(ATable);
}

const TStringTable* TLocalization::Table(TLangId ALanguageId)
{
  auto it = FTables.find(ALanguageId);
  if (it == FTables.end()) {
    std::optional<TStringTable> table;
    QString code = CodeOfLanguageId(ALanguageId);
    if (!code.isEmpty()) {
      QFile file(QStringLiteral(":/strings/%1.txt").arg(code));
      if (file.open(QIODevice::ReadOnly)) table = TStringTable::FromText(QString::fromUtf8(file.readAll()));
    }
    // A failed load is remembered as well, so a language without a resource is tried only once.
    it = FTables.emplace(ALanguageId, std::move(table)).first;
  }
  return it->second ? &*it->second : nullptr;
}

QString TLocalization::LoadStrLang(int AId, TLangId ALanguageId)
{
  const TStringTable* table = Table(ALanguageId);
  return table ? table->Get(AId) : QString();
}

QString TLocalization::LoadStr(int AId)
{
  QString s = LoadStrLang(AId, Language);
  // An empty text counts as missing. The fallback is skipped when no default is set or when it is
  // the language just tried.
  if (s.isEmpty() && DefaultLanguage != 0 && DefaultLanguage != Language)
    s = LoadStrLang(AId, DefaultLanguage);
  return s;
}

// Argument i fills the first free-standing placeholder %(i+1); further occurrences of the same
// number stay in the text.
QString FormatText(QString AText, const QStringList& AArgs)
{
  for (int i = 0; i < AArgs.size(); ++i) {
    const QString placeholder = QLatin1Char('%') + QString::number(i + 1);
    qsizetype from = 0;
    while (true) {
      qsizetype at = AText.indexOf(placeholder, from);
      if (at < 0) break;
      qsizetype end = at + placeholder.size();
      // "%1" is not the start of "%10".
      if (end < AText.size() && AText[end].isDigit()) {
        // In "%10 %1" the first argument matches at 0, sees the digit 0 behind it, and searches on
        // from 2 to find the real placeholder at 4.
        from = end;
        continue;
      }
      AText.replace(at, placeholder.size(), AArgs[i]);
      break;
    }
  }
  return AText;
}

QString TLocalization::FormatStr(int AId, const QStringList& AArgs)
{
  return FormatText(LoadStr(AId), AArgs);
}

// Checks the language's own table without the fallback, and so loads the tables of all listed
// languages.
QStringList TLocalization::AvailableLanguageCodes(int AId)
{
  QStringList codes;
  for (const TLanguageInfo& l : Languages())
    if (!LoadStrLang(AId, l.Id).isEmpty()) codes.append(QString::fromLatin1(l.Code));
  return codes;
}

// An exact language and country pair wins. Otherwise the sublanguage bits are all set, so German
// in an unlisted country gives 0xFC07, and an unlisted language gives 0.
TLangId TLocalization::LangIdOfLocale(const QLocale& ALocale)
{
  for (const TSubLanguage& s : SubLanguages)
    if (s.Language == ALocale.language() && s.Territory == ALocale.territory()) return s.Id;
  for (const TPrimaryLanguage& p : PrimaryLanguages)
    if (p.Language == ALocale.language())
      return TLangId((0x3F << 10) | p.Primary); // a country the program has no sublanguage for
  return 0;
}

QString TLocalization::UserLanguageCode(int AId)
{
  return UserLanguageCode(AId, QLocale::system());
}

QString TLocalization::UserLanguageCode(int AId, const QLocale& ASystem)
{
  const TLangId full = LangIdOfLocale(ASystem);
  QString code;
  // Keeps the primary language only: 0x0407 and 0xFC07 both give 7. English (9) and unknown
  // locales (0) take the default branch.
  switch (full & 0x3FF) {
  case 2:
    code = "BGR";
    break;
  case 4:
    code = "CHS";
    break;
  case 6:
    code = "DAN";
    break;
  case 7:
    code = "DEU";
    break;
  case 10:
    code = "ESP";
    break;
  case 12:
    code = "FRA";
    break;
  case 16:
    code = "ITA";
    break;
  case 17:
    code = "JPN";
    break;
  case 19:
    code = "NLD";
    break;
  case 20:
    code = "NOR";
    break;
  case 21:
    code = "PLK";
    break;
  case 22:
    code = "PTB";
    break;
  case 24:
    code = "ROM";
    break;
  case 25:
    code = "RUS";
    break;
  case 26:
    code = "HRV";
    break;
  case 29:
    code = "SVE";
    break;
  case 34:
    code = "UKR";
    break;
  default:
    code = "ENU";
    break;
  }
  // The text AId is probed under the full identifier, not under that of the chosen code; without
  // one there the answer is English.
  if (LoadStrLang(AId, full).isEmpty()) code = "ENU";
  return code;
}

void TLocalization::StartUp()
{
  // The default goes first because the next line reads it.
  SetDefaultLanguage(LangEnglish);
  SetLanguage(DefaultLanguage);
}

void TLocalization::ApplyLanguageCode(const QString& ACode)
{
  // An empty or unknown code selects the default language.
  std::optional<TLangId> id = ACode.isEmpty() ? std::nullopt : LanguageIdOfCode(ACode);
  SetLanguage(id ? *id : DefaultLanguage);
}

TLocalization& Localization()
{
  // Created on the first call and shared by all callers, along with its tables and handlers.
  static TLocalization Instance;
  return Instance;
}

} // namespace Keyquill
