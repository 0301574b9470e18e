#pragma once
// A crash report: the raw frames of one thread's stack, each as the module it lies in and its offset
// from that module's load address, so that a later run of the same program can name them. Taking one
// is cheap: frames are collected by the unwinder and placed with dladdr; no symbol is looked up.
//
// The text form, one line each:
//   farview crash report 1
//   pid <process id>
//   thread <kernel thread id>
//   frame 0x<offset> <module path>      (one line per frame, innermost first)
// Module paths have control characters replaced by "?".
// Threads: every function may be called on any thread; none keeps state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farview::device {

struct CrashReportFrame {
  std::string module;     // the path of the module (executable or shared library) as loaded
  std::uint64_t offset = 0;  // the return address less the module's load address
  bool operator==(const CrashReportFrame&) const = default;
};

struct CrashReport {
  long pid = 0;
  long thread = 0;
  std::vector<CrashReportFrame> frames;
};

// The most frames a report keeps, and the most a parsed report may hold.
inline constexpr std::size_t kCrashReportMaxFrames = 128;

// The report of the calling thread's stack, leaving out the `skip` innermost frames (this function's
// own is always left out). Empty when no frame could be collected.
std::string captureCrashReport(std::size_t skip);

// The text form of `report`.
std::string formatCrashReport(const CrashReport& report);
// A report from its text form; none when `text` is not one (wrong header, a malformed line, too many
// frames, a path or line that is too long).
std::optional<CrashReport> parseCrashReport(std::string_view text);

// The name of the function at `frame` in this process: the module of that path loaded here, at the
// offset (less one, so a call that never returns names its caller). Demangled where it can be; empty
// when the module is not loaded here or the address has no exported symbol.
std::string nameCrashReportFrame(const CrashReportFrame& frame);

}  // namespace farview::device
