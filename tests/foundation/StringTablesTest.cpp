// Every translated table must carry exactly the English table's texts, with the same placeholders,
// item lines, accelerators and emphasis brackets, and must really be translated.
#include "foundation/Localization.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>

using namespace Keyquill;

namespace {

QString StringsDir()
{
  return QString::fromLocal8Bit(qgetenv("KQ_TEST_DATA")) + QStringLiteral("/../../resources/strings");
}

// Raw lines (escapes kept), so "\r\n" item separators can be counted as written.
std::map<int, QString> ReadTable(const QString& ACode)
{
  // Stays empty when the file cannot be opened; the caller reports that as a missing table.
  std::map<int, QString> table;
  QFile file(StringsDir() + QLatin1Char('/') + ACode + QStringLiteral(".txt"));
  if (!file.open(QIODevice::ReadOnly)) return table;
  const QString text = QString::fromUtf8(file.readAll());
  // Taken by value, because the line is shortened below.
  for (QString line : text.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    // Only the first tab separates; later ones belong to the text. A line without a tab, or with
    // nothing before it, leaves ok false and is skipped.
    const qsizetype tab = line.indexOf(u'\t');
    bool ok = false;
    const int id = tab > 0 ? line.left(tab).toInt(&ok) : 0;
    // If an id occurs twice, the later line wins.
    if (ok) table[id] = line.mid(tab + 1);
  }
  return table;
}

// Returns the markers sorted, since a translation may need another word order: "%2 of %1" and "%1:
// %2" both give "%1", "%2". Repeated markers are kept, so their number is compared too.
QStringList Placeholders(const QString& AText)
{
  // The digits are taken together, so "%10" is one marker and not "%1" with a zero behind it.
  static const QRegularExpression Re(QStringLiteral("%(\\d+|s|d)"));
  QStringList found;
  for (auto it = Re.globalMatch(AText); it.hasNext();)
    found << it.next().captured(0);
  found.sort();
  return found;
}

int Accelerators(QString AText)
{
  // A doubled ampersand stands for a visible one and is no accelerator: "Cut && &Paste" counts 1.
  // The text is a copy, so the caller's string keeps its pairs.
  AText.remove(QStringLiteral("&&"));
  return int(AText.count(u'&'));
}

// Texts that may stay as in English: names, formats, and words these languages borrow.
bool MayStayEnglish(const QString& ACode, int AId, const QString& AText)
{
  static const QRegularExpression Letter(QStringLiteral("\\p{L}"));
  // A text without any letter, such as "%1 / %2", has nothing to translate.
  if (!AText.contains(Letter)) return true;
  if (AId == 4000 || AText == QLatin1String("Keyquill")) return true;
  // The entries under "*" hold for all languages, the others for one code. A text must match as a
  // whole, with its case and ampersand: "&File" is allowed for ITA, "File" is not.
  static const std::map<QString, QSet<QString>> Borrowed = {
      {"*",
       {"OK", "Keyquill", "BMP", "GIF", "JPEG", "PNG", "TIFF", "URL", "Tab", "Home", "End", "Del", "Esc",
        "ICO", "CUR"}},
      {"DEU",
       {"Editor", "Name", "Version", "Text", "Start", "Standard", "Tabulator", "Backspace", "Home", "Palette",
        "Format", "Information"}},
      {"FRA",
       {"Version", "Application", "Image", "Message", "Messages", "Options", "Date", "Palette", "Format",
        "Information", "Actions", "Description", "Question", "Important", "Direction"}},
      {"ITA", {"Editor", "Home", "Backspace", "&File", "Stop"}},
      {"NLD",
       {"Editor", "Help", "Home", "End", "Backspace", "Tab", "Start", "Standaard", "Versie", "&Help",
        "Stop"}},
      {"DAN",
       {"Editor", "Start", "Standard", "Version", "Backspace", "Home", "Tab", "Information", "Format",
        "Stop"}},
      {"NOR", {"Editor", "Start", "Standard", "Versjon", "Backspace", "Home", "Tab", "Format"}},
      {"SVE",
       {
           "Editor",
           "Start",
           "Standard",
           "Version",
           "Backspace",
           "Home",
           "Tab",
           "Information",
           "Format",
       }},
      {"ESP", {"Editor", "Backspace", "Home", "Tab", "General"}},
      {"PTB", {"Editor", "Backspace", "Home", "Tab"}},
      {"ROM", {"Format", "Important", "Control", "Editor", "Backspace", "Home", "Tab"}},
      {"HRV", {"Format", "Stop", "Editor", "Backspace", "Home", "Tab"}},
      {"PLK", {"Format", "Stop", "Backspace", "Home", "Tab"}},
      {"RUS", {"Backspace"}},
      {"UKR", {"Backspace"}},
      {"BGR", {"Backspace"}},
      {"JPN", {"Backspace"}},
      {"CHS", {"ICO", "CUR"}},
  };
  // Looks first in the shared list, then in the one under ACode. A code without a list of its own
  // is not found, and the text then counts as untranslated.
  for (const char* key : {"*", ""}) {
    const QString k = *key ? QString::fromLatin1(key) : ACode;
    auto it = Borrowed.find(k);
    if (it != Borrowed.end() && it->second.contains(AText)) return true;
  }
  return false;
}

} // namespace

// Compares each translated table with the English one in both directions, so extra ids and missing
// ids both fail. A failure does not end the loop; one run reports the faults of all languages.
TEST(StringTables, EveryLanguageHasACompleteFaithfulTable)
{
  const std::map<int, QString> english = ReadTable(QStringLiteral("ENU"));
  // Stops here if the English table was not read: with an empty map the comparisons below would
  // have nothing to check and would pass.
  ASSERT_GT(english.size(), 150u);
  for (const TLanguageInfo& language : TLocalization::Languages()) {
    const QString code = QString::fromLatin1(language.Code);
    if (code == QLatin1String("ENU")) continue;
    SCOPED_TRACE(code.toStdString());
    const std::map<int, QString> table = ReadTable(code);
    if (table.empty()) {
      ADD_FAILURE() << "no table";
      continue;
    }
    for (const auto& [id, text] : table)
      EXPECT_TRUE(english.count(id)) << "id " << id << " is not in the English table";
    int untranslated = 0;
    for (const auto& [id, en] : english) {
      // Adds the id to any failure message of this round.
      SCOPED_TRACE(id);
      auto it = table.find(id);
      if (it == table.end()) {
        ADD_FAILURE() << "missing";
        continue;
      }
      const QString& text = it->second;
      EXPECT_FALSE(text.trimmed().isEmpty());
      // Joined and converted to std::string so that a failure prints readable text.
      EXPECT_EQ(Placeholders(text).join(u' ').toStdString(), Placeholders(en).join(u' ').toStdString())
          << text.toStdString();
      // Looks for the backslash sequence as typed in the file, not for real line breaks, because
      // ReadTable leaves escapes undecoded.
      EXPECT_EQ(text.count(QStringLiteral("\\r\\n")), en.count(QStringLiteral("\\r\\n")))
          << text.toStdString();
      EXPECT_EQ(Accelerators(text), Accelerators(en)) << text.toStdString();
      EXPECT_EQ(text.count(u'['), en.count(u'[')) << text.toStdString();
      EXPECT_EQ(text.count(u']'), en.count(u']')) << text.toStdString();
      // Equal text is a fault only if it is not a borrowed word, a name or a text without letters.
      if (text == en && !MayStayEnglish(code, id, text)) {
        ++untranslated;
        ADD_FAILURE() << "still English: " << text.toStdString();
      }
    }
    // Each such text has already failed above; this adds the total for the language.
    EXPECT_EQ(untranslated, 0);
  }
}

TEST(StringTables, EachLanguageNamesItselfAndTheChooser)
{
  const std::map<QString, QString> names = {
      {"BGR", "Български"},  {"DAN", "Dansk"},        {"DEU", "Deutsch"},  {"ENU", "English"},
      {"ESP", "Español"},    {"FRA", "Français"},     {"ITA", "Italiano"}, {"JPN", "日本語"},
      {"NLD", "Nederlands"}, {"NOR", "Norsk bokmål"}, {"PLK", "Polski"},   {"PTB", "Português"},
      {"ROM", "Română"},     {"RUS", "Русский"},      {"HRV", "Hrvatski"}, {"SVE", "Svenska"},
      {"UKR", "Українська"}, {"CHS", "汉语"}};
  // Here the texts come through the class itself and not through ReadTable. LoadStrLang does not
  // fall back to English, so a missing entry shows as an empty text.
  TLocalization localization;
  for (const TLanguageInfo& language : TLocalization::Languages()) {
    const QString code = QString::fromLatin1(language.Code);
    SCOPED_TRACE(code.toStdString());
    // The call to at throws for an unknown code, so a new language needs its entry in names.
    EXPECT_EQ(localization.LoadStrLang(2018, language.Id).toStdString(), names.at(code).toStdString());
    // "Language/" has 9 characters; a size above 9 means that the language's own word follows the
    // slash.
    const QString chooser = localization.LoadStrLang(2019, language.Id);
    if (code == QLatin1String("ENU"))
      EXPECT_EQ(chooser.toStdString(), "Language");
    else
      EXPECT_TRUE(chooser.startsWith(QStringLiteral("Language/")) && chooser.size() > 9)
          << chooser.toStdString();
    // Every table is complete, so every language can be offered and chosen at the first start.
    EXPECT_FALSE(localization.LoadStrLang(4000, language.Id).isEmpty());
  }
}
