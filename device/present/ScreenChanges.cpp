#include "device/present/ScreenChanges.h"

#include "device/gl/GlContext.h"
#include "device/ui/Application.h"
#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace {

void collectPictures(const View& view, std::vector<std::pair<const GlContext*, std::uint64_t>>& out) {
  if (GlContext* context = view.layer().glContext()) out.emplace_back(context, context->presentCount());
  for (const auto& sub : view.subviews()) collectPictures(*sub, out);
}

}  // namespace

ScreenChanges::Mark ScreenChanges::current() const {
  Mark mark;
  mark.displayRequests = m_application.displayRequestCount();
  collectPictures(m_application.window(), mark.pictures);
  return mark;
}

bool ScreenChanges::changed() const { return !m_taken || !(current() == m_last); }

void ScreenChanges::taken() {
  m_last = current();
  m_taken = true;
}

}  // namespace farview::device
