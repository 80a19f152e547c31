// Paginor Capture tests. Waits with a deadline that fail the GoogleTest test when the condition
// is not reached: Qt's QTRY_* macros report to Qt's own test logger, which a GoogleTest program
// does not run, so their failures would pass unnoticed.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

// Waits up to timeoutMs for actual == expected, then checks it, printing both on failure.
#define EXPECT_EVENTUALLY_EQ(actual, expected, timeoutMs)                                \
  do {                                                                                   \
    (void)QTest::qWaitFor([&] { return (actual) == (expected); }, (timeoutMs));          \
    EXPECT_EQ((actual), (expected)) << "still different after " << (timeoutMs) << " ms"; \
  } while (false)

// Waits up to timeoutMs for the condition, then checks it.
#define EXPECT_EVENTUALLY_TRUE(condition, timeoutMs)                                        \
  do {                                                                                      \
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, (timeoutMs))) \
        << "not reached after " << (timeoutMs) << " ms";                                    \
  } while (false)

// The same, ending the test when it is not reached: for what the rest of the test stands on.
#define ASSERT_EVENTUALLY_EQ(actual, expected, timeoutMs)                                \
  do {                                                                                   \
    (void)QTest::qWaitFor([&] { return (actual) == (expected); }, (timeoutMs));          \
    ASSERT_EQ((actual), (expected)) << "still different after " << (timeoutMs) << " ms"; \
  } while (false)

#define ASSERT_EVENTUALLY_TRUE(condition, timeoutMs)                                        \
  do {                                                                                      \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, (timeoutMs))) \
        << "not reached after " << (timeoutMs) << " ms";                                    \
  } while (false)
