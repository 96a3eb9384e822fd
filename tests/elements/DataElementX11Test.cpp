// A picture on the X clipboard of another program pasted into the document, kept byte for byte
// through saving and loading, and copied back out to another program.
#include "FileBytes.h"
#include "WaitUntil.h"
#include "X11TestSupport.h"
#include "document/ClipboardContent.h"
#include "document/PanelElement.h"
#include "document/Scheme.h"
#include "document/Sheet.h"
#include "document/UndoRedo.h"
#include "elements/CommonElements.h"
#include "elements/DataElement.h"
#include "elements/DocumentRoot.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

using namespace Keyquill;

namespace {

// Both tests follow one path: OfferPicture puts a PNG on the clipboard from a separate xclip
// process, the test pastes it into a document, and SaveAndReload hands back the image of a second
// document loaded from disk. The PNG bytes returned at the start are the reference for every later
// DataStream comparison.
class DataElementX11 : public testing::Test
{
protected:
  QTemporaryDir Dir;

  void SetUp() override
  {
    // A skip raised in SetUp keeps the test body from running at all, so nothing below needs its
    // own platform check.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no test display";
    Localization().StartUp();
  }

  static TElement_Image* FirstImage(TKeyquillDocument& ADocument)
  {
    // The list is searched flat, yet it also yields images nested in a comment, as both tests rely
    // on. Without an image the result is null, so callers assert it before use.
    for (TElement* e : ADocument.Scheme->Elements)
      if (auto* image = dynamic_cast<TElement_Image*>(e)) return image;
    return nullptr;
  }

  // Runs xclip while our event loop serves the selection it may ask us for.
  static QByteArray Xclip(const QStringList& AArgs, int* AExit = nullptr)
  {
    QProcess xclip;
    xclip.start("xclip", AArgs);
    // On this path AExit stays untouched, which is why callers preset it to -1: a program that
    // never ran cannot pass for exit code 0.
    if (!xclip.waitForStarted(5000)) return "not started";
    // A plain waitForFinished would block this thread. When the test itself owns the clipboard,
    // xclip would then wait for an answer that cannot come.
    WaitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
    if (xclip.state() != QProcess::NotRunning) {
      xclip.kill();
      xclip.waitForFinished();
    }
    if (AExit) *AExit = xclip.exitCode();
    return xclip.readAllStandardOutput();
  }

  // Declared before Reloaded so that it is destroyed after it, since the document is given a
  // pointer to it.
  TElementMessages ReloadedMessages;
  std::unique_ptr<TKeyquillDocument> Reloaded;

  // ADocument saved as doc.tpt and loaded again, which must save back byte for byte; answers its
  // first image.
  TElement_Image* SaveAndReload(TKeyquillDocument& ADocument)
  {
    const QString file = Dir.filePath("doc.tpt");
    ADocument.Scheme->SaveToFile(file);
    // Replaces any document from an earlier call, so an image returned by that call dangles. The
    // returned pointer lives as long as Reloaded does.
    Reloaded = std::make_unique<TKeyquillDocument>();
    Reloaded->Create(&ReloadedMessages);
    Reloaded->Scheme->LoadFromFile(file);
    const QString second = Dir.filePath("doc2.tpt");
    Reloaded->Scheme->SaveToFile(second);
    EXPECT_EQ(ReadAll(second), ReadAll(file));
    return FirstImage(*Reloaded);
  }

  // A picture of its own as PNG bytes, offered on the clipboard by xclip, which keeps serving in
  // the background until someone else takes the clipboard.
  QByteArray OfferPicture(int AWidth, int AHeight)
  {
    QImage picture(AWidth, AHeight, QImage::Format_ARGB32);
    // The colours vary by column and row, and alpha is always 255. In a 120 by 80 picture, the
    // pixel at x = 100, y = 50 gets red 200, green 150 and blue 100.
    for (int y = 0; y < AHeight; ++y)
      for (int x = 0; x < AWidth; ++x)
        picture.setPixel(x, y, qRgba(x * 2 % 256, y * 3 % 256, (200 - x) & 255, 255));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&out, "PNG"));
    const QString source = Dir.filePath("source.png");
    WriteAll(source, png);
    int exit = -1;
    Xclip({"-selection", "clipboard", "-t", "image/png", "-i", source}, &exit);
    EXPECT_EQ(exit, 0);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The new owner becomes visible here only once events are processed. Requiring that we do not
    // own the clipboard proves the data comes from the other process and not from an earlier copy
    // of our own.
    EXPECT_TRUE(WaitUntil([&] {
      const QMimeData* data = clipboard->mimeData();
      return data && data->hasFormat("image/png") && !clipboard->ownsClipboard();
    }));
    return png;
  }
};

} // namespace

TEST_F(DataElementX11, PictureFromAnotherProgramRoundTrips)
{
  const QByteArray png = OfferPicture(120, 80);
  // The helper returns a value, so it can only use EXPECT, which does not stop the test. This
  // check ends it before a paste from a clipboard that was never filled.
  ASSERT_FALSE(HasFailure());
  int exit = -1;
  QClipboard* clipboard = QGuiApplication::clipboard();
  EXPECT_TRUE(ClipboardHasData(clipboard->mimeData()));

  TElementMessages messages;
  TKeyquillDocument document;
  document.Create(&messages);
  auto* comment = dynamic_cast<TElement_Comment*>(
      document.Root()->InsertElement(TElement_Comment::StaticClass(), nullptr, nullptr));
  ASSERT_TRUE(comment);
  auto* image =
      dynamic_cast<TElement_Image*>(comment->InsertElement(TElement_Image::StaticClass(), nullptr, nullptr));
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->Paste());
  EXPECT_EQ(image->DataType, "png");
  // Compares encoded bytes, not pixels: decoding and encoding again could keep the same picture
  // and still fail here.
  ASSERT_EQ(image->DataStream, png) << "the bytes as the other program gave them";

  TElement_Image* again = SaveAndReload(document);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->DataStream, png);

  // Out again: another program reads the PNG and finds our own formats beside it.
  again->Copy();
  // Asking xclip before ownership has passed to us could read the old offer, which holds the same
  // PNG and would hide a failed copy.
  ASSERT_TRUE(WaitUntil([&] { return clipboard->ownsClipboard(); }));
  const QByteArray targets = Xclip({"-selection", "clipboard", "-t", "TARGETS", "-o"});
  EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
  EXPECT_TRUE(targets.contains("Omnipad Binary Data Type")) << targets.toStdString();
  EXPECT_EQ(Xclip({"-selection", "clipboard", "-t", "image/png", "-o"}, &exit), png);
  EXPECT_EQ(exit, 0);
  // This format wraps the bytes, so they are compared after UnpackData, unlike the image/png
  // target above.
  const QByteArray packed = Xclip({"-selection", "clipboard", "-t", "Omnipad Binary Data", "-o"});
  EXPECT_EQ(UnpackData(packed), png);
}

TEST_F(DataElementX11, PictureFromAnotherProgramPastedIntoACommentsText)
{
  const QByteArray png = OfferPicture(90, 60);
  ASSERT_FALSE(HasFailure());
  QClipboard* clipboard = QGuiApplication::clipboard();
  // With no text on offer, the paste below can only succeed through the picture.
  ASSERT_FALSE(clipboard->mimeData()->hasText());

  // A comment of the document on a sheet, focused as the user leaves it after typing.
  TElementMessages messages;
  TKeyquillDocument document;
  document.Create(&messages);
  TSheet sheet;
  document.Root()->SetVisualParent(sheet.Root, nullptr);
  sheet.SetViewSize(QSize(800, 600));
  auto* comment = dynamic_cast<TElement_Comment*>(
      document.Root()->InsertElement(TElement_Comment::StaticClass(), nullptr, nullptr));
  ASSERT_TRUE(comment);
  comment->ReplaceText(TTextorElement::rtWhole, {}, false, "Before the picture: ");
  sheet.SetFocused(comment);
  ASSERT_TRUE(comment->IsFocused());
  // Both ends are equal, so the selection is empty and sits after the typed text; the paste has
  // nothing to replace.
  comment->SetSelection({comment->Textor->EndPosition(), comment->Textor->EndPosition()});
  auto undoSteps = [&] {
    int n = 0;
    for (TNode* op = document.UndoRedo->UndoList->FirstSub; op; op = op->Next)
      ++n;
    return n;
  };
  // Counted after the insertion and the typing, so the difference is due to the paste alone.
  // Exactly one more entry means a single undo step covers both the new image element and its
  // data.
  const int steps = undoSteps();
  ASSERT_TRUE(sheet.Focused->Paste());
  EXPECT_EQ(undoSteps(), steps + 1);
  TElement_Image* image = FirstImage(document);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->ParentElement(), comment);
  EXPECT_EQ(image->DataType, "png");
  EXPECT_EQ(image->DataStream, png) << "the bytes as the other program gave them";
  EXPECT_EQ(comment->GetText(), "Before the picture: ");
  // The element is the picture's size plus padding on each side: a padding of 2 all round would
  // give 94 by 64.
  EXPECT_EQ(QSize(image->Width, image->Height), QSize(90, 60).grownBy(image->Padding()));

  // Focus is dropped and the root detached while both objects exist; the sheet, declared later, is
  // destroyed before the document.
  sheet.SetFocused(nullptr);
  document.Root()->SetVisualParent(nullptr, nullptr);
  TElement_Image* again = SaveAndReload(document);
  ASSERT_TRUE(again);
  // The file holds the picture as one unbroken run of uppercase hex digits, so a PNG's first four
  // bytes appear as 89504E47.
  EXPECT_TRUE(ReadAll(Dir.filePath("doc.tpt")).contains(png.toHex().toUpper()));
  EXPECT_EQ(again->DataStream, png);
  EXPECT_TRUE(dynamic_cast<TElement_Comment*>(again->ParentElement()));
}
