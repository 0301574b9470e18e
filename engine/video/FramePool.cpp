/*
 * Keeps three slots of AVFrame, DisplayFrame record and RGB buffer, whose roles are the indices
 * m_current, m_next, m_held and m_filling; the decoder runs beginFill then publish, the display
 * holdCurrent then releaseHeld.
 */
#include "engine/video/FramePool.h"

#include <new>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine/platform/Base.h"

FramePool::FramePool() {
  for (Slot& slot : m_slots) {
    slot.picture = av_frame_alloc();
    // Slots not yet reached still hold null, which av_frame_free accepts; freeing all undoes the
    // partial build, since a throwing constructor gets no destructor call.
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

int FramePool::beginFill() {
  // Of three slots at most two are taken (current and held), so one of the first three tried is free.
  int slot = m_next;
  while (slot == m_current || slot == m_held) slot = (slot + 1) % kCount;
  m_filling = slot;
  return slot;
}

uint8_t* FramePool::rgbBuffer(int index, int width, int height) {
  Slot& slot = m_slots[index];
  if (slot.rgb.empty() || slot.rgbWidth != width || slot.rgbHeight != height) {
    decltype(slot.rgb)(static_cast<size_t>(width) * static_cast<size_t>(height) * 4).swap(slot.rgb);
    slot.rgbWidth = width;
    slot.rgbHeight = height;
  }
  return slot.rgb.data();
}

void FramePool::publish(int slot) {
  TESSERA_ASSERT(slot == m_filling && slot != m_held);
  m_slots[slot].record.number = m_counter++;
  m_current = slot;
  m_next = (slot + 1) % kCount;
  m_filling = -1;
}

DisplayFrame* FramePool::holdCurrent() {
  m_held = m_current;
  return current();
}

void FramePool::releaseHeld() { m_held = -1; }

void FramePool::forget() {
  m_current = -1;
  m_next = 0;
}
