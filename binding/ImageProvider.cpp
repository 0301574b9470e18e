/*
 * Runs the photo flow. create wires a new picker to the provider as its delegate, and photo
 * presents that picker. The picker's callbacks come back here: a picked image is redrawn upright,
 * encoded as JPEG and sent into the session through the monitored controller's running client.
 * Each callback ends by dismissing the picker.
 */
#include "binding/ImageProvider.h"

#include <cmath>
#include <numbers>

#include "binding/ClientMonitor.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraViewController.h"
#include "device/canvas/BitmapCanvas.h"
#include "device/ui/Application.h"
#include "engine/session/client.h"

using farview::device::Image;
using farview::device::ImageRef;

// Built with new because the constructor is private. The provider must already be owned by a
// shared_ptr when setDelegate receives it.
std::shared_ptr<ImageProvider> ImageProvider::create() {
  std::shared_ptr<ImageProvider> provider(new ImageProvider);
  provider->m_picker = std::make_shared<farview::device::ImagePicker>();
  provider->m_picker->setDelegate(provider);
  return provider;
}

void ImageProvider::photo(TesseraViewController& from) {
  // The profile comes from the controller's application when it has one, otherwise from the
  // platform settings. It decides whether the camera is available; otherwise the photo library is
  // used.
  const farview::device::DeviceProfile& profile =
      from.application() != nullptr ? from.application()->profile() : Tessera::PlatformiOS::instance().settings().profile;
  m_picker->setSourceType(
      farview::device::ImagePicker::isSourceAvailable(farview::device::ImagePickerSource::Camera, profile)
          ? farview::device::ImagePickerSource::Camera
          : farview::device::ImagePickerSource::PhotoLibrary);
  from.presentViewController(m_picker, true);
}

ImageRef ImageProvider::fixOrientation(const ImageRef& image) {
  // A null image is returned as it is too.
  if (!image || image->orientation() == Image::Orientation::Up) return image;
  const double w = std::trunc(image->size().width);
  const double h = std::trunc(image->size().height);
  // Drawn into premultiplied RGBA, whatever the source's layout.
  farview::device::BitmapCanvas canvas(static_cast<int>(w), static_cast<int>(h));
  constexpr double pi = std::numbers::pi;
  // Marks the quarter turns, whose drawing swaps width and height: for w=300, h=400 and Left, the
  // image goes into a 400×300 rect on the 300×400 canvas.
  bool sideways = false;
  switch (image->orientation()) {
    case Image::Orientation::Down:
    case Image::Orientation::DownMirrored:
      canvas.translate(w, h);
      canvas.rotate(pi);
      break;
    case Image::Orientation::Left:
    case Image::Orientation::LeftMirrored:
      canvas.translate(w, 0);
      canvas.rotate(pi / 2);
      sideways = true;
      break;
    case Image::Orientation::Right:
    case Image::Orientation::RightMirrored:
      canvas.translate(0, h);
      canvas.rotate(-pi / 2);
      sideways = true;
      break;
    default:
      break;
  }
  // Mirrored cases add a horizontal flip after the turn, shifted by the drawn width, which is h
  // for the sideways ones.
  switch (image->orientation()) {
    case Image::Orientation::UpMirrored:
    case Image::Orientation::DownMirrored:
      canvas.translate(w, 0);
      canvas.scaleBy(-1, 1);
      break;
    case Image::Orientation::LeftMirrored:
    case Image::Orientation::RightMirrored:
      canvas.translate(h, 0);
      canvas.scaleBy(-1, 1);
      break;
    default:
      break;
  }
  canvas.drawImage(sideways ? farview::device::Rect(0, 0, h, w) : farview::device::Rect(0, 0, w, h),
                   image->withOrientation(Image::Orientation::Up));
  return canvas.makeImage();
}

void ImageProvider::imagePickerDidFinishPicking(farview::device::ImagePicker& picker, const ImageRef& original) {
  const ImageRef upright = fixOrientation(original);
  // A null image or an empty encoding sends nothing, and the picker is dismissed either way.
  const std::vector<uint8_t> jpeg = upright ? upright->encodeJpeg(JPEG_QUALITY) : std::vector<uint8_t>();
  const std::shared_ptr<TesseraViewController> controller = ClientMonitor::get().controller();
  ClientHandle client = controller ? controller->runningClient() : nullptr;
  if (client != nullptr && !jpeg.empty()) {
    client_send_file(client, UPLOAD_FILE_NAME, jpeg.data(), static_cast<int>(jpeg.size()));
  }
  picker.dismissViewController(true);
}

void ImageProvider::imagePickerDidCancel(farview::device::ImagePicker& picker) { picker.dismissViewController(true); }
