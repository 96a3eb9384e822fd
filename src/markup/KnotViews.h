#pragma once
// Knots that are described rather than built, for trees that are written as soon as they are made.
#include "Knot.h"

#include <QStringView>

#include <deque>
#include <vector>

namespace Keyquill {

// Stands, among its parent's subs, for a sequence of items that are written as the parent's own
// subs would be: an item is either a knot without subs, given by its name, its own options and
// its attributes (texts whose characters are views), or the next of this knot's real subs. The
// views knot itself writes no markup of its own. The viewed characters must stay unchanged until
// the tree is written; copying or reading the tree sees only the real subs.
class TKnotViews : public TKnot
{
  KQ_OBJECT(TKnotViews, TKnot)
public:
  struct TParamView
  {
    uint32_t Name; // in Names

    // Pieces FirstPiece .. FirstPiece+PieceCount-1 of Pieces, one after another, are the text.
    uint32_t FirstPiece;
    uint32_t PieceCount;
  };
  struct TItem
  {
    uint32_t Name; // in Names; an empty one for a real sub
    TKnotOptions OwnOptions;
    bool IsSub;
    uint32_t FirstParam;
    uint32_t ParamCount;
  };

  TKnotViews();

  // A described knot: its attributes follow.
  void AddItem(const QString& AName, TKnotOptions AOwnOptions = 0);
  // An attribute of the last item; its text is the pieces added after it.
  void AddParam(const QString& AName);
  void AddPiece(QStringView AChars);
  // A piece whose characters the views keep themselves.
  void AddOwnPiece(QString AChars);
  // Takes the real subs added since the last call as items: one without subs whose attributes
  // are all texts becomes a described knot (and is freed), any other stays.
  void NoteNewSubs();

  const std::vector<TItem>& Items() const { return FItems; }
  const QString& Name(uint32_t AIndex) const { return FNames[AIndex]; }
  const TParamView& Param(uint32_t AIndex) const { return FParams[AIndex]; }
  const QStringView* Pieces(const TParamView& AParam) const { return FPieces.data() + AParam.FirstPiece; }
  // Whether some item has an attribute.
  bool HasParams() const { return !FParams.empty(); }

private:
  // The index of AName in FNames, added when new. The same few names come again and again, most
  // often as the same string.
  uint32_t NameIndex(const QString& AName);

  std::vector<QString> FNames;
  std::vector<TItem> FItems;
  std::vector<TParamView> FParams;
  std::vector<QStringView> FPieces;
  std::deque<QString> FOwn;
  TNode* FNoted = nullptr;
};

} // namespace Keyquill
