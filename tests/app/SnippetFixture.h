#pragma once
// The data file of the snippet tests (data/Snippets.tpt, as a user's file looks) and what each of
// its snippets turns into: the steps, and the text and caret a text field ends up with.
#include "app/SendKeys.h"
#include "elements/DocumentRoot.h"
#include "foundation/Localization.h"
#include "text/Paragraph.h"

#include <QDateTime>
#include <QString>

#include <string>
#include <vector>

namespace KqTest {

inline QString SnippetsFile()
{
  return qEnvironmentVariable("KQ_TEST_DATA") + QStringLiteral("/data/Snippets.tpt");
}

// The instant the tests type: a Wednesday afternoon.
inline QDateTime SnippetClock()
{
  return QDateTime(QDate(2014, 3, 5), QTime(14, 7, 9, 42));
}

// The clipboard while the Paste snippet is typed.
inline QString SnippetClipboard()
{
  return QStringLiteral("clip");
}

struct TSnippetOutcome
{
  std::string Steps;
  // In a text field that was empty, without the erased filter: the text, and the caret in
  // characters where it ends (at the Caret mark when one can be reached by counting).
  QString Text;
  int Caret;
  // The mark is reached by counting Left presses; without a mark, or with keys after it that
  // counting cannot follow, the caret stays where typing ended (or is clicked back at the mark).
  bool CaretCounted;
};

inline const std::vector<TSnippetOutcome>& SnippetOutcomes()
{
  static const std::vector<TSnippetOutcome> List = {
      {"'Dear Sir or Madam,' Return Return Caret Return Return 'Yours faithfully,'",
       "Dear Sir or Madam,\n\n\n\nYours faithfully,", 20, false},
      {"'<b class=\"x\">' Caret '</b> & more'", "<b class=\"x\"></b> & more", 13, true},
      // Tab stops inside the text type nothing; the Tab element types a tab.
      {"'Name:' 'Address:' Tab 'end'", "Name:Address:\tend", 17, false},
      // The comment types nothing.
      {"'Report of ' 'Wednesday, 5 March 2014 at 14:07:09' '.'",
       "Report of Wednesday, 5 March 2014 at 14:07:09.", 46, false},
      {"'2014.03.05 14:07:09' Caret ' +1'", "2014.03.05 14:07:09 +1", 19, true},
      {"'Grüße, café — €5 Жук 中文 😀' Caret '!'", QString::fromUtf8("Grüße, café — €5 Жук 中文 😀!"), 25,
       true},
      {"'one two' Home '>' End '<' Left Left Del Back Right '!'", ">one t<!", 8, false},
      {"'ab' Return 'ab' Up '1' Down '2'", "ab1\nab2", 7, false},
      {"'hello world' WordLeft 'big ' WordRight Paste", "hello big worldclip", 19, false},
      {"'x' Caret 'abc' Back Back Back", "x", 1, true},
      {"'a' Caret 'b' Caret 'c😀'", QString::fromUtf8("abc😀"), 2, true},
      // The element of a newer version types nothing.
      {"'Future ' 'x' Caret Tab 'y'", "Future x\ty", 8, true},
  };
  return List;
}

// Characters as a text field counts them: a surrogate pair is one.
inline int TypedLength(const QString& AText)
{
  return int(Keyquill::TypedChars(AText).size());
}

inline std::string DescribeSteps(const Keyquill::TMacroItems& AItems)
{
  static const char* const Names[] = {"",   "Caret", "Return", "Tab", "Back",  "Home",     "End",      "Left",
                                      "Up", "Right", "Down",   "Del", "Paste", "WordLeft", "WordRight"};
  std::string out;
  for (const Keyquill::TMacroItem& item : AItems) {
    if (!out.empty()) out += ' ';
    out += item.Kind == Keyquill::mkText ? "'" + item.Text.toStdString() + "'" : Names[item.Kind];
  }
  return out;
}

inline std::vector<Keyquill::TParagraph*> Paragraphs(Keyquill::TTextorElement* AText)
{
  std::vector<Keyquill::TParagraph*> out;
  for (Keyquill::TParagraph* p = AText->Textor->FirstParagraph(); p; p = p->Next())
    out.push_back(p);
  return out;
}

} // namespace KqTest
