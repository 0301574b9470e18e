#include "device/ui/PhotoLibrary.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "device/LocalFile.h"
#include "device/canvas/PictureFile.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/UiThread.h"

namespace farview::device {

namespace {

constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
  return "/";
}

bool isPictureName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

// The file's bytes; none with a reason ("not a regular file", "cannot be opened (No such file or
// directory)" for a link to nothing, ...).
std::optional<std::vector<std::uint8_t>> pictureBytes(const std::filesystem::path& path, std::string* reason) {
  LocalFileProblem problem;
  std::optional<std::vector<std::uint8_t>> bytes = readPictureFile(path.string(), &problem);
  if (!bytes) *reason = problem.reason.starts_with("is ") ? problem.reason.substr(3) : problem.reason;
  return bytes;
}

// A skipped file's reason as it comes from the decoder: a single line of at most a few words.
std::string oneLine(std::string reason) {
  std::replace_if(reason.begin(), reason.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return reason.size() > 120 ? reason.substr(0, 120) : reason;
}

}  // namespace

std::filesystem::path PhotoLibrary::defaultFolder() {
  const std::filesystem::path home = homeFolder();
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path config =
      configHome != nullptr && configHome[0] == '/' ? std::filesystem::path(configHome) : home / ".config";
  // A few lines of names; anything longer, or not a regular file, is not the user's folders file.
  const std::optional<std::string> text = readLocalFile((config / "user-dirs.dirs").string(), {kMaxUserDirsBytes, true, {}});
  std::istringstream dirs(text.value_or(""));
  std::string line;
  while (std::getline(dirs, line)) {
    // XDG_PICTURES_DIR="$HOME/Pictures" or an absolute path, in double quotes.
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    std::filesystem::path folder;
    if (value.rfind("$HOME/", 0) == 0) {
      folder = home / value.substr(6);
    } else if (!value.empty() && value.front() == '/') {
      folder = value;
    }
    // A folder that is the home itself means "no pictures folder".
    if (!folder.empty() && folder.lexically_normal() != home.lexically_normal()) return folder;
  }
  return home / "Pictures";
}

PhotoLibrary::PhotoLibrary(MainLoop& loop, std::function<void(const std::string&)> log)
    : m_loop(loop), m_log(std::move(log)) {
  FARVIEW_UI_THREAD();
}

PhotoLibrary::~PhotoLibrary() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_jobs.clear();
  }
  m_wake.notify_all();
  // The worker ends after the file it reads; answers posted meanwhile find the library gone.
  if (m_worker.joinable()) m_worker.join();
}

void PhotoLibrary::enqueue(std::function<void()> run) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_front(std::move(run));
  }
  if (!m_worker.joinable()) m_worker = std::thread([this] { work(); });
  m_wake.notify_one();
}

void PhotoLibrary::forgetPending() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_jobs.clear();
}

void PhotoLibrary::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_stopping) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job();
  }
}

void PhotoLibrary::post(std::function<void()> answer) {
  m_loop.post([alive = m_aliveForWorker, answer = std::move(answer)] {
    if (alive.lock()) answer();
  });
}

void PhotoLibrary::skipped(const Photo& photo, const std::string& reason) {
  if (!m_skipped.insert(photo.path).second || !m_log) return;
  m_log("Photo library: skipped " + photo.name + ": " + oneLine(reason));
}

void PhotoLibrary::list(const std::filesystem::path& folder, std::function<void(std::vector<Photo>)> done) {
  FARVIEW_UI_THREAD();
  enqueue([this, folder, done = std::move(done)] {
    struct Found {
      std::filesystem::file_time_type time;
      Photo photo;
    };
    std::vector<Found> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::filesystem::path& path = it->path();
      std::error_code fileError;
      // Every entry with a picture's name but a folder's: a file that turns out unreadable (a link to
      // nothing, a FIFO, a damaged picture) keeps its place and says why when its thumbnail is asked.
      if (!isPictureName(path) || it->is_directory(fileError)) continue;
      std::filesystem::file_time_type time = it->last_write_time(fileError);
      if (fileError) time = std::filesystem::file_time_type::min();  // a link to nothing: last
      found.push_back(Found{time, Photo{path.filename().string(), path}});
    }
    // Newest first; the same time in name order, so that the grid is the same every time.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      return a.time != b.time ? a.time > b.time : a.photo.name < b.photo.name;
    });
    std::vector<Photo> photos;
    for (std::size_t i = 0; i < found.size() && i < kMaxPhotos; ++i) photos.push_back(std::move(found[i].photo));
    post([done, photos = std::move(photos)]() mutable { done(std::move(photos)); });
  });
}

void PhotoLibrary::thumbnail(const Photo& photo, int side, std::function<void(ImageRef)> done) {
  FARVIEW_UI_THREAD();
  const auto decode = [side](const std::vector<std::uint8_t>& bytes, std::string* reason) {
    return decodeThumbnail(bytes, side, reason);
  };
  decodeFile(photo, decode, std::move(done));
}

void PhotoLibrary::picture(const Photo& photo, std::function<void(ImageRef)> done) {
  FARVIEW_UI_THREAD();
  decodeFile(photo, decodePicture, std::move(done));
}

void PhotoLibrary::decodeFile(const Photo& photo,
                              std::function<ImageRef(const std::vector<std::uint8_t>&, std::string*)> decode,
                              std::function<void(ImageRef)> done) {
  enqueue([this, photo, decode = std::move(decode), done = std::move(done)] {
    std::string reason;
    ImageRef image;
    if (const auto bytes = pictureBytes(photo.path, &reason)) image = decode(*bytes, &reason);
    post([this, photo, image, reason, done] {
      if (!image) skipped(photo, reason);
      done(image);
    });
  });
}

}  // namespace farview::device
