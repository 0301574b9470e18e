#pragma once
// The photo provider: lets the person take a photo (camera, when the device has one) or pick one from
// the library, turns it upright, and uploads it into the browsing session as the JPEG file
// "/tmp/upload_file" through the page monitor's view controller's session client while it runs.
// Threads: main thread only.

#include <memory>

#include "binding/MobilityProvider.h"
#include "device/canvas/Image.h"
#include "device/ui/ImagePicker.h"

class TesseraViewController;

class ImageProvider : public MobilityProvider,
                      public farview::device::ImagePickerDelegate,
                      public std::enable_shared_from_this<ImageProvider> {
 public:
  static constexpr const char* UPLOAD_FILE_NAME = "/tmp/upload_file";
  static constexpr double JPEG_QUALITY = 0.5;

  static std::shared_ptr<ImageProvider> create();

  // Presents the picker modally from `from`.
  void photo(TesseraViewController& from);
  // The image drawn upright into RGBA pixels; an upright image is returned as it is.
  static farview::device::ImageRef fixOrientation(const farview::device::ImageRef& image);

  void imagePickerDidFinishPicking(farview::device::ImagePicker& picker,
                                   const farview::device::ImageRef& original) override;
  void imagePickerDidCancel(farview::device::ImagePicker& picker) override;

  const std::shared_ptr<farview::device::ImagePicker>& picker() const { return m_picker; }

 private:
  ImageProvider() = default;

  std::shared_ptr<farview::device::ImagePicker> m_picker;
};
