#pragma once
// Writers that build text as a list of lines with indentation, and the markup writer used by knots.
#include "foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <vector>

namespace Keyquill {

class TCodeWriter : public TObject
{
  KQ_OBJECT(TCodeWriter, TObject)
public:
  int IndentSize = 0;
  QChar IndentChar = QLatin1Char(' ');
  int Level = 0;
  bool Indenting = true;
  bool LineBreaks = true;

  TCodeWriter() = default;

  // Appends to the last line; an empty line is indented first.
  virtual void Write(QStringView AText);
  // Each "%s" or "%d" takes the next argument, "%%" is a percent sign; writes a non-empty result.
  void WriteFmt(QStringView AFormat, std::initializer_list<QStringView> AArgs);
  // Adds an empty line when line breaks are on.
  void NewLine();
  void IncLevel() { ++Level; }
  void DecLevel() { --Level; }

  // The lines are kept in one buffer, already joined by CR LF, so that long texts grow in a few
  // steps instead of a string per line.
  qsizetype LineCount() const { return qsizetype(FLineStarts.size()); }
  QStringList Lines() const;
  // The lines, each followed by CR LF.
  QString Text() const;
  // The same, leaving the writer without lines.
  QString TakeText();
  void Clear();

protected:
  // For writers that pass the text on as it grows: the text written since the last drop; with
  // FinishPending first, all that is left with its final CR LF. Lines and Text then hold only
  // what follows the drop.
  QStringView Pending() const { return QStringView(FText).left(FSize); }
  void FinishPending();
  void DropPending();

private:
  // Room for AMore characters after the text; where they go.
  char16_t* Reserve(qsizetype AMore);
  void AppendLineBreak();

  QString FText; // its size is the room; FSize characters of it are written
  qsizetype FSize = 0;
  qsizetype FDropped = 0; // characters taken out of the front of the text
  std::vector<qsizetype> FLineStarts;
};

class TCustomXmlCodeWriter : public TCodeWriter
{
  KQ_OBJECT(TCustomXmlCodeWriter, TCodeWriter)
public:
  TCustomXmlCodeWriter();

  void WriteStartTagBegin(QStringView AName); // "<name"
  void WriteStartTagEnd();                    // ">"
  void WriteEmptyTagEnd();                    // "/>"
  void WriteEndTag(QStringView AName);        // "</name>"
  void WriteStartTag(QStringView AName);      // "<name>"
  void WriteEmptyTag(QStringView AName);      // "<name/>"
  void WriteAttribute(QStringView AName);     // " name"
  void WriteUnquotedAttribute(QStringView AName, QStringView AValue);
  void WriteQuotedAttribute(QStringView AName, QStringView AValue);

  // Escapes an attribute text: by entities, or with ADoubleQuotes by doubling quotes. ANeedsQuotes
  // tells whether the result would not read back whole without quotes.
  static void Encode(QStringView AText, bool ADoubleQuotes, QString& AResult, bool& ANeedsQuotes);
  // Undoes the doubled quotes (when AQuoteCount is not 0) and then the entities (when AAmpCount is
  // not 0) of an attribute text.
  static void Decode(QStringView AText, qsizetype AQuoteCount, QString& AResult, qsizetype AAmpCount);
  // The same, appending to AResult.
  static void EncodeAppend(QStringView AText, bool ADoubleQuotes, QString& AResult, bool& ANeedsQuotes);
  static void DecodeAppend(QStringView AText, qsizetype AQuoteCount, QString& AResult, qsizetype AAmpCount);
};

class TXmlCodeWriter : public TCustomXmlCodeWriter
{
  KQ_OBJECT(TXmlCodeWriter, TCustomXmlCodeWriter)
};

} // namespace Keyquill
