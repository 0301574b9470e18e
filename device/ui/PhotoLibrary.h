#pragma once
// The photo library: the JPEG and PNG files of one folder, newest first (at most kMaxPhotos), their
// thumbnails and the pictures themselves (their EXIF orientation kept). Every entry with such a name
// that is not a folder is listed (a link to nothing and a FIFO too, last and in its place); its file is
// read as outside input (LocalFile.h: without blocking, a regular file once links are followed). Every
// file is read on a worker thread of the library's own, so a huge, truncated or hostile file never
// stalls the main loop; the answers come back on the main loop, the latest asked for first. A file that
// cannot be read, is no picture, is damaged (a JPEG cut short too) or is larger than 50 MiB or 16,384
// pixels a side is skipped with one log line (its name and why, once per file).
// Threads: made, asked and destroyed on the main thread; the worker only reads files and posts what it
// made to the main loop. m_mutex guards m_jobs and m_stopping.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/canvas/Image.h"

namespace farview::device {

class MainLoop;

class PhotoLibrary {
 public:
  static constexpr std::size_t kMaxPhotos = 500;

  struct Photo {
    std::string name;  // the file's name
    std::filesystem::path path;
  };

  // The user's pictures folder: XDG_PICTURES_DIR of user-dirs.dirs (in $XDG_CONFIG_HOME, by default
  // ~/.config), else ~/Pictures.
  static std::filesystem::path defaultFolder();

  // `log`: one line at a time, on the main thread.
  PhotoLibrary(MainLoop& loop, std::function<void(const std::string&)> log);
  ~PhotoLibrary();
  PhotoLibrary(const PhotoLibrary&) = delete;
  PhotoLibrary& operator=(const PhotoLibrary&) = delete;

  // The photos of `folder` (none when it is missing or unreadable), to `done` on the main loop.
  void list(const std::filesystem::path& folder, std::function<void(std::vector<Photo>)> done);
  // A `side` x `side` pixel upright thumbnail of `photo`; null when the file is skipped (unreadable).
  void thumbnail(const Photo& photo, int side, std::function<void(ImageRef)> done);
  // The picture of `photo` with its orientation; null when the file is skipped.
  void picture(const Photo& photo, std::function<void(ImageRef)> done);
  // Drops the work not yet started (the picker went away); what runs still answers.
  void forgetPending();

 private:
  // `run` on the worker, the latest first; it posts its answer.
  void enqueue(std::function<void()> run);
  // The worker reads `photo`'s file and decodes it with `decode`; `done` gets the image, or null (the
  // file skipped), on the main loop.
  void decodeFile(const Photo& photo, std::function<ImageRef(const std::vector<std::uint8_t>&, std::string*)> decode,
                  std::function<void(ImageRef)> done);
  void work();
  // On the worker: posts `answer` to the main loop, where it runs only while the library lives.
  void post(std::function<void()> answer);
  // On the main thread: one line for a skipped file, the first time only.
  void skipped(const Photo& photo, const std::string& reason);

  MainLoop& m_loop;
  const std::function<void(const std::string&)> m_log;
  std::set<std::filesystem::path> m_skipped;  // main thread: the files already logged as skipped
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;  // guarded by m_mutex; the newest first
  bool m_stopping = false;  // guarded by m_mutex
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // posted answers check it
  std::weak_ptr<bool> m_aliveForWorker = m_alive;
  std::thread m_worker;
};

}  // namespace farview::device
