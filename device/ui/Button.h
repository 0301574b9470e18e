#pragma once
// A push button: a title and an image per control state (falling back to the normal state's), a title
// label that shrinks to fit then truncates in the middle, and the control's touch tracking.
// Threads: main thread only.

#include <map>
#include <memory>
#include <string>

#include "device/canvas/Image.h"

#include "device/ui/Control.h"
#include "device/ui/Label.h"

namespace farview::device {


class Button : public Control {
 public:
  explicit Button(Rect frame = {});

  void setTitle(const std::string& title, unsigned state = control_state::kNormal);
  std::string title(unsigned state = control_state::kNormal) const;
  std::string currentTitle() const { return title(this->state()); }
  void setImage(ImageRef image, unsigned state = control_state::kNormal);
  ImageRef image(unsigned state = control_state::kNormal) const;
  Label& titleLabel() { return *m_titleLabel; }

  void layoutSubviews() override;
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect& dirty) override;

 private:
  void refresh();
  std::map<unsigned, std::string> m_titles;
  std::map<unsigned, ImageRef> m_images;
  std::shared_ptr<Label> m_titleLabel;
};

}  // namespace farview::device
