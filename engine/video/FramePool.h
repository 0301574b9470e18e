#pragma once
// The ring of three decoded pictures and their DisplayFrame records. The codec always decodes into a
// slot other than the published one, so the display can keep the current picture while the next is
// decoded.
// Threads: the decoder thread fills the next slot and publishes it; the display reads the current
// record; the receive thread (codec reopening) and the decoder's owner forget the current frame.
// Locks: mutex() guards every slot, current, next and the counter. Callers hold it around every call
// below; the decoder holds it across a whole decode and publication, the display across its drawing.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/video/DisplayFrame.h"

struct AVFrame;

class FramePool {
 public:
  static constexpr int kCount = 3;

  FramePool();  // throws std::bad_alloc when a picture object cannot be made
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  std::mutex& mutex() { return m_mutex; }

  // The published record, or null while there is none.
  DisplayFrame* current();
  // The picture object and the record of the slot the next picture goes into.
  AVFrame* nextPicture() { return m_slots[m_next].picture; }
  DisplayFrame& nextRecord() { return m_slots[m_next].record; }
  // The next slot's RGB buffer for a width x height picture (4 bytes a pixel). A new size replaces the
  // buffer with a zero-filled one; the same size reuses it.
  uint8_t* nextRgbBuffer(int width, int height);
  // Publishes the next slot: it becomes current with the next number, and the slot after it is next.
  void publish();
  // No current frame; the next picture goes into slot 0.
  void forget();

 private:
  struct Slot {
    AVFrame* picture = nullptr;
    DisplayFrame record{};  // plane 0 starts null
    std::vector<uint8_t> rgb;  // owned apart from codec memory
    int rgbWidth = 0;
    int rgbHeight = 0;
  };

  std::mutex m_mutex;
  std::array<Slot, kCount> m_slots;
  int m_current = -1;
  int m_next = 0;
  int32_t m_counter = 0;
};

