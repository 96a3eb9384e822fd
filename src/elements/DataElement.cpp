/*
 * Holds a block of bytes with a file type as a document element and shows it as a picture, or as a
 * hex dump when it does not decode. SetData and SetPackedData replace the bytes directly, while
 * the Change methods post operations that keep what undo and redo need. Both ways end in
 * ValueChanged, which drops the decoded picture and measures again; PrepareImage rebuilds the
 * picture on demand. While ExternalFileName is set, a watch takes changes of a temporary file back
 * into the element, until applying or cancelling ends that mode.
 */
#include "DataElement.h"

#include "ElementSettings.h"
#include "document/BusyCursor.h"
#include "document/ClassesGroups.h"
#include "document/ClipboardContent.h"
#include "document/Scheme.h"
#include "document/SchemeImages.h"
#include "document/Sheet.h"
#include "document/Sounds.h"
#include "foundation/Exceptions.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "markup/Knot.h"
#include "render/GDIPlusImage.h"
#include "render/SheetCanvas.h"
#include "render/UniversalImage.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <zlib.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Keyquill {

// --- kinds

namespace {

// The file extension, which doubles as the stored data type, and the name shown in file dialogs.
struct TKindInfo
{
  const char* Type;
  const char* Description;
};

// Indexed by kind, so the rows must keep the order of the dk constants. Entry 0 stands for unknown
// data. Rows with the same description are merged into one filter by LoadFilters.
constexpr TKindInfo KindTable[dk::Count] = {
    {"", ""},          {"bmp", "Bitmap"},   {"ico", "Icon"},
    {"cur", "Cursor"}, {"emf", "Metafile"}, {"wmf", "Metafile"},
    {"jpeg", "JPEG"},  {"jpg", "JPEG"},     {"jpe", "JPEG"},
    {"jfif", "JPEG"},  {"gif", "GIF"},      {"png", "PNG"},
    {"tif", "TIFF"},   {"tiff", "TIFF"},
};

// The clipboard types other programs use, by kind; bytes of these are kept as they come.
struct TMimeKind
{
  const char* Mime;
  int Kind;
};
// The order is a preference: pasting takes the first type that is present, accepted and not empty,
// so PNG wins over JPEG when a program offers both.
constexpr TMimeKind MimeKinds[] = {
    {"image/png", dk::Png}, {"image/jpeg", dk::Jpeg}, {"image/gif", dk::Gif},
    {"image/bmp", dk::Bmp}, {"image/tiff", dk::Tiff},
};

std::function<void(const QString&)>& InformationSink()
{
  static std::function<void(const QString&)> sink;
  return sink;
}

// Without a sink the text goes to the log, so nothing here needs a window.
void ShowInformation(const QString& AText)
{
  if (InformationSink())
    InformationSink()(AText);
  else
    qInfo("%s", qPrintable(AText));
}

TDataFileDialog& FileDialog()
{
  static TDataFileDialog dialog;
  return dialog;
}

QString AllFilesFilter()
{
  return QStringLiteral("All Files (*)");
}

} // namespace

void SetDataFileDialog(TDataFileDialog ADialog)
{
  FileDialog() = std::move(ADialog);
}

// The search starts at 1 because entry 0 has an empty type. Case is ignored, so "PNG" and "png"
// give the same kind; an unlisted type gives dk::Other.
int KindOfType(const QString& AType)
{
  if (AType.isEmpty()) return dk::Other;
  for (int k = 1; k < dk::Count; ++k)
    if (AType.compare(QLatin1String(KindTable[k].Type), Qt::CaseInsensitive) == 0) return k;
  return dk::Other;
}

// Looks at the part after the last dot and never at the contents of the file.
int KindOfFileName(const QString& AFileName)
{
  return KindOfType(QFileInfo(AFileName).suffix());
}

// Out-of-range kinds and dk::Other give an empty string, so the result can be stored as a type
// without a check.
QString TypeOfKind(int AKind)
{
  return AKind > 0 && AKind < dk::Count ? QLatin1String(KindTable[AKind].Type) : QString();
}

QString DescriptionOfKind(int AKind)
{
  return AKind > 0 && AKind < dk::Count ? QLatin1String(KindTable[AKind].Description) : QString();
}

void SetDataInformationSink(std::function<void(const QString& AText)> ASink)
{
  InformationSink() = std::move(ASink);
}

// --- compression

namespace {

// Data up to this size is packed in one piece; larger data in pieces of it, side by side.
constexpr qsizetype PackPiece = 1 << 20;
// Deflate refers back at most 32 KiB, so a longer dictionary would gain nothing.
constexpr int DeflateWindow = 1 << 15;

// One piece as raw deflate at the default level, primed with the 32K before it so that the pieces
// together pack as well as one stream; every piece but the last ends on a byte boundary.
bool DeflatePiece(const QByteArray& AData, qsizetype AOffset, qsizetype ALength, bool ALast, QByteArray& AOut)
{
  z_stream s{};
  // Negative window bits ask for raw deflate without header and checksum; PackData writes one of
  // each around all the pieces.
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const auto* data = reinterpret_cast<const Bytef*>(AData.constData());
  bool ok = true;
  // When the pieces are joined, the unpacker has exactly these preceding bytes in its window, so
  // references into them resolve. The first piece has nothing before it.
  if (AOffset > 0) {
    const qsizetype dictionary = qMin<qsizetype>(AOffset, DeflateWindow);
    ok = deflateSetDictionary(&s, data + AOffset - dictionary, uInt(dictionary)) == Z_OK;
  }
  // The extra bytes leave room for the marker that a sync flush adds after the data.
  AOut.resize(qsizetype(deflateBound(&s, uLong(ALength))) + 64);
  s.next_in = const_cast<Bytef*>(data + AOffset);
  s.avail_in = uInt(ALength);
  s.next_out = reinterpret_cast<Bytef*>(AOut.data());
  s.avail_out = uInt(AOut.size());
  const int result = ok ? deflate(&s, ALast ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
  // The last piece must reach the end of the stream. An earlier one must have used all its input
  // and still have output space left, because a full buffer could mean that the flush was cut
  // short.
  ok = ok && (ALast ? result == Z_STREAM_END : result == Z_OK && s.avail_in == 0 && s.avail_out > 0);
  // Cuts the buffer down to the bytes that were written.
  AOut.resize(AOut.size() - qsizetype(s.avail_out));
  deflateEnd(&s);
  return ok;
}

} // namespace

// Gives one zlib stream whichever way it is packed, so UnpackData needs no distinction. Empty data
// stays empty instead of becoming a stream with no content, and UnpackData mirrors that.
QByteArray PackData(const QByteArray& AData)
{
  if (AData.isEmpty()) return {};
  // Exactly 2 MiB still goes through the single call; one byte more makes three pieces, the last
  // of them one byte long.
  if (AData.size() <= 2 * PackPiece) {
    // The worst-case size goes in, and the call replaces it with the size it used.
    uLongf size = compressBound(uLong(AData.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    const int result = compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                                 reinterpret_cast<const Bytef*>(AData.constData()), uLong(AData.size()),
                                 Z_DEFAULT_COMPRESSION);
    if (result != Z_OK) throw EKeyquillError(QStringLiteral("Data compression error (%1)").arg(result));
    packed.resize(qsizetype(size));
    return packed;
  }
  // A photo packs at some 30 MB/s on one core: its pieces are packed at once on several and joined
  // into one stream of the same format (as pigz does). The caller waits; nothing else runs beside.
  const int pieces = int((AData.size() + PackPiece - 1) / PackPiece);
  // One slot per piece, so threads write to separate places and the order of joining does not
  // depend on which finishes first. 2.5 MiB gives three pieces of 1, 1 and 0.5 MiB.
  std::vector<QByteArray> outs(static_cast<size_t>(pieces));
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  // Each thread draws the next index until none is left or a piece has failed. An exception that
  // left a thread would end the program, so it is caught here and turned into the flag that the
  // caller checks after joining.
  auto work = [&]() noexcept {
    try {
      for (int i; (i = next++) < pieces && !failed;) {
        const qsizetype offset = qsizetype(i) * PackPiece;
        if (!DeflatePiece(AData, offset, qMin(PackPiece, AData.size() - offset), i == pieces - 1,
                          outs[size_t(i)]))
          failed = true;
      }
    } catch (...) {
      failed = true;
    }
  };
  // The calling thread counts as one of these. Three pieces on a 16-core machine give three
  // threads, two of them helpers; an unknown core count of 0 gives one.
  const int threads = qBound(1, int(std::thread::hardware_concurrency()), qMin(pieces, 8));
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t)
    helpers.emplace_back(work);
  // The checksum covers the unpacked data as a whole, so it is computed once here while the
  // helpers are already packing.
  const uLong adler = adler32_z(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(AData.constData()),
                                size_t(AData.size()));
  work();
  // The pieces and the flag may be read only after all helpers have ended.
  for (std::thread& t : helpers)
    t.join();
  if (failed) throw EKeyquillError(QStringLiteral("Data compression error"));
  // Two bytes of header and four of checksum.
  qsizetype total = 6;
  for (const QByteArray& o : outs)
    total += o.size();
  QByteArray packed;
  packed.reserve(total);
  // The header of the default level with a 32K window, as compress2 writes it.
  packed.append(char(0x78)).append(char(0x9C));
  for (const QByteArray& o : outs)
    packed.append(o);
  char trailer[4];
  // The zlib format stores its checksum with the highest byte first.
  qToBigEndian(quint32(adler), trailer);
  packed.append(trailer, 4);
  return packed;
}

// Returns the whole output or throws; a caller never sees part of it. ALimit bounds the unpacked
// size, whatever the size of the packed data.
QByteArray UnpackData(const QByteArray& APacked, qint64 ALimit)
{
  if (APacked.isEmpty()) return {};
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw EKeyquillError(LoadStr(sid::DataUnpackError));
  // Releases the inflate state on each way out, including the throws in the loop.
  struct TEnd
  {
    z_stream* S;
    ~TEnd() { inflateEnd(S); }
  } end{&stream};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(APacked.constData()));
  stream.avail_in = uInt(APacked.size());
  QByteArray out;
  // Grow in steps: the output's size is known only at the end, and a hostile stream claims nothing.
  qint64 chunk = qBound<qint64>(64 * 1024, qint64(APacked.size()) * 4, 16LL * 1024 * 1024);
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    // Tested before growing, so the buffer does not pass the limit. Data that ends exactly at the
    // limit is still accepted if the stream ends in the same step.
    if (out.size() >= ALimit)
      throw EKeyquillError(FormatStr(sid::DataTooLarge, {QString::number(ALimit / (1024 * 1024))}));
    // The first step is four times the packed size within 64 KiB and 16 MiB: 10,000 packed bytes
    // start with 64 KiB, 1 MiB starts with 4 MiB.
    const qint64 grow = qMin(chunk, ALimit - out.size());
    const qsizetype old = out.size();
    out.resize(old + qsizetype(grow));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    stream.avail_out = uInt(grow);
    result = inflate(&stream, Z_NO_FLUSH);
    // Trims the unused tail, so that the next round appends directly after the last byte written.
    out.resize(old + qsizetype(grow - stream.avail_out));
    if (result == Z_STREAM_END) break;
    // Input used up with output space left means that the stream stops before its end mark.
    if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0))
      throw EKeyquillError(LoadStr(sid::DataUnpackError));
    // Doubling keeps the number of reallocations low for large data; the cap keeps a single step
    // from growing past 64 MiB.
    chunk = qMin<qint64>(chunk * 2, 64 * 1024 * 1024);
  }
  return out;
}

// Looks at the same three sources as PasteFromMimeData but decodes no picture and knows no
// element, so a true answer does not promise that a given element will accept the data.
bool ClipboardHasData(const QMimeData* AData)
{
  if (!AData) return false;
  if (AData->hasFormat(TClipboardContent::BinaryDataFormat()) &&
      AData->hasFormat(TClipboardContent::BinaryDataTypeFormat())) {
    // Text content travels in the same formats; only data of a file type counts.
    const auto type =
        TClipboardContent::DecodeDataType(AData->data(TClipboardContent::BinaryDataTypeFormat()));
    if (type && *type != TClipboardContent::ContentKnotName()) return true;
  }
  for (const TMimeKind& m : MimeKinds)
    if (AData->hasFormat(QLatin1String(m.Mime))) return true;
  return AData->hasImage();
}

// --- watching the temporary file

// Follows the temporary file while the element is in external-editing mode: every settled change
// (also a replacement by rename, which drops the file's own watch) is taken as one undoable step.
class TExternalEditWatch : public QObject
{
public:
  TExternalEditWatch(TCustomDataElement* AElement, const QString& AFileName)
      : FElement(AElement), FFileName(AFileName)
  {
    // Each change restarts the timer, so a burst of writes ends in one reading, 250 ms after the
    // last of them.
    FSettle.setSingleShot(true);
    FSettle.setInterval(SettleMs);
    QObject::connect(&FSettle, &QTimer::timeout, this, [this] {
      Guarded([this] {
        // The editor may be between writing and renaming: wait for the file to be back.
        if (!QFileInfo::exists(FFileName)) return;
        // Renewed before reading, so that a write during the reading is noticed as well.
        Rewatch();
        FElement->TakeExternalChanges(true);
      });
    });
    auto changed = [this] { Guarded([this] { FSettle.start(); }); };
    QObject::connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, changed);
    QObject::connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
    Rewatch();
    const QString folder = QFileInfo(FFileName).absolutePath();
    // The folder is watched too, because a file that was removed and created again no longer
    // reports through its own path.
    FWatcher.addPath(folder);
    // The editor may have written before the watch began.
    FSettle.start();
  }

  static constexpr int SettleMs = 250;

  // The bytes last refused, so that one broken write is reported once.
  QByteArray LastRefused;

private:
  // Not owned. The element holds this watch and drops it in BeforeDestruction, so the pointer
  // outlives the timer and the signals.
  TCustomDataElement* FElement;
  QString FFileName;
  QFileSystemWatcher FWatcher;
  QTimer FSettle;

  // Adds the path only when the watcher has lost it and the file is there, so repeated calls do no
  // harm.
  void Rewatch()
  {
    if (!FWatcher.files().contains(FFileName) && QFileInfo::exists(FFileName)) FWatcher.addPath(FFileName);
  }
};

// --- the element

KQ_DEFINE_ELEMENT(TCustomDataElement, TVisualElement)
KQ_DEFINE_ELEMENT(TElement_Image, TCustomDataElement)

TCustomDataElement::TCustomDataElement(const TElementContext& AContext) : inherited(AContext)
{
  IncludeOptions(eoChecked);
  IncludeVisualOptions(voClickFocus | voFocusable | voPastable);
}

TCustomDataElement::~TCustomDataElement() = default;

void TCustomDataElement::BeforeDestruction()
{
  // Stops the timer and the signals before the element is taken apart; a late one would otherwise
  // reach a half-destroyed element.
  FWatch.reset();
  inherited::BeforeDestruction();
}

// Picks the settings by kind. All kinds not named in the switch, such as PNG, JPEG and TIFF, share
// the bitmap settings. The result is null as long as the settings group does not exist.
TExternalEditorSettings* TCustomDataElement::EditorSettings() const
{
  TDataElementSettings* data = ElementGroups().Data;
  if (!data) return nullptr;
  switch (DataKind()) {
  case dk::Ico:
    return data->ExternalEditorIcons;
  case dk::Cur:
    return data->ExternalEditorCursors;
  case dk::Emf:
  case dk::Wmf:
    return data->ExternalEditorMetafiles;
  case dk::Other:
    return data->ExternalEditorOther;
  default:
    return data->ExternalEditorBitmaps;
  }
}

// Passes the notice to the sheet with this element as the sender. Whether the element has the
// focus is not tested here, and without a sheet nothing happens.
void TCustomDataElement::ReportFocused(int ANotify)
{
  if (!Sheet) return;
  switch (ANotify) {
  case TSheet::snEditStateChanged:
    Sheet->EditStateChanged(this);
    break;
  case TSheet::snStateChanged:
    Sheet->StateChanged(this);
    break;
  case TSheet::snStructureChanged:
    Sheet->StructureChanged(this);
    break;
  case TSheet::snRevealFocus:
    Sheet->RevealFocus(this);
    break;
  }
}

// Direct change without an undo step, used by loading and by the operations themselves. Type and
// bytes are both set before ValueChanged, because measuring decodes the picture according to the
// type.
void TCustomDataElement::SetData(const QByteArray& AData, const QString& AType)
{
  DataType = AType;
  DataStream = AData;
  ValueChanged();
}

// Undoable counterpart of SetData. The operation keeps the packed form for redo and, until it is
// first performed, the plain bytes as well.
void TCustomDataElement::ChangeData(const QByteArray& AData, const QString& AType)
{
  auto* op = new TDataNewDataOperation(this, false);
  op->NewData = PackData(AData);
  op->NewType = AType;
  // The first perform takes the bytes as they are instead of unpacking what was just packed.
  op->FirstData = AData;
  op->HasFirstData = true;
  op->Post();
}

void TCustomDataElement::SetPackedData(const QByteArray& APacked, const QString& AType)
{
  TBusyCursor busy;
  // Unpacked first: damaged data leaves the element as it was.
  QByteArray data = UnpackData(APacked);
  SetData(data, AType);
}

// The bytes are not checked here; the operation unpacks them when it is performed, and damaged
// data throws there.
void TCustomDataElement::ChangePackedData(const QByteArray& APacked, const QString& AType)
{
  auto* op = new TDataNewDataOperation(this, false);
  op->NewData = APacked;
  op->NewType = AType;
  op->Post();
}

namespace {

QByteArray ReadWholeFile(const QString& AFileName)
{
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!QFileInfo::exists(AFileName)) throw EFileError(FormatStr(sid::FileNotFound, {AFileName}));
    throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
  }
  // Checked before reading, so a file over the limit is never brought into memory.
  if (file.size() > MaxUnpackedDataBytes)
    throw EFileError(FormatStr(sid::DataTooLarge, {QString::number(MaxUnpackedDataBytes / (1024 * 1024))}));
  QByteArray data = file.readAll();
  // On a read error readAll returns what it got so far, so only the error state tells a partial
  // result from a whole one.
  if (file.error() != QFileDevice::NoError)
    throw EFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, file.errorString()));
  return data;
}

// Lower case and without the dot, "Photo.JPG" giving "jpg"; a name without an extension gives an
// empty type.
QString TypeOfFileName(const QString& AFileName)
{
  return QFileInfo(AFileName).suffix().toLower();
}

} // namespace

void TCustomDataElement::LoadDataFromFile(const QString& AFileName)
{
  SetData(ReadWholeFile(AFileName), TypeOfFileName(AFileName));
}

// The undoable way in, for files picked or dropped by the user; LoadDataFromFile sets the data
// without an undo step.
void TCustomDataElement::ImportFile(const QString& AFileName)
{
  ChangeData(ReadWholeFile(AFileName), TypeOfFileName(AFileName));
}

void TCustomDataElement::SaveDataToFile(const QString& AFileName)
{
  QFile file(AFileName);
  // A short write counts as a failure, just like a file that cannot be opened.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(DataStream) != DataStream.size())
    throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
}

namespace {

// The kind a format entry sets, -1 for other entries.
int FormatKindOf(TPaletteItem* AItem)
{
  const TDataPaletteItems& p = DataPaletteItems();
  const std::pair<TPaletteItem*, int> formats[] = {{p.Png, dk::Png}, {p.Jpeg, dk::Jpeg}, {p.Gif, dk::Gif},
                                                   {p.Bmp, dk::Bmp}, {p.Ico, dk::Ico},   {p.Cur, dk::Cur}};
  // Metafiles and TIFF have no entry of their own, so their kinds are never returned.
  for (const auto& [item, kind] : formats)
    if (AItem == item) return kind;
  return -1;
}

// Whether data of AKind counts as of the format AFormat: the four JPEG and two TIFF types are one each.
bool IsOfKind(int AKind, int AFormat)
{
  // Compares a range, which relies on the four JPEG kinds standing next to each other in the kind
  // table.
  if (AFormat == dk::Jpeg) return AKind >= dk::Jpeg && AKind <= dk::Jfif;
  if (AFormat == dk::Tiff) return AKind == dk::Tif || AKind == dk::Tiff;
  return AKind == AFormat;
}

} // namespace

// --- clipboard

bool TCustomDataElement::PasteData(bool AUndoable)
{
  return PasteFromMimeData(QGuiApplication::clipboard()->mimeData(), AUndoable);
}

// Tries the sources from the most to the least faithful: this program's own packed format, then
// file bytes under a known type, then a bare picture that has to be encoded. False means that
// nothing fitted and the element is unchanged.
bool TCustomDataElement::PasteFromMimeData(const QMimeData* AData, bool AUndoable)
{
  if (!AData) return false;
  const QString dataFormat = TClipboardContent::BinaryDataFormat();
  const QString typeFormat = TClipboardContent::BinaryDataTypeFormat();
  if (AData->hasFormat(dataFormat) && AData->hasFormat(typeFormat)) {
    const auto type = TClipboardContent::DecodeDataType(AData->data(typeFormat));
    // Text content uses the same two formats and is recognized by its type name; it falls through
    // to the picture formats.
    if (type && *type != TClipboardContent::ContentKnotName()) {
      const QByteArray packed = AData->data(dataFormat);
      if (AUndoable) {
        // Unpacked once here so that a damaged or hostile stream is refused before any change.
        UnpackData(packed);
        ChangePackedData(packed, *type);
      } else {
        SetPackedData(packed, *type);
      }
      return true;
    }
  }
  QByteArray bytes;
  int kind = dk::Other;
  // An announced type whose data turns out to be empty is passed over, and the next one gets its
  // chance.
  for (const TMimeKind& m : MimeKinds)
    if (Accepts(m.Kind) && AData->hasFormat(QLatin1String(m.Mime))) {
      bytes = AData->data(QLatin1String(m.Mime));
      if (bytes.isEmpty()) continue;
      kind = m.Kind;
      break;
    }
  if (kind == dk::Other) {
    if (!AData->hasImage()) return false;
    const QImage image = qvariant_cast<QImage>(AData->imageData());
    if (image.isNull()) return false;
    // PNG is preferred because it keeps the picture lossless and small; BMP serves elements that
    // do not take PNG.
    const TImageCodec codec = Accepts(dk::Png) ? TImageCodec::Png : TImageCodec::Bmp;
    kind = codec == TImageCodec::Png ? dk::Png : dk::Bmp;
    if (!Accepts(kind)) return false;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    TGDIPlusImage encoder;
    QByteArray png;
    {
      QBuffer pngOut(&png);
      pngOut.open(QIODevice::WriteOnly);
      image.save(&pngOut, "PNG");
    }
    // The encoder reads encoded bytes, so the picture is handed over as a PNG in memory, which
    // loses nothing.
    encoder.LoadFromBytes(png);
    encoder.Save(out, codec);
  }
  if (AUndoable)
    ChangeData(bytes, TypeOfKind(kind));
  else
    SetData(bytes, TypeOfKind(kind));
  return true;
}

// Offers up to three forms: the packed data with its type for this program, the unchanged bytes
// under a common type, and the decoded picture at full size.
std::unique_ptr<QMimeData> TCustomDataElement::CopyToMimeData()
{
  auto data = std::make_unique<QMimeData>();
  data->setData(TClipboardContent::BinaryDataFormat(), SavePackedData());
  data->setData(TClipboardContent::BinaryDataTypeFormat(), TClipboardContent::EncodeDataType(DataType));
  const int kind = DataKind();
  // Other programs get the bytes as they are under their own type, and the picture for the rest.
  for (const TMimeKind& m : MimeKinds)
    if (IsOfKind(kind, m.Kind)) {
      data->setData(QLatin1String(m.Mime), DataStream);
      break;
    }
  if (PrepareImage()) {
    const QImage full = FullImage();
    if (!full.isNull()) data->setImageData(full);
  }
  return data;
}

void TCustomDataElement::Copy()
{
  inherited::Copy();
  if (!HasValue()) return;
  // The clipboard takes ownership of the object, hence the release.
  QGuiApplication::clipboard()->setMimeData(CopyToMimeData().release());
}

bool TCustomDataElement::Paste()
{
  // Refused during external editing, where the next change of the file would replace what was
  // pasted.
  if (IsReadOnly() || !ExternalFileName.isEmpty()) return false;
  return PasteData(true);
}

bool TCustomDataElement::TakeClipboardData(const QMimeData* AData)
{
  // A new element: its first data needs no undo step of its own.
  return PasteFromMimeData(AData, false);
}

// --- pictures

bool TCustomDataElement::PrepareImage()
{
  // Decodes at most once per value; ValueChanged clears the flag. Returns whether there is a
  // picture to draw.
  if (!ImagePrepared && !DataStream.isEmpty()) {
    // Set before the attempt, so data that does not decode is not tried again at each painting and
    // measuring.
    ImagePrepared = true;
    Image.reset();
    if (DataKind() != dk::Other) {
      auto image = std::make_unique<TUniversalImage>();
      try {
        QBuffer in(&DataStream);
        in.open(QIODevice::ReadOnly);
        image->LoadFromStream(in);
      } catch (const std::exception&) {
        image.reset();
      }
      if (image && !image->IsEmpty()) Image = std::move(image);
    }
    if (Image) {
      // The natural size is noted before any reduction, because Image may be replaced by a smaller
      // copy below.
      const QSize size = Image->Size();
      NaturalWidth = size.width();
      NaturalHeight = size.height();
      // The first percentage that brings the width within MaxDisplayWidth is taken, or 1 if none
      // does; height plays no part. At 25 percent a width of 3001 becomes 750, as the division
      // rounds down.
      Scale = 1;
      for (int s : {100, 75, 50, 25, 10, 5, 4, 3, 2})
        if (qint64(NaturalWidth) * s / 100 <= MaxDisplayWidth) {
          Scale = s;
          break;
        }
      if (Scale != 100) {
        // A long, flat picture could round to a height of 0, which gives no valid image; at least
        // one pixel stays.
        const int w = qMax(1, int(qint64(NaturalWidth) * Scale / 100));
        const int h = qMax(1, int(qint64(NaturalHeight) * Scale / 100));
        // Qt's smooth scaling averages the pixels it drops, far quicker than a stretched draw.
        const QImage scaled =
            Image->FirstFrame()->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto reduced = std::make_unique<TUniversalImage>();
        QImage* frame = reduced->AddFrame();
        *frame = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        // The reduced copy is painted on white, so transparent parts become white in the display.
        // DataStream keeps the full picture.
        frame->fill(Qt::white);
        QPainter painter(frame);
        painter.drawImage(0, 0, scaled);
        painter.end();
        Image = std::move(reduced);
      }
    }
  }
  return bool(Image);
}

// The first frame at natural size, for copying and converting. Image may hold the reduced copy, so
// unless Scale is 100 the data is decoded again. A null image means that there is none.
QImage TCustomDataElement::FullImage()
{
  if (!PrepareImage()) return {};
  if (Scale == 100) return *Image->FirstFrame();
  TUniversalImage full;
  try {
    QBuffer in(&DataStream);
    in.open(QIODevice::ReadOnly);
    full.LoadFromStream(in);
  } catch (const std::exception&) {
    return {};
  }
  return full.IsEmpty() ? QImage() : *full.FirstFrame();
}

namespace {

// Reads the size from fixed places in the header without decoding the picture. Each branch checks
// the length of the data before it reads; false leaves the caller's defaults in force.
bool HeaderSize(int AKind, const QByteArray& D, int& AWidth, int& AHeight)
{
  auto u8 = [&](qsizetype i) { return uint8_t(D[i]); };
  switch (AKind) {
  case dk::Bmp:
    if (D.size() < 26 || !D.startsWith("BM")) return false;
    AWidth = qFromLittleEndian<qint32>(D.constData() + 18);
    // A negative height marks a bitmap stored from the top row down, so the sign is dropped.
    AHeight = qAbs(qFromLittleEndian<qint32>(D.constData() + 22));
    return true;
  case dk::Ico:
  case dk::Cur: {
    if (D.size() < 6 || u8(0) || u8(1) || (u8(2) != 1 && u8(2) != 2) || u8(3)) return false;
    const int count = qFromLittleEndian<quint16>(D.constData() + 4);
    int best = -1;
    // Directory entries of 16 bytes follow the 6-byte header. The entry with the largest width
    // byte is kept, the first one on a tie, and the loop stops early if the directory is cut off.
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= D.size(); ++i) {
      const qsizetype at = 6 + 16 * i;
      if (best < 0 || u8(at) > u8(6 + 16 * best)) best = i;
    }
    if (best < 0) return false;
    AWidth = u8(6 + 16 * best);
    AHeight = AKind == dk::Ico ? u8(6 + 16 * best + 1) : AWidth;
    return true;
  }
  case dk::Jpeg:
  case dk::Jpg:
  case dk::Jpe:
  case dk::Jfif: {
    if (D.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8) return false;
    // Goes from segment to segment after the two start bytes until it meets a frame header,
    // baseline (C0) or progressive (C2). Height comes before width there.
    qsizetype at = 2;
    while (at + 4 <= D.size()) {
      if (u8(at) != 0xFF) return false;
      const uint8_t marker = u8(at + 1);
      if (marker == 0xD9) return false;
      const int length = qFromBigEndian<quint16>(D.constData() + at + 2);
      if (marker == 0xC0 || marker == 0xC2) {
        if (at + 9 > D.size()) return false;
        AHeight = qFromBigEndian<quint16>(D.constData() + at + 5);
        AWidth = qFromBigEndian<quint16>(D.constData() + at + 7);
        return true;
      }
      // The length counts its own two bytes, so less than 2 is invalid. A segment at 2 with length
      // 16 puts the next marker at 20.
      if (length < 2) return false;
      at += 2 + length;
    }
    return false;
  }
  case dk::Gif:
    if (D.size() < 10) return false;
    AWidth = qFromLittleEndian<quint16>(D.constData() + 6);
    AHeight = qFromLittleEndian<quint16>(D.constData() + 8);
    return true;
  case dk::Png:
    if (D.size() < 24) return false;
    AWidth = int(qFromBigEndian<quint32>(D.constData() + 16));
    AHeight = int(qFromBigEndian<quint32>(D.constData() + 20));
    return true;
  default:
    return false;
  }
}

} // namespace

// Prefers the cheapest answer: a size stored with the document and not yet decoded, then the
// decoded picture, then the header. Both outputs are set even when it returns false, which
// SaveToFiler uses by ignoring the result.
bool TCustomDataElement::GetImageSize(int& AWidth, int& AHeight)
{
  if ((NaturalWidth > 0 && NaturalHeight > 0 && !ImagePrepared) || PrepareImage()) {
    AWidth = NaturalWidth;
    AHeight = NaturalHeight;
    return true;
  }
  const int kind = DataKind();
  // Defaults for data without a readable size.
  AWidth = AHeight = kind == dk::Ico || kind == dk::Cur ? 32 : 100;
  if (DataStream.isEmpty()) return false;
  int w = 0, h = 0;
  if (!HeaderSize(kind, DataStream, w, h)) return false;
  AWidth = w;
  AHeight = h;
  return true;
}

// One row of 64 characters for 16 bytes: byte j has its two digits from column 3*j and its
// character at column 48+j. A first byte of 0x41 gives "41" at column 0 and "A" at column 48.
// Codes below 32 appear as a middle dot, and a short last row stays padded with blanks.
QString TCustomDataElement::HexDumpRow(const QByteArray& AData, int ARow)
{
  QString line(64, u' ');
  static const char Digits[] = "0123456789ABCDEF";
  const qsizetype first = qsizetype(ARow) * 16;
  for (int j = 0; j < 16 && first + j < AData.size(); ++j) {
    const uint8_t b = uint8_t(AData[first + j]);
    line[3 * j] = QLatin1Char(Digits[b >> 4]);
    line[3 * j + 1] = QLatin1Char(Digits[b & 15]);
    line[48 + j] = b < 32 ? QChar(0x00B7) : QChar(QLatin1Char(char(b)));
  }
  return line;
}

QMargins TCustomDataElement::Padding() const
{
  if (Sheet && Sheet->Canvas) return Sheet->Canvas->Theme().GetElements(steFrameDot).PaddingScaled;
  return {};
}

QStringList TCustomDataElement::LoadFilters() const
{
  QStringList descriptions;
  QList<QStringList> extensions;
  QStringList all;
  for (int k = 1; k < dk::Count; ++k) {
    if (!Accepts(k)) continue;
    const QString pattern = QStringLiteral("*.") + TypeOfKind(k);
    all << pattern;
    // The two lists run in parallel: the position of a description is also the position of its
    // patterns.
    const qsizetype at = descriptions.indexOf(DescriptionOfKind(k));
    if (at >= 0) {
      extensions[at] << pattern;
    } else {
      descriptions << DescriptionOfKind(k);
      extensions << QStringList{pattern};
    }
  }
  QStringList filters;
  // With a single description the combined entry would only repeat it.
  if (descriptions.size() >= 2)
    filters << QStringLiteral("%1 (%2)").arg(LoadStr(sid::DataAllImages), all.join(u' '));
  for (qsizetype i = 0; i < descriptions.size(); ++i)
    filters << QStringLiteral("%1 (%2)").arg(descriptions[i], extensions[i].join(u' '));
  // Elements meant for pictures offer the picture filters first; for others the filter for all
  // files leads.
  if (DataOptions & doPicturesOnly)
    filters << AllFilesFilter();
  else
    filters.prepend(AllFilesFilter());
  return filters;
}

// Offers just the present type, because saving writes the bytes as they are and converts nothing.
// A type outside the table is its own description, as in "xyz (*.xyz)".
QStringList TCustomDataElement::SaveFilters() const
{
  if (DataType.isEmpty()) return {AllFilesFilter()};
  const QString pattern = QStringLiteral("*.") + DataType;
  const QString description = DescriptionOfKind(DataKind());
  return {description.isEmpty() ? QStringLiteral("%1 (%2)").arg(DataType, pattern)
                                : QStringLiteral("%1 (%2)").arg(description, pattern)};
}

// Sets the element's size from the picture or from the hex dump. Without a canvas there are no
// fonts or theme to measure with, so it returns, and UpdateLayout measures again on attaching.
void TCustomDataElement::Measure()
{
  if (!Sheet || !Sheet->Canvas || !IsVisible()) return;
  QSize content;
  if (PrepareImage()) {
    content = Image->Size();
  } else {
    TCustomSheetCanvas* canvas = Sheet->Canvas.get();
    // An empty element keeps one row, or nobody could see or click it.
    const qsizetype rows = qMax<qsizetype>(1, (DataStream.size() + 15) / 16);
    // 64 digits match the length of a row from HexDumpRow. 17 bytes take two rows, and the height
    // is capped so that very large data still gives a valid int.
    content = QSize(canvas->TextWidth(stfFixed, QString(64, u'0')),
                    int(qMin<qsizetype>(rows * canvas->LineHeight(stfFixed), 1 << 24)));
  }
  const QMargins p = Padding();
  const int w = content.width() + p.left() + p.right();
  const int h = content.height() + p.top() + p.bottom();
  SetBounds(Left, Top, w, h, h);
}

// Draws the picture, or else the rows of the hex dump that lie within the clip, so the cost
// follows the visible area and not the amount of data.
void TCustomDataElement::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  inherited::Paint(ACanvas, AFlags);
  const QMargins p = Padding();
  if (PrepareImage()) {
    Image->Draw(*ACanvas->Painter(), p.left(), p.top(), 0);
    return;
  }
  if (DataStream.isEmpty()) return;
  const int rowHeight = qMax(1, ACanvas->LineHeight(stfFixed));
  const int rows = int(qMin<qsizetype>((DataStream.size() + 15) / 16, INT_MAX));
  const QRect clip = ACanvas->ClipRect();
  int first = 0;
  // With the clip starting at 50, a padding of 5 and rows of 15, painting begins at row 3, whose
  // top is exactly at 50.
  if (clip.top() > p.top()) first = (clip.top() - p.top()) / rowHeight;
  const QColor color = QColor::fromRgb(ACanvas->Theme().GetFonts(stfFixed).Color);
  for (int r = first; r < rows; ++r) {
    const int y = p.top() + r * rowHeight;
    if (y > clip.bottom()) break;
    ACanvas->DrawText(QPoint(p.left(), y), color, HexDumpRow(DataStream, r));
  }
}

void TElement_Image::Paint(TCustomSheetCanvas* ACanvas, int AFlags)
{
  // An empty picture has nothing to draw, so the dotted frame shows where it is.
  if (DataStream.isEmpty()) ACanvas->DrawThemeElement(steFrameDot, ClientRect());
  inherited::Paint(ACanvas, AFlags);
}

TElement_Image::TElement_Image(const TElementContext& AContext) : inherited(AContext)
{
  IncludeVisualOptions(voDisablable);
  DataOptions |= doPicturesOnly;
}

// Adds a line such as "png 3000x2000 25%": the natural size, followed by the scale when the
// display is reduced. Data without a known size gives its type alone.
void TCustomDataElement::GetHint(QString& AHint)
{
  inherited::GetHint(AHint);
  if (DataStream.isEmpty()) return;
  int w = 0, h = 0;
  QString line;
  if (GetImageSize(w, h)) {
    line = QStringLiteral("%1 %2x%3").arg(DataType).arg(w).arg(h);
    if (Scale != 100 && Image) line += QStringLiteral(" %1%").arg(Scale);
  } else if (!DataType.isEmpty()) {
    line = DataType;
  }
  if (line.isEmpty()) return;
  if (!AHint.isEmpty()) AHint += u'\n';
  AHint += line;
}

// --- format conversion

namespace {

// A single-entry icon (or cursor with hot spot 0, 0): 32-bit colour with an all-opaque mask.
QByteArray EncodeIcon(const QImage& APicture, bool ACursor)
{
  QImage color(APicture.size(), QImage::Format_ARGB32);
  // White shows through wherever the picture is transparent.
  color.fill(Qt::white);
  {
    QPainter painter(&color);
    painter.drawImage(0, 0, APicture);
  }
  const int w = color.width(), h = color.height();
  // One bit per pixel, with rows padded to 32 bits: a width of 60 takes 8 bytes.
  const int maskStride = ((w + 31) / 32) * 4;
  QByteArray bits;
  QBuffer out(&bits);
  out.open(QIODevice::WriteOnly);
  auto put16 = [&](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.write(b, 2);
  };
  auto put32 = [&](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.write(b, 4);
  };
  // Header, colour rows and mask. For 32 by 32 that is 40 + 4096 + 128 = 4264.
  const quint32 imageSize = quint32(40 + w * h * 4 + maskStride * h);
  put16(0);
  put16(ACursor ? 2 : 1);
  put16(1);
  // The size has one byte here, and the icon format writes 256 as 0.
  out.putChar(char(w >= 256 ? 0 : w));
  out.putChar(char(h >= 256 ? 0 : h));
  out.putChar(0);
  out.putChar(0);
  put16(ACursor ? 0 : 1);  // planes, or the hot spot's x
  put16(ACursor ? 0 : 32); // bit count, or the hot spot's y
  put32(imageSize);
  // The image data follows directly after the 6-byte header and the single 16-byte entry.
  put32(6 + 16);
  put32(40);
  put32(quint32(w));
  // The icon format counts colour rows and mask rows together, hence twice the height.
  put32(quint32(h * 2));
  put16(1);
  put16(32);
  put32(0);
  put32(0);
  put32(0);
  put32(0);
  put32(0);
  put32(0);
  // Bitmap rows are stored from the bottom up.
  for (int y = h - 1; y >= 0; --y)
    out.write(reinterpret_cast<const char*>(color.constScanLine(y)), qint64(w) * 4);
  // The mask filled black: every pixel opaque.
  out.write(QByteArray(qsizetype(maskStride) * h, '\0'));
  return bits;
}

} // namespace

// Replaces the data with the same picture in another format, without an undo step;
// TDataNewDataFormatOperation adds that.
void TCustomDataElement::ConvertFormat(int AKind)
{
  TBusyCursor busy;
  QImage source;
  const bool decodable = PrepareImage();
  if (!decodable) {
    // Without a decodable picture a plain grey one of 60 by 40 takes its place, which gives an
    // empty element something to edit.
    source = QImage(60, 40, QImage::Format_ARGB32_Premultiplied);
    // The colour value 10789024 is BGR.
    source.fill(QColor(0xA0, 0xA0, 0xA4));
  } else {
    source = FullImage();
  }
  QByteArray result;
  if (AKind == dk::Ico || AKind == dk::Cur) {
    result = EncodeIcon(source, AKind == dk::Cur);
  } else {
    QByteArray input;
    const int kind = DataKind();
    // The converters get the stored bytes whenever they can. Icons, cursors and the placeholder
    // are first flattened on white into a BMP.
    if (decodable && kind != dk::Ico && kind != dk::Cur) {
      input = DataStream;
    } else {
      QImage flat(source.size(), QImage::Format_RGB32);
      flat.fill(Qt::white);
      {
        QPainter painter(&flat);
        painter.drawImage(0, 0, source);
      }
      QBuffer bmp(&input);
      bmp.open(QIODevice::WriteOnly);
      flat.save(&bmp, "BMP");
    }
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    switch (AKind) {
    case dk::Bmp:
      ConvertToBmp(in, out);
      break;
    case dk::Jpeg:
    case dk::Jpg:
    case dk::Jpe:
    case dk::Jfif:
      ConvertToJpeg(in, out);
      break;
    case dk::Gif:
      ConvertToGif(in, out);
      break;
    case dk::Png:
      ConvertToPng(in, out);
      break;
    case dk::Tif:
    case dk::Tiff:
      ConvertToTiff(in, out);
      break;
    // Metafile kinds and dk::Other cannot be written: the element keeps its data and type.
    default:
      return;
    }
  }
  SetData(result, TypeOfKind(AKind));
}

void TCustomDataElement::ChangeFormat(int AKind)
{
  // Relies on the order of the kinds: the range from icon to GIF plus the two TIFF kinds leaves
  // BMP and PNG as the targets without a warning.
  const bool lossy = (AKind >= dk::Ico && AKind <= dk::Gif) || AKind == dk::Tif || AKind == dk::Tiff;
  // Shown for existing data that really changes its kind; filling an empty element loses nothing.
  if (HasValue() && AKind != DataKind() && lossy) ShowInformation(LoadStr(sid::DataFormatWarning));
  auto* op = new TDataNewDataFormatOperation(this, false);
  op->NewKind = uint8_t(AKind);
  op->Post();
}

// --- external editing

void TCustomDataElement::SetExternalFileName(const QString& AName)
{
  if (AName == ExternalFileName) return;
  ExternalFileName = AName;
  // The old watch ends before a new one begins, so a late signal for the former file cannot be
  // taken for the new one.
  FWatch.reset();
  if (!AName.isEmpty()) FWatch = std::make_unique<TExternalEditWatch>(this, AName);
  // The mode follows from the name alone: a non-empty name means that external editing is on.
  SetExternalEditing(!AName.isEmpty());
  ReportFocused(TSheet::snEditStateChanged);
  ReportFocused(TSheet::snStateChanged);
}

void TCustomDataElement::ChangeExternalFileName(const QString& AName)
{
  auto* op = new TDataExternalEditingModeOperation(this, false);
  op->NewFileName = AName;
  op->Post();
}

// Writes the data to a new file and returns its name, or throws with the folders tried and the
// last error. The file stays on disk; the caller has to remove it.
QString TCustomDataElement::MakeTemporaryFile()
{
  // The type becomes part of a file name, so it is shortened and loses path separators, wildcards
  // and control characters.
  QString type = DataType.left(260);
  type.remove(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")));
  QStringList folders;
  if (Scheme && !Scheme->FileName.isEmpty()) folders << QFileInfo(Scheme->FileName).absolutePath();
  // Beside the document first; a folder we cannot write to falls back to the temporary folder.
  // An unset or missing temporary folder answers an empty path, which would mean the working folder.
  const QString temp = QDir::tempPath();
  folders << (temp.isEmpty() ? qEnvironmentVariable("TMPDIR") : temp);
  QString lastError;
  for (const QString& folder : folders) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      lastError = FormatStr(sid::PathNotFound, {folder});
      continue;
    }
    // Takes the first free number: if File1.png exists, the data goes to File2.png.
    for (int n = 1; n < 100000; ++n) {
      QString name = QDir(folder).filePath(QStringLiteral("File%1").arg(n));
      if (!type.isEmpty()) name += u'.' + type;
      if (QFileInfo::exists(name)) continue;
      QFile file(name);
      // NewOnly fails if the name was taken since the test above, so no existing file is
      // overwritten. The next folder is tried then.
      if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
        lastError = file.errorString();
        break;
      }
      // A full disk may show only on flushing. The incomplete file is removed before the next
      // folder is tried.
      if (file.write(DataStream) != DataStream.size() || !file.flush()) {
        lastError = file.errorString();
        file.close();
        file.remove();
        break;
      }
      return name;
    }
  }
  throw EFileError(FormatStr(sid::DataTemporaryFileError, {folders.join(QStringLiteral(", ")), lastError}));
}

// Writes the temporary file, starts the editor and only then enters the mode. If the mode is
// already on, the editor is simply started again on the same file.
void TCustomDataElement::StartExternalEditing(const QString& AProgram, bool AOpenWith)
{
  TSchemeGroup group(Scheme, LoadStr(sid::DataEdit), false);
  // An empty element first gets the grey placeholder as PNG, because an editor needs a valid file
  // to open.
  if (!HasValue()) ChangeFormat(dk::Png);
  if (!ExternalFileName.isEmpty()) {
    LaunchEditor(ExternalFileName, AProgram, AOpenWith);
    return;
  }
  const QString name = MakeTemporaryFile();
  try {
    LaunchEditor(name, AProgram, AOpenWith);
  } catch (...) {
    // Without a running editor the file has no use. The mode has not begun yet, so nothing else
    // needs undoing here.
    QFile::remove(name);
    throw;
  }
  ChangeExternalFileName(name);
}

namespace {

// The arguments are passed as a list and not through a shell, so file names with spaces need no
// quoting.
void RunDetached(const QString& AProgram, const QStringList& AArguments)
{
  TBusyCursor busy;
  QProcess process;
  process.setProgram(AProgram);
  process.setArguments(AArguments);
  process.setStandardInputFile(QProcess::nullDevice());
  // The editor lives on after us; it is never waited for, so a hanging one blocks nothing.
  if (!process.startDetached())
    throw EKeyquillError(FormatStr(sid::DataEditorStartError, {AProgram, process.errorString()}));
}

QString ShellOpener()
{
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty())
    throw EKeyquillError(QStringLiteral("Specified external editor not found: \"%1\"").arg(u"xdg-open"));
  return opener;
}

} // namespace

// In order of precedence: the open-with request, a program named by the caller, the custom editor
// from the settings, and the desktop's association.
void TCustomDataElement::LaunchEditor(const QString& AFileName, const QString& AProgram, bool AOpenWith)
{
  // The desktop's own association stands in for the shell's edit verb and the open-with dialog.
  if (AOpenWith) {
    RunDetached(ShellOpener(), {AFileName});
    return;
  }
  if (!AProgram.isEmpty()) {
    RunDetached(AProgram, {AFileName});
    return;
  }
  TExternalEditorSettings* settings = EditorSettings();
  if (settings && settings->DefaultAction->Value == TExternalEditorSettings::eaCustomEditor) {
    const QString editor = settings->CustomEditor->Value;
    const QFileInfo info(editor);
    // A bare name is searched along the executable path, while an absolute one is taken as it
    // stands; either way the result has to be an existing file.
    const QString program = info.isAbsolute() ? editor : QStandardPaths::findExecutable(editor);
    if (editor.isEmpty() || program.isEmpty() || !QFileInfo(program).isFile())
      throw EKeyquillError(QStringLiteral("Specified external editor not found: \"%1\"").arg(editor));
    RunDetached(program, {AFileName});
    return;
  }
  RunDetached(ShellOpener(), {AFileName});
}

// Takes the file's present contents as one undoable step and returns whether it did. The type
// comes from the file name, so renaming to another extension is not followed. With AReportBroken a
// read error is thrown on and a broken picture is reported; without it both just give false.
bool TCustomDataElement::TakeExternalChanges(bool AReportBroken)
{
  if (ExternalFileName.isEmpty()) return false;
  QByteArray bytes;
  try {
    bytes = ReadWholeFile(ExternalFileName);
  } catch (const EKeyquillError&) {
    if (AReportBroken) throw;
    return false;
  }
  // A file that was touched or saved unchanged adds no undo step.
  if (bytes == DataStream) return false;
  const QString type = TypeOfFileName(ExternalFileName);
  // A picture that no longer decodes is refused: the element keeps what it had.
  if (KindOfType(type) != dk::Other) {
    bool decodes = false;
    try {
      TUniversalImage image;
      QBuffer in(&bytes);
      in.open(QIODevice::ReadOnly);
      image.LoadFromStream(in);
      decodes = !image.IsEmpty();
    } catch (const std::exception&) {
    }
    if (!decodes) {
      // The watch may read the same broken bytes again; comparing them with those last refused
      // keeps the message from repeating.
      if (FWatch && FWatch->LastRefused == bytes) return false;
      if (FWatch) FWatch->LastRefused = bytes;
      if (AReportBroken)
        ReportError(EKeyquillError(FormatStr(sid::DataEditedFileBroken, {ExternalFileName})));
      return false;
    }
  }
  ChangeData(bytes, type);
  return true;
}

void TCustomDataElement::ApplyExternalEditing()
{
  if (ExternalFileName.isEmpty()) return;
  // A copy is needed, because ending the mode clears ExternalFileName before the file is removed.
  const QString name = ExternalFileName;
  {
    // Taking the last changes and leaving the mode belong to one group. If the changes are
    // refused, the throw comes before the mode ends and before the file is deleted.
    TSchemeGroup group(Scheme, LoadStr(sid::DataApply), false);
    // A broken file is refused with a message and the mode stays: nothing is lost.
    if (ReadWholeFile(name) != DataStream && !TakeExternalChanges(false))
      throw EKeyquillError(FormatStr(sid::DataEditedFileBroken, {name}));
    ChangeExternalFileName(QString());
  }
  QFile::remove(name);
}

// Ends the mode without reading the file again, so a change that the watch has not yet taken is
// dropped with the file.
void TCustomDataElement::CancelExternalEditing()
{
  if (ExternalFileName.isEmpty()) return;
  const QString name = ExternalFileName;
  ChangeExternalFileName(QString());
  QFile::remove(name);
}

// Returns false when editing is not possible or is switched off in the settings, so callers can
// pass the key on or beep. A failing start throws instead.
bool TCustomDataElement::EditData()
{
  if (IsReadOnly()) return false;
  TDataElementSettings* data = ElementGroups().Data;
  TExternalEditorSettings* settings = nullptr;
  // An empty element will be edited as PNG, so the bitmap settings decide for it; one that does
  // not take PNG cannot be edited while empty.
  if (HasValue())
    settings = EditorSettings();
  else if (Accepts(dk::Png))
    settings = data ? data->ExternalEditorBitmaps : nullptr;
  else
    return false;
  if (settings && settings->DefaultAction->Value == TExternalEditorSettings::eaNone) return false;
  StartExternalEditing(QString(), false);
  return true;
}

// --- element overrides

void TCustomDataElement::Check()
{
  inherited::Check();
  if (!Accepts(DataKind()))
    EnsureMessages().AddWithReference(TElementMessage::mkInvalidValue, LoadStr(sid::DataInvalidType),
                                      QString::number(ID));
  // A reminder as long as the mode is on, since the document then still depends on the temporary
  // file.
  if (!ExternalFileName.isEmpty())
    EnsureMessages().AddWithReference(TElementMessage::mkInvalidValue, LoadStr(sid::DataExternalEditing),
                                      QString::number(ID));
}

bool TCustomDataElement::HasValue()
{
  return !DataStream.isEmpty();
}

void TCustomDataElement::HasValueChanged()
{
  inherited::HasValueChanged();
  ReportFocused(TSheet::snStateChanged);
  ReportFocused(TSheet::snEditStateChanged);
}

// Everything derived from the bytes is reset before the base and the sheet are told; otherwise
// they could still ask for the former picture. Measuring comes last and decodes the new one if the
// element is on a sheet.
void TCustomDataElement::ValueChanged()
{
  Image.reset();
  ImagePrepared = false;
  NaturalWidth = NaturalHeight = 0;
  Scale = 100;
  inherited::ValueChanged();
  ReportFocused(TSheet::snStructureChanged);
  Measure();
}

void TCustomDataElement::LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::LoadFromFiler(AFiler, AKnot);
  DataStream.clear();
  {
    TBusyCursor busy;
    // A missing value is simply an empty element. Only a value that is present but unreadable
    // gives a warning, and the element is then loaded empty.
    if (AKnot->HasParam(QStringLiteral("Value")) && !AKnot->ReadStream(QStringLiteral("Value"), DataStream)) {
      DataStream.clear();
      if (auto* loader = dynamic_cast<TSchemeLoader*>(AFiler); loader && loader->Messages)
        loader->Messages->AddWithReference(TElementMessage::mkWarning, LoadStr(sid::DataReadError),
                                           QString::number(ID));
    }
  }
  // Without data the element has no type.
  const QString type = AKnot->ReadString(QStringLiteral("Type"));
  DataType = DataStream.isEmpty() ? QString() : type;
  ValueChanged();
  // Has to follow ValueChanged, which sets the natural size to 0. With the stored size
  // GetImageSize can answer without decoding.
  if (AFiler->Options & TSchemeFiler::foShareData) {
    NaturalWidth = AKnot->ReadInteger(QStringLiteral("W"), 0, 0, INT_MAX);
    NaturalHeight = AKnot->ReadInteger(QStringLiteral("H"), 0, 0, INT_MAX);
  }
  // Comes after the data is in place, because the new watch compares the file with DataStream.
  SetExternalFileName(AKnot->ReadString(QStringLiteral("ExternalEditingFileName")));
}

// An empty element writes neither type nor value. The temporary file's name is written
// independently of the data, so a document saved in the middle of editing resumes the mode when
// loaded.
void TCustomDataElement::SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot)
{
  inherited::SaveToFiler(AFiler, AKnot);
  if (!DataStream.isEmpty()) {
    AKnot->WriteString(QStringLiteral("Type"), DataType);
    // Borrowed when the filer asks: the written text is the same, without a copy of the bytes.
    if (AFiler->Options & (TSchemeFiler::foSaveToFile | TSchemeFiler::foShareData))
      AKnot->WriteStreamRef(QStringLiteral("Value"), &DataStream);
    else
      AKnot->WriteStream(QStringLiteral("Value"), DataStream);
    // The counterpart of the sizes read in LoadFromFiler; both sides depend on the same option.
    if (AFiler->Options & TSchemeFiler::foShareData) {
      int w = 0, h = 0;
      GetImageSize(w, h);
      AKnot->WriteInteger(QStringLiteral("W"), w);
      AKnot->WriteInteger(QStringLiteral("H"), h);
    }
  }
  if (!ExternalFileName.isEmpty())
    AKnot->WriteString(QStringLiteral("ExternalEditingFileName"), ExternalFileName);
}

void TCustomDataElement::BoundsChanged(const QRect& AOldBounds, int AOldBaseline)
{
  inherited::BoundsChanged(AOldBounds, AOldBaseline);
  // Only a change of size counts here, not a move.
  if ((AOldBounds.size() != QSize(Width, Height)) && Sheet && IsFocused()) Sheet->UpdateFocusFrame();
}

void TCustomDataElement::ExternalEditingChanged()
{
  inherited::ExternalEditingChanged();
  Evaluate();
}

void TCustomDataElement::FocusChanged()
{
  inherited::FocusChanged();
  Invalidate();
}

void TCustomDataElement::GetFocusFrame(int& AStyle, QRect& ARect)
{
  AStyle = ffDoubleFrame;
  ARect = ClientRect();
}

void TCustomDataElement::VisibilityChanged()
{
  inherited::VisibilityChanged();
  Measure();
}

// Attaching supplies the canvas that an earlier Measure lacked, and a new style can change padding
// and font; a change of the available width or height does not affect the size.
void TCustomDataElement::UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged,
                                      bool AHeightChanged)
{
  inherited::UpdateLayout(AAttached, AStyleChanged, AWidthChanged, AHeightChanged);
  if (AAttached || AStyleChanged) {
    Measure();
    ReportFocused(TSheet::snStateChanged);
  }
}

// During external editing the data belongs to the file, so it can be neither deleted nor pasted
// over; copying stays possible.
bool TCustomDataElement::CanDelete()
{
  return HasValue() && ExternalFileName.isEmpty() && !IsReadOnly();
}

bool TCustomDataElement::CanCopy()
{
  return HasValue();
}

bool TCustomDataElement::CanPaste()
{
  return inherited::CanPaste() && ExternalFileName.isEmpty();
}

void TCustomDataElement::Delete()
{
  inherited::Delete();
  // Empty packed data unpacks to empty data, so deleting is an ordinary undoable change that also
  // clears the type.
  ChangePackedData(QByteArray(), QString());
}

// Takes the first file with a known picture extension and ignores the rest. False leaves the drop
// to others.
bool TCustomDataElement::DropFiles(const QStringList& AFiles)
{
  for (const QString& file : AFiles)
    if (KindOfFileName(file) != dk::Other) {
      ImportFile(file);
      return true;
    }
  return false;
}

void TCustomDataElement::KeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
  // Enter is used up only if editing began; otherwise the base still gets it.
  if ((AKey == Qt::Key_Return || AKey == Qt::Key_Enter) && EditData()) {
    AKey = 0;
    return;
  }
  inherited::KeyDown(AKey, AShift);
}

// The character that follows Enter is dropped in any case, whether or not KeyDown started an
// editor.
void TCustomDataElement::KeyPress(QChar& AKey)
{
  if (AKey == QChar(13)) {
    AKey = QChar(0);
    return;
  }
  inherited::KeyPress(AKey);
}

void TCustomDataElement::DblClick()
{
  inherited::DblClick();
  if (!EditData()) MessageBeep();
}

// --- palette

bool TCustomDataElement::ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam)
{
  const TDataPaletteItems& p = DataPaletteItems();
  if (const int kind = FormatKindOf(AItem); kind >= 0) {
    // Choosing the present format again posts no operation; "jpg" data already counts as JPEG.
    if (!IsOfKind(DataKind(), kind)) ChangeFormat(kind);
    return true;
  }
  if (AItem == p.EditItem) {
    StartExternalEditing(QString(), false);
    return true;
  }
  if (AItem == p.Apply) {
    ApplyExternalEditing();
    return true;
  }
  if (AItem == p.Cancel) {
    CancelExternalEditing();
    return true;
  }
  if (AItem == p.LoadFromFile || AItem == p.SaveToFile) {
    // The file dialogs belong to the windows above this layer; without them nothing opens.
    if (!FileDialog()) return true;
    // One dialog function serves both directions; an empty name means that the user cancelled.
    const bool save = AItem == p.SaveToFile;
    const QString name = FileDialog()(save, save ? SaveFilters() : LoadFilters());
    if (name.isEmpty()) return true;
    if (save) {
      SaveDataToFile(name);
    } else {
      TBusyCursor busy;
      ImportFile(name);
    }
    return true;
  }
  return inherited::ExecutePaletteItem(ATarget, AItem, AParam);
}

void TCustomDataElement::GetPaletteItems(TPaletteItemList& AList)
{
  const TDataPaletteItems& p = DataPaletteItems();
  AList << p.EditItem << p.Apply << p.Cancel;
  if (Accepts(dk::Bmp)) AList << p.Bmp;
  if (Accepts(dk::Ico)) AList << p.Ico;
  if (Accepts(dk::Cur)) AList << p.Cur;
  if (Accepts(dk::Png)) AList << p.Png;
  if (Accepts(dk::Gif)) AList << p.Gif;
  if (Accepts(dk::Jpeg)) AList << p.Jpeg;
  AList << p.LoadFromFile << p.SaveToFile;
  inherited::GetPaletteItems(AList);
}

// The states match what the commands accept: format and loading are off during external editing,
// while applying and cancelling are on only then.
void TCustomDataElement::GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState)
{
  const TDataPaletteItems& p = DataPaletteItems();
  const bool editing = !ExternalFileName.isEmpty();
  if (AItem == p.EditItem) {
    // The same choice of settings as in EditData, so the button is disabled where a double click
    // would only beep.
    TExternalEditorSettings* s = nullptr;
    if (HasValue())
      s = EditorSettings();
    else if (Accepts(dk::Png) && ElementGroups().Data)
      s = ElementGroups().Data->ExternalEditorBitmaps;
    AState.Enabled = (HasValue() || Accepts(dk::Png)) &&
                     !(s && s->DefaultAction->Value == TExternalEditorSettings::eaNone);
    return;
  }
  if (AItem == p.Apply || AItem == p.Cancel) {
    AState.Enabled = editing;
    return;
  }
  if (const int kind = FormatKindOf(AItem); kind >= 0) {
    AState.Enabled = !editing;
    // Stays readable during editing: the present format is marked even though it cannot be
    // changed.
    AState.Checked = IsOfKind(DataKind(), kind);
    return;
  }
  if (AItem == p.LoadFromFile) {
    AState.Enabled = !editing;
    return;
  }
  if (AItem == p.SaveToFile) {
    AState.Enabled = HasValue();
    return;
  }
  inherited::GetPaletteItemState(AItem, AState);
}

// The empty value stands for open-with; ExecuteSub tells it from a program name by that.
void TDataEditPaletteItem::GetSubCommands(TVisualElement*, QStringList& ACaptions, QStringList& AValues)
{
  // The desktop offers no list of the programs for a type that we could read here; the editor of
  // the settings and the desktop's association remain.
  ACaptions << LoadStr(sid::DataOpenWith);
  AValues << QString();
}

void TDataEditPaletteItem::ExecuteSub(TVisualElement* AElement, const QString& AValue)
{
  auto* element = dynamic_cast<TCustomDataElement*>(AElement);
  if (!element) return;
  if (AValue.isEmpty())
    element->StartExternalEditing(QString(), true);
  else
    element->StartExternalEditing(AValue, false);
}

// --- operations

KQ_DEFINE_CLASS(TCustomDataChangeOperation, TElementOperation)
KQ_DEFINE_CLASS(TDataNewDataOperation, TCustomDataChangeOperation)
KQ_DEFINE_CLASS(TDataNewDataFormatOperation, TCustomDataChangeOperation)
KQ_DEFINE_CLASS(TDataExternalEditingModeOperation, TElementOperation)
KQ_DEFINE_CLASS(TDataEditPaletteItem, TSubExecutablePaletteItem)

void TCustomDataChangeOperation::DoOnElement(TElement* AElement)
{
  inherited::DoOnElement(AElement);
  auto* element = dynamic_cast<TCustomDataElement*>(AElement);
  // The old state is kept at the first perform only. A redo would find the same state again and
  // pack it for nothing.
  if (!element || Kept) return;
  Kept = true;
  OldType = element->DataType;
  // Packed, because the operation can stay in the undo list for long and the data may be large.
  OldData = element->SavePackedData();
}

// Restores bytes and type together. If the element was empty, the empty packed data empties it
// again.
void TCustomDataChangeOperation::UndoOnElement(TElement* AElement)
{
  inherited::UndoOnElement(AElement);
  auto* element = dynamic_cast<TCustomDataElement*>(AElement);
  if (!element) return;
  element->SetPackedData(OldData, OldType);
  if (element->Sheet) element->Sheet->RevealFocus(element);
}

// The inherited call has to come first: it saves the old data, which is replaced just below.
void TDataNewDataOperation::DoOnElement(TElement* AElement)
{
  inherited::DoOnElement(AElement);
  auto* element = dynamic_cast<TCustomDataElement*>(AElement);
  if (!element) return;
  // The plain bytes are moved out at the first perform, which frees their memory; later performs
  // unpack NewData.
  if (HasFirstData) {
    HasFirstData = false;
    element->SetData(std::exchange(FirstData, QByteArray()), NewType);
  } else {
    element->SetPackedData(NewData, NewType);
  }
  if (element->Sheet) element->Sheet->RevealFocus(element);
}

void TDataNewDataFormatOperation::DoOnElement(TElement* AElement)
{
  inherited::DoOnElement(AElement);
  auto* element = dynamic_cast<TCustomDataElement*>(AElement);
  if (!element) return;
  // Converts again on each redo instead of keeping the result; undo has restored the same source
  // by then.
  element->ConvertFormat(NewKind);
  if (element->Sheet) element->Sheet->RevealFocus(element);
}

void TDataExternalEditingModeOperation::DoOnElement(TElement* AElement)
{
  inherited::DoOnElement(AElement);
  auto* element = dynamic_cast<TCustomDataElement*>(AElement);
  if (!element) return;
  // The name is kept so that undo can return to it, which also restores the watch for that file or
  // ends it.
  OldFileName = element->ExternalFileName;
  element->SetExternalFileName(NewFileName);
  if (element->Sheet) element->Sheet->RevealFocus(element);
}

void TDataExternalEditingModeOperation::UndoOnElement(TElement* AElement)
{
  inherited::UndoOnElement(AElement);
  auto* element = dynamic_cast<TCustomDataElement*>(AElement);
  if (!element) return;
  element->SetExternalFileName(OldFileName);
  if (element->Sheet) element->Sheet->RevealFocus(element);
}

// --- registration

namespace {

// The record that registration fills; outside this unit it is seen through the read-only
// DataPaletteItems.
TDataPaletteItems& Items()
{
  static TDataPaletteItems items;
  return items;
}

} // namespace

// Registers on first use, so the entries are never null for a caller.
const TDataPaletteItems& DataPaletteItems()
{
  RegisterDataElements();
  return Items();
}

void RegisterDataElements()
{
  static bool done = false;
  if (done) return;
  // Set at once, so that a nested call during registration does not create the entries again.
  done = true;
  TDataPaletteItems& p = Items();
  // After the strips of the element model and the units registered before.
  const int picture = SchemeLargeImages().AddResource(QStringLiteral("diDataElementLargeImages"));
  SchemeSmallImages().AddResource(QStringLiteral("diDataElementSmallImages"));
  // The numbers added to picture below are cells within the large strip, counted from the index
  // where it was added.
  p.Edit = new TPaletteGroup(&Palette(), 1500, sid::DataGroupEdit);
  p.Format = new TPaletteGroup(&Palette(), 100, sid::DataGroupFormat);
  constexpr uint16_t large = TPaletteItem::pfLarge, readOnly = TPaletteItem::pfReadOnlyDisabled,
                     noSelection = TPaletteItem::pfNoSelection, unused = TPaletteItem::pfUnused;
  p.EditItem = new TDataEditPaletteItem(p.Edit, 100, sid::DataEdit, sid::DataEditHint, picture + 0,
                                        TPaletteItem::pfTwoPart | TPaletteItem::pfDropDown | large |
                                            readOnly | unused | noSelection);
  p.Apply = new TSchemePaletteItem(p.Edit, 60, sid::DataApply, sid::DataApplyHint, picture + 1,
                                   large | readOnly | noSelection);
  p.Cancel = new TSchemePaletteItem(p.Edit, 30, sid::DataCancel, sid::DataCancelHint, picture + 2,
                                    large | readOnly | noSelection);
  // The six formats act as radio buttons and share one picture. Each hint id is the caption id
  // plus 6, so the six captions and the six hints must keep the same order.
  const uint16_t format = TPaletteItem::pfRadio | large | readOnly;
  p.Png =
      new TSchemePaletteItem(p.Format, 90, sid::DataFormatPng, sid::DataFormatPng + 6, picture + 3, format);
  p.Jpeg =
      new TSchemePaletteItem(p.Format, 85, sid::DataFormatJpeg, sid::DataFormatJpeg + 6, picture + 3, format);
  p.Gif =
      new TSchemePaletteItem(p.Format, 82, sid::DataFormatGif, sid::DataFormatGif + 6, picture + 3, format);
  p.Bmp =
      new TSchemePaletteItem(p.Format, 80, sid::DataFormatBmp, sid::DataFormatBmp + 6, picture + 3, format);
  p.Ico =
      new TSchemePaletteItem(p.Format, 70, sid::DataFormatIco, sid::DataFormatIco + 6, picture + 3, format);
  p.Cur =
      new TSchemePaletteItem(p.Format, 60, sid::DataFormatCur, sid::DataFormatCur + 6, picture + 3, format);
  p.LoadFromFile =
      new TSchemePaletteItem(PaletteGroupActions(), 40, sid::DataLoadFromFile, sid::DataLoadFromFileHint,
                             picture + 4, large | readOnly | unused | noSelection);
  p.SaveToFile = new TSchemePaletteItem(PaletteGroupActions(), 30, sid::DataSaveToFile,
                                        sid::DataSaveToFileHint, picture + 5, large | unused | noSelection);
  p.Image = new TElementPaletteItem(PaletteGroupInsert(), 100, TElement_Image::StaticClass(), sid::DataImage,
                                    sid::DataImageHint, picture + 7, large);
  // Joining the comment group is what lets comments hold pictures and lets their lookup by class
  // name find this one. The test keeps the class from being listed twice.
  if (TElementClassList* group = ClassesGroups().GetGroups(TClassesGroups::cgComment))
    if (!group->contains(TElement_Image::StaticClass())) group->append(TElement_Image::StaticClass());
}

} // namespace Keyquill
