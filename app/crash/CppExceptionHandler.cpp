#include "app/crash/CppExceptionHandler.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "device/crash/CrashReporter.h"

namespace {

// Set by the slot's destruction at exit: from then on throws keep no report. Trivially destructible,
// so it is still readable while the exit handlers run.
std::atomic<bool> g_slotGone{false};

// The calling thread's newest report. A plain pointer (trivially destructible); `t_keeper` deletes it
// when the thread ends.
thread_local CppExceptionHandler::LiveReport* t_report = nullptr;
// Set once the thread's keeper has released its report: a throw after that keeps nothing.
thread_local bool t_threadEnded = false;
// Set while the thread takes a report: a throw meanwhile is only handed on.
thread_local bool t_recording = false;

struct ThreadReportKeeper {
  ~ThreadReportKeeper() {
    delete std::exchange(t_report, nullptr);
    t_threadEnded = true;
  }
};
thread_local ThreadReportKeeper t_keeper;

}  // namespace

bool CppExceptionHandler::LiveReport::isFor(const std::exception_ptr& current) const noexcept {
  // The runtime's exception_ptr is one pointer to the thrown object (the object the throw handed to
  // __cxa_throw; for a rethrown exception_ptr the original one), so identity is read from it without
  // rethrowing or allocating.
  static_assert(sizeof(std::exception_ptr) == sizeof(void*), "exception_ptr is expected to hold the object only");
  const void* object = nullptr;
  std::memcpy(static_cast<void*>(&object), static_cast<const void*>(&current), sizeof object);
  return object != nullptr && object == m_thrownObject && current.__cxa_exception_type() == m_type;
}

CppExceptionHandler::ReportSlot::ReportSlot() { std::set_terminate(&CppExceptionHandler::onTerminate); }

CppExceptionHandler::ReportSlot::~ReportSlot() {
  g_slotGone.store(true);
  delete std::exchange(t_report, nullptr);
}

CppExceptionHandler::LiveReport* CppExceptionHandler::ReportSlot::get() const noexcept { return t_report; }

void CppExceptionHandler::ReportSlot::reset(LiveReport* report) noexcept {
  if (g_slotGone.load() || t_threadEnded) {
    delete report;
    return;
  }
  static_cast<void>(&t_keeper);  // its first use registers its destruction at the thread's end
  delete std::exchange(t_report, report);
}

CppExceptionHandler::ReportSlot& CppExceptionHandler::reportSlot() {
  // Made once, thread-safely, on first use; destroyed with the other statics at exit.
  static ReportSlot slot;
  return slot;
}

void CppExceptionHandler::recordThrow(const void* thrownObject, const std::type_info* type) noexcept {
  if (t_recording || g_slotGone.load()) return;
  t_recording = true;
  ReportSlot& slot = reportSlot();
  // The record first, the data after: when taking the report fails (memory), the throw is still known
  // and an uncaught one still ends with status 1.
  auto* report = new (std::nothrow) LiveReport(nullptr, thrownObject, type);
  if (report != nullptr) {
    try {
      // Leaves out this function; the report starts at the program's __cxa_throw.
      report->setData(farview::device::CrashReporter::shared().liveReport(1));
    } catch (...) {
    }
  }
  slot.reset(report);
  t_recording = false;
}

void CppExceptionHandler::onTerminate() {
  const LiveReport* report = reportSlot().get();
  if (report == nullptr || !report->isFor(std::current_exception())) return;  // the runtime aborts
  if (const auto& data = report->data()) {
    farview::device::CrashReporter::shared().writePendingReport(data->data(), data->size());
  }
  // Not exit(): other threads still run, and the exit handlers would destroy what they use.
  ::_exit(1);
}
