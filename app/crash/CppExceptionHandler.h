#pragma once
// The exception hook's state: at every throw that passes through the program's own `__cxa_throw`
// (app/program/), a live report of the throwing thread is kept for that thread; when an exception that
// no one catches ends the program, the terminate handler writes the terminating thread's report as the
// crash reporter's pending report and ends the process with status 1.
// Threads: any thread may throw. Each thread keeps its own newest report (a thread_local pointer, with
// the lifetimes of a thread-specific pointer: replaced at the next throw, deleted when the thread ends,
// and for the thread that runs the exit handlers when the slot is destroyed), so recording needs no
// lock. The slot is made once, thread-safely; the terminate handler reads the calling thread's report
// only.

#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

class CppExceptionHandler {
 public:
  // One throw's live report: the report's bytes (null when the crash reporter gave none) and which
  // exception object it was taken for.
  class LiveReport {
   public:
    LiveReport(std::shared_ptr<const std::string> data, const void* thrownObject, const std::type_info* type)
        : m_data(std::move(data)), m_thrownObject(thrownObject), m_type(type) {}
    const std::shared_ptr<const std::string>& data() const { return m_data; }
    void setData(std::shared_ptr<const std::string> data) { m_data = std::move(data); }
    // Whether `current` (the exception being handled) is the exception this report was taken for.
    // Allocates nothing.
    bool isFor(const std::exception_ptr& current) const noexcept;

   private:
    std::shared_ptr<const std::string> m_data;
    const void* const m_thrownObject;
    const std::type_info* const m_type;
  };

  // Each thread's newest report. Made once per process; its destruction at exit releases the exiting
  // thread's report, and from then on no report is kept.
  class ReportSlot {
   public:
    ReportSlot();
    ~ReportSlot();
    ReportSlot(const ReportSlot&) = delete;
    ReportSlot& operator=(const ReportSlot&) = delete;
    // The calling thread's report, null until it throws.
    LiveReport* get() const noexcept;
    // Makes `report` the calling thread's and deletes its previous one. After the thread's storage or
    // the slot is gone, deletes `report` instead.
    void reset(LiveReport* report) noexcept;
  };

  // The process's slot; the first call makes it, installs `onTerminate` with std::set_terminate and
  // registers the slot's destruction with the exit handlers.
  static ReportSlot& reportSlot();
  // The terminate handler: writes the calling thread's report and ends the process with status 1 when
  // the exception being handled is the one that report was taken for; otherwise returns, and the
  // runtime aborts.
  static void onTerminate();
  // What the program's `__cxa_throw` does before it hands the throw on: keeps a live report of the
  // calling thread for this throw. A throw while a report is being taken keeps nothing. Never throws.
  static void recordThrow(const void* thrownObject, const std::type_info* type) noexcept;

  // The slot's address, taken by a static initialiser of the program's hook unit before main runs, so
  // the terminate handler is in place from the start. Only programs that link the hook define it.
  static ReportSlot* const install;
};
