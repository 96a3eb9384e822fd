#pragma once
// The knot tree: named nodes with named attributes and ordered subs, the form in which every file,
// clipboard payload and snapshot is read and written, and its tolerant markup text format.
#include "foundation/Node.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringConverter>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QBuffer;
class QIODevice;

namespace Keyquill {

class TKnot;
class TCustomXmlCodeWriter;
namespace KnotAlloc {
class TArena;
}

using TKnotOptions = uint16_t;
using TKnotEncoding = std::optional<QStringConverter::Encoding>;

class TKnotParam : public TObject
{
  KQ_OBJECT(TKnotParam, TObject)
public:
  // Kind of value
  static constexpr uint8_t pkNone = 0;
  static constexpr uint8_t pkText = 1;
  static constexpr uint8_t pkOwnedData = 2;
  static constexpr uint8_t pkBorrowedData = 3;

  QString Name;
  bool Read = false;

  // Unattached; a knot adopts it (used when attributes are created by class).
  TKnotParam() = default;
  // Appends the new attribute to AKnot's chain.
  TKnotParam(TKnot* AKnot, const QString& AName);
  TKnotParam(const TKnotParam&) = delete;
  TKnotParam& operator=(const TKnotParam&) = delete;
  // Unlinks from the knot's chain.
  ~TKnotParam() override;
  // The parser makes a knot's attributes in one allocation with it; these keep that working for
  // attributes freed one by one.
  static void* operator new(size_t ASize);
  static void operator delete(void* AObject);

  TKnot* Knot() const { return FKnot; }
  TKnotParam* Next() const { return FNext; }
  uint8_t Kind() const { return FKind; }
  // The text of a text value; empty for the other kinds.
  const QString& Value() const { return FValue; }
  // The byte data of kinds 2 and 3; null otherwise.
  const QByteArray* Stream() const;

  bool HasValue();
  QString AsText();
  // AsText, leaving a text value empty: for a reader that drops the knot after it.
  QString TakeText();
  bool AsStream(QByteArray& AStream);
  bool AsStream(QBuffer& AStream);

  void SetValue(const QString& AText);
  // A private copy of the whole data.
  void SetStream(const QByteArray& AStream);
  // Borrows the data: it must outlive the attribute or its next change. A buffer's own byte
  // array is borrowed, so it must keep it (no setBuffer) for as long.
  void SetStreamRef(const QByteArray* AStream);
  void SetStreamRef(const QBuffer* AStream);
  void SetNone();

  QString Path() const;

private:
  friend class TKnot;
  friend class TKnotParser;
  template <class> friend class TKnotWriter;
  void ReleaseValue();
  // Text data as hexadecimal digits, without marking.
  QString DataAsHex() const;

  TKnot* FKnot = nullptr;
  TKnotParam* FNext = nullptr;
  uint8_t FKind = pkNone;
  QString FValue;
  QByteArray FData;                      // kind 2
  const QByteArray* FBorrowed = nullptr; // kind 3
};

class TKnot : public TNode
{
  KQ_OBJECT(TKnot, TNode)
public:
  // Options
  static constexpr TKnotOptions koIndexed = 1;
  static constexpr TKnotOptions koUniqueParams = 2;
  static constexpr TKnotOptions koSkipEmpty = 4;
  static constexpr TKnotOptions koUnquotedValues = 8;
  static constexpr TKnotOptions koNoIndent = 16;
  static constexpr TKnotOptions koNoLineBreaks = 32;
  static constexpr TKnotOptions koSameLine = 64;
  static constexpr TKnotOptions koDoubleQuotes = 128;
  // State
  static constexpr uint8_t ksRead = 1;
  static constexpr uint8_t ksParseError = 2;
  static constexpr uint8_t ksViews = 4;      // a TKnotViews
  static constexpr uint8_t ksReadWhole = 8;  // see NoteReadWhole
  static constexpr uint8_t ksSubsWhole = 16; // see NoteSubsReadWhole
  // Elements nested deeper than this below the parsed knot are skipped and count as a parse error,
  // so code that walks a loaded tree recursively has a bounded depth to deal with.
  static constexpr int MaxParseDepth = 1000;

  // Switched off and on for this knot only.
  TKnotOptions ClearedOptions = 0;
  TKnotOptions OwnOptions = 0;

  TKnot() = default;
  explicit TKnot(const QString& AName) : FName(AName) {}
  ~TKnot() override;
  // See TKnotParam: a parsed knot shares one allocation with its attributes.
  static void* operator new(size_t ASize);
  static void operator delete(void* AObject);

  const QString& Name() const { return FName; }
  void SetName(const QString& AName) { FName = AName; }
  TKnotParam* Params() const { return FParams; }
  TKnotOptions InheritedOptions() const { return FInheritedOptions; }
  uint8_t State() const { return FState; }

  // Knot structure; each knot returned is marked read.
  TKnot* AddKnot(const QString& AName);
  TKnot* FindKnot(const QString& AName, TKnot* AAfter = nullptr);
  TKnot* GetKnot(const QString& AName);
  TKnot* KnotByPath(const QString& APath, bool ACreate);
  TKnot* FirstKnot();
  TKnot* LastKnot();
  TKnot* NextKnot();
  TKnot* ParentKnot();

  bool IsEmpty() const;
  TKnotOptions Options() const { return TKnotOptions((FInheritedOptions & ~ClearedOptions) | OwnOptions); }
  // Sets the inherited options of the knot and of its whole subtree.
  void SetOptions(TKnotOptions AOptions);

  void Assign(const TKnot* ASource);
  void AssignParams(const TKnot* ASource);
  void AssignKnots(const TKnot* ASource);
  void Clear();
  void ClearParams();

  // Attributes
  TKnotParam* FindParam(const QString& AName) const;
  bool HasParam(const QString& AName);
  TKnotParam* AddParam(const QString& AName);
  bool ReadBool(const QString& AName, bool ADefault = false);
  int ReadInteger(const QString& AName, int ADefault = 0, int AMin = 0, int AMax = 0);
  QString ReadString(const QString& AName, const QString& ADefault = QString());
  bool ReadStream(const QString& AName, QByteArray& AStream);
  bool ReadStream(const QString& AName, QBuffer& AStream);
  void WriteBool(const QString& AName, bool AValue);
  void WriteInteger(const QString& AName, int AValue);
  void WriteString(const QString& AName, const QString& AValue);
  void WriteStream(const QString& AName, const QByteArray& AStream);
  void WriteStreamRef(const QString& AName, const QByteArray* AStream);
  void WriteStreamRef(const QString& AName, const QBuffer* AStream);

  // Reading bookkeeping
  bool IsRead() const { return FState & ksRead; }
  void SetRead(bool AValue);
  void SetReadAll(bool AValue);
  bool CollectUnread(QList<TKnot*>* AKnots, QList<TKnotParam*>* AParams, bool ACheckSelf);
  // Marks the knot when it and its subtree are read, attributes included, so that CollectUnread
  // passes over it; anything that leaves part of it unread again takes the mark off. For a reader
  // that is done with a knot while it is at hand.
  bool NoteReadWhole();
  // For a reader that notes each sub read whole as it goes: true takes every sub to be marked from
  // now on, so that CollectUnread passes over the subs too; a sub that loses its mark or a new sub
  // takes that back, and so does false.
  void NoteSubsReadWhole(bool AValue);

  QString Path() const;

  // Text input and output
  void LoadFromFile(const QString& AFileName);
  // From the stream's current position to its end.
  void LoadFromStream(QIODevice& AStream);
  void LoadFromBytes(const QByteArray& ABytes);
  void SetText(const QString& AText);
  // Never raises: a failure sets the parse-error bit and keeps what was read.
  void Parse(const QChar* AText, qsizetype ALength);
  // Knots without a name are left out with their subtrees: no markup of theirs reads back.
  void WriteTo(TCustomXmlCodeWriter& AWriter);
  QString GetText();
  // No encoding: the system code page, without byte order mark; Unicode encodings get theirs.
  // Refuses what would not read back whole: a nameless root before anything is written, a knot
  // nested deeper than MaxParseDepth below the root when the writing reaches it (a file save
  // then leaves the old file as it was).
  void SaveToStream(QIODevice& AStream, TKnotEncoding AEncoding = std::nullopt);
  QByteArray SaveToBytes(TKnotEncoding AEncoding = std::nullopt);
  void SaveToFile(const QString& AFileName, TKnotEncoding AEncoding = std::nullopt);
  bool HasParseError() const { return FState & ksParseError; }

  // A knot attached under a parent takes over the parent's inherited options, subtree included.
  void ParentChanged() override;
  // Only knots may be subs of a knot.
  void BeforeInsertSub(TNode* ASub, TNode* ABefore) override;

private:
  friend class TKnotParam;
  friend class TKnotParser;
  template <class> friend class TKnotWriter;
  friend class TKnotViews;
  void AppendParam(TKnotParam* AParam);
  void UnlinkParam(TKnotParam* AParam);
  void SetInheritedTree(TKnotOptions AOptions);
  void FreeSubs();
  void MarkRead() { FState |= ksRead; }
  // Takes the mark of NoteReadWhole off the knot and off the marked knots above it.
  void DropReadWhole();
  TKnot* CreateCopy() const;
  // A knot with ACount attributes without names or values, in one allocation.
  static TKnot* CreateWithParams(const QString& AName, size_t ACount, TKnotParam*& AFirst,
                                 KnotAlloc::TArena* AArena = nullptr);
  // Appends ACount attributes without names or values, made in one allocation; the first of them.
  static TKnotParam* AppendParamBlock(TKnot* AKnot, size_t ACount, KnotAlloc::TArena* AArena = nullptr);
  // Appends a new knot without subs as the last sub, as MoveTo would (the parser's way).
  void AppendNewSub(TKnot* ASub);
  static std::vector<std::unique_ptr<TKnot>> CopySubs(const TKnot* ASource);
  void ReplaceSubs(std::vector<std::unique_ptr<TKnot>>& ACopies);
  void CopyOwn(const TKnot* ASource);

  QString FName;
  TKnotParam* FParams = nullptr;
  TKnotParam* FLastParam = nullptr;
  TKnotOptions FInheritedOptions = 0;
  uint8_t FState = 0;
};

} // namespace Keyquill
