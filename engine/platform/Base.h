#pragma once
// Assertions for preconditions and invariants. A failure names the function, the source file, the
// line and the expression, then stops the program. Bad input from the network, files or the user is
// never asserted: it travels as a failure code or callback.

namespace Tessera {

[[noreturn]] void assertionFailed(const char* function, const char* file, int line, const char* expression);

// Guards a pointer to a collaborator: returns it, or stops the program when it is null.
template <typename T>
T* nonNull(T* pointer, const char* function, const char* file, int line, const char* expression) {
  if (pointer == nullptr) {
    assertionFailed(function, file, line, expression);
  }
  return pointer;
}

}  // namespace Tessera

#define TESSERA_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : ::Tessera::assertionFailed(__func__, __FILE__, __LINE__, #expression))

#define TESSERA_NON_NULL(pointer) ::Tessera::nonNull((pointer), __func__, __FILE__, __LINE__, #pointer)

// Guards the handle of a flat client_ function; a failure names the expression "client".
#define TESSERA_ASSERT_CLIENT(handle) \
  ((handle) ? static_cast<void>(0) : ::Tessera::assertionFailed(__func__, __FILE__, __LINE__, "client"))
