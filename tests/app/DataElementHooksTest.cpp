// The main window serves the image element's file dialogs and shows its format warning in a
// message box; once the window goes, neither reaches it.
#include "app/DataElementHooks.h"
#include "app/AppDocument.h"
#include "app/AppMainForm.h"
#include "app/Global.h"
#include "elements/CommonElements.h"
#include "elements/DataElement.h"
#include "foundation/Localization.h"
#include "foundation/StringIds.h"
#include "kit/MessageBox.h"
#include "kit/OpenSaveDialog.h"
#include "platform/fake/FakeDesktop.h"

#include "FakeSoundSink.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

using namespace Keyquill;

namespace {

// Runs the image element's save, load and format change inside a real main window, with lambdas
// answering in place of the user. One lambda stands for the window's file dialog and the other for
// the message box; both write down what they were asked, so the test can compare the requests with
// the element's own filters and texts. The window is then destroyed and the same actions are
// repeated on an image in a separate document, where the two logs must not grow. A second test,
// without a window, puts filter lists into a dialog and reads them back.
QByteArray Encoded(const char* AFormat)
{
  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(qRgb(40, 120, 200));
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&out, AFormat));
  return bytes;
}

class DataElementHooks : public testing::Test
{
protected:
  QTemporaryDir Dir;
  TFakeDesktop Desktop;
  // One entry per box shown, written as the kind of icon, a space and the text.
  QStringList Boxes;
  // Declared before Sink, which is given its address, so that the list is built first and
  // destroyed last.
  QStringList Sounds;
  Keyquill::Test::TFakeSoundSink Sink{&Sounds};

  void SetUp() override
  {
    Localization().StartUp();
    // The handler answers OK at once, so no box blocks the test and the format change that asked
    // goes on.
    SetMessageBoxHandler([this](const QString& AText, const QString&, uint32_t AFlags) {
      Boxes << QStringLiteral("%1 %2").arg(AFlags & mb::MB_ICONINFORMATION ? "information" : "other", AText);
      return mb::IDOK;
    });
  }
  // The handler captures this fixture, so it has to be taken out before the fixture is destroyed.
  void TearDown() override { SetMessageBoxHandler({}); }

  // The image goes into a comment, and the comment into the root. A failed step gives null instead
  // of stopping the test, because the fatal assertions work only in functions returning void;
  // callers therefore assert the result themselves.
  static TElement_Image* AddImage(TKeyquillRoot* ARoot)
  {
    auto* comment = dynamic_cast<TElement_Comment*>(
        ARoot->InsertElement(TElement_Comment::StaticClass(), nullptr, nullptr));
    EXPECT_TRUE(comment);
    return comment ? dynamic_cast<TElement_Image*>(
                         comment->InsertElement(TElement_Image::StaticClass(), nullptr, nullptr))
                   : nullptr;
  }
};

} // namespace

TEST_F(DataElementHooks, TheWindowsStartUpConnectsTheDialogsAndTheWarning)
{
  const QByteArray png = Encoded("PNG");
  const QByteArray jpeg = Encoded("JPEG");
  const QString source = Dir.filePath("photo.jpg");
  WriteAll(source, jpeg);
  const QString saved = Dir.filePath("saved.png");
  const TDataPaletteItems& items = DataPaletteItems();

  // The window is given a plain pointer to this object, so it is created after it and released
  // before it.
  auto global = std::make_unique<TGlobal>(Dir.filePath("kq"));
  auto form = std::make_unique<TAppMainForm>(global.get(), &Desktop.Services);
  form->Create();
  TElement_Image* image = AddImage(form->Document->Root());
  ASSERT_TRUE(image);
  image->SetData(png, "png");

  // The element's filters reach the window's dialog as they were given.
  QStringList asked;
  // Stands for the user picking a file: it sets the name and returns true for an accepted dialog.
  // The joined filter string is split again so that it can be compared entry by entry.
  form->RunFileDialog = [&](TOpenSaveDialog& ADialog, bool ASave) {
    const QStringList filters =
        TOpenSaveDialog::DialogFilters(ASave ? ADialog.SaveFilter() : ADialog.OpenFilter());
    EXPECT_EQ(filters, ASave ? image->SaveFilters() : image->LoadFilters());
    asked << (ASave ? "save" : "open");
    ADialog.FileName = ASave ? saved : source;
    return true;
  };
  EXPECT_TRUE(image->ExecutePaletteItem(image, items.SaveToFile, false));
  EXPECT_EQ(ReadAll(saved), png);
  // The element still holds the PNG it has just saved, so the JPEG bytes and the type "jpg"
  // checked below can only come from the loaded file.
  EXPECT_TRUE(image->ExecutePaletteItem(image, items.LoadFromFile, false));
  EXPECT_EQ(image->DataType, "jpg");
  EXPECT_EQ(image->DataStream, jpeg);
  EXPECT_EQ(asked, (QStringList{"save", "open"}));

  // A lossy format is warned about in an information box.
  image->SetData(png, "png");
  image->ChangeFormat(dk::Gif);
  EXPECT_EQ(Boxes, QStringList{"information " + MessageBoxText(LoadStr(sid::DataFormatWarning))});
  EXPECT_EQ(image->DataType, "gif");

  // Once the window goes, the elements open no dialog of it and show no box.
  form.reset();
  // This document is created directly, without a main window, so a dialog or box could only come
  // from connections the destroyed window had left behind.
  TElementMessages messages;
  TKeyquillDocument document;
  document.Create(&messages);
  TElement_Image* later = AddImage(document.Root());
  ASSERT_TRUE(later);
  later->SetData(png, "png");
  // The action still returns true with no dialog connected; the unchanged data shows that nothing
  // was loaded.
  EXPECT_TRUE(later->ExecutePaletteItem(later, items.LoadFromFile, false));
  EXPECT_EQ(later->DataStream, png);
  later->ChangeFormat(dk::Gif);
  // Both logs keep their earlier sizes: the one warning and the save and open requests made while
  // the window existed.
  EXPECT_EQ(Boxes.size(), 1);
  EXPECT_EQ(asked.size(), 2);
}

TEST(DataElementDialogFilters, KindsAndTheAllFilesEntryKeepTheirPlaces)
{
  // The "All Files" entry stands last, first, nowhere and alone, since its place is what could get
  // lost on the way through the dialog.
  const QStringList cases[] = {
      {"All Images (*.png *.gif)", "GIF (*.gif)", "PNG (*.png)", "All Files (*)"},
      {"All Files (*)", "Metafile (*.emf *.wmf)", "PNG (*.png)"},
      {"PNG (*.png)"},
      {"All Files (*)"},
  };
  for (const QStringList& filters : cases) {
    TOpenSaveDialog dialog;
    SetDialogFilters(dialog, filters);
    EXPECT_EQ(TOpenSaveDialog::DialogFilters(dialog.OpenFilter()), filters)
        << filters.join('|').toStdString();
  }
  TOpenSaveDialog dialog;
  SetDialogFilters(dialog, {"PNG (*.png)"});
  // Receives the extension that belongs to the save filter, without its dot.
  QString ext;
  EXPECT_EQ(TOpenSaveDialog::DialogFilters(dialog.SaveFilter(&ext)), QStringList{"PNG (*.png)"});
  EXPECT_EQ(ext, "png");
}
