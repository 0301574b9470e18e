#pragma once
// The photo picker: a screen presented modally from a controller, picking from the photo library or the
// camera (when the device has one). A person's pick tells the delegate did-finish with the original
// image (its orientation kept); a cancel tells did-cancel. The picker stays until the delegate
// dismisses it. The input driver supplies the picture.
// Threads: main thread only.

#include <memory>

#include "device/canvas/Image.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/ViewController.h"

namespace farview::device {

class ImagePicker;

enum class ImagePickerSource { PhotoLibrary, Camera };

class ImagePickerDelegate {
 public:
  virtual ~ImagePickerDelegate() = default;
  virtual void imagePickerDidFinishPicking(ImagePicker& picker, const ImageRef& original) {}
  virtual void imagePickerDidCancel(ImagePicker& picker) {}
};

class ImagePicker : public ViewController {
 public:
  static bool isSourceAvailable(ImagePickerSource source, const DeviceProfile& profile) {
    return source == ImagePickerSource::PhotoLibrary || profile.hasCamera;
  }

  ImagePickerSource sourceType() const { return m_source; }
  void setSourceType(ImagePickerSource source) { m_source = source; }
  void setDelegate(const std::shared_ptr<ImagePickerDelegate>& delegate) { m_delegate = delegate; }

  // What a person does in the picker.
  void pick(const ImageRef& image);
  void cancel();

 private:
  ImagePickerSource m_source = ImagePickerSource::PhotoLibrary;
  std::weak_ptr<ImagePickerDelegate> m_delegate;
};

}  // namespace farview::device
