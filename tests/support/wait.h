#pragma once

// Waiting for a condition in a GoogleTest body while Qt's event loop runs.
// QtTest's own QTRY_* and QVERIFY macros only return from the function when
// they fail, which GoogleTest never sees; these fail the test.

#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

namespace testing_support {
// 20 s, or CORVANE_TEST_WAIT_MS: sanitizer builds draw and decode many times
// slower and are given longer.
inline int WaitMilliseconds() {
    static const int milliseconds = [] {
        const char* text = std::getenv("CORVANE_TEST_WAIT_MS");
        const int value = text ? std::atoi(text) : 0;
        return value > 0 ? value : 20000;
    }();
    return milliseconds;
}
}  // namespace testing_support

// Runs the event loop until cond holds; a time-out fails the test and
// returns from the function, naming what was awaited.
#define ASSERT_EVENTUALLY_WITHIN(milliseconds, cond)                         \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, (milliseconds))) \
        << "waited " << (milliseconds) << " ms for: " #cond

#define ASSERT_EVENTUALLY(cond) ASSERT_EVENTUALLY_WITHIN(testing_support::WaitMilliseconds(), cond)
