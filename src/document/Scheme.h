#pragma once
// A document of elements and its storage: the scheme owns the root element, registers every
// element, defers checks while it changes, and reads and writes itself through filers.
#include "Element.h"
#include "foundation/Bracket.h"
#include "foundation/ItfObject.h"

#include <QList>
#include <QString>

#include <memory>

class QIODevice;

namespace Keyquill {

class TKnot;
class TUndoRedo;

class TSchemeFiler : public TObject
{
  KQ_OBJECT(TSchemeFiler, TObject)
public:
  // Modes
  static constexpr uint8_t fmFile = 0;
  static constexpr uint8_t fmClipboard = 1;
  static constexpr uint8_t fmSnapshot = 2;
  // Options
  static constexpr uint8_t foShareData = 1;
  static constexpr uint8_t foSaveToFile = 2;
  static constexpr uint8_t foClipboardText = 4;
  static constexpr uint8_t foNoLayout = 8;
  static constexpr uint8_t foSkipDisabled = 16;
  static constexpr uint8_t foSkipUnaccepted = 32;
  static constexpr uint8_t foSkipComments = 64;
  static constexpr uint8_t foReplacements = 128;

  uint8_t Mode = fmFile;
  uint8_t Options = 0;
  TKnot* Knot = nullptr;
  // The knot belongs to the caller; otherwise the filer made it and frees it.
  bool KnotGiven = false;
  // The saved tree is written out before anything in the scheme changes, so it may view texts of
  // the elements (TKnotViews) rather than hold copies.
  bool WrittenAtOnce = false;
  // A loader whose knot is dropped after the load: text values may move into the document rather
  // than be shared with the knot (freeing the knot then touches none of them).
  bool TakeValues = false;

  TSchemeFiler(uint8_t AMode, uint8_t AOptions, TKnot* AKnot);
  ~TSchemeFiler() override;
  TSchemeFiler(const TSchemeFiler&) = delete;
  TSchemeFiler& operator=(const TSchemeFiler&) = delete;

  bool IsSnapshot() const { return Mode == fmSnapshot; }
};

class TSchemeLoader : public TSchemeFiler
{
  KQ_OBJECT(TSchemeLoader, TSchemeFiler)
public:
  TScheme* Scheme = nullptr;
  TElementMessages* Messages = nullptr;
  int32_t Version = 0;

  // Holds the scheme in an update until freed and reports damaged or newer data.
  TSchemeLoader(TScheme* AScheme, TElementMessages* AMessages, TKnot* AKnot, uint8_t AOptions, uint8_t AMode);
  ~TSchemeLoader() override;
  // Ends the update (queued checks run) and reports what nobody read; the destructor does it
  // when nobody did, swallowing failures.
  void Finish();

private:
  bool FFinished = false;
};

class TSchemeSaver : public TSchemeFiler
{
  KQ_OBJECT(TSchemeSaver, TSchemeFiler)
public:
  using TSchemeFiler::TSchemeFiler;
  void WriteFormatVersion();
};

// The format version: major x 1000 + minor in thousandths.
constexpr int32_t CurrentFormatVersion = 1100;
int32_t ParseFormatVersion(const QString& AText);
QString FormatVersionText(int32_t AVersion);

class TScheme : public TItfObject
{
  KQ_OBJECT(TScheme, TItfObject)
public:
  // Notifications
  static constexpr int snFileName = 1;
  static constexpr int snReadOnly = 3;

  QString FileName;
  QList<TElement*> Elements;
  QList<TElement*> CheckQueue;
  TElementMessages* Messages = nullptr;
  TElement* Root = nullptr;
  const TElementClass* RootClass = nullptr;
  QString RootName;
  bool ReadOnly = false;
  TUndoRedo* UndoRedo = nullptr;
  int UpdateCount = 0;

  TScheme(const TElementClass* ARootClass, const QString& ARootName);
  ~TScheme() override;

  int32_t Register(TElement* AElement);
  void Unregister(TElement* AElement);
  TElement* FindByID(int32_t AID) const;

  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate();
  bool IsUpdating() const { return UpdateCount > 0; }
  void QueueCheck(TElement* AElement);

  void SetFileName(const QString& AName);
  void SetReadOnly(bool AValue);

  void BeginGroup(const QString& ACaption, bool ATrackMessages);
  void EndGroup();

  // With ADropsKnot the caller frees AKnot after the load without looking into it: its text values
  // may be emptied.
  void LoadFromKnot(TElement* ARoot, uint8_t AMode, TKnot* AKnot, bool ADropsKnot = false);
  void LoadFromFile(const QString& AFileName);
  // AWrittenAtOnce: see TSchemeFiler::WrittenAtOnce.
  void SaveToKnot(TElement* ARoot, uint8_t AMode, TKnot* AKnot, uint8_t AOptions,
                  bool AWrittenAtOnce = false);
  void SaveToStream(QIODevice& AStream);
  // Replaces the file through a temporary "Rplc<n>.tmp" beside it (ReplaceFile), so a failure at
  // any step leaves the previous file whole.
  void SaveToFile(const QString& AFileName, bool AAsCopy = false);
};

// The update bracket of a scheme, closed on every exit.
using TSchemeUpdate = TBracket<TScheme, &TScheme::BeginUpdate, &TScheme::EndUpdate>;

// The undo group of a scheme, closed on every exit.
using TSchemeGroup = TBracket<TScheme, &TScheme::BeginGroup, &TScheme::EndGroup>;

} // namespace Keyquill
