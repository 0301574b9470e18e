#include "device/ui/ImagePicker.h"

#include <algorithm>
#include <cmath>

#include "device/Check.h"
#include "device/ui/Application.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/ImageView.h"
#include "device/ui/Label.h"
#include "device/ui/NavigationBar.h"
#include "device/ui/Touch.h"
#include "device/ui/UiThread.h"
#include "device/ui/WeakCall.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace {

constexpr double kSpacing = 4;         // around the thumbnails
constexpr double kThumbnailSide = 75;  // points, at most: the columns share the width
constexpr double kCaptionHeight = 14;  // the file name under a thumbnail
constexpr double kTapSlop = 8;         // a finger that moved farther drags the grid instead of tapping

}  // namespace

// One photo: its thumbnail (grey until it is made) and its file name under it; known by its file name.
// A tap picks it; a drag goes on to the grid, which scrolls. A file that cannot be read keeps its cell,
// marked with a sign over a paler ground, and takes no taps (a finger on it drags the grid).
class ImagePicker::Cell : public View {
 public:
  Cell(std::string name, std::function<void()> tapped) : m_tapped(std::move(tapped)) {
    setAccessibilityLabel(name);
    m_image = View::make<ImageView>();
    m_image->setBackgroundColor(Color::grey(0.8));
    addSubview(m_image);
    m_sign = View::make<Label>();
    m_sign->setText("\u26A0");  // a warning sign
    m_sign->setFontSize(28);
    m_sign->setTextColor(Color{0.75, 0.1, 0.1, 1});
    m_sign->setAlignment(TextAlignment::Center);
    m_sign->setHidden(true);
    addSubview(m_sign);
    m_caption = View::make<Label>();
    m_caption->setText(name);
    m_caption->setFontSize(10);
    m_caption->setTextColor(Color::grey(0.25));
    m_caption->setAlignment(TextAlignment::Center);
    addSubview(m_caption);
  }
  void layoutSubviews() override {
    const Rect b = bounds();
    m_image->setFrame(Rect(0, 0, b.width(), b.width()));
    m_sign->setFrame(Rect(0, 0, b.width(), b.width()));
    m_caption->setFrame(Rect(0, b.width(), b.width(), kCaptionHeight));
  }
  void setThumbnail(ImageRef image) { m_image->setImage(std::move(image)); }
  bool hasThumbnail() const { return m_image->image() != nullptr; }
  // The file cannot be read: the sign shows, the thumbnail area turns pale, taps stop.
  void setUnreadable() {
    m_unreadable = true;
    m_image->setImage(nullptr);
    m_image->setBackgroundColor(Color::grey(0.93));
    m_sign->setHidden(false);
    setAlpha(1);
    setUserInteractionEnabled(false);
  }
  bool isUnreadable() const { return m_unreadable; }
  bool asked = false;  // its thumbnail was asked for

  void touchesBegan(const TouchSet& touches) override {
    m_start = touches.front()->locationInView(nullptr);
    m_dragged = false;
    setAlpha(0.6);
  }
  void touchesMoved(const TouchSet& touches) override {
    const Point now = touches.front()->locationInView(nullptr);
    if (std::hypot(now.x - m_start.x, now.y - m_start.y) > kTapSlop) m_dragged = true;
    if (m_dragged) setAlpha(1);
    View::touchesMoved(touches);  // the grid scrolls
  }
  void touchesEnded(const TouchSet& touches) override {
    setAlpha(1);
    if (!m_dragged && m_tapped && bounds().contains(touches.front()->locationInView(this))) m_tapped();
  }
  void touchesCancelled(const TouchSet&) override { setAlpha(1); }

 private:
  std::function<void()> m_tapped;
  std::shared_ptr<ImageView> m_image;
  std::shared_ptr<Label> m_sign;
  std::shared_ptr<Label> m_caption;
  Point m_start;
  bool m_dragged = false;
  bool m_unreadable = false;
};

// The scrolling grid: as many columns of thumbnails as the width holds.
class ImagePicker::Grid : public ScrollView {
 public:
  explicit Grid(ImagePicker& picker) : m_picker(picker) {}
  int columns() const {
    return std::max(3, static_cast<int>((bounds().width() - kSpacing) / (kThumbnailSide + kSpacing)));
  }
  double side() const { return (bounds().width() - kSpacing) / columns() - kSpacing; }
  Rect cellFrame(std::size_t index) const {
    const int n = columns();
    const double s = side();
    const auto column = static_cast<double>(index % static_cast<std::size_t>(n));
    const auto row = static_cast<double>(index / static_cast<std::size_t>(n));
    return Rect(kSpacing + column * (s + kSpacing), kSpacing + row * (s + kCaptionHeight + kSpacing), s,
                s + kCaptionHeight);
  }
  void layoutSubviews() override {
    for (std::size_t i = 0; i < m_picker.m_cells.size(); ++i) m_picker.m_cells[i]->setFrame(cellFrame(i));
    const double rows = std::ceil(static_cast<double>(m_picker.m_cells.size()) / columns());
    setContentSize(Size{bounds().width(), kSpacing + rows * (side() + kCaptionHeight + kSpacing)});
    m_picker.askForVisibleThumbnails();
  }

 private:
  ImagePicker& m_picker;
};

ImagePicker::ImagePicker() = default;

bool ImagePicker::hasThumbnail(std::size_t index) const {
  return index < m_cells.size() && m_cells[index]->hasThumbnail();
}

bool ImagePicker::isUnreadable(std::size_t index) const {
  return index < m_cells.size() && m_cells[index]->isUnreadable();
}

bool ImagePicker::showsPhotos() const {
  if (!m_listed) return false;
  const Rect visible = m_grid->bounds();
  return std::all_of(m_cells.begin(), m_cells.end(), [&](const std::shared_ptr<Cell>& cell) {
    return cell->hasThumbnail() || cell->isUnreadable() || cell->frame().intersection(visible).isEmpty();
  });
}

ImagePicker* ImagePicker::shownIn(Window& window) {
  // The topmost screen of the window that is a picker.
  const auto& screens = window.subviews();
  for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
    if (auto* picker = dynamic_cast<ImagePicker*>((*it)->controller()); picker && !(*it)->isHidden()) return picker;
  }
  return nullptr;
}

ImagePicker::~ImagePicker() = default;

PhotoLibrary& ImagePicker::library() {
  if (!m_library) {
    Application* app = application();
    FARVIEW_CHECK(app != nullptr);
    m_library = std::make_unique<PhotoLibrary>(app->loop(), [app](const std::string& line) { app->log(line); });
  }
  return *m_library;
}

std::filesystem::path ImagePicker::folder() const {
  Application* app = application();
  return app != nullptr && !app->photoLibraryFolder().empty() ? app->photoLibraryFolder() : PhotoLibrary::defaultFolder();
}

void ImagePicker::loadView() {
  auto root = View::make(Rect(0, 0, 320, 460));
  root->setBackgroundColor(Color::white());
  root->setAutoresizesSubviews(true);

  m_bar = View::make<NavigationBar>(Rect(0, 0, 320, NavigationBar::kHeight));
  m_bar->setAutoresizingMask(autoresizing::kFlexibleWidth);
  NavigationItem item;
  item.title = kTitle;
  item.rightBarButtonItem = std::make_shared<BarButtonItem>("Cancel", BarButtonItem::Style::Bordered);
  std::weak_ptr<ImagePicker> weak = std::static_pointer_cast<ImagePicker>(shared_from_this());
  item.rightBarButtonItem->setTarget(nullptr, [weak](BarButtonItem&) {
    if (auto picker = weak.lock()) picker->cancel();
  });
  navigationItem() = item;
  m_bar->setItem(item);
  root->addSubview(m_bar);

  m_grid = View::make<Grid>(*this);
  m_grid->setFrame(Rect(0, NavigationBar::kHeight, 320, 460 - NavigationBar::kHeight));
  m_grid->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
  m_grid->setScrollsToTop(false);
  root->addSubview(m_grid);

  m_empty = View::make<Label>(Rect(20, NavigationBar::kHeight + 20, 280, 60));
  m_empty->setAutoresizingMask(autoresizing::kFlexibleWidth);
  m_empty->setNumberOfLines(0);
  m_empty->setAlignment(TextAlignment::Center);
  m_empty->setTextColor(Color::grey(0.3));
  m_empty->setFontSize(15);
  m_empty->setHidden(true);
  root->addSubview(m_empty);
  setView(root);
}

bool ImagePicker::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
  const Application* app = application();
  if (app != nullptr && app->profile().idiom == DeviceProfile::Idiom::Pad) return true;
  return orientation == InterfaceOrientation::Portrait;
}

void ImagePicker::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (!m_grid) return;
  // The folder is read afresh every time the picker shows: new photos come first.
  m_grid->setDelegate(std::static_pointer_cast<ImagePicker>(shared_from_this()));
  ++m_showing;
  m_picking = false;
  m_listed = false;
  const std::filesystem::path where = folder();
  std::weak_ptr<bool> alive = m_alive;
  const unsigned showing = m_showing;
  library().list(where, [this, alive, showing, where](std::vector<PhotoLibrary::Photo> photos) {
    if (!alive.lock() || showing != m_showing) return;
    m_empty->setText("No photos in " + where.string());
    const double width = view()->bounds().width() - 40;
    m_empty->setFrame(Rect(20, NavigationBar::kHeight + 20, width, m_empty->heightForWidth(width)));
    m_empty->setHidden(!photos.empty());
    show(std::move(photos));
  });
}

void ImagePicker::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  ++m_showing;
  if (m_library) m_library->forgetPending();
}

void ImagePicker::show(std::vector<PhotoLibrary::Photo> photos) {
  for (auto& cell : m_cells) cell->removeFromSuperview();
  m_cells.clear();
  m_photos = std::move(photos);
  std::weak_ptr<bool> alive = m_alive;
  for (std::size_t i = 0; i < m_photos.size(); ++i) {
    // A cell keeps its place while the picker shows: an unreadable file is marked where it stands.
    auto cell = std::make_shared<Cell>(m_photos[i].name, [this, alive, i] {
      if (alive.lock()) cellTapped(i);
    });
    m_grid->addSubview(cell);
    m_cells.push_back(cell);
  }
  m_grid->setContentOffset(Point{0, 0});
  m_grid->setNeedsLayout();
  m_grid->layoutIfNeeded();
  m_listed = true;
}

void ImagePicker::askForVisibleThumbnails() {
  if (m_cells.empty()) return;
  const double scale = application() != nullptr ? application()->screenScale() : 1;
  const int side = static_cast<int>(std::lround(m_grid->side() * scale));
  // The rows in view and one screen beyond, so that a person scrolling finds them made.
  const Rect visible = m_grid->bounds();
  const Rect wanted(visible.x(), visible.y() - visible.height(), visible.width(), visible.height() * 3);
  std::weak_ptr<bool> alive = m_alive;
  const unsigned showing = m_showing;
  for (std::size_t i = 0; i < m_cells.size(); ++i) {
    Cell& cell = *m_cells[i];
    if (cell.asked || cell.frame().intersection(wanted).isEmpty()) continue;
    cell.asked = true;
    std::weak_ptr<Cell> weakCell = m_cells[i];
    library().thumbnail(m_photos[i], side, [this, alive, showing, weakCell](ImageRef image) {
      if (!alive.lock() || showing != m_showing) return;
      auto shown = weakCell.lock();
      if (!shown) return;
      // Skipped (the library logged why): marked in its place, so that no other cell moves.
      if (image) {
        shown->setThumbnail(std::move(image));
      } else {
        shown->setUnreadable();
      }
    });
  }
}

void ImagePicker::scrollViewDidScroll(ScrollView& scrollView) {
  // No momentum or bounce here: the grid stays within its content.
  const double most = std::max(0.0, scrollView.contentSize().height - scrollView.bounds().height());
  const Point offset = scrollView.contentOffset();
  const double y = std::clamp(offset.y, 0.0, most);
  if (offset.x != 0 || y != offset.y) {
    scrollView.setContentOffset(Point{0, y});
    return;
  }
  askForVisibleThumbnails();
}

void ImagePicker::cellTapped(std::size_t index) {
  if (m_picking || index >= m_photos.size() || m_cells[index]->isUnreadable()) return;
  m_picking = true;
  std::weak_ptr<bool> alive = m_alive;
  const unsigned showing = m_showing;
  library().picture(m_photos[index], [this, alive, showing, index](ImageRef image) {
    if (!alive.lock() || showing != m_showing) return;
    m_picking = false;
    if (image) {
      pick(image);
    } else if (index < m_cells.size()) {
      m_cells[index]->setUnreadable();  // it became unreadable since its thumbnail was made
    }
  });
}

void ImagePicker::pick(const ImageRef& image) {
  auto keep = shared_from_this();
  tellWeak(m_delegate, [&](ImagePickerDelegate& d) { d.imagePickerDidFinishPicking(*this, image); });
}

void ImagePicker::cancel() {
  auto keep = shared_from_this();
  tellWeak(m_delegate, [&](ImagePickerDelegate& d) { d.imagePickerDidCancel(*this); });
}

}  // namespace farview::device
