// A second program on the test display: it copies a snippet with an element, or plain text, and
// serves the clipboard until it loses it; or it reads the clipboard and pastes it into a document.
#include "TextElementTestKinds.h"
#include "document/Scheme.h"
#include "foundation/Localization.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

using namespace Keyquill;

namespace {

void Say(const QByteArray& ALine)
{
  std::fwrite(ALine.constData(), 1, size_t(ALine.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Control characters as escapes, so that every answer is one line.
QByteArray Escaped(const QString& AText)
{
  QByteArray out;
  for (char c : AText.toUtf8()) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// Serves the clipboard until another program takes it, or for 30 seconds at most.
int Serve(QGuiApplication& AApp)
{
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &AApp, [&AApp] {
    if (!QGuiApplication::clipboard()->ownsClipboard()) AApp.quit();
  });
  QTimer::singleShot(30000, &AApp, &QGuiApplication::quit);
  Say("ready");
  return AApp.exec();
}

} // namespace

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  Localization().StartUp();
  const QStringList args = app.arguments();
  const QString mode = args.value(1);
  TScheme scheme(TElement_TestDoc::StaticClass(), QStringLiteral("Keyquill"));
  auto* doc = static_cast<TTextorElement*>(scheme.Root);
  if (mode == QLatin1String("copy")) {
    TKnot knot;
    knot.SetText(
        QStringLiteral("<Keyquill><Chars Value=\"Dear \"/><TestKey Key=\"Tab\"/><Chars Value=\"Sir\"/>"
                       "<Br/><Chars Value=\"Yours\"/></Keyquill>"));
    scheme.LoadFromKnot(doc, TSchemeFiler::fmFile, &knot);
    doc->SelectAll();
    doc->CopySelection();
    return Serve(app);
  }
  if (mode == QLatin1String("text")) {
    QGuiApplication::clipboard()->setText(args.value(2));
    return Serve(app);
  }
  if (mode == QLatin1String("read")) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return 1;
    for (const QString& format : data->formats())
      Say("format:" + format.toUtf8());
    Say("text:" + Escaped(data->text()));
    const TClipboardPayload payload = TClipboardPayload::FromMimeData(data);
    if (!doc->DropContent(payload, doc->Textor->StartPosition())) return 2;
    TKnot saved;
    scheme.SaveToKnot(doc, TSchemeFiler::fmFile, &saved, 0);
    Say("doc:" + Escaped(saved.GetText()));
    return 0;
  }
  return 3;
}
