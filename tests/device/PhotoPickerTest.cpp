// The photo picker over a real folder: its pictures read and made into thumbnails on the library's
// worker thread while the main loop runs on, a person's taps through hit testing; and the library's
// worker alone, raced against the main thread (the ThreadSanitizer build runs that suite).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>

#include "device/canvas/Image.h"
#include "device/gl/RgbaImage.h"
#include "device/canvas/PictureFile.h"
#include "device/runloop/MainLoop.h"
#include "device/tour/LabelledViews.h"
#include "device/ui/ImagePicker.h"
#include "device/ui/PhotoLibrary.h"
#include "device/ui/Screen.h"
#include "tests/device/UiTestSupport.h"
#include "tests/support/Media.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

using test::UiFixture;

// A picture of `width` x `height` pixels, its top half red and its bottom half blue.
ImageRef halves(int width, int height) {
  RgbaImage pixels(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels.pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = y < height / 2 ? 255 : 0;
      p[2] = y < height / 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  return Image::fromRgba(pixels);
}

// A JPEG whose EXIF block gives `orientation` (1..8), big-endian TIFF, one entry.
std::vector<uint8_t> withExif(std::vector<uint8_t> jpeg, uint8_t orientation) {
  const std::vector<uint8_t> app1 = {0xFF, 0xE1, 0x00, 34, 'E', 'x', 'i', 'f', 0, 0,
                                     'M', 'M', 0x00, 0x2A, 0, 0, 0, 8,          // TIFF header, IFD at 8
                                     0x00, 0x01,                                 // one entry
                                     0x01, 0x12, 0x00, 0x03, 0, 0, 0, 1, 0x00, orientation, 0, 0,
                                     0, 0, 0, 0};                                // no next IFD
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

void write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes, int age) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  // Older files are further in the past: the grid shows the newest first.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(age));
}

std::vector<uint8_t> pngBytes(const ImageRef& image, const std::filesystem::path& scratch) {
  const std::filesystem::path file = scratch / "made.png";
  std::string error;
  EXPECT_TRUE(image->savePng(file.string(), &error)) << error;
  return farview::test::readFile(file);
}

struct PickerRig : UiFixture {
  PickerRig() {
    app.setPhotoLibraryFolder(photos);
    app.setLog([this](const std::string& line) { lines.push_back(line); });
    std::filesystem::create_directories(photos);
    picker->setDelegate(recorder);
  }
  // Runs the loop until `done`; the picker's files are read on its own thread, in real time.
  bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(20)); }
  bool show(ViewController& from) {
    if (!from.presentViewController(picker, false)) return false;
    driver.settle();
    return waitFor([&] { return picker->isListed(); });
  }
  bool tapLabel(const std::string& label) {
    const LabelledTarget target = findLabelled(app.window(), label);
    if (target.status != LabelledTarget::Status::Found) return false;
    driver.tap(target.point);
    return true;
  }

  farview::test::ScratchDir scratch;
  const std::filesystem::path photos = scratch.path() / "Pictures";
  std::shared_ptr<ImagePicker> picker = std::make_shared<ImagePicker>();
  std::shared_ptr<test::PickRecorder> recorder = std::make_shared<test::PickRecorder>(false);
  std::vector<std::string> lines;
};

// The folder's pictures, newest first, as thumbnails known by their file names under "Photos" and
// "Cancel"; a sideways camera photo's thumbnail shows upright; a damaged file and one too large are
// skipped with one line each, their cells marked in their places; a tap picks the picture with its
// EXIF orientation.
TEST(PhotoPicker, ThePickerShowsTheFolderNewestFirstAndATapPicksWithTheOrientation) {
  PickerRig rig;
  Screen screen(rig.app);
  std::string error;
  write(rig.photos / "old.png", pngBytes(halves(60, 40), rig.scratch.path()), 50);
  write(rig.photos / "rotated.jpg", withExif(halves(64, 48)->encodeJpeg(0.95), 6), 40);
  write(rig.photos / "new.jpg", halves(40, 40)->encodeJpeg(0.9), 30);
  write(rig.photos / "huge.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 0, 0x4E, 0x20, 0, 0, 0, 10, 8, 6, 0, 0, 0},
        20);  // 20000 x 10
  write(rig.photos / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, 10);
  write(rig.photos / "notes.txt", {'h', 'i'}, 5);
  std::filesystem::create_directories(rig.photos / "folder.jpg");

  ASSERT_TRUE(rig.show(*rig.root));
  ASSERT_TRUE(rig.waitFor([&] {
    return rig.picker->photos().size() == 5 && rig.picker->isUnreadable(0) && rig.picker->isUnreadable(1) &&
           rig.picker->hasThumbnail(2) && rig.picker->hasThumbnail(3) && rig.picker->hasThumbnail(4);
  }));
  std::vector<std::string> names;
  for (const auto& photo : rig.picker->photos()) names.push_back(photo.name);
  EXPECT_EQ((std::vector<std::string>{"broken.jpg", "huge.png", "new.jpg", "rotated.jpg", "old.png"}), names);
  std::sort(rig.lines.begin(), rig.lines.end());
  EXPECT_EQ((std::vector<std::string>{"Photo library: skipped broken.jpg: a damaged JPEG (no picture size before its data)",
                                      "Photo library: skipped huge.png: larger than 16384 pixels a side"}),
            rig.lines);
  EXPECT_EQ(LabelledTarget::Status::Found, findLabelled(rig.app.window(), "Cancel").status);
  const LabelledTarget::Status title = findLabelled(rig.app.window(), ImagePicker::kTitle).status;
  EXPECT_TRUE(title != LabelledTarget::Status::Missing && title != LabelledTarget::Status::NotShown);

  // Stored with its top half red and shown turned a quarter clockwise: red on the right, blue on the left.
  const LabelledTarget rotated = findLabelled(rig.app.window(), "rotated.jpg");
  ASSERT_EQ(LabelledTarget::Status::Found, rotated.status);
  const RgbaImage image = screen.render();
  const Rect cell = rotated.view->convertRectTo(rotated.view->bounds(), nullptr);
  const uint8_t* left = image.at(static_cast<int>((cell.minX() + 8) * 2), static_cast<int>((cell.minY() + 30) * 2));
  const uint8_t* right = image.at(static_cast<int>((cell.maxX() - 8) * 2), static_cast<int>((cell.minY() + 30) * 2));
  EXPECT_TRUE(left[2] > 200 && left[0] < 60) << int(left[0]) << "," << int(left[1]) << "," << int(left[2]);
  EXPECT_TRUE(right[0] > 200 && right[2] < 60) << int(right[0]) << "," << int(right[1]) << "," << int(right[2]);

  ASSERT_TRUE(rig.tapLabel("rotated.jpg"));
  ASSERT_TRUE(rig.waitFor([&] { return rig.recorder->picked != nullptr; })) << rig.lines.back();
  EXPECT_EQ(Image::Orientation::Right, rig.recorder->picked->orientation());
  EXPECT_EQ(64, rig.recorder->picked->pixelWidth());
  EXPECT_EQ(48, rig.recorder->picked->size().width) << "upright: the stored height";
  rig.driver.settle();
  EXPECT_EQ(nullptr, rig.root->presentedViewController());
}

// A JPEG whose data ends before its picture does: what a copy cut short leaves.
std::vector<uint8_t> cutShort(const std::vector<uint8_t>& jpeg) {
  return std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
}

// Every file that cannot be read keeps its cell from the moment the grid shows: its name and a warning
// sign where the thumbnail would be, and a tap on it picks nothing (a tap on the cell after it picks
// that photo). Each says why in one line: an empty file, a damaged one, a JPEG cut short, a FIFO and a
// link to a missing file; a JPEG with extra bytes between its markers is still a photo.
TEST(PhotoPicker, AnUnreadableFileKeepsItsCellMarkedAndTakesNoTap) {
  PickerRig rig;
  Screen screen(rig.app);
  const std::vector<uint8_t> jpeg = halves(240, 160)->encodeJpeg(0.9);
  std::vector<uint8_t> extraneous = halves(200, 100)->encodeJpeg(0.9);
  extraneous.insert(extraneous.end() - 2, {0x00, 0x00, 0x00});  // stray bytes before the end marker
  write(rig.photos / "a-empty.jpg", {}, 1);
  write(rig.photos / "b-good.jpg", jpeg, 2);
  write(rig.photos / "c-corrupt.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}, 3);
  write(rig.photos / "d-cut.jpg", cutShort(jpeg), 4);
  write(rig.photos / "e-extra.jpg", extraneous, 5);
  ASSERT_EQ(0, ::mkfifo((rig.photos / "f-fifo.jpg").c_str(), 0600));
  std::filesystem::last_write_time(rig.photos / "f-fifo.jpg",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(6));
  std::filesystem::create_symlink(rig.photos / "gone.jpg", rig.photos / "g-gone.jpg");

  ASSERT_TRUE(rig.show(*rig.root));
  std::vector<std::string> names;
  for (const auto& photo : rig.picker->photos()) names.push_back(photo.name);
  ASSERT_EQ((std::vector<std::string>{"a-empty.jpg", "b-good.jpg", "c-corrupt.png", "d-cut.jpg", "e-extra.jpg",
                                      "f-fifo.jpg", "g-gone.jpg"}),
            names);
  // Where each cell is before any thumbnail came: it stays there.
  const auto cellFrames = [&] {
    std::vector<Rect> frames;
    for (const std::string& name : names) {
      const LabelledTarget cell = findLabelled(rig.app.window(), name);
      frames.push_back(cell.view != nullptr ? cell.view->convertRectTo(cell.view->bounds(), nullptr) : Rect());
    }
    return frames;
  };
  const std::vector<Rect> before = cellFrames();
  ASSERT_TRUE(rig.waitFor([&] { return rig.picker->showsPhotos(); }));
  EXPECT_EQ(before, cellFrames());
  const std::vector<bool> unreadable{true, false, true, true, false, true, true};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(unreadable[i], rig.picker->isUnreadable(i)) << names[i];
    EXPECT_EQ(!unreadable[i], rig.picker->hasThumbnail(i)) << names[i];
  }
  std::sort(rig.lines.begin(), rig.lines.end());
  EXPECT_EQ((std::vector<std::string>{
                "Photo library: skipped a-empty.jpg: not a JPEG or PNG picture",
                "Photo library: skipped c-corrupt.png: not a JPEG or PNG picture",
                "Photo library: skipped d-cut.jpg: damaged JPEG: Premature end of JPEG file",
                "Photo library: skipped f-fifo.jpg: not a regular file",
                "Photo library: skipped g-gone.jpg: cannot be opened (No such file or directory)"}),
            rig.lines);

  // What a person sees of an unreadable cell: its name under a pale square with the red sign.
  const RgbaImage image = screen.render();
  std::string error;
  EXPECT_TRUE(savePng(image, "PhotoPicker-unreadable.png", &error)) << error;
  const LabelledTarget cut = findLabelled(rig.app.window(), "d-cut.jpg");
  ASSERT_EQ(LabelledTarget::Status::Disabled, cut.status) << "shown, but takes no tap";
  const Rect cell = cut.view->convertRectTo(cut.view->bounds(), nullptr);
  int red = 0;
  for (int y = static_cast<int>(cell.minY() * 2); y < static_cast<int>(cell.minY() + cell.width()) * 2; ++y) {
    for (int x = static_cast<int>(cell.minX() * 2); x < static_cast<int>(cell.maxX() * 2); ++x) {
      const uint8_t* p = image.at(x, y);
      red += p[0] > 150 && p[1] < 90 && p[2] < 90 ? 1 : 0;
    }
  }
  EXPECT_GT(red, 40) << "the sign";

  rig.driver.tap(centerOf(cell));
  rig.driver.settle();
  EXPECT_EQ(nullptr, rig.recorder->picked);
  ASSERT_TRUE(rig.tapLabel("e-extra.jpg"));
  ASSERT_TRUE(rig.waitFor([&] { return rig.recorder->picked != nullptr; }));
  EXPECT_EQ(200, rig.recorder->picked->pixelWidth()) << "the photo tapped after the unreadable one";
}

// A folder that does not exist: one line says where the picker looked; "Cancel" cancels.
TEST(PhotoPicker, AMissingFolderSaysWhereItLookedAndCancelCancels) {
  PickerRig rig;
  rig.app.setPhotoLibraryFolder(rig.scratch.path() / "nowhere");
  ASSERT_TRUE(rig.show(*rig.root));
  const std::string line = "No photos in " + (rig.scratch.path() / "nowhere").string();
  const LabelledTarget::Status shown = findLabelled(rig.app.window(), line).status;
  EXPECT_TRUE(shown != LabelledTarget::Status::Missing && shown != LabelledTarget::Status::NotShown) << line;
  ASSERT_TRUE(rig.tapLabel("Cancel"));
  EXPECT_EQ(1, rig.recorder->cancelled);
  rig.driver.settle();
  EXPECT_EQ(nullptr, rig.root->presentedViewController());
}

// Of a folder of 501 pictures the newest 500 show; only the thumbnails near the view are made, and the
// grid scrolls to the others. The input driver reaches a picker that a screen inside the root screen
// presented (not the root itself).
TEST(PhotoPicker, TheNewest500ShowAndOnlyTheThumbnailsInViewAreMade) {
  PickerRig rig;
  const std::vector<uint8_t> png = pngBytes(halves(8, 8), rig.scratch.path());
  for (int i = 0; i <= 500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%03d.png", i);
    write(rig.photos / name, png, 1000 - i);
  }
  auto inner = std::make_shared<test::RecordingController>(nullptr, "inner");
  rig.rootView().addSubview(inner->view());
  ASSERT_TRUE(rig.show(*inner));
  ASSERT_EQ(500u, rig.picker->photos().size());
  EXPECT_EQ("p500.png", rig.picker->photos().front().name);
  EXPECT_EQ("p001.png", rig.picker->photos().back().name);
  ASSERT_TRUE(rig.waitFor([&] { return rig.picker->hasThumbnail(0); }));
  EXPECT_FALSE(rig.picker->hasThumbnail(499));

  const LabelledTarget first = findLabelled(rig.app.window(), "p500.png");
  ASSERT_EQ(LabelledTarget::Status::Found, first.status);
  auto* grid = dynamic_cast<ScrollView*>(first.view->superview());
  ASSERT_NE(nullptr, grid);
  rig.driver.drag(Point{160, 400}, Point{160, 100});
  EXPECT_NEAR(300, grid->contentOffset().y, 1) << "a drag on the thumbnails scrolls the grid";
  grid->setContentOffset(Point{0, grid->contentSize().height});
  EXPECT_EQ(grid->contentSize().height - grid->bounds().height(), grid->contentOffset().y) << "kept in the content";
  EXPECT_TRUE(rig.waitFor([&] { return rig.picker->hasThumbnail(499); }));

  ASSERT_TRUE(rig.driver.pickPhoto(halves(4, 2)));
  EXPECT_NE(nullptr, rig.recorder->picked);
  rig.driver.settle();
  EXPECT_EQ(nullptr, inner->presentedViewController());
  EXPECT_TRUE(rig.lines.empty());
}

// The library's worker reads while the main loop runs: every thumbnail asked for is answered on the
// main loop, a damaged file gets one line however often it is asked for, and a library destroyed with
// work still queued ends at once and answers nothing afterwards.
TEST(PhotoLibraryThreads, AnswersComeOnTheMainLoopAndStopWithTheLibrary) {
  farview::test::ScratchDir scratch;
  const std::filesystem::path folder = scratch.path() / "Pictures";
  std::filesystem::create_directories(folder);
  const std::vector<uint8_t> png = pngBytes(halves(16, 12), scratch.path());
  for (int i = 0; i < 20; ++i) write(folder / ("p" + std::to_string(i) + ".png"), png, 100 - i);
  write(folder / "broken.jpg", {0xFF, 0xD8, 0xFF}, 200);
  MainLoop loop;
  std::vector<std::string> lines;
  std::vector<PhotoLibrary::Photo> photos;
  int answered = 0;
  int made = 0;
  {
    PhotoLibrary library(loop, [&](const std::string& line) { lines.push_back(line); });
    library.list(folder, [&](std::vector<PhotoLibrary::Photo> listed) { photos = std::move(listed); });
    ASSERT_TRUE(loop.runUntil([&] { return photos.size() == 21; }, std::chrono::seconds(20)));
    EXPECT_EQ("p19.png", photos.front().name);
    EXPECT_EQ("broken.jpg", photos.back().name);
    for (int round = 0; round < 2; ++round) {
      for (const auto& photo : photos) {
        library.thumbnail(photo, 8, [&](ImageRef image) {
          ++answered;
          made += image != nullptr && image->pixelWidth() == 8 ? 1 : 0;
        });
      }
    }
    ASSERT_TRUE(loop.runUntil([&] { return answered == 42; }, std::chrono::seconds(20)));
    EXPECT_EQ(40, made);
    EXPECT_EQ(std::vector<std::string>{"Photo library: skipped broken.jpg: not a JPEG or PNG picture"}, lines);
    for (const auto& photo : photos) library.picture(photo, [&](ImageRef) { ++answered; });
  }
  // Gone with its queue: whatever it had posted finds it gone.
  const int before = answered;
  loop.runUntil([] { return false; }, std::chrono::milliseconds(50));  // a while in which nothing may come
  EXPECT_EQ(before, answered);
}

}  // namespace
}  // namespace farview::device
