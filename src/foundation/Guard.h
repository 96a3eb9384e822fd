#pragma once
// The one guard that every callback Qt (or a platform event source) calls into our code runs its
// body in: an exception never crosses a Qt frame; its message goes to the error sink and the
// program goes on.
#include <exception>
#include <functional>
#include <stdexcept>

namespace Keyquill {

// Receives the exception a guarded body raised. The user interface points it at the message box;
// without a sink the message goes to the log (qWarning).
using TErrorSink = std::function<void(const std::exception& AError)>;
// Installs ASink and answers the one it replaces (tests restore it).
TErrorSink SetErrorSink(TErrorSink ASink);

// Hands AError to the sink; never raises.
void ReportError(const std::exception& AError) noexcept;

// Runs ABody; answers false when it raised (the error already reported).
template <class F> bool Guarded(F&& ABody) noexcept
{
  try {
    ABody();
    return true;
  } catch (const std::exception& e) {
    ReportError(e);
  } catch (...) {
    ReportError(std::runtime_error("Unknown error"));
  }
  return false;
}

} // namespace Keyquill
