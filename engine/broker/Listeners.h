#pragma once
// Notifying a list of listeners by position: their number is taken when the notification starts, so
// one added during it is not called in it, and the list is re-read at each step, so one that removes
// itself during it never sends the walk past the list's end.
// Threads: the thread that owns the list (the main thread).

#include <cstddef>
#include <vector>

#include "engine/platform/Base.h"

namespace Tessera {

template <typename Listener, typename Call>
void notifyListeners(const std::vector<Listener*>& listeners, Call call) {
  const std::size_t count = listeners.size();
  for (std::size_t i = 0; i < count && i < listeners.size(); ++i) {
    call(*TESSERA_NON_NULL(listeners[i]));
  }
}

}  // namespace Tessera
