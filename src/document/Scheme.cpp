/*
 * Implements the document: its list of elements, the queue of postponed checks, and loading and
 * saving through filers. A loader opens an update on the scheme, the elements read themselves from
 * the knot, and Finish closes the update, which runs the queued checks, before reporting what was
 * left unread. Saving writes the format version and then the element tree into a knot, which goes
 * to a stream. Elements and CheckQueue hold plain pointers, so each element has to be unregistered
 * before it is freed.
 */
#include "Scheme.h"

#include "BusyCursor.h"
#include "SchemeOperation.h"
#include "UndoRedo.h"
#include "foundation/Exceptions.h"
#include "foundation/FileReplace.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"

#include <algorithm>

namespace Keyquill {

KQ_DEFINE_CLASS(TSchemeFiler, TObject)
KQ_DEFINE_CLASS(TSchemeLoader, TSchemeFiler)
KQ_DEFINE_CLASS(TSchemeSaver, TSchemeFiler)
KQ_DEFINE_CLASS(TScheme, TItfObject)

namespace {

const QString FormatVersionName = QStringLiteral("FormatVersion");

} // namespace

// --- format version ---

int32_t ParseFormatVersion(const QString& AText)
{
  // "1.1" gives 1100, "1.05" gives 1050 and "2" gives 2000. Digits after the third are cut off, a
  // major part that is no number counts as 1, and a minor part that is not all digits counts as 0.
  const qsizetype point = AText.indexOf(u'.');
  const QString majorText = point >= 0 ? AText.left(point) : AText;
  bool ok = false;
  int major = majorText.toInt(&ok);
  if (!ok) major = 1;
  int minor = 0;
  if (point >= 0) {
    // The digits after the point are thousandths: "1" is 100, "15" is 150.
    const QString digits = AText.mid(point + 1);
    const bool numeric =
        !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
    if (numeric) minor = digits.left(3).leftJustified(3, u'0').toInt();
  }
  return major * 1000 + minor;
}

QString FormatVersionText(int32_t AVersion)
{
  // Padding to three digits keeps leading zeros: 1050 becomes "050" and then "1.05". One digit
  // always remains, so 2000 gives "2.0".
  QString minor = QStringLiteral("%1").arg(AVersion % 1000, 3, 10, QLatin1Char('0'));
  while (minor.size() > 1 && minor.endsWith(u'0'))
    minor.chop(1);
  return QStringLiteral("%1.%2").arg(AVersion / 1000).arg(minor);
}

// --- filers ---

TSchemeFiler::TSchemeFiler(uint8_t AMode, uint8_t AOptions, TKnot* AKnot)
    : Mode(AMode), Options(AOptions), Knot(AKnot), KnotGiven(AKnot != nullptr)
{
  if (!Knot) Knot = new TKnot();
}

TSchemeFiler::~TSchemeFiler()
{
  if (!KnotGiven) delete Knot;
}

TSchemeLoader::TSchemeLoader(TScheme* AScheme, TElementMessages* AMessages, TKnot* AKnot, uint8_t AOptions,
                             uint8_t AMode)
    : TSchemeFiler(AMode, AOptions, AKnot), Scheme(AScheme), Messages(AMessages)
{
  Version = ParseFormatVersion(Knot->ReadString(FormatVersionName));
  // Has to come before the early return below, because Finish ends the update in every mode.
  if (Scheme) Scheme->BeginUpdate();
  if (!Messages || Mode == fmSnapshot) return;
  if (Knot->HasParseError()) Messages->AddPlain(TElementMessage::mkWarning, LoadStr(sid::DataCorrupt));
  if (Version > CurrentFormatVersion)
    Messages->AddPlain(TElementMessage::mkWarning, LoadStr(sid::DataNewerFormat));
}

TSchemeLoader::~TSchemeLoader()
{
  if (!FFinished) {
    // An exception must not leave a destructor, as it would end the program when another one is
    // already under way.
    try {
      Finish();
    } catch (...) {
    }
  }
}

void TSchemeLoader::Finish()
{
  if (FFinished) return;
  // Set before anything can throw, so that the destructor does not end the same update a second
  // time after a failed Finish.
  FFinished = true;
  if (Scheme) Scheme->EndUpdate();
  if (!Messages || Mode == fmSnapshot) return;
  QList<TKnot*> knots;
  QList<TKnotParam*> params;
  Knot->CollectUnread(&knots, &params, false);
  for (TKnot* knot : knots)
    Messages->AddPlain(TElementMessage::mkWarning,
                       FormatStr(sid::NodeNotRead, {PrepareMessageValue(knot->Path())}));
  for (TKnotParam* param : params)
    Messages->AddPlain(TElementMessage::mkWarning,
                       FormatStr(sid::AttributeNotRead, {PrepareMessageValue(param->Path())}));
}

void TSchemeSaver::WriteFormatVersion()
{
  Knot->WriteString(FormatVersionName, FormatVersionText(CurrentFormatVersion));
}

// --- scheme ---

TScheme::TScheme(const TElementClass* ARootClass, const QString& ARootName)
    : RootClass(ARootClass), RootName(ARootName)
{
  if (RootClass) Root = TElement::Create(RootClass, this, nullptr, nullptr);
}

TScheme::~TScheme()
{
  // With Root cleared first, an EndUpdate during the teardown returns before it runs any checks.
  TElement* root = Root;
  Root = nullptr;
  delete root;
  // Elements that were never part of the tree outlive the scheme without it.
  for (TElement* element : Elements)
    element->Scheme = nullptr;
  Elements.clear();
  CheckQueue.clear();
}

int32_t TScheme::Register(TElement* AElement)
{
  Elements.append(AElement);
  return TElement::NewID();
}

void TScheme::Unregister(TElement* AElement)
{
  // Trees are freed last sub first, so the element is usually near the end.
  const qsizetype i = Elements.lastIndexOf(AElement);
  if (i >= 0) Elements.removeAt(i);
  // A queued element must leave the queue too, or EndUpdate would later run the check of a freed
  // one.
  if (AElement->State & TElement::esCheckQueued) {
    CheckQueue.removeOne(AElement);
    AElement->State &= ~TElement::esCheckQueued;
  }
}

TElement* TScheme::FindByID(int32_t AID) const
{
  if (AID == 0) return nullptr;
  for (TElement* element : Elements)
    if (element->ID == AID) return element;
  return nullptr;
}

// Only the outermost call does the work: with a count of 2 the first call just lowers it to 1. A
// call without an open update is ignored, and without a root the queue stays as it is.
void TScheme::EndUpdate()
{
  if (UpdateCount <= 0) return;
  if (--UpdateCount > 0 || !Root) return;
  while (!CheckQueue.isEmpty()) {
    TElement* element = CheckQueue.takeFirst();
    // Cleared before the check runs, so a check may queue its own element again; the loop goes on
    // until the queue is empty.
    element->State &= ~TElement::esCheckQueued;
    element->RunCheck();
  }
}

// Does not run anything itself: the element waits until an update ends. The state bit keeps it
// from being listed twice.
void TScheme::QueueCheck(TElement* AElement)
{
  if (AElement->State & TElement::esCheckQueued) return;
  CheckQueue.append(AElement);
  AElement->State |= TElement::esCheckQueued;
}

void TScheme::SetFileName(const QString& AName)
{
  if (AName == FileName) return;
  FileName = AName;
  Notify(snFileName);
}

void TScheme::SetReadOnly(bool AValue)
{
  if (AValue == ReadOnly) return;
  ReadOnly = AValue;
  Notify(snReadOnly);
}

void TScheme::BeginGroup(const QString& ACaption, bool ATrackMessages)
{
  if (!UndoRedo) return;
  auto* group = new TSchemeGroupingOperation(ACaption);
  group->Scheme = this;
  group->TrackMessages = ATrackMessages;
  UndoRedo->BeginGroup(group);
}

void TScheme::EndGroup()
{
  if (UndoRedo) UndoRedo->EndGroup();
}

void TScheme::LoadFromKnot(TElement* ARoot, uint8_t AMode, TKnot* AKnot, bool ADropsKnot)
{
  TSchemeLoader loader(this, Messages, AKnot, 0, AMode);
  // Must be set before the elements read, as they find it on the loader.
  loader.TakeValues = ADropsKnot;
  if (ARoot) ARoot->LoadFromFiler(&loader, AKnot);
  // Called explicitly so that a failure in the queued checks reaches the caller; the destructor
  // would swallow it.
  loader.Finish();
}

void TScheme::LoadFromFile(const QString& AFileName)
{
  TBusyCursor busy;
  SetFileName(AFileName);
  TKnot knot;
  knot.LoadFromFile(AFileName);
  // The knot is local and dropped right after the load, so its text values may be moved out.
  LoadFromKnot(Root, TSchemeFiler::fmFile, &knot, true);
}

void TScheme::SaveToKnot(TElement* ARoot, uint8_t AMode, TKnot* AKnot, uint8_t AOptions, bool AWrittenAtOnce)
{
  TSchemeSaver saver(AMode, AOptions, AKnot);
  saver.WrittenAtOnce = AWrittenAtOnce;
  // Uses the saver's knot instead of AKnot, because the saver makes its own when none is given.
  saver.Knot->SetName(RootName);
  saver.WriteFormatVersion();
  if (ARoot) ARoot->SaveToFiler(&saver, saver.Knot);
}

void TScheme::SaveToStream(QIODevice& AStream)
{
  TKnot knot;
  // The knot is streamed out in the next step and then freed, with no change to the elements in
  // between, which is what writing at once requires.
  SaveToKnot(Root, TSchemeFiler::fmFile, &knot, TSchemeFiler::foSaveToFile, true);
  knot.SaveToStream(AStream, QStringConverter::Utf8);
}

void TScheme::SaveToFile(const QString& AFileName, bool AAsCopy)
{
  TBusyCursor busy;
  const QString oldName = FileName;
  // The new name is in place while the elements are written. It is taken back after a failure, and
  // also after a successful copy, so listeners hear of both changes if the names differ.
  SetFileName(AFileName);
  try {
    ReplaceFile(AFileName, [this](QIODevice& ATemp) { SaveToStream(ATemp); });
  } catch (...) {
    SetFileName(oldName);
    throw;
  }
  if (AAsCopy) SetFileName(oldName);
}

} // namespace Keyquill
