// A race of our own with the OpenGL driver's copy in one of its stacks, which the ThreadSanitizer
// build must still report under tests/tsan-suppressions.txt: one thread writes a plane while the main
// thread uploads it with glTexSubImage2D on a surfaceless OpenGL ES 2 context (Mesa's llvmpipe, as
// the device's drawing layer makes it). The two threads agree on the order only through relaxed
// atomics, which ThreadSanitizer does not count as synchronisation, so the driver's read of the plane
// (its memcpy) races with the write. check_upload_race.py runs it and reads the report.
// Prints "uploaded" once the upload has finished without a GL error; exits 3 with "no context: ..."
// when no context can be made, 4 with "upload failed: ..." on a GL error.
// Threads: the main thread (the context current on it) and the writer, which shares only the plane
// and the flag.

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "device/gl/GlContext.h"

namespace {

constexpr int kSide = 64;

// The writer's only access to the plane: its frame names the written side of the report.
[[gnu::noinline]] void writePlane(std::vector<uint8_t>& plane) {
  for (size_t i = 0; i < plane.size(); ++i) {
    plane[i] = static_cast<uint8_t>(i);
  }
}

}  // namespace

int main() {
  std::string error;
  std::unique_ptr<farview::device::GlContext> context = farview::device::GlContext::create(kSide, kSide, &error);
  if (!context) {
    std::printf("no context: %s\n", error.c_str());
    return 3;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, kSide, kSide, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

  std::vector<uint8_t> plane(static_cast<size_t>(kSide) * kSide);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    writePlane(plane);
    written.store(true, std::memory_order_relaxed);
  });
  // Uploads only after the write has happened, with nothing that orders the two for ThreadSanitizer.
  while (!written.load(std::memory_order_relaxed)) {
  }
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_LUMINANCE, GL_UNSIGNED_BYTE, plane.data());
  writer.join();
  glFinish();
  const GLenum glError = glGetError();
  glDeleteTextures(1, &texture);
  if (glError != GL_NO_ERROR) {
    std::printf("upload failed: GL error 0x%04X\n", glError);
    return 4;
  }
  std::printf("uploaded\n");
  std::fflush(stdout);
  return 0;
}
