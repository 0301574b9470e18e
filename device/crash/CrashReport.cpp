#include "device/crash/CrashReport.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <boost/core/demangle.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>
#include <charconv>
#include <climits>
#include <cstdio>

namespace farview::device {

namespace {

constexpr std::string_view kHeader = "farview crash report 1";
constexpr std::size_t kMaxLine = PATH_MAX + 64;

// The main program, which the loader lists without a path. Found once: the first module that
// dl_iterate_phdr reports, with the path /proc/self/exe links to.
struct MainProgram {
  std::uintptr_t base = 0;
  std::string path;
};

// The start of a module's mapping: its load bias plus its lowest loaded segment's page.
std::uintptr_t mappedBase(const dl_phdr_info& info) {
  std::uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    if (info.dlpi_phdr[i].p_type == PT_LOAD && info.dlpi_phdr[i].p_vaddr < lowest) lowest = info.dlpi_phdr[i].p_vaddr;
  }
  if (lowest == UINTPTR_MAX) lowest = 0;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return info.dlpi_addr + (lowest & ~(page - 1));
}

const MainProgram& mainProgram() {
  static const MainProgram program = [] {
    MainProgram found;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          static_cast<MainProgram*>(data)->base = mappedBase(*info);
          return 1;  // the first one is the program
        },
        &found);
    std::array<char, PATH_MAX> buffer{};
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n > 0) found.path.assign(buffer.data(), static_cast<std::size_t>(n));
    return found;
  }();
  return program;
}

std::string printable(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

std::string hex(std::uint64_t value) {
  char buffer[24];
  const int n = std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool parseNumber(std::string_view text, long& out, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string captureCrashReport(std::size_t skip) {
  using Address = const void*;  // what safe_dump_to stores
  // One slot more than kept: safe_dump_to ends the list with a null entry.
  std::array<Address, kCrashReportMaxFrames + 1> addresses{};
  const std::size_t count = boost::stacktrace::safe_dump_to(skip + 1, addresses.data(), sizeof addresses);
  if (count == 0) return {};
  const MainProgram& program = mainProgram();

  CrashReport report;
  report.pid = static_cast<long>(::getpid());
  report.thread = static_cast<long>(::syscall(SYS_gettid));
  report.frames.reserve(count);
  for (std::size_t i = 0; i < count && addresses[i] != nullptr; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    // _dl_find_object answers from the loader's sorted table without a lock or a symbol search, which
    // is what keeps a report cheap (dladdr walks the symbol table).
    dl_find_object found{};
    CrashReportFrame frame;
    if (::_dl_find_object(const_cast<void*>(addresses[i]), &found) == 0 && found.dlfo_map_start != nullptr) {
      const auto base = reinterpret_cast<std::uintptr_t>(found.dlfo_map_start);
      const char* name = found.dlfo_link_map != nullptr ? found.dlfo_link_map->l_name : nullptr;
      const bool isProgram = base == program.base || name == nullptr || name[0] == '\0';
      frame.module = isProgram && !program.path.empty() ? program.path : printable(name);
      frame.offset = address - base;
    } else {
      frame.module = "?";  // an address in no module (generated code): kept absolute
      frame.offset = address;
    }
    report.frames.push_back(std::move(frame));
  }
  return formatCrashReport(report);
}

std::string formatCrashReport(const CrashReport& report) {
  std::string text(kHeader);
  text += "\npid " + std::to_string(report.pid) + "\nthread " + std::to_string(report.thread) + "\n";
  for (const CrashReportFrame& frame : report.frames) {
    text += "frame " + hex(frame.offset) + " " + printable(frame.module.c_str()) + "\n";
  }
  return text;
}

std::optional<CrashReport> parseCrashReport(std::string_view text) {
  CrashReport report;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends with a line feed
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.size() > kMaxLine) return std::nullopt;
    switch (lineNumber++) {
      case 0:
        if (line != kHeader) return std::nullopt;
        continue;
      case 1:
        if (!line.starts_with("pid ") || !parseNumber(line.substr(4), report.pid)) return std::nullopt;
        continue;
      case 2:
        if (!line.starts_with("thread ") || !parseNumber(line.substr(7), report.thread)) return std::nullopt;
        continue;
      default:
        break;
    }
    if (!line.starts_with("frame 0x") || report.frames.size() == kCrashReportMaxFrames) return std::nullopt;
    const std::string_view rest = line.substr(8);
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || space + 1 == rest.size()) return std::nullopt;
    CrashReportFrame frame;
    const std::string_view digits = rest.substr(0, space);
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), frame.offset, 16);
    if (error != std::errc() || stop != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    frame.module.assign(rest.substr(space + 1));
    report.frames.push_back(std::move(frame));
  }
  if (lineNumber < 3) return std::nullopt;
  return report;
}

std::string nameCrashReportFrame(const CrashReportFrame& frame) {
  if (frame.offset == 0) return {};
  struct Search {
    const CrashReportFrame* frame;
    const MainProgram* program;
    std::uintptr_t base = 0;
    bool found = false;
  } search{&frame, &mainProgram()};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::uintptr_t base = mappedBase(*info);
        const bool isProgram = base == s->program->base;
        const std::string_view path = isProgram ? std::string_view(s->program->path)
                                                : std::string_view(info->dlpi_name ? info->dlpi_name : "");
        if (path.empty() || path != s->frame->module) return 0;
        s->base = base;
        s->found = true;
        return 1;
      },
      &search);
  if (!search.found) return {};
  // A return address may lie just past the end of a function whose last instruction is a call that
  // never returns (a throw): one byte back is inside the call.
  const auto address = reinterpret_cast<const void*>(search.base + frame.offset - 1);
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_sname == nullptr) return {};
  return boost::core::demangle(info.dli_sname);
}

}  // namespace farview::device
