// A picture on the X clipboard of another program pasted into the document, kept byte for byte
// through saving and loading, and copied back out to another program.
#include "FileBytes.h"
#include "WaitUntil.h"
#include "X11TestSupport.h"
#include "document/ClipboardContent.h"
#include "document/Scheme.h"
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

class DataElementX11 : public testing::Test
{
protected:
  QTemporaryDir Dir;

  void SetUp() override
  {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no test display";
    Localization().StartUp();
  }

  static TElement_Image* FirstImage(TKeyquillDocument& ADocument)
  {
    for (TElement* e : ADocument.Scheme->Elements)
      if (auto* image = dynamic_cast<TElement_Image*>(e)) return image;
    return nullptr;
  }

  // Runs xclip while our event loop serves the selection it may ask us for.
  static QByteArray Xclip(const QStringList& AArgs, int* AExit = nullptr)
  {
    QProcess xclip;
    xclip.start("xclip", AArgs);
    if (!xclip.waitForStarted(5000)) return "not started";
    WaitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
    if (xclip.state() != QProcess::NotRunning) {
      xclip.kill();
      xclip.waitForFinished();
    }
    if (AExit) *AExit = xclip.exitCode();
    return xclip.readAllStandardOutput();
  }
};

} // namespace

TEST_F(DataElementX11, PictureFromAnotherProgramRoundTrips)
{
  QImage picture(120, 80, QImage::Format_ARGB32);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x)
      picture.setPixel(x, y, qRgba(x * 2, y * 3, 200 - x, 255));
  QByteArray png;
  {
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&out, "PNG"));
  }
  const QString source = Dir.filePath("source.png");
  WriteAll(source, png);

  // xclip keeps serving in the background until someone else takes the clipboard.
  int exit = -1;
  Xclip({"-selection", "clipboard", "-t", "image/png", "-i", source}, &exit);
  ASSERT_EQ(exit, 0);
  QClipboard* clipboard = QGuiApplication::clipboard();
  ASSERT_TRUE(WaitUntil([&] {
    const QMimeData* data = clipboard->mimeData();
    return data && data->hasFormat("image/png");
  }));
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
  ASSERT_EQ(image->DataStream, png) << "the bytes as the other program gave them";

  const QString file = Dir.filePath("doc.tpt");
  document.Scheme->SaveToFile(file);
  TElementMessages reloadedMessages;
  TKeyquillDocument reloaded;
  reloaded.Create(&reloadedMessages);
  reloaded.Scheme->LoadFromFile(file);
  TElement_Image* again = FirstImage(reloaded);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->DataStream, png);
  const QString second = Dir.filePath("doc2.tpt");
  reloaded.Scheme->SaveToFile(second);
  EXPECT_EQ(ReadAll(second), ReadAll(file));

  // Out again: another program reads the PNG and finds our own formats beside it.
  again->Copy();
  ASSERT_TRUE(WaitUntil([&] { return clipboard->ownsClipboard(); }));
  const QByteArray targets = Xclip({"-selection", "clipboard", "-t", "TARGETS", "-o"});
  EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
  EXPECT_TRUE(targets.contains("Omnipad Binary Data Type")) << targets.toStdString();
  EXPECT_EQ(Xclip({"-selection", "clipboard", "-t", "image/png", "-o"}, &exit), png);
  EXPECT_EQ(exit, 0);
  const QByteArray packed = Xclip({"-selection", "clipboard", "-t", "Omnipad Binary Data", "-o"});
  EXPECT_EQ(UnpackData(packed), png);
}
