#pragma once
// Tells a presenter whether the device's screen may look different from the last time it took it: a
// display pass was asked for since (a view needs drawing, was moved, shown, hidden, added or removed;
// the keyboard or a panel came or went), or an OpenGL layer presented a new picture. A presenter that asks first never
// composites the screen, nor reads an OpenGL picture back, while nothing changed.
// Threads: main thread only.

#include <cstdint>
#include <utility>
#include <vector>

namespace farview::device {

class Application;
class GlContext;

class ScreenChanges {
 public:
  explicit ScreenChanges(Application& application) : m_application(application) {}

  // Whether anything changed since `taken` (true before the first).
  bool changed() const;
  // Records the screen as just taken: call it right after compositing.
  void taken();

 private:
  struct Mark {
    std::uint64_t displayRequests = 0;
    std::vector<std::pair<const GlContext*, std::uint64_t>> pictures;  // each OpenGL layer's present count
    bool operator==(const Mark&) const = default;
  };
  Mark current() const;

  Application& m_application;
  bool m_taken = false;
  Mark m_last;
};

}  // namespace farview::device
