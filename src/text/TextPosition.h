#pragma once
// Places in a text. A position stands in front of unit Offset of Portion; a null Portion is the end
// of Paragraph. Index positions count paragraphs and units from 0 and survive edits of portions.
namespace Keyquill {

class TParagraph;
class TPortion;

struct TTextPosition
{
  TParagraph* Paragraph = nullptr;
  TPortion* Portion = nullptr;
  int Offset = 0;

  bool operator==(const TTextPosition&) const = default;
};

struct TTextRange
{
  TTextPosition StartPos;
  TTextPosition EndPos;

  bool IsEmpty() const { return StartPos == EndPos; }
  bool operator==(const TTextRange&) const = default;
};

struct TTextIndexPosition
{
  int ParagraphIndex = 0;
  int CharIndex = 0;

  bool operator==(const TTextIndexPosition&) const = default;
};

struct TTextIndexRange
{
  TTextIndexPosition StartPos;
  TTextIndexPosition EndPos;

  bool operator==(const TTextIndexRange&) const = default;
};

} // namespace Keyquill
