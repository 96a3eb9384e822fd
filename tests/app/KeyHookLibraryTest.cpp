/*
 * Checks where the hook library is looked for by default and how loading fails. One object meets a
 * missing file, then a text file, then an incomplete library at the same path, so each Load has to
 * look at the disk again. Only the missing file raises; the other two return false.
 */
#include "app/KeyHookLibrary.h"
#include "foundation/Exceptions.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace Keyquill;

TEST(KeyHookLibrary, IsLookedForBesideTheExecutable)
{
  TKeyHookLibrary library;
  EXPECT_EQ(library.Path(), QCoreApplication::applicationDirPath() + QStringLiteral("/KeyquillHook.so"));
}

TEST(KeyHookLibrary, MissingFileRaisesItsPathBrokenOrIncompleteIsNotAvailableAndTriedAgain)
{
  Localization().StartUp();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("KeyquillHook.so"));
  TKeyHookLibrary library(path);
  try {
    library.Load();
    ADD_FAILURE() << "no error for a missing library";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("File not found: ") + path);
  }
  EXPECT_FALSE(library.Available());

  // Not a library at all.
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a shared object\n");
  }
  EXPECT_FALSE(library.Load());
  EXPECT_FALSE(library.Available());
  EXPECT_FALSE(library.HookKeys(1, 2));
  // Neither call returns anything to check: with no library loaded they just have to come back
  // without crashing.
  library.SetAllowBackspace(true);
  library.UnhookKeys();

  // A library without "SetAllowBackspace".
  ASSERT_TRUE(QFile::remove(path));
  // QFile::copy does not overwrite, hence the removal before it.
  ASSERT_TRUE(QFile::copy(QStringLiteral(KQ_PARTIAL_HOOK_LIBRARY), path));
  EXPECT_FALSE(library.Load());
  EXPECT_FALSE(library.Available());
  EXPECT_FALSE(library.HookKeys(1, 2));

  // The next opening tries again and finds the real one.
  TKeyHookLibrary real(QStringLiteral(KQ_HOOK_LIBRARY));
  EXPECT_TRUE(real.Load());
  EXPECT_TRUE(real.Available());
  // Loading again once loaded still reports success.
  EXPECT_TRUE(real.Load());
}
