#pragma once
// The document: one text whose paragraphs are the snippets, and the document object that makes the
// scheme holding it.
#include "document/Scheme.h"
#include "text/TextorElement.h"

#include <memory>

namespace Keyquill {

class TUndoRedo;

// The root of the document: any text, tab stops, the snippet elements and comments (no logic frames).
class TKeyquillRoot : public TTextorElement
{
  KQ_ELEMENT(TKeyquillRoot, TTextorElement)
public:
  explicit TKeyquillRoot(const TElementContext& AContext);

  void GetAcceptedClasses(TElementClassList& AList) override;
  void GetMargins(QMargins& ARect) override;
  void SubBoundsChanged(TVisualElement* ASub, const QRect& AOldBounds, int AOldBaseline) override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
};

// A new view size gives a root text that fills its view (minimum width and height from the sheet)
// its new size without wrapping its rows again; call after the inherited UpdateLayout.
void RefitRootText(TTextorElement* ARoot, bool AAttached, bool AStyleChanged, bool AWidthChanged,
                   bool AHeightChanged);

// The document of a tray application: the document scheme and its undo manager. What the scheme
// holds is decided by the class that makes it.
class TTrayAppDocument
{
public:
  std::unique_ptr<TUndoRedo> UndoRedo;
  std::unique_ptr<TScheme> Scheme;

  TTrayAppDocument();
  virtual ~TTrayAppDocument();
  TTrayAppDocument(const TTrayAppDocument&) = delete;
  TTrayAppDocument& operator=(const TTrayAppDocument&) = delete;

  // Makes the scheme (through CreateScheme) and joins it to the undo manager and AMessages.
  void Create(TElementMessages* AMessages);
  virtual std::unique_ptr<TScheme> CreateScheme() = 0;
};

class TKeyquillDocument : public TTrayAppDocument
{
public:
  static QString RootName() { return QStringLiteral("Keyquill"); }
  // The scheme with the root class TKeyquillRoot and the root knot "Keyquill".
  std::unique_ptr<TScheme> CreateScheme() override;

  TKeyquillRoot* Root() const { return Scheme ? static_cast<TKeyquillRoot*>(Scheme->Root) : nullptr; }
};

} // namespace Keyquill
