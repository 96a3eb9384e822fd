#include "Guard.h"

#include "Exceptions.h"

#include <QtGlobal>

namespace Keyquill {

namespace {
TErrorSink& Sink()
{
  static TErrorSink sink;
  return sink;
}
} // namespace

TErrorSink SetErrorSink(TErrorSink ASink)
{
  TErrorSink previous = std::move(Sink());
  Sink() = std::move(ASink);
  return previous;
}

void ReportError(const std::exception& AError) noexcept
{
  try {
    if (Sink()) {
      Sink()(AError);
      return;
    }
    const auto* own = dynamic_cast<const EKeyquillError*>(&AError);
    qWarning("%s", own ? qUtf8Printable(own->Message()) : AError.what());
  } catch (...) {
    // A sink that raises itself has nowhere left to report to.
  }
}

} // namespace Keyquill
