/*
 * Finds the changed parts of the screen by snapshotting every visible view and comparing the
 * snapshot with the previous one. `collect` walks the view tree from the window, recording each
 * view's clipped screen area, parent, preceding sibling, look hash, draw count and GL picture
 * version. `look` sorts these records by view address so that `find` can binary-search them.
 * `compare` turns the differences between `m_then` and `m_now` into rectangles, cuts them to the
 * screen and joins them with `joinRegions`. `takeRegions` then swaps the snapshots, while
 * `changed` only compares.
 */
#include "device/present/ScreenChanges.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/gl/GlContext.h"
#include "device/ui/Application.h"
#include "device/ui/Screen.h"
#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace {

// FNV-1a, a 64-bit word at a time, over the values that decide how a view's layer looks (each step is
// a one-to-one map of the hash, so any one value that changes changes it).
class LookHash {
 public:
  // Hashes the double's bit pattern, so 0.0 and -0.0 count as different looks.
  LookHash& add(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return addBits(bits);
  }
  LookHash& add(const Color& c) { return add(c.red).add(c.green).add(c.blue).add(c.alpha); }
  LookHash& add(const Rect& r) { return add(r.x()).add(r.y()).add(r.width()).add(r.height()); }
  LookHash& addBits(std::uint64_t bits) {
    // Xor, multiply, then fold the high bits down, so that a change in a high input bit also
    // reaches the low bits of the hash.
    m_hash ^= bits;
    m_hash *= 1099511628211ULL;
    m_hash ^= m_hash >> 29;
    return *this;
  }
  std::uint64_t value() const { return m_hash; }

 private:
  std::uint64_t m_hash = 14695981039346656037ULL;
};

std::uint64_t lookOf(const View& view, double opacity) {
  const Layer& layer = view.layer();
  LookHash hash;
  hash.add(opacity).add(view.rotation().turns).add(view.clipsToBounds() ? 1 : 0);
  // A presence flag before the optional colour keeps "no background" apart from a background of
  // the default Color.
  hash.add(view.backgroundColor() ? 1 : 0).add(view.backgroundColor().value_or(Color{}));
  hash.add(layer.cornerRadius).add(layer.masksToBounds ? 1 : 0).add(layer.borderWidth).add(layer.borderColor);
  hash.add(layer.shadowColor.value_or(Color::black())).add(layer.shadowOpacity).add(layer.shadowRadius);
  hash.add(layer.shadowOffset.width).add(layer.shadowOffset.height);
  if (const GlContext* context = layer.glContext()) {
    // The context's address and size stand for the layer; a new picture in the same context is
    // caught by the picture version, not by this hash.
    hash.addBits(reinterpret_cast<std::uintptr_t>(context)).add(context->width()).add(context->height());
  }
  for (const GradientLayer& g : layer.gradients()) {
    // The colour count goes first, which fixes where colours end and locations begin; moving a
    // value from one list to the other changes the hash.
    hash.add(g.frame).add(static_cast<double>(g.colors.size()));
    for (const Color& c : g.colors) hash.add(c);
    for (double at : g.locations) hash.add(at);
  }
  return hash.value();
}

bool meets(const Rect& a, const Rect& b) {
  // The comparisons are strict, so rectangles that only share an edge (x from 0 to 10 and from 10
  // to 20) do not meet and are never joined.
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

std::vector<Rect> joinRegions(std::vector<Rect> regions, std::size_t limit) {
  // Empty rectangles go first, and the rest are standardized, so a negative width or height cannot
  // confuse the overlap test.
  std::erase_if(regions, [](const Rect& r) { return r.isEmpty(); });
  for (Rect& r : regions) r = r.standardized();
  // Join any two that overlap until none do (a joined pair may meet a third).
  for (bool joined = true; joined;) {
    joined = false;
    // After each join the scan restarts, since the grown rectangle may now overlap one checked
    // earlier.
    for (std::size_t i = 0; i < regions.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        if (!meets(regions[i], regions[j])) continue;
        regions[i] = regions[i].united(regions[j]);
        regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
        break;
      }
    }
  }
  // With too many left, one bounding box replaces them; e.g. nine separate regions under the limit
  // 8 become one rectangle covering all nine.
  if (regions.size() > limit) {
    Rect all = regions.front();
    for (const Rect& r : regions) all = all.united(r);
    regions = {all};
  }
  return regions;
}

void ScreenChanges::collect(View& view, const Rect& clip, double opacity, const View* below, Views& out) {
  // A hidden or fully transparent view is not recorded, and neither are its subviews, so `compare`
  // treats them as removed.
  if (view.isHidden() || view.alpha() <= 0) return;
  opacity *= view.alpha();
  const Rect bounds = view.convertRectTo(view.bounds(), nullptr);
  const Layer& layer = view.layer();
  Rect paints = bounds;
  if (layer.shadowOpacity > 0) {
    // The shadow may paint beyond the bounds by its radius plus both offsets; e.g. radius 4 and
    // offset (3, -2) widen each side by 9 points.
    const double margin = layer.shadowRadius + std::fabs(layer.shadowOffset.width) + std::fabs(layer.shadowOffset.height);
    paints = bounds.insetBy(-margin, -margin);
  }
  out.emplace_back();
  Shown& shown = out.back();
  shown.key = &view;
  shown.view = view.self();
  // Outside the clip the area is empty, so a view clipped away adds nothing when it changes.
  shown.area = meets(paints, clip) ? paints.intersection(clip) : Rect();
  shown.parent = view.superview();
  shown.below = below;
  shown.look = lookOf(view, opacity);
  shown.drawn = view.displayCount();
  shown.pictures = m_screen.glPictureVersion(view);
  // Subviews are clipped to this view's bounds only when it clips or masks; otherwise they keep
  // the ancestors' clip.
  const Rect inner = view.clipsToBounds() || layer.masksToBounds
                         ? (meets(bounds, clip) ? bounds.intersection(clip) : Rect())
                         : clip;
  // `below` is the sibling drawn just before, so a reorder among siblings shows up as a change.
  const View* previous = nullptr;
  for (const auto& sub : view.subviews()) {
    collect(*sub, inner, opacity, previous, out);
    previous = sub.get();
  }
}

void ScreenChanges::look() {
  m_now.clear();
  collect(m_application.window(), m_application.screenBounds(), 1, nullptr, m_now);
  // Sorted by address for `find`'s binary search.
  std::sort(m_now.begin(), m_now.end(), [](const Shown& a, const Shown& b) { return a.key < b.key; });
  m_statusBarNow = m_application.statusBarFrame();
}

const ScreenChanges::Shown* ScreenChanges::find(const Views& views, const View* key) {
  const auto it = std::lower_bound(views.begin(), views.end(), key, [](const Shown& s, const View* k) { return s.key < k; });
  return it != views.end() && it->key == key ? &*it : nullptr;
}

Rect ScreenChanges::drawnArea(const Shown& now, std::uint64_t since) const {
  const std::shared_ptr<View> view = now.view.lock();
  const std::optional<Rect> drawn = view ? m_screen.drawnSince(*view, since) : std::nullopt;
  // A view that is gone, or whose drawn part is unknown, counts as changed over its whole area.
  if (!drawn) return now.area;
  if (drawn->isEmpty()) return Rect();
  const Rect onScreen = view->convertRectTo(*drawn, nullptr);
  // The drawn part is in the view's own coordinates, so it is taken to the screen and cut to where
  // the view may paint.
  return meets(onScreen, now.area) ? onScreen.intersection(now.area) : Rect();
}

std::vector<Rect> ScreenChanges::compare() const {
  // Before anything has been taken, the whole screen counts as changed.
  if (!m_taken) return {m_application.screenBounds()};
  std::vector<Rect> regions;
  if (!(m_statusBarNow == m_statusBarThen)) {
    // Both the old and the new status bar frames are added, so the place the bar left is repainted
    // too.
    regions.push_back(m_statusBarThen);
    regions.push_back(m_statusBarNow);
  }
  for (const Shown& now : m_now) {
    const Shown* then = find(m_then, now.key);
    // A view seen before at this address, unless that one is gone and this is another.
    if (!then || !sameView(*then, now)) {
      // A new view, or another view at a reused address, adds only its present area.
      regions.push_back(now.area);
      continue;
    }
    const Shown& before = *then;
    // Moving, reparenting, reordering or restyling adds both the old and the new area; the later
    // cases add only within the present area.
    if (!(before.area == now.area) || before.parent != now.parent || before.below != now.below ||
        before.look != now.look) {
      regions.push_back(before.area);
      regions.push_back(now.area);
    } else if (before.pictures != now.pictures) {
      regions.push_back(now.area);
    } else if (before.drawn != now.drawn) {
      regions.push_back(drawnArea(now, before.drawn));
    }
  }
  for (const Shown& before : m_then) {
    const Shown* now = find(m_now, before.key);
    // A view no longer shown, or replaced at its address, leaves its old area to repaint.
    if (!now || !sameView(*now, before)) regions.push_back(before.area);
  }
  const Rect screen = m_application.screenBounds();
  // A region wholly off screen becomes empty here and is then dropped by `joinRegions`.
  for (Rect& r : regions) r = meets(r, screen) ? r.intersection(screen) : Rect();
  return joinRegions(std::move(regions), kMaxRegions);
}

bool ScreenChanges::changed() {
  look();
  // `changed` keeps the last taken snapshot, so repeated calls compare against the same point.
  return !compare().empty();
}

std::vector<Rect> ScreenChanges::takeRegions() {
  look();
  std::vector<Rect> regions = compare();
  // Swapping instead of copying lets the next `look` reuse the old vector's memory after clearing
  // it.
  std::swap(m_then, m_now);
  m_statusBarThen = m_statusBarNow;
  m_taken = true;
  return regions;
}

}  // namespace farview::device
