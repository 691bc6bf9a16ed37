#pragma once

// Waiting for a condition in a GoogleTest body while Qt's event loop runs.
// QtTest's own QTRY_* and QVERIFY macros only return from the function when
// they fail, which GoogleTest never sees; these fail the test.

#include <gtest/gtest.h>

#include <QTest>

namespace testing_support {
constexpr int kWaitMilliseconds = 20000;
}

// Runs the event loop until cond holds; a time-out fails the test and
// returns from the function, naming what was awaited.
#define ASSERT_EVENTUALLY_WITHIN(milliseconds, cond)                         \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, (milliseconds))) \
        << "waited " << (milliseconds) << " ms for: " #cond

#define ASSERT_EVENTUALLY(cond) ASSERT_EVENTUALLY_WITHIN(testing_support::kWaitMilliseconds, cond)
