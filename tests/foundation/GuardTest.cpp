/*
 * Checks that Guarded returns true for a body that finishes and false for one that throws, passing
 * the exception to the current error sink. The sink is shared state, so the test puts the previous
 * one back at the end.
 */
#include "foundation/Exceptions.h"
#include "foundation/Guard.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace Keyquill;

TEST(Guard, ReportsWhatTheBodyRaisesAndGoesOn)
{
  QStringList seen;
  TErrorSink previous = SetErrorSink([&](const std::exception& e) {
    const auto* own = dynamic_cast<const EKeyquillError*>(&e);
    seen << (own ? own->Message() : QString::fromUtf8(e.what()));
  });
  EXPECT_TRUE(Guarded([] {}));
  EXPECT_FALSE(Guarded([] { throw EFileError("File not found: /a"); }));
  EXPECT_FALSE(Guarded([] { throw std::out_of_range("index"); }));
  // An int is no std::exception, so the sink receives a substitute reading "Unknown error".
  EXPECT_FALSE(Guarded([] { throw 42; }));
  EXPECT_EQ(seen, QStringList({"File not found: /a", "index", "Unknown error"}));

  // A sink that raises itself is swallowed: nothing leaves the guard.
  SetErrorSink([](const std::exception&) { throw std::runtime_error("sink"); });
  EXPECT_FALSE(Guarded([] { throw std::runtime_error("body"); }));
  SetErrorSink(nullptr);
  EXPECT_FALSE(Guarded([] { throw std::runtime_error("to the log"); }));
  SetErrorSink(previous);
}
