#pragma once
// The engine's only window on the device: device facts, the device UID store, time, clipboard,
// audio streams, HTTPS requests, URL parsing and timers.
// Threads: every operation runs on the main thread except `log` (any thread), `audioCreateStream`
// and `audioPlayStream` (receive thread), `audioDestroyStream` (the thread that cleans a session up)
// and `audioMaxQueuedPackets` (audio render thread, inside the data source). The platform guards its
// own audio and timer state; there is exactly one instance per process and the engine never deletes it.

#include <cstdint>
#include <string>

namespace Tessera {

class Url;
class Platform;

// One platform HTTPS request. Made unsent by Platform::createHttpsRequest; the caller owns it.
class PlatformHttpsRequest {
 public:
  // Detaches the request: its listener is never called for it after this returns.
  virtual ~PlatformHttpsRequest() = default;
  virtual void setMethod(const std::string& method) = 0;
  virtual void setCaching(bool useProtocolCachePolicy) = 0;
  virtual void setTimeout(float seconds) = 0;
  // Adds a value to a header field; a second value for the same field is appended to the first.
  virtual void addHeader(const std::string& name, const std::string& value) = 0;
  // Starts the request; at most once. The result arrives later on the calling thread, exactly once,
  // unless the request is destroyed first.
  virtual void send() = 0;
};

// Receives the outcome of one platform HTTPS request. The listener may delete the request inside
// either callback.
class PlatformHttpsRequestListener {
 public:
  static constexpr int FAILURE_CONNECTION = 0;      // transport failure or cancellation
  static constexpr int FAILURE_AUTHENTICATION = 1;  // an authentication challenge was refused
  static constexpr int FAILURE_HTTP = 2;            // an HTTP status other than 200

  // Status 200; `data` holds the whole body and is valid only during the call.
  virtual void onHttpsRequestSucceeded(PlatformHttpsRequest& request, const char* data, int length) = 0;
  virtual void onHttpsRequestFailed(PlatformHttpsRequest& request, int failureType) = 0;

 protected:
  ~PlatformHttpsRequestListener() = default;
};

// One parsed URL. Accessors return "" for absent parts and -1 for an absent port; user and password
// come back percent-decoded. Text that is not a URL gives empty parts.
class PlatformUrl {
 public:
  virtual ~PlatformUrl() = default;
  virtual std::string getAbsoluteString() = 0;
  virtual std::string getScheme() = 0;
  virtual std::string getUser() = 0;
  virtual std::string getPassword() = 0;
  virtual std::string getHost() = 0;
  virtual int getPort() = 0;
  virtual std::string getPath() = 0;
  virtual std::string getQuery() = 0;
  // Percent-escapes every byte except ASCII letters, digits and -_.!~*'() with upper-case hex.
  virtual std::string encode(const std::string& text) = 0;
  // The reverse escape. The engine never calls it.
  virtual std::string decode(const std::string& text) = 0;
};

// Receives platform timer events, on the thread that scheduled them.
class PlatformSchedulerListener {
 public:
  virtual void onScheduledEvent(Platform& platform, unsigned eventId, int id, int param) = 0;

 protected:
  ~PlatformSchedulerListener() = default;
};

// The source an audio stream pulls compressed packets from, on the audio render thread.
class PlatformAudioStreamDataSource {
 public:
  // On entry *size is the capacity of buffer in bytes. Copies the next packet (cut to the capacity)
  // and sets *size to the bytes written, or to 0 when no packet is ready. Must return quickly.
  virtual void nextPacket(void* buffer, int* size) = 0;

 protected:
  ~PlatformAudioStreamDataSource() = default;
};

class Platform {
 public:
  // No audio stream, no timer. The platform never hands out 0 as a handle.
  static constexpr unsigned INVALID_HANDLE = 0;

  // Orientation coding of getOrientation and PageInfo.
  static constexpr int ORIENTATION_UNKNOWN = -1;
  static constexpr int ORIENTATION_PORTRAIT = 0;
  static constexpr int ORIENTATION_PORTRAIT_UPSIDE_DOWN = 1;
  static constexpr int ORIENTATION_LANDSCAPE_LEFT = 2;
  static constexpr int ORIENTATION_LANDSCAPE_RIGHT = 3;

  virtual void log(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual std::string getOs() = 0;
  virtual std::string getManufacturer() = 0;
  virtual std::string getDeviceName() = 0;
  virtual std::string getModel() = 0;
  virtual int getScreenWidth() = 0;
  virtual int getScreenHeight() = 0;
  virtual std::string getUdid() = 0;
  virtual std::string getUid(const Url& brokerUrl) = 0;
  virtual void setUid(const Url& brokerUrl, const std::string& uid) = 0;
  virtual std::string getProd() = 0;
  virtual std::string getVersion() = 0;
  virtual float getScaleFactor() = 0;
  virtual int getOrientation() = 0;
  virtual double getTime() = 0;
  virtual std::string getTimeZone() = 0;
  virtual std::string getClipboard() = 0;
  virtual bool supportsGles2() = 0;
  virtual unsigned audioCreateStream(const void* header, int headerLength,
                                     PlatformAudioStreamDataSource* source) = 0;
  virtual void audioDestroyStream(unsigned stream) = 0;
  virtual bool audioPlayStream(unsigned stream) = 0;
  virtual int audioMaxQueuedPackets(unsigned stream) = 0;
  virtual PlatformHttpsRequest* createHttpsRequest(const std::string& url, const std::string& body,
                                                   PlatformHttpsRequestListener* listener) = 0;
  virtual PlatformUrl* createUrl(const std::string& text) = 0;
  virtual unsigned schedule(PlatformSchedulerListener* listener, int id, int param, float seconds,
                            bool repeats) = 0;
  virtual void unschedule(unsigned timer) = 0;
  virtual void unscheduleAll(PlatformSchedulerListener* listener) = 0;

 protected:
  // The one instance lives until the process ends; nothing in the engine deletes it.
  ~Platform() = default;
};

}  // namespace Tessera
