#pragma once
// The page geometry rules of the controller, free of any session so they can be checked directly:
// fitting the source rectangle to the view, the reset at session start, zooming about the centre,
// panning inside the streamed picture and across the host display, the way to the top, the page
// point of a view point and the viewport message's numbers.
// Every operation leaves the page untouched when a size or scale it would divide by is not usable, and
// every conversion to an integer goes through truncateToInt, so no infinite or NaN value ever reaches
// the page record or the wire.
// Threads: main thread; plain functions over the caller's page record.

#include "engine/view/PageInfo.h"
#include "engine/view/Point.h"

namespace Tessera {

// Truncates toward zero; NaN gives 0 and values beyond the int range give its nearest end.
int truncateToInt(float value);

// v raised to lo, then lowered to hi: hi wins when hi < lo. NaN gives lo.
float clampGeometry(float value, float lo, float hi);

// An integer page position in host pixels.
struct PagePoint {
  int x = 0;
  int y = 0;
};

// The six numbers of a viewport message: the source rectangle (host pixels), the view (pixels).
struct Viewport {
  int srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0, viewWidth = 0, viewHeight = 0;
};

// A scale that a view point can be divided by: finite and above 0.
bool isUsableScale(float scale);

// The page position under view point (x, y); false (nothing to send) when the page's scale is unusable.
bool pagePointOf(const PageInfo& page, float x, float y, PagePoint& point);

Viewport viewportOf(const PageInfo& page, float viewPixelWidth, float viewPixelHeight);

// The sizes one geometry step works with, read from the session client and the view.
struct PageGeometry {
  float hostWidth = 0, hostHeight = 0;            // the host display, host pixels
  float destWidth = 0, destHeight = 0;            // the streamed picture
  float viewWidth = 0, viewHeight = 0;            // the view, points
  float viewPixelWidth = 0, viewPixelHeight = 0;  // the view, pixels

  // The host display and the view both have a finite size above 0.
  bool isUsable() const;

  // Fits size and scale to the view (the new scale follows the width), then moves the source
  // rectangle inside the host display. False, page untouched, when the geometry is unusable.
  bool fit(PageInfo& page) const;
  // The page as a session starts: whole host width, top left, no client offset.
  bool reset(PageInfo& page) const;
  // Zooms to scale keeping the centre of the source rectangle, as far as the host display allows.
  // False, page untouched, for an unusable geometry or a scale that is 0, negative or not finite.
  bool zoom(PageInfo& page, float scale) const;

  struct PanStep {
    int scrollX = 0, scrollY = 0;  // whole host pixels the remote page must scroll
    bool sourceMoved = false;      // the source rectangle moved: the viewport must be sent
  };
  // Moves the page by a finger step in view points: first inside the streamed picture (client
  // offset), then across the host display (source rectangle); what the host display's edge stops
  // becomes whole-pixel scrolls, the fraction carried in rest to the next pan.
  PanStep pan(PageInfo& page, Point& rest, float dx, float dy) const;
  // Goes to the top of the page: source y 0 and client offset y 0, whatever the scale. The vertical
  // carry is dropped. Returns whether the source rectangle moved.
  static bool scrollToTop(PageInfo& page, Point& rest);

 private:
  void fitSize(PageInfo& page) const;
};

}  // namespace Tessera
