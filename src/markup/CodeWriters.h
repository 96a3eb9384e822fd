#pragma once
// Writers that build text as a list of lines with indentation, and the markup writer used by knots.
#include "foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

class QIODevice;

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

// Writes the markup TCustomXmlCodeWriter would, with the same lines and tab indentation, straight
// to a device as UTF-8: names and texts are encoded as they are copied into one buffer, which is
// passed on in large pieces, and text values are escaped by a table. Unpaired surrogates become
// U+FFFD, as QStringEncoder writes them.
class TUtf8MarkupWriter
{
public:
  bool Indenting = true;
  bool LineBreaks = true;

  TUtf8MarkupWriter(QIODevice& ADevice, bool AByteOrderMark);
  TUtf8MarkupWriter(const TUtf8MarkupWriter&) = delete;
  TUtf8MarkupWriter& operator=(const TUtf8MarkupWriter&) = delete;

  // The pieces of TCustomXmlCodeWriter, values written as they are.
  void WriteStartTagBegin(QStringView AName);
  void WriteStartTagEnd();
  void WriteEmptyTagEnd();
  void WriteEndTag(QStringView AName);
  void WriteStartTag(QStringView AName);
  void WriteEmptyTag(QStringView AName);
  void WriteAttribute(QStringView AName);
  void WriteUnquotedAttribute(QStringView AName, QStringView AValue);
  void WriteQuotedAttribute(QStringView AName, QStringView AValue);
  // A text value escaped as TCustomXmlCodeWriter::Encode escapes it; without quotes when
  // AUnquoted is set and it reads back whole without them.
  void WriteTextAttribute(QStringView AName, QStringView AValue, bool ADoubleQuotes, bool AUnquoted);
  // The same for the text that APieces make one after another.
  void WriteTextAttribute(QStringView AName, const QStringView* APieces, qsizetype ACount, bool ADoubleQuotes,
                          bool AUnquoted);
  // Adds an empty line when line breaks are on.
  void NewLine();
  void IncLevel() { ++FLevel; }
  void DecLevel() { --FLevel; }
  // Ends the last line and passes on the rest; raises EFileError when the device fails.
  void Finish();

private:
  // Room for AMore bytes after what is written; where they go.
  char* Reserve(qsizetype AMore)
  {
    if (FSize + AMore > FCapacity) Grow(AMore);
    return FBuffer.get() + FSize;
  }
  void Grow(qsizetype AMore);
  // Starts a piece of markup: a fresh line is indented first.
  void Begin();
  void Put(const char* ABytes, qsizetype ALength)
  {
    std::memcpy(Reserve(ALength), ABytes, size_t(ALength));
    FSize += ALength;
  }
  void PutName(QStringView AName);
  void Passed();
  void Pass();

  QIODevice& FDevice;
  std::unique_ptr<char[]> FBuffer;
  qsizetype FCapacity = 0;
  qsizetype FSize = 0;
  int FLevel = 0;
  bool FAnyLine = false;
  bool FAtLineStart = false;
  std::vector<char16_t> FEncoded;
  std::vector<char16_t> FJoined;
};

// The text that APieces make one after another, in AJoined (which is reused).
QStringView JoinPieces(const QStringView* APieces, qsizetype ACount, std::vector<char16_t>& AJoined);

} // namespace Keyquill
