#pragma once
// Elements that keep the bytes of one file exactly as they came, with the file's type: pictures
// shown in the sheet, converted between formats, copied and pasted, and edited in an outside
// program through a temporary file.
#include "document/Palette.h"
#include "document/SchemeOperation.h"
#include "document/VisualElement.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QMimeData;

namespace Keyquill {

class TExternalEditorSettings;
class TUniversalImage;
class TExternalEditWatch;

// Data kinds: the position of a type in this table, 0 for any other type.
namespace dk {
constexpr int Other = 0, Bmp = 1, Ico = 2, Cur = 3, Emf = 4, Wmf = 5, Jpeg = 6, Jpg = 7, Jpe = 8, Jfif = 9,
              Gif = 10, Png = 11, Tif = 12, Tiff = 13;
constexpr int Count = 14;
} // namespace dk

int KindOfType(const QString& AType);
int KindOfFileName(const QString& AFileName);
QString TypeOfKind(int AKind);
QString DescriptionOfKind(int AKind);

// The most an unpacked picture may take: more is a damaged or hostile stream.
constexpr qint64 MaxUnpackedDataBytes = 256LL * 1024 * 1024;

// The zlib stream format with its header, at the library's default level; empty stays empty.
QByteArray PackData(const QByteArray& AData);
// Raises EKeyquillError for damaged data or data that would unpack to more than ALimit bytes.
QByteArray UnpackData(const QByteArray& APacked, qint64 ALimit = MaxUnpackedDataBytes);

// True when AData offers our two data formats or a picture.
bool ClipboardHasData(const QMimeData* AData);

// Where informational texts go (the format-change warning); the program points it at a message
// box, without it they go to the log.
void SetDataInformationSink(std::function<void(const QString& AText)> ASink);

// The open and save dialogs of the windows above this layer: answer the chosen file name, empty
// when cancelled. AFilters are dialog filters ("PNG (*.png)"), the first one preselected.
using TDataFileDialog = std::function<QString(bool ASave, const QStringList& AFilters)>;
void SetDataFileDialog(TDataFileDialog ADialog);

class TCustomDataElement : public TVisualElement
{
  KQ_ELEMENT(TCustomDataElement, TVisualElement)
public:
  // Data options
  static constexpr uint8_t doPicturesOnly = 2;
  // Scales of the display picture, percent, largest first.
  static constexpr int MaxDisplayWidth = 720;

  uint8_t DataOptions = 0;
  QByteArray DataStream;
  QString DataType;
  uint16_t AcceptedKinds = 0x3FFF;
  bool ImagePrepared = false;
  std::unique_ptr<TUniversalImage> Image;
  int32_t NaturalWidth = 0;
  int32_t NaturalHeight = 0;
  int32_t Scale = 100;
  QString ExternalFileName;

  explicit TCustomDataElement(const TElementContext& AContext);
  ~TCustomDataElement() override;

  int DataKind() const { return KindOfType(DataType); }
  bool Accepts(int AKind) const { return AcceptedKinds & (1u << AKind); }
  TExternalEditorSettings* EditorSettings() const;

  void SetData(const QByteArray& AData, const QString& AType);
  void ChangeData(const QByteArray& AData, const QString& AType);
  void SetPackedData(const QByteArray& APacked, const QString& AType);
  void ChangePackedData(const QByteArray& APacked, const QString& AType);
  QByteArray SaveData() const { return DataStream; }
  QByteArray SavePackedData() const { return PackData(DataStream); }
  void LoadDataFromFile(const QString& AFileName);
  void ImportFile(const QString& AFileName);
  void SaveDataToFile(const QString& AFileName);

  // The clipboard's content as our data: both own formats, else picture bytes of a known type as
  // they are, else a picture as PNG. False when nothing fits.
  bool PasteData(bool AUndoable);
  bool PasteFromMimeData(const QMimeData* AData, bool AUndoable);
  // The data in our own formats and as a picture other programs take.
  std::unique_ptr<QMimeData> CopyToMimeData();

  void ConvertFormat(int AKind);
  void ChangeFormat(int AKind);

  void SetExternalFileName(const QString& AName);
  void ChangeExternalFileName(const QString& AName);
  // AProgram: a program path, or empty for the editor of the settings.
  void StartExternalEditing(const QString& AProgram, bool AOpenWith);
  void LaunchEditor(const QString& AFileName, const QString& AProgram, bool AOpenWith);
  // Takes the temporary file's content (when it differs) and leaves the mode; Cancel only leaves.
  void ApplyExternalEditing();
  void CancelExternalEditing();
  // The content of the temporary file as one undoable change; false when it is not taken.
  bool TakeExternalChanges(bool AReportBroken);

  bool PrepareImage();
  bool GetImageSize(int& AWidth, int& AHeight);
  // The picture at its natural size, or null.
  QImage FullImage();

  virtual bool EditData();

  // Overrides
  void Check() override;
  bool HasValue() override;
  void HasValueChanged() override;
  void ValueChanged() override;
  void LoadFromFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void SaveToFiler(TSchemeFiler* AFiler, TKnot* AKnot) override;
  void BoundsChanged(const QRect& AOldBounds, int AOldBaseline) override;
  bool ExecutePaletteItem(TVisualElement* ATarget, TPaletteItem* AItem, bool AParam) override;
  void GetPaletteItems(TPaletteItemList& AList) override;
  void GetPaletteItemState(TPaletteItem* AItem, TPaletteItemState& AState) override;
  bool Paste() override;
  bool TakeClipboardData(const QMimeData* AData) override;
  void ExternalEditingChanged() override;
  void FocusChanged() override;
  void GetFocusFrame(int& AStyle, QRect& ARect) override;
  void VisibilityChanged() override;
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
  void UpdateLayout(bool AAttached, bool AStyleChanged, bool AWidthChanged, bool AHeightChanged) override;
  bool CanDelete() override;
  bool CanCopy() override;
  bool CanPaste() override;
  void Delete() override;
  void Copy() override;
  bool DropFiles(const QStringList& AFiles) override;
  void GetHint(QString& AHint) override;
  void KeyDown(int& AKey, Qt::KeyboardModifiers AShift) override;
  void KeyPress(QChar& AKey) override;
  void DblClick() override;
  void BeforeDestruction() override;

  // The filters of "Load from File" and "Save to File".
  QStringList LoadFilters() const;
  QStringList SaveFilters() const;

  void Measure();
  // The lines of the dump of undecodable data.
  static QString HexDumpRow(const QByteArray& AData, int ARow);
  QMargins Padding() const;

private:
  std::unique_ptr<TExternalEditWatch> FWatch;
  void ReportFocused(int ANotify);
  QString MakeTemporaryFile();
};

class TElement_Image : public TCustomDataElement
{
  KQ_ELEMENT(TElement_Image, TCustomDataElement)
public:
  explicit TElement_Image(const TElementContext& AContext);
  static QString ClassKnotName(const TElementClass*) { return QStringLiteral("Image"); }
  void Paint(TCustomSheetCanvas* ACanvas, int AFlags) override;
};

class TCustomDataChangeOperation : public TElementOperation
{
  KQ_OBJECT(TCustomDataChangeOperation, TElementOperation)
public:
  QByteArray OldData; // packed
  QString OldType;
  bool Kept = false;

  using TElementOperation::TElementOperation;
  uint32_t GetFlags() override { return ofChangesContent; }
  void DoOnElement(TElement* AElement) override;
  void UndoOnElement(TElement* AElement) override;
};

class TDataNewDataOperation : public TCustomDataChangeOperation
{
  KQ_OBJECT(TDataNewDataOperation, TCustomDataChangeOperation)
public:
  QByteArray NewData; // packed
  QString NewType;
  // NewData unpacked, for the first perform only.
  QByteArray FirstData;
  bool HasFirstData = false;

  using TCustomDataChangeOperation::TCustomDataChangeOperation;
  void DoOnElement(TElement* AElement) override;
};

class TDataNewDataFormatOperation : public TCustomDataChangeOperation
{
  KQ_OBJECT(TDataNewDataFormatOperation, TCustomDataChangeOperation)
public:
  uint8_t NewKind = 0;

  using TCustomDataChangeOperation::TCustomDataChangeOperation;
  void DoOnElement(TElement* AElement) override;
};

class TDataExternalEditingModeOperation : public TElementOperation
{
  KQ_OBJECT(TDataExternalEditingModeOperation, TElementOperation)
public:
  QString NewFileName;
  QString OldFileName;

  using TElementOperation::TElementOperation;
  void DoOnElement(TElement* AElement) override;
  void UndoOnElement(TElement* AElement) override;
};

// The "Edit" entry: the programs that can edit the element's type, then "Open with...".
class TDataEditPaletteItem : public TSubExecutablePaletteItem
{
  KQ_OBJECT(TDataEditPaletteItem, TSubExecutablePaletteItem)
public:
  using TSubExecutablePaletteItem::TSubExecutablePaletteItem;
  void GetSubCommands(TVisualElement* AElement, QStringList& ACaptions, QStringList& AValues) override;
  void ExecuteSub(TVisualElement* AElement, const QString& AValue) override;
};

// The entries and groups of data elements; made once, on first use.
struct TDataPaletteItems
{
  TPaletteGroup* Edit = nullptr;
  TPaletteGroup* Format = nullptr;
  TDataEditPaletteItem* EditItem = nullptr;
  TSchemePaletteItem* Apply = nullptr;
  TSchemePaletteItem* Cancel = nullptr;
  TSchemePaletteItem* Png = nullptr;
  TSchemePaletteItem* Jpeg = nullptr;
  TSchemePaletteItem* Gif = nullptr;
  TSchemePaletteItem* Bmp = nullptr;
  TSchemePaletteItem* Ico = nullptr;
  TSchemePaletteItem* Cur = nullptr;
  TSchemePaletteItem* LoadFromFile = nullptr;
  TSchemePaletteItem* SaveToFile = nullptr;
  TElementPaletteItem* Image = nullptr;
};
const TDataPaletteItems& DataPaletteItems();

// Once, before the first document: the palette entries and the class group of comments.
void RegisterDataElements();

} // namespace Keyquill
