#pragma once
// The ring of three decoded pictures and their DisplayFrame records. At any moment one slot may be the
// published (current) one, one may be held by the display, and the decoder fills a slot that is
// neither, so the display keeps the picture it draws while the next ones are decoded and published.
// Threads: the decoder thread fills a slot and publishes it; the display holds the current slot while
// it draws; the receive thread (codec reopening) and the decoder's owner forget the current frame.
// Locks: mutex() guards which slot is current, next, held and being filled, and the counter. Callers
// hold it around every call below, and only to hand a slot over: never across a decode, an upload or
// a draw. A slot's picture, record and RGB buffer belong to the decoder thread from beginFill to
// publish (no other slot is written), and are only read while the slot is current or held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "engine/video/DisplayFrame.h"

struct AVFrame;

// Memory whose start is aligned to a cache line (64 bytes): the conversion's widest stores then fill
// whole lines from each row's first pixel on (rows of a multiple of 16 pixels stay aligned).
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), kAlignment)); }
  void deallocate(T* memory, std::size_t) { ::operator delete(memory, kAlignment); }
  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
};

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

  // Decoder thread: the slot the next picture goes into, the next in turn unless the display holds it
  // (then the one after); never the current slot, never the held one.
  int beginFill();
  // The picture object, record and RGB buffer of a slot; used without the lock by the thread that
  // owns the slot (the filler between beginFill and publish, the display while it holds it).
  AVFrame* picture(int slot) { return m_slots[slot].picture; }
  DisplayFrame& record(int slot) { return m_slots[slot].record; }
  // The slot's RGB buffer for a width x height picture (4 bytes a pixel). A new size replaces the
  // buffer with a zero-filled one; the same size reuses it.
  uint8_t* rgbBuffer(int slot, int width, int height);
  // Publishes the filled slot: it becomes current with the next number, and the slot after it is next.
  void publish(int slot);

  // Display: holds the current slot until releaseHeld (nothing is written to it meanwhile) and returns
  // its record; null, holding nothing, while there is none.
  DisplayFrame* holdCurrent();
  void releaseHeld();

  // No current frame; the next picture goes into slot 0 (or the one after, if the display holds it).
  void forget();

 private:
  struct Slot {
    AVFrame* picture = nullptr;
    DisplayFrame record{};  // plane 0 starts null
    std::vector<uint8_t, CacheLineAllocator<uint8_t>> rgb;  // owned apart from codec memory
    int rgbWidth = 0;
    int rgbHeight = 0;
  };

  std::mutex m_mutex;
  std::array<Slot, kCount> m_slots;
  int m_current = -1;
  int m_next = 0;
  int m_held = -1;     // the display's slot, -1: none
  int m_filling = -1;  // the decoder's slot between beginFill and publish, -1: none
  int32_t m_counter = 0;
};
