#pragma once
// The rows a paragraph is laid out into. A row keeps only the boundaries that are not its
// paragraph's own start and end, and no top: its top is the bottom of the row before it.
#include "TextPosition.h"
#include "foundation/Object.h"

namespace Keyquill {

class TParagraph;

class TRow : public TObject
{
  KQ_OBJECT(TRow, TObject)
public:
  // Distance from the baseline to the bottom; y of the bottom edge; width of the content.
  int Descent = 0;
  int Bottom = 0;
  int Width = 0;
  // Unit indexes of the row's start and end in its paragraph, as the row was wrapped: they stay
  // readable when the portions are gone, so a new wrap can tell which rows still look the same.
  int StartIndex = 0;
  int EndIndex = 0;

  virtual TRow* NextRow() const { return nullptr; }
  virtual TRow* PrevRow() const { return nullptr; }
  virtual TParagraph* Paragraph() const = 0;
  virtual TTextPosition StartPosition() const;
  virtual TTextPosition EndPosition() const;

  // The row after this one, in this paragraph or the first of the next laid-out paragraph.
  TRow* Next() const;
  TRow* Prev() const;
  int Top() const;
  int Height() const { return Bottom - Top(); }
  int BaselineY() const { return Bottom - Descent; }
  bool IsFirstOfParagraph() const { return !PrevRow(); }
  bool IsLastOfParagraph() const { return !NextRow(); }
};

class TWholeParagraphRow : public TRow
{
  KQ_OBJECT(TWholeParagraphRow, TRow)
public:
  explicit TWholeParagraphRow(TParagraph* AParagraph = nullptr) : FParagraph(AParagraph) {}
  TParagraph* Paragraph() const override { return FParagraph; }

private:
  TParagraph* FParagraph;
};

class TWrappedParagraphRow : public TRow
{
  KQ_OBJECT(TWrappedParagraphRow, TRow)
};

class TWrappedParagraphFirstRow : public TWrappedParagraphRow
{
  KQ_OBJECT(TWrappedParagraphFirstRow, TWrappedParagraphRow)
public:
  TRow* FNextRow = nullptr;
  TTextPosition EndPos;

  TRow* NextRow() const override { return FNextRow; }
  TParagraph* Paragraph() const override { return EndPos.Paragraph; }
  TTextPosition EndPosition() const override { return EndPos; }
};

class TWrappedParagraphFollowRow : public TWrappedParagraphRow
{
  KQ_OBJECT(TWrappedParagraphFollowRow, TWrappedParagraphRow)
public:
  TRow* FPrevRow = nullptr;
  TTextPosition StartPos;

  TRow* PrevRow() const override { return FPrevRow; }
  TParagraph* Paragraph() const override { return StartPos.Paragraph; }
  TTextPosition StartPosition() const override { return StartPos; }
};

class TWrappedParagraphInnerRow : public TWrappedParagraphFollowRow
{
  KQ_OBJECT(TWrappedParagraphInnerRow, TWrappedParagraphFollowRow)
public:
  TRow* FNextRow = nullptr;
  TTextPosition EndPos;

  TRow* NextRow() const override { return FNextRow; }
  TTextPosition EndPosition() const override { return EndPos; }
};

class TWrappedParagraphLastRow : public TWrappedParagraphFollowRow
{
  KQ_OBJECT(TWrappedParagraphLastRow, TWrappedParagraphFollowRow)
};

} // namespace Keyquill
