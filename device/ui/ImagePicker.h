#pragma once
// The photo picker: a screen presented modally from a controller, picking from the photo library or the
// camera (when the device has one; here the camera shows the same library). A person sees "Photos" with
// a "Cancel" button and a scrollable grid of the library folder's pictures, newest first, each a
// thumbnail known by its file name; thumbnails are made as their cells come into view, off the main
// thread (PhotoLibrary). A cell never moves once shown: a file that cannot be read (damaged, cut short,
// a link to nothing...) keeps its cell, marked with a warning sign over its name, and takes no tap. An
// empty or missing folder shows one line saying where it looked. A tap on a thumbnail reads that
// picture (its orientation kept) and tells the delegate did-finish with it; a tap on "Cancel" tells
// did-cancel. The picker stays until the delegate dismisses it. The input driver can
// also pick a given picture or cancel, wherever the picker was presented from.
// Threads: main thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/canvas/Image.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/PhotoLibrary.h"
#include "device/ui/ScrollView.h"
#include "device/ui/ViewController.h"

namespace farview::device {

class ImagePicker;
class Label;
class NavigationBar;
class Window;

enum class ImagePickerSource { PhotoLibrary, Camera };

class ImagePickerDelegate {
 public:
  virtual ~ImagePickerDelegate() = default;
  virtual void imagePickerDidFinishPicking(ImagePicker& picker, const ImageRef& original) {}
  virtual void imagePickerDidCancel(ImagePicker& picker) {}
};

class ImagePicker : public ViewController, public ScrollViewDelegate {
 public:
  static bool isSourceAvailable(ImagePickerSource source, const DeviceProfile& profile) {
    return source == ImagePickerSource::PhotoLibrary || profile.hasCamera;
  }
  static constexpr const char* kTitle = "Photos";

  ImagePicker();
  ~ImagePicker() override;

  ImagePickerSource sourceType() const { return m_source; }
  void setSourceType(ImagePickerSource source) { m_source = source; }
  void setDelegate(const std::shared_ptr<ImagePickerDelegate>& delegate) { m_delegate = delegate; }

  // What a person does in the picker.
  void pick(const ImageRef& image);
  void cancel();

  // The photos the grid shows (after the folder was read), newest first.
  const std::vector<PhotoLibrary::Photo>& photos() const { return m_photos; }
  // Whether the grid shows its photos (the folder was read and thumbnails asked for).
  bool isListed() const { return m_listed; }
  // Whether the thumbnail of photos()[index] shows, or its cell is marked unreadable.
  bool hasThumbnail(std::size_t index) const;
  bool isUnreadable(std::size_t index) const;
  // Whether the grid shows what a person came for: the folder read, and the thumbnails of the photos in
  // view made (or their cells marked unreadable).
  bool showsPhotos() const;
  // The picker on the window's screen, whichever controller presented it; null when none is shown.
  static ImagePicker* shownIn(Window& window);

  void loadView() override;
  // Turns with the pad; on a phone it stays in portrait, as the phone's picker did.
  bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void scrollViewDidScroll(ScrollView& scrollView) override;

 private:
  class Grid;
  class Cell;
  void show(std::vector<PhotoLibrary::Photo> photos);
  void askForVisibleThumbnails();
  void cellTapped(std::size_t index);
  PhotoLibrary& library();
  std::filesystem::path folder() const;

  ImagePickerSource m_source = ImagePickerSource::PhotoLibrary;
  std::weak_ptr<ImagePickerDelegate> m_delegate;
  std::unique_ptr<PhotoLibrary> m_library;  // made when first shown
  std::shared_ptr<NavigationBar> m_bar;
  std::shared_ptr<Grid> m_grid;
  std::shared_ptr<Label> m_empty;
  std::vector<PhotoLibrary::Photo> m_photos;
  std::vector<std::shared_ptr<Cell>> m_cells;
  bool m_listed = false;
  bool m_picking = false;       // a tapped picture is being read
  unsigned m_showing = 0;       // counts the times the picker was shown; answers for an earlier one are dropped
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace farview::device
