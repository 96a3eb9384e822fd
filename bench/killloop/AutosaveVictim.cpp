// The program's document and autosave on a big data file, saving as fast as it can until it is
// killed; tools/killloop kills it at random moments and checks what it finds at the next start.
//   autosave_victim --create FILE N   writes a document of N snippets
//   autosave_victim FILE              checks FILE, then edits and autosaves in a loop
// Each line it prints: "start cycles=K snippets=N messages=M temporaries=T" after loading, then
// "saved K" after every finished save.
#include "app/AppDocument.h"
#include "app/AutoSave.h"
#include "app/Settings.h"
#include "document/ElementMessages.h"
#include "foundation/FileReplace.h"
#include "foundation/Guard.h"
#include "foundation/Localization.h"
#include "render/SheetTheme.h"
#include "text/TextorElement.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

using namespace Keyquill;

int main(int argc, char* argv[])
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) return 2;
  Localization().StartUp();
  TSettings settings;
  TSettings::SetProgram(&settings);
  TSheetThemeHolder themes;
  SetErrorSink([](const std::exception& e) { std::fprintf(stderr, "error: %s\n", e.what()); });

  if (args[1] == QStringLiteral("--create") && args.size() == 4) {
    TAppDocument doc(&themes.Theme());
    doc.Load(args[2]);
    QStringList snippets;
    for (int i = 0, n = args[3].toInt(); i < n; ++i)
      snippets << QStringLiteral("snippet %1 with some words to type, like a real one").arg(i);
    doc.Root()->ReplaceText(TTextorElement::rtWhole, {}, false, snippets.join(u'\n'));
    doc.Save(args[2], QString());
    return 0;
  }

  const QString file = args[1];
  const QString folder = QFileInfo(file).absolutePath();
  RemoveStaleTemporaries(folder);
  TAppDocument doc(&themes.Theme());
  doc.Load(file);
  const QStringList lines = doc.Root()->GetText().split(u'\n');
  const int cycles = int(lines.count() - lines.filter(QStringLiteral("snippet ")).count());
  const int temporaries =
      int(QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden).size());
  std::printf("start cycles=%d snippets=%d messages=%d temporaries=%d\n", cycles,
              int(lines.filter(QStringLiteral("snippet ")).count()), doc.Messages()->Count(), temporaries);
  std::fflush(stdout);

  int cycle = cycles;
  TAutoSave autosave(doc.UndoRedo.get());
  autosave.SetInterval(1);
  // KQ_VICTIM_IN_PLACE writes over the file itself, to show that the loop catches a torn file.
  const bool inPlace = qEnvironmentVariableIsSet("KQ_VICTIM_IN_PLACE");
  autosave.SaveDocument = [&] {
    if (inPlace) {
      QFile target(file);
      if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("open");
      doc.Scheme->SaveToStream(target);
    } else {
      doc.Save(file, QString());
    }
    std::printf("saved %d\n", cycle);
    std::fflush(stdout);
  };
  auto edit = [&] {
    ++cycle;
    doc.Root()->ReplaceText(TTextorElement::rtEnd, {}, false, QStringLiteral("\ncycle %1").arg(cycle));
  };
  QTimer next;
  next.setInterval(0);
  QObject::connect(&next, &QTimer::timeout, [&] {
    if (!autosave.DocumentModified) edit();
  });
  next.start();
  return app.exec();
}
