#include "device/ui/ImagePicker.h"

#include "device/ui/WeakCall.h"

namespace farview::device {

void ImagePicker::pick(const ImageRef& image) {
  auto keep = shared_from_this();
  tellWeak(m_delegate, [&](ImagePickerDelegate& d) { d.imagePickerDidFinishPicking(*this, image); });
}

void ImagePicker::cancel() {
  auto keep = shared_from_this();
  tellWeak(m_delegate, [&](ImagePickerDelegate& d) { d.imagePickerDidCancel(*this); });
}

}  // namespace farview::device
