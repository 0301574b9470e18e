/*
 * Implements Platform for tests. Device facts return the public fields, and getUid and setUid
 * share one map entry under m_mutex. Audio calls go to the optional hooks, and timers wait in
 * m_timers until a test fires them with fireTimer.
 */
#include "tests/support/TestPlatform.h"

#include <algorithm>

#include "engine/platform/Base.h"

namespace farview::test {

void TestPlatform::log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The variadic arguments go to RecordedLog as a va_list, which must be released by va_end after
  // add returns.
  m_log.add(format, arguments);
  va_end(arguments);
}

std::string TestPlatform::getUid(const Tessera::Url&) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The broker URL is ignored: every broker shares the one stored UID, which is empty until setUid
  // runs.
  auto it = m_uids.find("uid");
  return it == m_uids.end() ? std::string() : it->second;
}

void TestPlatform::setUid(const Tessera::Url&, const std::string& uid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_uids["uid"] = uid;
}

unsigned TestPlatform::audioCreateStream(const void* header, int headerLength,
                                         Tessera::PlatformAudioStreamDataSource* source) {
  // Without a hook every stream is refused.
  return onAudioCreate ? onAudioCreate(header, headerLength, source) : INVALID_HANDLE;
}

void TestPlatform::audioDestroyStream(unsigned stream) {
  if (onAudioDestroy) onAudioDestroy(stream);
}

bool TestPlatform::audioPlayStream(unsigned stream) { return onAudioPlay ? onAudioPlay(stream) : false; }

// The same queue depth for every stream handle.
int TestPlatform::audioMaxQueuedPackets(unsigned) { return maxQueuedPackets; }

Tessera::PlatformHttpsRequest* TestPlatform::createHttpsRequest(const std::string&, const std::string&,
                                                                Tessera::PlatformHttpsRequestListener*) {
  // Engine tests that need HTTPS run on the device platform instead.
  TESSERA_ASSERT(!"TestPlatform has no HTTPS");
  return nullptr;
}

Tessera::PlatformUrl* TestPlatform::createUrl(const std::string&) {
  TESSERA_ASSERT(!"TestPlatform has no URL parser");
  return nullptr;
}

unsigned TestPlatform::schedule(Tessera::PlatformSchedulerListener* listener, int id, int param, float seconds,
                                bool repeats) {
  unsigned handle = m_nextTimer++;
  // When the counter reaches INVALID_HANDLE it restarts at 1.
  if (m_nextTimer == INVALID_HANDLE) m_nextTimer = 1;
  // seconds is only stored; nothing waits, and a timer runs only when a test calls fireTimer.
  m_timers.push_back(Timer{handle, listener, id, param, seconds, repeats});
  return handle;
}

void TestPlatform::unschedule(unsigned timer) {
  std::erase_if(m_timers, [timer](const Timer& t) { return t.handle == timer; });
}

void TestPlatform::unscheduleAll(Tessera::PlatformSchedulerListener* listener) {
  std::erase_if(m_timers, [listener](const Timer& t) { return t.listener == listener; });
}

bool TestPlatform::fireTimer(unsigned handle) {
  auto it = std::find_if(m_timers.begin(), m_timers.end(), [handle](const Timer& t) { return t.handle == handle; });
  if (it == m_timers.end()) return false;
  // Copied before any erase so the fields outlive the erase. A one-shot timer is already gone when
  // its listener runs, while a repeating one stays scheduled.
  Timer timer = *it;
  if (!timer.repeats) m_timers.erase(it);
  timer.listener->onScheduledEvent(*this, timer.handle, timer.id, timer.param);
  return true;
}

}  // namespace farview::test
