/*
 * Sets text with pango for drawing and for measuring. renderText and measureText both build a
 * layout, turn hinting off and pass it through configure, so both set the same style and width the
 * same way. renderText takes its layout from the cairo context it draws on. measureText makes a
 * fresh context on the default font map and frees it before returning. lineHeight measures "Ag" in
 * the default style at the given size.
 */
#include "device/canvas/TextRenderer.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "device/canvas/TextLayout.h"

namespace farview::device {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans";

// Text that pango accepts: valid UTF-8 (invalid bytes are replaced).
std::string validText(const std::string& utf8) {
  const char* end = nullptr;
  // Valid text is returned as it is. Only invalid input goes through g_utf8_make_valid, whose
  // glib-owned result is copied and then freed.
  if (g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), &end)) return utf8;
  gchar* fixed = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
  std::string result(fixed);
  g_free(fixed);
  return result;
}

void configure(PangoLayout* layout, const std::string& utf8, const TextStyle& style, double width) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFontFamily);
  pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // A non-finite or non-positive size falls back to 17, and sizes are capped at 1000: -3 gives 17,
  // and 5000 gives 1000.
  const double size = std::isfinite(style.fontSize) && style.fontSize > 0 ? std::fmin(style.fontSize, 1000) : 17;
  // Absolute size is in pango units, so 17 points becomes 17 * 1024.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);

  const std::string text = validText(utf8);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_alignment(layout, style.alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                     : style.alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                               : PANGO_ALIGN_LEFT);
  if (width > 0 && std::isfinite(width)) {
    // The cap keeps the width in int range in pango units: 1e6 * 1024 is about 1.02e9.
    pango_layout_set_width(layout, static_cast<int>(std::fmin(width, 1e6) * PANGO_SCALE));
  }
  pango_layout_set_wrap(layout, style.lineBreak == LineBreak::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
  switch (style.lineBreak) {
    case LineBreak::TruncateHead:
      ellipsize = PANGO_ELLIPSIZE_START;
      break;
    case LineBreak::TruncateTail:
      ellipsize = PANGO_ELLIPSIZE_END;
      break;
    case LineBreak::TruncateMiddle:
      ellipsize = PANGO_ELLIPSIZE_MIDDLE;
      break;
    default:
      break;
  }
  // Ellipsizing, like wrapping, only acts on a layout with a width, so it is set only then.
  if (width > 0) pango_layout_set_ellipsize(layout, ellipsize);
  if (style.maxLines > 0) {
    // A negative height asks pango for at most that many lines per paragraph.
    pango_layout_set_height(layout, -style.maxLines);
    // A one-line Clip drops the width so the line is neither wrapped nor ellipsized. The caller's
    // clip cuts it instead.
    if (style.maxLines == 1 && style.lineBreak == LineBreak::Clip) pango_layout_set_width(layout, -1);
  }
}

// Without hinting, glyph advances are not snapped to device pixels, so sizes scale evenly and
// measuring off-screen agrees with drawing.
void unhinted(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}

}  // namespace

void renderText(cairo_t* cairo, const std::string& utf8, const Rect& box, const TextStyle& style) {
  PangoLayout* layout = pango_cairo_create_layout(cairo);
  unhinted(pango_layout_get_context(layout));
  // The layout has to be told that its context's font options changed, or it keeps the earlier
  // ones.
  pango_layout_context_changed(layout);
  configure(layout, utf8, style, box.width());
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  double y = box.y();
  // pango's size is in pango units. A 40-point box with 20-point text moves the text down by 10.
  if (style.centerVertically) y += (box.height() - static_cast<double>(height) / PANGO_SCALE) / 2;
  // pango_cairo_show_layout draws with the layout's top-left at the current point.
  cairo_move_to(cairo, box.x(), y);
  pango_cairo_show_layout(cairo, layout);
  g_object_unref(layout);
}

Size measureText(const std::string& utf8, const TextStyle& style, double maxWidth) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  unhinted(context);
  PangoLayout* layout = pango_layout_new(context);
  configure(layout, utf8, style, maxWidth);
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  g_object_unref(layout);
  g_object_unref(context);
  return {static_cast<double>(width) / PANGO_SCALE, static_cast<double>(height) / PANGO_SCALE};
}

double lineHeight(double fontSize) {
  TextStyle style;
  style.fontSize = fontSize;
  // "Ag" has both an ascender and a descender. The default style allows a single line and no width
  // is given.
  return measureText("Ag", style).height;
}

}  // namespace farview::device
