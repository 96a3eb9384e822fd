// The image data element: its bytes kept as they came through storage, packing, the clipboard and
// format conversions; hostile packed data; editing in an outside program.
#include "elements/DataElement.h"
#include "FileBytes.h"
#include "WaitUntil.h"
#include "document/ClassesGroups.h"
#include "document/ClipboardContent.h"
#include "document/PanelElement.h"
#include "document/Scheme.h"
#include "document/SchemeImages.h"
#include "document/Sheet.h"
#include "document/UndoRedo.h"
#include "elements/CommonElements.h"
#include "elements/DocumentRoot.h"
#include "elements/ElementSettings.h"
#include "foundation/Exceptions.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "markup/Knot.h"
#include "render/GDIPlusImage.h"
#include "render/ImageList.h"
#include "render/SheetCanvas.h"
#include "render/UniversalImage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <zlib.h>

using namespace Keyquill;

namespace {

// Each pixel's colour depends on its place, so a shifted, mirrored or rescaled picture fails a
// comparison. Pixel (10, 5), for example, is red 60, green 40, blue 45. Alpha stays 255, so
// formats without transparency lose nothing through it.
QImage TestPicture(int AWidth = 40, int AHeight = 30)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  for (int y = 0; y < AHeight; ++y)
    for (int x = 0; x < AWidth; ++x)
      image.setPixel(x, y, qRgba(x * 6 % 256, y * 8 % 256, (x + y) * 3 % 256, 255));
  return image;
}

// The buffer writes straight into the returned array. A format that Qt cannot write records a test
// failure, but the function still returns whatever bytes it has, possibly none.
QByteArray Encoded(const QImage& AImage, const char* AFormat)
{
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  EXPECT_TRUE(AImage.save(&out, AFormat));
  return bytes;
}

// No format is passed, so Qt recognises the picture by its bytes and not by any type name.
// Unreadable bytes give a null image, whose size then fails the caller's comparison.
QImage Decoded(const QByteArray& ABytes)
{
  return QImage::fromData(ABytes);
}

// A zlib stream of ABytes zero bytes, made piece by piece so that the test needs little memory.
QByteArray ZeroBomb(qint64 ABytes)
{
  // The zeroed structure leaves the allocator fields null, which tells zlib to use its own
  // allocator; deflateInit reads them, so they must be set before it.
  z_stream s{};
  deflateInit(&s, Z_BEST_COMPRESSION);
  // One block of 1 MiB is fed again and again. The total is therefore rounded up to whole blocks;
  // the callers ask for 2048, 1024 and 300 of them, so their sizes come out exact.
  QByteArray zeros(1 << 20, '\0');
  QByteArray out;
  char buffer[1 << 16];
  for (qint64 done = 0; done < ABytes; done += zeros.size()) {
    s.next_in = reinterpret_cast<Bytef*>(zeros.data());
    s.avail_in = uInt(zeros.size());
    // Only the last block finishes the stream. For 300 MiB that is the pass with done at 299 MiB;
    // without Z_FINISH the stream would have no end mark and no checksum, and would count as
    // damaged instead of too large.
    const int flush = done + zeros.size() >= ABytes ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer means zlib may hold more output for the same input, so
    // deflate is called again until it leaves some room.
    do {
      s.next_out = reinterpret_cast<Bytef*>(buffer);
      s.avail_out = sizeof buffer;
      deflate(&s, flush);
      out.append(buffer, qsizetype(sizeof buffer - s.avail_out));
    } while (s.avail_out == 0);
  }
  deflateEnd(&s);
  return out;
}

// Googletest builds a new fixture for each test, so document, undo list, errors and folder start
// fresh. Messages is declared before Document and so outlives it, as Create is handed its address.
class DataElement : public testing::Test
{
protected:
  TElementMessages Messages;
  TKeyquillDocument Document;
  TDataElementSettings Settings;
  // Texts of the exceptions that reach the error sink. Failures that arise while a test merely
  // waits, such as a broken file written by an outside editor, can be seen only here.
  QStringList Errors;
  TErrorSink OldSink;
  QTemporaryDir Dir;

  void SetUp() override
  {
    Localization().StartUp();
    // The settings are registered by address, so what UseEditor changes later counts without
    // registering them again.
    SetElementGroups({&Settings, nullptr, nullptr});
    Document.Create(&Messages);
    // The sink captures this fixture, so it must not stay installed after the test; the sink it
    // replaces is kept for TearDown.
    OldSink =
        SetErrorSink([this](const std::exception& AError) { Errors << QString::fromUtf8(AError.what()); });
  }
  void TearDown() override
  {
    // TearDown runs before the fixture's members are destroyed, so neither the sink nor the
    // element groups are left pointing at a dead object.
    SetErrorSink(OldSink);
    SetElementGroups({});
  }
  TKeyquillRoot* Root() { return Document.Root(); }
  // An image appended to a comment of the document, as the palette puts it there.
  TElement_Image* AddImage()
  {
    // The first call makes the comment and later calls reuse it, so a test's images stand together
    // in one comment unless the test adds another.
    if (!Comment) AddComment();
    auto* image = Comment ? dynamic_cast<TElement_Image*>(
                                Comment->InsertElement(TElement_Image::StaticClass(), nullptr, nullptr))
                          : nullptr;
    // An EXPECT, since googletest's fatal ASSERT macros work only in functions that return void.
    // After a failure the caller gets null.
    EXPECT_TRUE(image);
    return image;
  }
  // The comment added last, or null before the first. A further AddComment moves the place where
  // AddImage inserts.
  TElement_Comment* Comment = nullptr;
  TElement_Comment* AddComment()
  {
    Comment = dynamic_cast<TElement_Comment*>(
        Root()->InsertElement(TElement_Comment::StaticClass(), nullptr, nullptr));
    EXPECT_TRUE(Comment);
    return Comment;
  }
  // Searches the scheme's flat list of elements, which also holds images nested in comments. A
  // null answer therefore means that the document has no image anywhere, not just none in its own
  // text.
  TElement_Image* FirstImage(TKeyquillDocument& ADocument)
  {
    for (TElement* e : ADocument.Scheme->Elements)
      if (auto* image = dynamic_cast<TElement_Image*>(e)) return image;
    return nullptr;
  }
  // Counts only the top level of the undo list: a group of several operations is one step, as it
  // is for the user. The tests compare with a count taken before the action, so steps left by
  // their setup do not matter.
  int UndoSteps() const
  {
    int n = 0;
    for (TNode* op = Document.UndoRedo->UndoList->FirstSub; op; op = op->Next)
      ++n;
    return n;
  }
  // Makes a shell script to stand in for an outside editor. The program is started with the
  // temporary file's path, which the script bodies read as $1.
  QString WriteScript(const QString& AName, const QString& ABody)
  {
    const QString path = Dir.filePath(AName);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\n" + ABody + "\n").toUtf8());
    // Closed before anyone runs it: the text must be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
  }
  // Both settings are needed: the action selects the custom editor, and the second value says
  // which program that is.
  void UseEditor(const QString& AProgram)
  {
    Settings.ExternalEditorBitmaps->DefaultAction->SetValue(TExternalEditorSettings::eaCustomEditor);
    Settings.ExternalEditorBitmaps->CustomEditor->SetValue(AProgram);
  }
};

} // namespace

// Type names match in either case, and an unknown or empty one gives dk::Other instead of an
// error.
TEST(DataKinds, TypesAndFileNames)
{
  EXPECT_EQ(KindOfType("PNG"), dk::Png);
  EXPECT_EQ(KindOfType("jfif"), dk::Jfif);
  EXPECT_EQ(KindOfType("TIFF"), dk::Tiff);
  EXPECT_EQ(KindOfType("txt"), dk::Other);
  EXPECT_EQ(KindOfType(""), dk::Other);
  EXPECT_EQ(KindOfFileName("/a/b/Photo.JPG"), dk::Jpg);
  // Only the last part of the path counts: the ".png" here belongs to a folder, and "noext" has no
  // extension.
  EXPECT_EQ(KindOfFileName("/a/b.png/noext"), dk::Other);
  EXPECT_EQ(DescriptionOfKind(dk::Jpe), "JPEG");
}

TEST(DataPacking, RoundTripsInTheZlibStreamFormat)
{
  QByteArray random(100000, Qt::Uninitialized);
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  QRandomGenerator gen(7);
  for (char& c : random)
    c = char(gen.bounded(256));
  // The four inputs are a single byte, noise that cannot shrink, a long run that shrinks to almost
  // nothing, and a PNG that is compressed already. Noise matters because its packed form is larger
  // than the input.
  for (const QByteArray& data :
       {QByteArray("x"), random, QByteArray(3'000'000, 'a'), Encoded(TestPicture(), "PNG")}) {
    const QByteArray packed = PackData(data);
    // zlib header: deflate with a 32K window, the default level's flag.
    ASSERT_GE(packed.size(), 2);
    EXPECT_EQ(uint8_t(packed[0]), 0x78);
    EXPECT_EQ(uint8_t(packed[1]), 0x9C);
    EXPECT_EQ(UnpackData(packed), data);
  }
  // Empty data packs to no bytes at all, not to a zlib stream of length zero, and unpacks the same
  // way.
  EXPECT_TRUE(PackData({}).isEmpty());
  EXPECT_TRUE(UnpackData({}).isEmpty());

  // Large data is packed in pieces side by side: still one stream that zlib itself reads, packed as
  // tightly as in one piece, for every size around the piece boundaries.
  QByteArray text;
  // The number changes from pass to pass, so the text compresses well but not trivially: at size 0
  // it appends "0" and the 25 characters of words, and at size 26 it appends "5888".
  while (text.size() < 9'500'000)
    text += QByteArray::number(text.size() * 7919 % 100003) + " some words that repeat, ";
  // The sizes are one byte over 2 MiB, exactly 3 MiB, 17 bytes over 3 MiB, and the whole text of
  // at least 9.5 million bytes.
  for (qsizetype size : {qsizetype(2 << 20) + 1, qsizetype(3 << 20), qsizetype(3 << 20) + 17, text.size()}) {
    const QByteArray data = text.left(size);
    const QByteArray packed = PackData(data);
    EXPECT_EQ(uint8_t(packed[0]), 0x78);
    EXPECT_EQ(uint8_t(packed[1]), 0x9C);
    QByteArray back(data.size(), Qt::Uninitialized);
    // Goes in as the room in the buffer and comes out as the number of bytes written. The buffer
    // has exactly the expected size, so a stream holding more makes uncompress fail.
    uLongf length = uLongf(back.size());
    // Unpacked by zlib itself and not by UnpackData, so that an error made alike in packing and
    // unpacking cannot cancel out.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                         reinterpret_cast<const Bytef*>(packed.constData()), uLong(packed.size())),
              Z_OK)
        << size;
    EXPECT_EQ(qsizetype(length), data.size());
    // Compared inside EXPECT_TRUE, so a failure prints the size and not megabytes of text.
    EXPECT_TRUE(back == data) << size;
    // Starts as zlib's upper bound for the output and becomes the real packed size in compress2.
    // The check below allows the packing in pieces one percent more than that.
    uLongf single = compressBound(uLong(data.size()));
    QByteArray one(qsizetype(single), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(one.data()), &single, reinterpret_cast<const Bytef*>(data.constData()),
              uLong(data.size()), Z_DEFAULT_COMPRESSION);
    EXPECT_LT(double(packed.size()), double(single) * 1.01) << size;
  }
}

TEST(DataPacking, RefusesBombsAndDamage)
{
  // About a megabyte of zlib that would unpack to 2 GiB.
  const QByteArray bomb = ZeroBomb(2LL << 30);
  // The input itself stays under 4 MiB, so a check of the packed size alone would not stop it; the
  // limit has to act on the output.
  EXPECT_LT(bomb.size(), 4 << 20);
  EXPECT_THROW(UnpackData(bomb), EKeyquillError);
  // The second argument limits the unpacked size, and the limit itself is still allowed: 2000
  // bytes against 1000 are refused, although they pack to very few, and exactly 1000 pass on the
  // next line.
  EXPECT_THROW(UnpackData(PackData(QByteArray(2000, 'z')), 1000), EKeyquillError);
  EXPECT_EQ(UnpackData(PackData(QByteArray(1000, 'z')), 1000), QByteArray(1000, 'z'));

  QByteArray damaged = PackData(QByteArray(5000, 'q'));
  // The XOR with 0x55 flips four bits, so the byte changes whatever it was.
  damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
  EXPECT_THROW(UnpackData(damaged), EKeyquillError);
  // The last six bytes are the four of the checksum and two of the compressed data. A stream that
  // stops early must throw and not hand back the part it could read.
  EXPECT_THROW(UnpackData(damaged.left(damaged.size() - 6)), EKeyquillError);
  EXPECT_THROW(UnpackData("not zlib at all"), EKeyquillError);
}

TEST_F(DataElement, SavesAndLoadsTheBytesExactly)
{
  const QByteArray png = Encoded(TestPicture(), "PNG");
  // The length is given because the first byte is zero, where a plain C string would end. The rest
  // are bytes that text or markup handling would change: quotes, angle brackets, an ampersand and
  // a line end.
  const QByteArray odd("\x00\x01\xFF\x7F<>&\"'\r\n", 11);
  TElement_Image* image = AddImage();
  image->SetData(png, "png");
  TElement_Image* other = AddImage();
  other->SetData(odd, "txt");
  AddImage(); // empty: writes no data

  const QString file = Dir.filePath("doc.tpt");
  Document.Scheme->SaveToFile(file);
  const QByteArray saved = ReadAll(file);
  EXPECT_TRUE(saved.contains("Type=\"png\""));
  // The bytes are stored as upper-case hex digits. The first 16 bytes make 32 digits, which begin
  // with the PNG signature 89504E47.
  EXPECT_TRUE(saved.contains(png.left(16).toHex().toUpper()));

  TElementMessages messages;
  TKeyquillDocument reloaded;
  reloaded.Create(&messages);
  // Loaded into a second document with its own messages, so nothing in the first document's memory
  // can make the comparison pass.
  reloaded.Scheme->LoadFromFile(file);
  QList<TElement_Image*> images;
  for (TElement* e : reloaded.Scheme->Elements)
    if (auto* i = dynamic_cast<TElement_Image*>(e)) images << i;
  // Fatal, because the lines below index the list. The count of three also shows that the empty
  // image is kept as an element though it wrote no data.
  ASSERT_EQ(images.size(), 3);
  EXPECT_EQ(images[0]->DataStream, png);
  EXPECT_EQ(images[0]->DataType, "png");
  EXPECT_EQ(images[1]->DataStream, odd);
  EXPECT_EQ(images[1]->DataType, "txt");
  EXPECT_FALSE(images[2]->HasValue());
  EXPECT_TRUE(images[2]->DataType.isEmpty());

  const QString again = Dir.filePath("again.tpt");
  reloaded.Scheme->SaveToFile(again);
  // Saving what was loaded gives the same file byte for byte, so loading neither drops nor
  // normalises anything that is saved.
  EXPECT_EQ(ReadAll(again), saved);
}

TEST_F(DataElement, UnreadableValueIsReportedAndLeavesNoData)
{
  TKnot knot;
  // The value has an even number of digits but ends in "4G", which is no hex byte.
  knot.SetText("<Keyquill FormatVersion=\"1.1\"><OmnipadContent><Image Type=\"png\" Value=\"89504G\"/>"
               "</OmnipadContent></Keyquill>");
  TSchemeLoader loader(Document.Scheme.get(), &Messages, &knot, 0, TSchemeFiler::fmFile);
  TElement_Image* image = AddImage();
  TKnot imageKnot;
  imageKnot.SetText("<Image Type=\"png\" Value=\"89504G\"/>");
  // The element is loaded directly from its own knot, with the loader there only as context, so
  // what is checked below comes from this one read.
  image->LoadFromFiler(&loader, &imageKnot);
  // The readable bytes 89 and 50 before the bad pair are dropped too: a damaged value leaves no
  // data, not a shortened picture.
  EXPECT_FALSE(image->HasValue());
  bool reported = false;
  // Looks through the whole list, so the test does not depend on where the message stands or on
  // what else was reported.
  for (int i = 0; i < Messages.Count(); ++i)
    reported |= Messages.GetItems(i)->Text().contains("Data read error");
  EXPECT_TRUE(reported);
}

TEST_F(DataElement, ConvertsToEachFormat)
{
  // The sides differ, so a conversion that swapped width and height would fail the size check.
  const QImage picture = TestPicture(48, 20);
  struct TCase
  {
    int Kind;
    const char* Type;
    QByteArray Signature;
  };
  // The signatures are the first bytes of each format. Icon and cursor differ only in the third
  // byte, 1 or 2, and need an explicit length because they contain zeros.
  const TCase cases[] = {
      {dk::Bmp, "bmp", "BM"},
      {dk::Gif, "gif", "GIF8"},
      {dk::Jpeg, "jpeg", "\xFF\xD8"},
      {dk::Png, "png", "\x89PNG"},
      {dk::Tiff, "tiff", "II*"},
      {dk::Ico, "ico", QByteArray("\0\0\1\0", 4)},
      {dk::Cur, "cur", QByteArray("\0\0\2\0", 4)},
  };
  // Each of the 14 pairs of source and target gets a new element, so no conversion starts from the
  // result of another.
  for (const char* sourceFormat : {"PNG", "JPEG"})
    for (const TCase& c : cases) {
      TElement_Image* image = AddImage();
      // One side is a QByteArray, so the contents are compared and not the addresses of two C
      // strings.
      image->SetData(Encoded(picture, sourceFormat), sourceFormat == QByteArray("PNG") ? "png" : "jpg");
      image->ConvertFormat(c.Kind);
      EXPECT_EQ(image->DataType, c.Type) << sourceFormat << " " << c.Type;
      EXPECT_TRUE(image->DataStream.startsWith(c.Signature)) << sourceFormat << " " << c.Type;
      ASSERT_TRUE(image->PrepareImage()) << sourceFormat << " " << c.Type;
      EXPECT_EQ(image->Image->Size(), picture.size()) << sourceFormat << " " << c.Type;
      // Every format keeps the picture roughly; the lossless ones from PNG keep every pixel.
      const QImage back = image->FullImage().convertToFormat(QImage::Format_ARGB32);
      // The wanted pixel is red 60, green 40, blue 45. The tolerance of 40 accepts red from 20 to
      // 100, which leaves room for JPEG's losses and GIF's limited palette but still catches a
      // wrong picture.
      const QRgb want = picture.pixel(10, 5), got = back.pixel(10, 5);
      EXPECT_NEAR(qRed(got), qRed(want), 40) << sourceFormat << " " << c.Type;
      EXPECT_NEAR(qGreen(got), qGreen(want), 40) << sourceFormat << " " << c.Type;
      const bool lossless = c.Kind == dk::Png || c.Kind == dk::Bmp || c.Kind == dk::Tiff || c.Kind == dk::Ico;
      // Exact equality is asked only for PNG sources: a JPEG source has already lost detail before
      // the conversion begins.
      if (lossless && sourceFormat == QByteArray("PNG")) {
        EXPECT_EQ(back, picture) << c.Type;
      }
    }

  // Without a picture the conversion starts from the grey placeholder.
  TElement_Image* empty = AddImage();
  // The conversion also gives the element data: it was empty before and holds a real PNG of 60 by
  // 40 afterwards.
  empty->ConvertFormat(dk::Png);
  EXPECT_EQ(empty->DataType, "png");
  const QImage placeholder = Decoded(empty->DataStream);
  EXPECT_EQ(placeholder.size(), QSize(60, 40));
  EXPECT_EQ(placeholder.pixelColor(5, 5), QColor(0xA0, 0xA0, 0xA4));
}

TEST_F(DataElement, ChangesAreUndoableAndKeptPacked)
{
  TElement_Image* image = AddImage();
  const QByteArray first = Encoded(TestPicture(), "PNG");
  // A flat colour in an uncompressed format packs very well, which is what the size check on the
  // undo record relies on.
  QImage flat(64, 64, QImage::Format_RGB32);
  flat.fill(Qt::darkCyan);
  const QByteArray second = Encoded(flat, "BMP");
  image->ChangeData(first, "png");
  image->ChangeData(second, "bmp");
  EXPECT_EQ(image->DataStream, second);
  // The next undo is the second change. It holds both sides packed, so undo and redo need nothing
  // but the record itself. The pointer belongs to the undo list and is not used after the first
  // Undo.
  auto* op = dynamic_cast<TDataNewDataOperation*>(Document.UndoRedo->NextUndo());
  ASSERT_TRUE(op);
  EXPECT_EQ(UnpackData(op->NewData), second);
  EXPECT_EQ(UnpackData(op->OldData), first);
  EXPECT_EQ(op->OldType, "png");
  // The undo record is much smaller than the picture it keeps.
  EXPECT_LT(op->NewData.size(), second.size() / 4);

  Document.UndoRedo->Undo();
  EXPECT_EQ(image->DataStream, first);
  EXPECT_EQ(image->DataType, "png");
  // The second undo goes back past the first picture to an element without a value; two redos then
  // restore both changes in order.
  Document.UndoRedo->Undo();
  EXPECT_FALSE(image->HasValue());
  Document.UndoRedo->Redo();
  Document.UndoRedo->Redo();
  EXPECT_EQ(image->DataStream, second);

  image->ChangeFormat(dk::Png);
  EXPECT_EQ(image->DataType, "png");
  // Undoing a format change brings back the stored BMP bytes exactly; a conversion back from PNG
  // could produce a different file.
  Document.UndoRedo->Undo();
  EXPECT_EQ(image->DataStream, second);
}

TEST_F(DataElement, PictureBytesThatAreNotTheirType)
{
  TElement_Image* image = AddImage();
  const QByteArray jpeg = Encoded(TestPicture(), "JPEG");
  // JPEG bytes called PNG: shown by what they are, kept as they are.
  image->SetData(jpeg, "png");
  EXPECT_TRUE(image->PrepareImage());
  EXPECT_EQ(image->Image->Size(), QSize(40, 30));
  int w = 0, h = 0;
  EXPECT_TRUE(image->GetImageSize(w, h));
  // The conversion decodes by content too, so it works although the type said PNG and the bytes
  // are JPEG.
  image->ConvertFormat(dk::Bmp);
  EXPECT_EQ(Decoded(image->DataStream).size(), QSize(40, 30));

  // Bytes that are no picture at all: a dump, the fallback size, no crash on conversion.
  image->SetData("this is not a picture", "png");
  EXPECT_FALSE(image->PrepareImage());
  // False means that no size could be read, yet both outputs are still set, to 100, so a caller
  // that ignores the result has usable numbers.
  EXPECT_FALSE(image->GetImageSize(w, h));
  EXPECT_EQ(QSize(w, h), QSize(100, 100));
  // Three characters for each byte: two hex digits and a space.
  EXPECT_EQ(TCustomDataElement::HexDumpRow("AB\x01", 0).left(9), "41 42 01 ");
  // The text column starts at 48, after room for 16 bytes of three characters, even when the row
  // is shorter. The control byte 01 appears there as a middle dot.
  EXPECT_EQ(TCustomDataElement::HexDumpRow("AB\x01", 0).mid(48, 3), QString("AB") + QChar(0x00B7));
  // A header that claims a size is read without decoding.
  QByteArray header = Encoded(TestPicture(321, 7), "PNG").left(40);
  // A PNG has its signature in 8 bytes and its header chunk in the next 25, so the first 40 bytes
  // contain the size but not the whole picture.
  image->SetData(header, "png");
  EXPECT_TRUE(image->GetImageSize(w, h));
  EXPECT_EQ(QSize(w, h), QSize(321, 7));
}

TEST_F(DataElement, DisplayScaleOfWidePictures)
{
  struct TCase
  {
    int Width;
    int Scale;
  };
  // The shown widths are 720, 540, 500 and 600, none above 720. At 1000 pixels, 75 percent would
  // still give 750, so the scale drops to 50; at 20000, 4 percent would give 800, so it is 3.
  for (const TCase& c : {TCase{720, 100}, TCase{721, 75}, TCase{1000, 50}, TCase{20000, 3}}) {
    TElement_Image* image = AddImage();
    image->SetData(Encoded(QImage(c.Width, 2, QImage::Format_RGB32), "PNG"), "png");
    ASSERT_TRUE(image->PrepareImage());
    EXPECT_EQ(image->Scale, c.Scale) << c.Width;
    EXPECT_EQ(image->Image->Size().width(), c.Width * c.Scale / 100) << c.Width;
    QString hint;
    image->GetHint(hint);
    // The hint ends with the scale, such as " 75%", exactly when the picture is reduced; at 100
    // percent it must not.
    EXPECT_EQ(hint.endsWith(QString(" %1%").arg(c.Scale)), c.Scale != 100) << hint.toStdString();
    // Only the shown image is reduced; the full one keeps its width for conversion and copying.
    EXPECT_EQ(image->FullImage().width(), c.Width);
  }
}

TEST_F(DataElement, ClipboardFormatsInAndOut)
{
  const QByteArray png = Encoded(TestPicture(), "PNG");
  const QByteArray jpeg = Encoded(TestPicture(), "JPEG");
  TElement_Image* image = AddImage();

  // Another program's PNG: the bytes as they came.
  {
    QMimeData data;
    data.setData("image/png", png);
    EXPECT_TRUE(ClipboardHasData(&data));
    ASSERT_TRUE(image->PasteFromMimeData(&data, true));
    EXPECT_EQ(image->DataStream, png);
    EXPECT_EQ(image->DataType, "png");
  }
  {
    QMimeData data;
    data.setData("image/jpeg", jpeg);
    ASSERT_TRUE(image->PasteFromMimeData(&data, true));
    EXPECT_EQ(image->DataStream, jpeg);
    // The type follows the clipboard format's name, so it is "jpeg" here and not "jpg".
    EXPECT_EQ(image->DataType, "jpeg");
  }
  // A bare picture becomes PNG.
  {
    QMimeData data;
    data.setImageData(TestPicture());
    // There are no encoded bytes to keep in this case, so the element has to encode the picture
    // itself. PNG loses nothing, which is why every pixel can be compared.
    ASSERT_TRUE(image->PasteFromMimeData(&data, true));
    EXPECT_EQ(image->DataType, "png");
    EXPECT_EQ(Decoded(image->DataStream).convertToFormat(QImage::Format_ARGB32), TestPicture());
  }
  // Our own formats round trip, packed.
  image->SetData(png, "png");
  // The copy offers the same picture in several forms at once: packed bytes with their type for
  // this program, the plain PNG bytes, and a decoded image for programs that read only that.
  std::unique_ptr<QMimeData> out = image->CopyToMimeData();
  EXPECT_EQ(UnpackData(out->data(TClipboardContent::BinaryDataFormat())), png);
  EXPECT_EQ(TClipboardContent::DecodeDataType(out->data(TClipboardContent::BinaryDataTypeFormat())), "png");
  EXPECT_EQ(out->data("image/png"), png);
  EXPECT_FALSE(qvariant_cast<QImage>(out->imageData()).isNull());
  TElement_Image* target = AddImage();
  ASSERT_TRUE(target->PasteFromMimeData(out.get(), true));
  EXPECT_EQ(target->DataStream, png);

  // Text content in the same formats is no picture.
  QMimeData text;
  text.setData(TClipboardContent::BinaryDataFormat(), "<OmnipadContent/>");
  // The type entry decides: it names the knot of text content, so the bytes beside it are not
  // taken as a packed picture.
  text.setData(TClipboardContent::BinaryDataTypeFormat(),
               TClipboardContent::EncodeDataType(TClipboardContent::ContentKnotName()));
  EXPECT_FALSE(ClipboardHasData(&text));
  // Data that is not a picture is refused by returning false, with the element unchanged. Data
  // that claims to be one but is too large throws instead.
  EXPECT_FALSE(target->PasteFromMimeData(&text, true));
  EXPECT_EQ(target->DataStream, png);
}

TEST_F(DataElement, PastedBombIsRefusedAndNothingChanges)
{
  TElement_Image* image = AddImage();
  const QByteArray png = Encoded(TestPicture(), "PNG");
  // Gives the element a picture and an undo history first, so that both can be shown to survive
  // the refusal.
  image->ChangeData(png, "png");
  const int steps = UndoSteps();
  QMimeData data;
  // Unpacks to 1 GiB, four times the limit of 256 MB that the message names.
  data.setData(TClipboardContent::BinaryDataFormat(), ZeroBomb(1LL << 30));
  data.setData(TClipboardContent::BinaryDataTypeFormat(), TClipboardContent::EncodeDataType("png"));
  // Both ways of pasting are tried, since unpacking must fail before either has touched the
  // element or the undo list.
  for (bool undoable : {true, false}) {
    try {
      image->PasteFromMimeData(&data, undoable);
      ADD_FAILURE() << "a bomb was taken";
    } catch (const EKeyquillError& e) {
      EXPECT_TRUE(e.Message().contains("256 MB")) << e.what();
    }
    EXPECT_EQ(image->DataStream, png);
    EXPECT_EQ(UndoSteps(), steps);
  }
}

TEST_F(DataElement, OutsideEditComesBackAsOneUndoStep)
{
  const QByteArray before = Encoded(TestPicture(), "PNG");
  const QByteArray after = Encoded(TestPicture(20, 50), "PNG");
  const QString newPicture = Dir.filePath("new.png");
  WriteAll(newPicture, after);
  // Like many editors: a moment later, write beside, then rename over the file.
  UseEditor(WriteScript("editor.sh",
                        QString("sleep 0.5; cp '%1' \"$1.part\" && mv \"$1.part\" \"$1\"").arg(newPicture)));
  // The temporary file goes into the document's folder, so the document needs a file name there
  // before EditData.
  Document.Scheme->SetFileName(Dir.filePath("doc.tpt"));

  TElement_Image* image = AddImage();
  image->ChangeData(before, "png");
  const int steps = UndoSteps();
  ASSERT_TRUE(image->EditData());
  // Copied now, because applying clears the element's name and the test must still check that the
  // file is gone.
  const QString temp = image->ExternalFileName;
  EXPECT_EQ(temp, Dir.filePath("File1.png"));
  EXPECT_TRUE(image->VisualState & TVisualElement::vsExternalEditing);
  EXPECT_EQ(UndoSteps(), steps + 1); // entering the mode

  // Nothing is called on the element here: it must notice the change by itself while events are
  // processed. The rename puts a new file under the old name, so watching has to survive the
  // replacement.
  ASSERT_TRUE(WaitUntil([&] { return image->DataStream == after; }, 10000));
  EXPECT_EQ(UndoSteps(), steps + 2);
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();

  // Takes back only the new picture. Entering the mode was a step of its own, so the element is
  // still being edited outside.
  Document.UndoRedo->Undo();
  EXPECT_EQ(image->DataStream, before);
  EXPECT_FALSE(image->ExternalFileName.isEmpty());
  Document.UndoRedo->Redo();
  EXPECT_EQ(image->DataStream, after);

  // Ends the mode and removes the temporary file but keeps the picture already taken over.
  image->ApplyExternalEditing();
  EXPECT_TRUE(image->ExternalFileName.isEmpty());
  EXPECT_FALSE(image->VisualState & TVisualElement::vsExternalEditing);
  EXPECT_FALSE(QFile::exists(temp));
  EXPECT_EQ(image->DataStream, after);
}

TEST_F(DataElement, OutsideEditorFailures)
{
  const QByteArray before = Encoded(TestPicture(), "PNG");
  TElement_Image* image = AddImage();
  image->SetData(before, "png");
  Document.Scheme->SetFileName(Dir.filePath("doc.tpt"));
  // Matches the names that temporary files get, such as File1.png. The scripts, the pid file and
  // the document are named differently and do not count.
  auto tempFiles = [&] { return QDir(Dir.path()).entryList({"File*"}); };

  // Missing program: a message, no mode, no temporary file.
  UseEditor(Dir.filePath("no-such-editor"));
  try {
    image->EditData();
    ADD_FAILURE() << "a missing editor started";
  } catch (const EKeyquillError& e) {
    EXPECT_TRUE(e.Message().contains("Specified external editor not found")) << e.what();
  }
  EXPECT_TRUE(image->ExternalFileName.isEmpty());
  EXPECT_TRUE(tempFiles().isEmpty());

  // A broken file written back: refused with a message, the element keeps its picture.
  UseEditor(WriteScript("broken.sh", "printf 'garbage' > \"$1\""));
  ASSERT_TRUE(image->EditData());
  // The broken file is noticed during the wait, where no call of the test could catch an
  // exception, so the error arrives through the sink.
  ASSERT_TRUE(WaitUntil([&] { return !Errors.isEmpty(); }, 10000));
  EXPECT_TRUE(Errors.first().contains("not a readable picture")) << Errors.first().toStdString();
  EXPECT_EQ(image->DataStream, before);
  // Applying refuses the same file and leaves the mode on, so the user can still mend the file or
  // cancel.
  EXPECT_THROW(image->ApplyExternalEditing(), EKeyquillError);
  EXPECT_FALSE(image->ExternalFileName.isEmpty());
  // Cancelling does not need a readable file: it removes the file, leaves the mode and keeps the
  // picture from before.
  image->CancelExternalEditing();
  EXPECT_TRUE(tempFiles().isEmpty());
  EXPECT_EQ(image->DataStream, before);

  // An editor that never ends blocks nothing; cancelling removes the file.
  const QString pidFile = Dir.filePath("pid");
  // With exec the shell becomes the sleep process, so the number written by $$ is also that of the
  // sleep, and the signal below ends it.
  UseEditor(WriteScript("hang.sh", QString("echo $$ > '%1'; exec sleep 60").arg(pidFile)));
  ASSERT_TRUE(image->EditData());
  // Waits for content and not just for the file, because the shell creates the file before echo
  // writes the number into it.
  ASSERT_TRUE(WaitUntil([&] { return !ReadAll(pidFile).trimmed().isEmpty(); }));
  image->CancelExternalEditing();
  EXPECT_TRUE(tempFiles().isEmpty());
  const qint64 pid = ReadAll(pidFile).trimmed().toLongLong();
  // Unreadable text converts to 0, and kill with 0 would signal the test's own process group.
  if (pid > 0) ::kill(pid_t(pid), SIGTERM);

  // A document folder we cannot write to: the temporary folder instead; neither: a message.
  Document.Scheme->SetFileName(Dir.filePath("missing/folder/doc.tpt"));
  UseEditor(WriteScript("noop.sh", "true"));
  const QByteArray oldTmp = qgetenv("TMPDIR");
  // Qt takes the temporary folder from TMPDIR on Unix, so this steers the fallback into the test's
  // own folder.
  qputenv("TMPDIR", Dir.filePath("tmp").toUtf8());
  QDir().mkpath(Dir.filePath("tmp"));
  ASSERT_TRUE(image->EditData());
  EXPECT_EQ(image->ExternalFileName, Dir.filePath("tmp/File1.png"));
  image->CancelExternalEditing();
  // This folder is not created, so both places fail and EditData must throw without entering the
  // mode.
  qputenv("TMPDIR", Dir.filePath("also/missing").toUtf8());
  EXPECT_THROW(image->EditData(), EFileError);
  EXPECT_TRUE(image->ExternalFileName.isEmpty());
  // The environment belongs to the whole process, so the old value must return before other tests
  // run.
  qputenv("TMPDIR", oldTmp);
  EXPECT_EQ(image->DataStream, before);
}

TEST_F(DataElement, EditingAnEmptyElementStartsFromThePlaceholder)
{
  UseEditor(WriteScript("noop.sh", "true"));
  Document.Scheme->SetFileName(Dir.filePath("doc.tpt"));
  TElement_Image* image = AddImage();
  const int steps = UndoSteps();
  ASSERT_TRUE(image->EditData());
  EXPECT_EQ(image->DataType, "png");
  EXPECT_EQ(Decoded(image->DataStream).size(), QSize(60, 40));
  EXPECT_EQ(UndoSteps(), steps + 1); // one group
  // Storing the placeholder and entering the mode form one group, so a single undo leaves the
  // element both empty and out of editing.
  Document.UndoRedo->Undo();
  EXPECT_FALSE(image->HasValue());
  EXPECT_TRUE(image->ExternalFileName.isEmpty());
  QFile::remove(Dir.filePath("File1.png"));
}

TEST_F(DataElement, PaintsThePictureTheDumpAndTheEmptyFrame)
{
  TSheet sheet;
  Root()->SetVisualParent(sheet.Root, nullptr);
  // The same size as the image painted below, so sheet coordinates can be used directly as pixel
  // positions.
  sheet.SetViewSize(QSize(900, 400));
  const QImage picture = TestPicture(160, 100);
  TElement_Image* shown = AddImage();
  shown->SetData(Encoded(picture, "PNG"), "png");
  TElement_Image* dump = AddImage();
  dump->SetData("Not a picture: \x01\x02\x03 these bytes are shown as they are.", "png");
  TElement_Image* empty = AddImage();
  // The element takes its size from the picture plus its padding, which the origin used below also
  // relies on.
  ASSERT_EQ(QSize(shown->Width, shown->Height), picture.size().grownBy(shown->Padding()));
  EXPECT_GT(dump->Width, 200);
  // More than two line heights less one pixel means at least two full lines, so the dump has to
  // break into rows.
  EXPECT_GT(dump->Height, 2 * sheet.Canvas->LineHeight(stfFixed) - 1);

  QImage shot(900, 400, QImage::Format_ARGB32_Premultiplied);
  // White ground keeps the count of dark pixels below to what the elements themselves paint.
  shot.fill(Qt::white);
  {
    QPainter painter(&shot);
    sheet.Paint(&painter, shot.rect(), 0);
  }
  shot.save(KQ_DATA_SHOT);
  // The picture stands at its element's content origin, pixel for pixel.
  const QPoint origin = shown->ToSheet(QPoint(shown->Padding().left(), shown->Padding().top()));
  // The first, a middle and the last pixel: an offset, a rescaling or a cut edge would miss at
  // least one of them.
  for (const QPoint p : {QPoint(0, 0), QPoint(80, 50), QPoint(159, 99)})
    EXPECT_EQ(shot.pixel(origin + p), picture.pixel(p)) << p.x() << "," << p.y();
  // The dump's text is dark ink inside its element; the empty element shows its dotted frame.
  auto darkIn = [&](TVisualElement* AElement) {
    // QRect's bottom and right are the last pixels inside, so the loops include them.
    const QRect r(AElement->ToSheet(QPoint()), QSize(AElement->Width, AElement->Height));
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        n += qGray(shot.pixel(x, y)) < 128;
    return n;
  };
  EXPECT_GT(darkIn(dump), 200);
  EXPECT_GT(darkIn(empty), 4);
  // The sheet is a local and dies before the document, so the root has to leave it first.
  Root()->SetVisualParent(nullptr, nullptr);
}

TEST_F(DataElement, FileDialogsFiltersAndFiles)
{
  TElement_Image* image = AddImage();
  const QStringList filters = image->LoadFilters();
  ASSERT_GE(filters.size(), 4);
  EXPECT_TRUE(filters.first().startsWith("All Images (*.bmp *.ico")) << filters.first().toStdString();
  EXPECT_TRUE(filters.contains("JPEG (*.jpeg *.jpg *.jpe *.jfif)"));
  EXPECT_EQ(filters.last(), "All Files (*)"); // pictures only: all files last

  // The upper-case extension shows that the type is stored in lower case, as checked after
  // loading.
  const QString source = Dir.filePath("in.PNG");
  const QByteArray png = Encoded(TestPicture(), "PNG");
  WriteAll(source, png);
  QStringList asked;
  // Takes the place of the file dialog and notes each request. The lambda refers to locals of this
  // test, so it is removed again before they go out of scope.
  SetDataFileDialog([&](bool ASave, const QStringList& AFilters) {
    asked << QString("%1 %2").arg(ASave).arg(AFilters.join('|'));
    return ASave ? Dir.filePath("out.png") : source;
  });
  image->ExecutePaletteItem(image, DataPaletteItems().LoadFromFile, false);
  EXPECT_EQ(image->DataStream, png);
  EXPECT_EQ(image->DataType, "png");
  image->ExecutePaletteItem(image, DataPaletteItems().SaveToFile, false);
  // The second request is the save; the leading 1 is ASave as a number. If no second request came,
  // value gives an empty string and the check fails without a crash.
  EXPECT_EQ(asked.value(1), "1 PNG (*.png)");
  EXPECT_EQ(ReadAll(Dir.filePath("out.png")), png);
  SetDataFileDialog({});

  image->SetData("abc", "txt");
  // A type that is no picture gets a filter made from its own name.
  EXPECT_EQ(image->SaveFilters(), QStringList{"txt (*.txt)"});
  // A file that cannot be read throws before the element changes, so the old data is still there.
  EXPECT_THROW(image->ImportFile(Dir.filePath("missing.png")), EFileError);
  EXPECT_EQ(image->DataStream, "abc");
}

TEST_F(DataElement, PaletteEntriesAndTheCommentGroup)
{
  const TDataPaletteItems& p = DataPaletteItems();
  ASSERT_TRUE(p.Image && p.EditItem && p.Png);
  // Each large entry shows a picture of its own strip, not the blank cell.
  for (TPaletteItem* item : {static_cast<TPaletteItem*>(p.EditItem), static_cast<TPaletteItem*>(p.Image)}) {
    ASSERT_GE(item->LargeImageIndex, 0);
    const QImage cell = SchemeLargeImages().Images->Image(item->LargeImageIndex);
    int inked = 0;
    // Counts the pixels that are more than half opaque; a blank cell has none.
    for (int y = 0; y < cell.height(); ++y)
      for (int x = 0; x < cell.width(); ++x)
        inked += qAlpha(cell.pixel(x, y)) > 128;
    EXPECT_GT(inked, 50) << item->Caption().toStdString();
  }
  EXPECT_NE(p.EditItem->LargeImageIndex, p.Image->LargeImageIndex);
  EXPECT_TRUE(ClassesGroups().GetGroups(TClassesGroups::cgComment)->contains(TElement_Image::StaticClass()));
  // Pictures stand in comments of the document, not in its text itself.
  TElementClassList accepted;
  Root()->GetAcceptedClasses(accepted);
  EXPECT_FALSE(accepted.contains(TElement_Image::StaticClass()));
  TElement_Image* image = AddImage();
  // Emptied so that what the root answered cannot mix with the comment's answer.
  accepted.clear();
  Comment->GetAcceptedClasses(accepted);
  EXPECT_TRUE(accepted.contains(TElement_Image::StaticClass()));
  const TElementClass* pictures = nullptr;
  // The message carries the address of the local pointer, and the comment writes its picture class
  // there. The result says whether the message was answered.
  EXPECT_TRUE(
      Comment->Message(TCustomCommentElement::emPictureClass, reinterpret_cast<intptr_t>(&pictures), 0));
  EXPECT_EQ(pictures, TElement_Image::StaticClass());

  TPaletteItemList items;
  image->GetPaletteItems(items);
  EXPECT_TRUE(items.contains(p.EditItem) && items.contains(p.Jpeg) && items.contains(p.SaveToFile));
  // The state is worked out for the element at the time of asking, so the same entry becomes
  // enabled once the element has data.
  EXPECT_FALSE(p.SaveToFile->StateOn(image).Enabled); // no data yet
  image->SetData(Encoded(TestPicture(), "JPEG"), "jpg");
  EXPECT_TRUE(p.SaveToFile->StateOn(image).Enabled);
  // "jpg" data checks the entry named Jpeg, so the entry covers more than the exact type name
  // "jpeg".
  EXPECT_TRUE(p.Jpeg->StateOn(image).Checked);
  EXPECT_FALSE(p.Apply->StateOn(image).Enabled);
}

namespace {

// The images standing in AText, in text order.
QList<TElement_Image*> ImagesIn(TTextorElement* AText)
{
  QList<TElement_Image*> images;
  // Walks only the text's direct children. An image inside a frame belongs to the frame's content
  // and is not found when the comment around it is asked.
  for (TElement* e = static_cast<TElement*>(AText->FirstSub); e; e = static_cast<TElement*>(e->Next))
    if (auto* image = dynamic_cast<TElement_Image*>(e)) images << image;
  return images;
}

// The document shown on a sheet, where texts take the focus; taken off it again at the end.
struct TShownDocument
{
  TSheet Sheet;
  TVisualElement* Root;

  explicit TShownDocument(TVisualElement* ARoot) : Root(ARoot)
  {
    Root->SetVisualParent(Sheet.Root, nullptr);
    Sheet.SetViewSize(QSize(900, 400));
  }
  // The body of a destructor runs before its members are destroyed, so focus and root are off the
  // sheet while the sheet still exists.
  ~TShownDocument()
  {
    Sheet.SetFocused(nullptr);
    Root->SetVisualParent(nullptr, nullptr);
  }
};

} // namespace

TEST_F(DataElement, APictureWithoutTextPastedIntoACommentBecomesAnImage)
{
  const QByteArray png = Encoded(TestPicture(), "PNG");
  TShownDocument shown(Root());
  TSheet& sheet = shown.Sheet;
  ASSERT_TRUE(AddComment());
  auto* frame = dynamic_cast<TElement_LogicFrame*>(
      Comment->InsertElement(TElement_LogicFrame::StaticClass(), nullptr, nullptr));
  ASSERT_TRUE(frame);

  struct TCase
  {
    const char* Name;
    std::function<void(QMimeData&)> Fill;
    // The text that has the focus and must receive the image: the comment itself or the content of
    // the frame in it.
    TTextorElement* Into;
  };
  // The cases share one document and their pictures add up, so the loop compares with counts taken
  // just before each paste.
  const TCase cases[] = {
      // Another program's PNG: its bytes as they came.
      {"image/png", [&](QMimeData& AData) { AData.setData("image/png", png); }, Comment},
      // A bare picture is stored as PNG.
      {"picture", [](QMimeData& AData) { AData.setImageData(TestPicture()); }, Comment},
      // A browser's HTML beside the picture is no text to paste.
      {"html and picture",
       [&](QMimeData& AData) {
         AData.setHtml("<img src=\"x.png\">");
         AData.setData("image/png", png);
       },
       Comment},
      // A frame's content answers with the comment that holds the frame.
      {"frame content", [&](QMimeData& AData) { AData.setData("image/png", png); }, frame->Content()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto data = std::make_unique<QMimeData>();
    c.Fill(*data);
    // The clipboard takes ownership of the data, so the pointer is released to it and not used
    // again.
    QGuiApplication::clipboard()->setMimeData(data.release());
    sheet.SetFocused(c.Into);
    ASSERT_TRUE(c.Into->IsFocused());
    const QString before = c.Into->CaretState();
    const int steps = UndoSteps();
    const QList<TElement_Image*> old = ImagesIn(c.Into);
    ASSERT_TRUE(sheet.Focused->Paste());
    // Inserting the element and filling it with data must count as one step, or a single undo
    // would leave an empty image behind.
    EXPECT_EQ(UndoSteps(), steps + 1);
    const QList<TElement_Image*> now = ImagesIn(c.Into);
    ASSERT_EQ(now.size(), old.size() + 1);
    // The new picture is the last one because each paste goes in behind the pictures pasted before
    // it.
    TElement_Image* image = now.last();
    EXPECT_EQ(image->DataType, "png");
    if (QByteArray(c.Name) == "picture") {
      EXPECT_EQ(Decoded(image->DataStream).convertToFormat(QImage::Format_ARGB32), TestPicture());
    } else {
      EXPECT_EQ(image->DataStream, png);
    }

    // One step back and forth: the text as it was, then the same picture again.
    Document.UndoRedo->Undo();
    EXPECT_EQ(ImagesIn(c.Into).size(), old.size());
    EXPECT_EQ(c.Into->CaretState(), before);
    // The images are looked up afresh after this, since the pointer from before the undo need not
    // be the element that stands in the text now.
    Document.UndoRedo->Redo();
    ASSERT_EQ(ImagesIn(c.Into).size(), old.size() + 1);
    EXPECT_EQ(ImagesIn(c.Into).last()->DataType, "png");
    if (QByteArray(c.Name) != "picture") {
      EXPECT_EQ(ImagesIn(c.Into).last()->DataStream, png);
    }
  }
}

TEST_F(DataElement, PastingAPictureWhereNoImageGoesChangesNothing)
{
  const QByteArray png = Encoded(TestPicture(), "PNG");
  TShownDocument shown(Root());
  TSheet& sheet = shown.Sheet;
  ASSERT_TRUE(AddComment());
  Comment->ReplaceText(TTextorElement::rtWhole, {}, false, "note");

  // Hands AData over to the clipboard, which owns it from then on, and returns what Paste answers.
  // Each call therefore needs a newly made object.
  auto pasteInto = [&](TTextorElement* AText, QMimeData* AData) {
    QGuiApplication::clipboard()->setMimeData(AData);
    sheet.SetFocused(AText);
    EXPECT_TRUE(AText->IsFocused());
    return sheet.Focused->Paste();
  };
  auto pictureOnly = [&] {
    auto* data = new QMimeData;
    data->setData("image/png", png);
    return data;
  };

  // The document's own text names no picture class.
  const QString rootText = Root()->GetText();
  int steps = UndoSteps();
  EXPECT_FALSE(pasteInto(Root(), pictureOnly()));
  EXPECT_EQ(Root()->GetText(), rootText);
  EXPECT_EQ(UndoSteps(), steps);
  // Looks through the whole document, so a picture put somewhere other than the focused text would
  // be found too.
  EXPECT_EQ(FirstImage(Document), nullptr);

  // With text beside it, the text is pasted and the picture is not.
  auto* both = pictureOnly();
  both->setText("words");
  ASSERT_TRUE(pasteInto(Comment, both));
  EXPECT_TRUE(Comment->GetText().contains("words"));
  EXPECT_TRUE(ImagesIn(Comment).isEmpty());

  // Nothing a picture is made of: refused, nothing changes.
  for (const QByteArray& format : {QByteArray("image/png"), QByteArray("application/x-other")}) {
    auto* empty = new QMimeData;
    empty->setData(format, QByteArray());
    // Counted again in each round, because the text pasted before has added a step.
    steps = UndoSteps();
    const QString text = Comment->GetText();
    EXPECT_FALSE(pasteInto(Comment, empty)) << format.constData();
    EXPECT_EQ(Comment->GetText(), text);
    EXPECT_EQ(UndoSteps(), steps);
    EXPECT_TRUE(ImagesIn(Comment).isEmpty());
  }

  // A packed stream that would unpack to gigabytes: a clear message, and the text as it was.
  auto* bomb = new QMimeData;
  // 300 MiB is a little above the limit, unlike the far larger streams in the other tests.
  bomb->setData(TClipboardContent::BinaryDataFormat(), ZeroBomb(300LL << 20));
  bomb->setData(TClipboardContent::BinaryDataTypeFormat(), TClipboardContent::EncodeDataType("png"));
  steps = UndoSteps();
  const QString text = Comment->GetText();
  // The error passes through Paste to its caller, so the user can be told the reason; a plain
  // false would look like nothing to paste.
  EXPECT_THROW(pasteInto(Comment, bomb), EKeyquillError);
  EXPECT_EQ(Comment->GetText(), text);
  EXPECT_EQ(UndoSteps(), steps);
  EXPECT_TRUE(ImagesIn(Comment).isEmpty());
  EXPECT_EQ(FirstImage(Document), nullptr);
}
