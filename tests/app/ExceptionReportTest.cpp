// The exception hook's state in this process (the hook itself, the program's __cxa_throw, is tested in
// a program of its own: ThrowHookTest): which exception a report belongs to, and how long each thread's
// report lives.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/crash/CppExceptionHandler.h"

namespace {

using LiveReport = CppExceptionHandler::LiveReport;

TEST(ExceptionReports, AReportBelongsToTheExceptionItWasTakenFor) {
  const std::runtime_error other("other");
  try {
    throw std::runtime_error("thrown");
  } catch (const std::runtime_error& thrown) {
    // A handler that binds by reference sees the thrown object itself.
    const std::exception_ptr current = std::current_exception();
    EXPECT_TRUE(LiveReport(nullptr, &thrown, &typeid(std::runtime_error)).isFor(current));
    EXPECT_FALSE(LiveReport(nullptr, &other, &typeid(std::runtime_error)).isFor(current));
    EXPECT_FALSE(LiveReport(nullptr, &thrown, &typeid(std::logic_error)).isFor(current));
    EXPECT_FALSE(LiveReport(nullptr, &thrown, &typeid(std::runtime_error)).isFor(std::exception_ptr()));
    // Rethrown from an exception_ptr, it is still the same exception.
    try {
      std::rethrow_exception(current);
    } catch (...) {
      EXPECT_TRUE(LiveReport(nullptr, &thrown, &typeid(std::runtime_error)).isFor(std::current_exception()));
    }
  }
}

TEST(ExceptionReports, EachThreadKeepsItsNewestReportUntilItEnds) {
  // The slot installs its terminate handler; this test binary keeps the one it had.
  const std::terminate_handler before = std::get_terminate();
  CppExceptionHandler::ReportSlot& slot = CppExceptionHandler::reportSlot();
  std::set_terminate(before);

  auto first = std::make_shared<const std::string>("first");
  auto second = std::make_shared<const std::string>("second");
  std::weak_ptr<const std::string> firstData = first, secondData = second;
  const int object = 0;
  std::thread worker([&] {
    EXPECT_EQ(nullptr, slot.get());
    slot.reset(new LiveReport(std::move(first), &object, &typeid(int)));
    slot.reset(new LiveReport(std::move(second), &object, &typeid(int)));
    EXPECT_TRUE(firstData.expired()) << "a replaced report is released";
    ASSERT_NE(nullptr, slot.get());
    EXPECT_EQ("second", *slot.get()->data());
    std::thread([&] { EXPECT_EQ(nullptr, slot.get()) << "another thread sees its own"; }).join();
  });
  worker.join();
  EXPECT_TRUE(secondData.expired()) << "a thread's report is released when the thread ends";
  EXPECT_EQ(nullptr, slot.get());
}

}  // namespace
