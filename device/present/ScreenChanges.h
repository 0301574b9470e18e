#pragma once
// Tells a presenter where the device's screen may look different from the last time it took it. It
// keeps what each shown view looked like then (where it paints on the screen, what is below it, its
// colours, layer and opacity, how often it was drawn, which picture its OpenGL layer showed) and the
// status bar's frame; a view that moved, turned, was added, removed, shown, hidden, restyled, or whose
// OpenGL layer shows a different picture makes its old and new places a changed region, and a view
// drawn again the part of it that its drawing changed (Screen::drawnSince; all of it when not known).
// A presenter that asks first composites only those regions, and nothing at all while nothing changed.
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "device/ui/Geometry.h"

namespace farview::device {

class Application;
class Screen;
class View;

class ScreenChanges {
 public:
  // `screen` tells apart the pictures of OpenGL layers (Screen::glPictureVersion).
  ScreenChanges(Application& application, Screen& screen) : m_application(application), m_screen(screen) {}

  // Whether anything changed since the screen was last taken (true before the first time).
  bool changed();
  // The regions of the screen (portrait points, inside its bounds) that changed since the screen was
  // last taken (the whole screen the first time), and records the screen as taken. Call it after the
  // display pass, right before compositing those regions.
  std::vector<Rect> takeRegions();
  // Records the screen as just taken.
  void taken() { takeRegions(); }

  // More separate regions than this are taken as their bounding box.
  static constexpr std::size_t kMaxRegions = 8;

 private:
  struct Shown {
    const View* key = nullptr;
    std::weak_ptr<View> view;
    Rect area;                  // where it may paint, in screen points, cut to its clipping ancestors
    const View* parent = nullptr;
    const View* below = nullptr;  // the sibling drawn right before it
    std::uint64_t look = 0;     // its colours, layer and opacity, hashed
    std::uint64_t drawn = 0;    // times its content was drawn
    std::uint64_t pictures = 0; // different pictures its OpenGL layer showed
  };
  // Sorted by key once looked at (kept from look to look, so that no memory is taken again).
  using Views = std::vector<Shown>;
  static const Shown* find(const Views& views, const View* key);
  // Whether two records are of the same view (not only at the same address).
  static bool sameView(const Shown& a, const Shown& b) {
    return !a.view.owner_before(b.view) && !b.view.owner_before(a.view);
  }
  void collect(View& view, const Rect& clip, double opacity, const View* below, Views& out);
  // `m_now` filled with the screen as it is.
  void look();
  std::vector<Rect> compare() const;
  // Where on the screen a view drawn again since its `since`-th display changed.
  Rect drawnArea(const Shown& now, std::uint64_t since) const;

  Application& m_application;
  Screen& m_screen;
  bool m_taken = false;
  Views m_then;
  Rect m_statusBarThen;
  Views m_now;
  Rect m_statusBarNow;
};

// `regions` with the overlapping ones joined; more than `limit` left: their bounding box alone. Empty
// rectangles are dropped.
std::vector<Rect> joinRegions(std::vector<Rect> regions, std::size_t limit);

}  // namespace farview::device
