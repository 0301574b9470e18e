#include "device/ui/Bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "device/ProgramLine.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string binaryInfo(const std::map<std::string, std::string>& values) {
  PlistPtr root(plist_new_dict());
  for (const auto& [key, value] : values) plist_dict_set_item(root.get(), key.c_str(), plist_new_string(value.c_str()));
  return binaryPropertyList(root.get()).value();
}

TEST(Bundle, TheMainBundleIsTheApplicationsResources) {
  Bundle& bundle = Bundle::main();
  EXPECT_EQ("com.farview.browser", bundle.identifier());
  EXPECT_EQ("1.0", bundle.version());
  EXPECT_EQ("1.0", bundle.infoString("CFBundleShortVersionString"));
  EXPECT_EQ("Farview", bundle.infoString("CFBundleName"));
  // The launch image: "<UILaunchImageFile>-Landscape.png" of the bundle.
  ASSERT_EQ("Default", bundle.infoString("UILaunchImageFile"));
  const ImageRef launch = bundle.imageNamed("Default-Landscape.png");
  ASSERT_NE(nullptr, launch);
  EXPECT_EQ(480, launch->pixelWidth());
  EXPECT_TRUE(bundle.pathForResource("vertex", "glsl"));
  EXPECT_TRUE(bundle.pathForResource("fragment.glsl", ""));
  EXPECT_FALSE(bundle.pathForResource("missing", "glsl"));
  // Images by name, decoded once.
  const ImageRef loupe = bundle.imageNamed("square_loupe.png");
  ASSERT_NE(nullptr, loupe);
  EXPECT_GT(loupe->pixelWidth(), 0);
  EXPECT_EQ(loupe, bundle.imageNamed("square_loupe.png"));
  EXPECT_EQ(loupe, bundle.imageNamed("square_loupe.png"));
  EXPECT_NE(nullptr, bundle.imageNamed("square_loupe_mask"));
  EXPECT_EQ(nullptr, bundle.imageNamed("loupe@2x.png"));
  EXPECT_EQ(nullptr, bundle.imageNamed("nothing"));
}

TEST(Bundle, BinaryInfoPlistAndMissingThings) {
  farview::test::ScratchDir dir;
  writeFile(dir.path() / "Info.plist",
            binaryInfo({{"CFBundleIdentifier", "com.example.other"}, {"CFBundleVersion", "7.2"}}));
  writeFile(dir.path() / "broken.png", "\x89PNG\r\n\x1a\nnot really");
  writeFile(dir.path() / "shader.glsl", "void main() {}");
  Bundle bundle(dir.path());
  EXPECT_EQ("com.example.other", bundle.identifier());
  EXPECT_EQ("7.2", bundle.version());
  EXPECT_FALSE(bundle.infoString("CFBundleName"));
  EXPECT_EQ(dir.path() / "shader.glsl", bundle.pathForResource("shader", "glsl"));
  // Names that would leave the folder have no resource.
  for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
           {"../shader", "glsl"}, {"..", ""}, {"", ""}, {"shader", "glsl/.."}, {"/etc/passwd", ""}}) {
    EXPECT_FALSE(bundle.pathForResource(name, type)) << name << " " << type;
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, bundle.imageNamed("broken"));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // One line, with the program's prefix as the device's other lines.
  EXPECT_TRUE(logged.starts_with(programName() + ": bundle image broken: ")) << logged;
  EXPECT_EQ(1, std::count(logged.begin(), logged.end(), '\n')) << logged;

  // No Info.plist, a damaged one, one that is not a dictionary: no values.
  farview::test::ScratchDir empty;
  EXPECT_EQ("", Bundle(empty.path()).identifier());
  writeFile(empty.path() / "Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>CFBundle");
  EXPECT_EQ("", Bundle(empty.path()).identifier());
  writeFile(empty.path() / "Info.plist", "<?xml version=\"1.0\"?><plist><string>x</string></plist>");
  EXPECT_FALSE(Bundle(empty.path()).infoString("CFBundleIdentifier"));
  EXPECT_EQ("", Bundle(empty.path() / "absent").version());
}

// The bundle's files are read as outside input: a FIFO or a device in a resource's place, or a file
// over its bound, is refused at once with its reason (a shader, the Info.plist, an image).
TEST(Bundle, OnlyRegularFilesWithinTheirBoundAreRead) {
  farview::test::ScratchDir dir;
  writeFile(dir.path() / "shader.glsl", "void main() {}");
  writeFile(dir.path() / "long.glsl", std::string(Bundle::kMaxShaderBytes + 1, ' '));
  ASSERT_EQ(0, ::mkfifo((dir.path() / "fifo.glsl").c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo((dir.path() / "Info.plist").c_str(), 0600));
  ASSERT_EQ(0, ::mkfifo((dir.path() / "picture.png").c_str(), 0600));
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.glsl");
  const Bundle bundle(dir.path());
  EXPECT_EQ("", bundle.identifier()) << "a FIFO as the Info.plist";
  EXPECT_EQ("void main() {}", bundle.contentsOfResource("shader", "glsl", Bundle::kMaxShaderBytes));
  struct Case {
    std::string name;
    std::string reason;
  };
  for (const Case& c : {Case{"long", "is longer than 64 KiB"}, Case{"fifo", "is not a regular file"},
                        Case{"zero", "is not a regular file"},
                        Case{"missing", "cannot be opened (No such file or directory)"}}) {
    LocalFileProblem problem;
    EXPECT_FALSE(bundle.contentsOfResource(c.name, "glsl", Bundle::kMaxShaderBytes, &problem)) << c.name;
    EXPECT_EQ(c.reason, problem.reason) << c.name;
  }
  std::string error;
  EXPECT_EQ(nullptr, Image::loadPng((dir.path() / "picture.png").string(), &error));
  EXPECT_EQ((dir.path() / "picture.png").string() + ": is not a regular file", error);
}


// Where a program finds its bundle: FARVIEW_BUNDLE; else, in a build tree, the folder the file beside the
// program names; else ../share/farview from the program's folder, wherever the installed tree was moved.
TEST(Bundle, AProgramFindsItsBundleFromItsOwnPlace) {
  farview::test::ScratchDir dir;
  const std::filesystem::path installed = dir.path() / "moved" / "prefix" / "bin" / "farview";
  const std::filesystem::path built = dir.path() / "build" / "tools" / "farview-session";
  std::filesystem::create_directories(built.parent_path());
  writeFile(built.parent_path() / Bundle::kBuildTreeMarker, "/src/farview/resources\n");
  struct Case {
    const char* name;
    std::filesystem::path executable;
    std::string configured;
    std::filesystem::path folder;
  };
  const std::vector<Case> cases{
      {"installed", installed, "", dir.path() / "moved" / "prefix" / "share" / "farview"},
      {"in the build tree", built, "", "/src/farview/resources"},
      {"FARVIEW_BUNDLE wins", built, "/elsewhere/bundle", "/elsewhere/bundle"},
      {"FARVIEW_BUNDLE wins when installed", installed, "relative/bundle", "relative/bundle"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bundle::mainFolderFor(c.executable, c.configured), c.folder) << c.name;
  }
  // A marker that names no absolute folder is no marker.
  for (const char* text : {"", "relative/resources\n"}) {
    writeFile(built.parent_path() / Bundle::kBuildTreeMarker, text);
    EXPECT_EQ(Bundle::mainFolderFor(built, ""), dir.path() / "build" / "share" / "farview") << text;
  }
  // This test program sits in the build tree: its bundle is the source tree's.
  EXPECT_EQ(Bundle::mainFolder(), std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources");
  // With the program's place unknown there is no bundle without FARVIEW_BUNDLE: not the current
  // folder's marker nor its share/farview, and a bundle over no folder has nothing.
  writeFile(built.parent_path() / Bundle::kBuildTreeMarker, "/src/farview/resources\n");
  std::filesystem::create_directories(built.parent_path() / "share" / "farview");
  const std::filesystem::path info = std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources" / "Info.plist";
  std::filesystem::copy_file(info, built.parent_path() / "share" / "farview" / "Info.plist");
  std::filesystem::copy_file(info, built.parent_path() / "Info.plist");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(built.parent_path());
  for (const std::filesystem::path& unknown : {std::filesystem::path(), std::filesystem::path("farview")}) {
    EXPECT_EQ(Bundle::mainFolderFor(unknown, ""), std::filesystem::path()) << unknown;
    EXPECT_EQ(Bundle::mainFolderFor(unknown, "/elsewhere/bundle"), "/elsewhere/bundle") << unknown;
  }
  const Bundle none{std::filesystem::path()};
  EXPECT_EQ(none.identifier(), "");
  EXPECT_FALSE(none.pathForResource("Info", "plist"));
  EXPECT_FALSE(none.contentsOfResource("Info", "plist", Bundle::kMaxPlistBytes));
  const std::string problem = Bundle::folderProblem({});
  EXPECT_TRUE(problem.starts_with("no bundle folder")) << problem;
  EXPECT_TRUE(problem.ends_with("FARVIEW_BUNDLE is not set")) << problem;
  std::filesystem::current_path(before);
}

TEST(Bundle, AFolderWithoutInfoPlistIsNoBundle) {
  farview::test::ScratchDir dir;
  const std::filesystem::path missing = dir.path() / "missing";
  EXPECT_EQ(Bundle::folderProblem(missing), "the bundle folder " + missing.string() + " is missing");
  EXPECT_EQ(Bundle::folderProblem(dir.path()), "the bundle folder " + dir.path().string() + " has no Info.plist");
  std::filesystem::create_directory(dir.path() / "Info.plist");
  EXPECT_NE(Bundle::folderProblem(dir.path()), "");
  EXPECT_EQ(Bundle::folderProblem(std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources"), "");
}
}  // namespace
}  // namespace farview::device
