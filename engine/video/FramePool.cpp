#include "engine/video/FramePool.h"

#include <new>

extern "C" {
#include <libavutil/frame.h>
}

FramePool::FramePool() {
  for (Slot& slot : m_slots) {
    slot.picture = av_frame_alloc();
    if (slot.picture == nullptr) {
      for (Slot& made : m_slots) av_frame_free(&made.picture);
      throw std::bad_alloc();
    }
  }
}

FramePool::~FramePool() {
  for (Slot& slot : m_slots) av_frame_free(&slot.picture);
}

DisplayFrame* FramePool::current() { return m_current < 0 ? nullptr : &m_slots[m_current].record; }

uint8_t* FramePool::nextRgbBuffer(int width, int height) {
  Slot& slot = m_slots[m_next];
  if (slot.rgb.empty() || slot.rgbWidth != width || slot.rgbHeight != height) {
    std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4).swap(slot.rgb);
    slot.rgbWidth = width;
    slot.rgbHeight = height;
  }
  return slot.rgb.data();
}

void FramePool::publish() {
  m_slots[m_next].record.number = m_counter++;
  m_current = m_next;
  m_next = (m_next + 1) % kCount;
}

void FramePool::forget() {
  m_current = -1;
  m_next = 0;
}

