#include "tests/support/x11/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace farview::test {
namespace {

using Connection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// A window may go between two calls: Xlib's default handler would end the test for that error.
int ignoreError(Display*, XErrorEvent*) { return 0; }

Connection connect() {
  XSetErrorHandler(ignoreError);
  return Connection(XOpenDisplay(nullptr), &XCloseDisplay);
}

// The raw items of a property of any type in `format` (8 or 32); false when there is none.
bool readProperty(Display* display, Window window, const char* name, int format, std::vector<unsigned char>* bytes,
                  unsigned long* count) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return false;
  Atom type = None;
  int actualFormat = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Long enough for any icon a window sets: the length counts 32-bit units.
  if (XGetWindowProperty(display, window, atom, 0, 1L << 24, False, AnyPropertyType, &type, &actualFormat, &items,
                         &after, &data) != Success) {
    return false;
  }
  const bool found = type != None && actualFormat == format && data != nullptr;
  if (found) {
    // Xlib hands 32-bit items in longs.
    const std::size_t size = items * (format == 32 ? sizeof(long) : 1);
    bytes->assign(data, data + size);
    *count = items;
  }
  if (data != nullptr) XFree(data);
  return found;
}

std::string nameOf(Display* display, Window window) {
  std::vector<unsigned char> bytes;
  unsigned long count = 0;
  if (readProperty(display, window, "_NET_WM_NAME", 8, &bytes, &count) ||
      readProperty(display, window, "WM_NAME", 8, &bytes, &count)) {
    return std::string(bytes.begin(), bytes.end());
  }
  return {};
}

}  // namespace

std::vector<TopWindow> shownTopWindows() {
  std::vector<TopWindow> shown;
  const Connection display = connect();
  if (display == nullptr) return shown;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count) == 0) return shown;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display.get(), children[i], &attributes) == 0 || attributes.map_state != IsViewable) {
      continue;
    }
    shown.push_back({children[i], nameOf(display.get(), children[i])});
  }
  if (children != nullptr) XFree(children);
  return shown;
}

std::vector<unsigned long> cardinalProperty(unsigned long window, const std::string& name) {
  const Connection display = connect();
  std::vector<unsigned char> bytes;
  unsigned long count = 0;
  if (display == nullptr || !readProperty(display.get(), window, name.c_str(), 32, &bytes, &count)) return {};
  const auto* items = reinterpret_cast<const unsigned long*>(bytes.data());
  return std::vector<unsigned long>(items, items + count);
}

}  // namespace farview::test
