// The program's own throw entry. Every throw expression compiled into the program calls the exception
// ABI's `__cxa_throw`; defining it here puts this one ahead of the runtime's, so a live report of the
// throwing thread is kept at every throw before the throw goes on, unchanged, to the runtime's own
// definition (the next one after the program's).
// Linked only into the application and the hook's own test program, never into a library: any other
// binary keeps the runtime's throw.
// Threads: any thread; the lookup of the runtime's definition is a one-time, thread-safe initialisation.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "app/crash/CppExceptionHandler.h"

namespace {

// The ABI's signature, with the type information as the compiler itself declares it (void*).
using ThrowFunction = void (*)(void*, void*, void (*)(void*));

void writeError(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  static_cast<void>(ignored);
}

ThrowFunction nextThrow() {
  static const ThrowFunction next = [] {
    void* found = ::dlsym(RTLD_NEXT, "__cxa_throw");
    if (found == nullptr) {
      // Calling through null would crash without a word; no throw can go on without the runtime's.
      writeError("exception hook: the runtime's __cxa_throw was not found: ");
      const char* reason = ::dlerror();
      writeError(reason != nullptr ? reason : "no reason given");
      writeError("\n");
      std::abort();
    }
    return reinterpret_cast<ThrowFunction>(found);
  }();
  return next;
}

}  // namespace

// Before main: the slot exists and the terminate handler is installed from the start.
CppExceptionHandler::ReportSlot* const CppExceptionHandler::install = &CppExceptionHandler::reportSlot();

extern "C" [[noreturn]] void __cxa_throw(void* thrownObject, void* type, void (*destroy)(void*)) {
  CppExceptionHandler::recordThrow(thrownObject, static_cast<const std::type_info*>(type));
  nextThrow()(thrownObject, type, destroy);
  __builtin_unreachable();
}
