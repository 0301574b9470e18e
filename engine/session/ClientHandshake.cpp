// The handshake: the client describes the device and the application, the server answers with its
// display size, and the video decoder is made. Threads: the main thread, before the receive thread
// exists, so the caller is the socket's only reader.

#include "engine/session/ClientHandshake.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <json/json.h>

#include "engine/platform/Base.h"
#include "engine/platform/NetworkJson.h"
#include "engine/platform/hooks.h"
#include "engine/session/Client.h"
#include "engine/session/ClientLog.h"
#include "engine/session/ClientStartFailure.h"
#include "engine/session/ClientVideo.h"
#include "engine/session/client.h"

namespace {

constexpr uint8_t HANDSHAKE_TYPE = 'i';
constexpr uint8_t PROTOCOL_VERSION = 4;
constexpr uint8_t FLAG_TLS = 0x01;
constexpr uint8_t FLAG_THEORA = 0x02;
constexpr uint8_t FLAG_CELT = 0x04;
// The reply is read into this many bytes, its NUL included.
constexpr int REPLY_CAPACITY = 256;

uint8_t handshakeFlags(bool ssl, const std::string& audioCodec, const std::string& videoCodec) {
  uint8_t flags = 0;
  if (ssl) flags |= FLAG_TLS;
  if (videoCodec == "THER") flags |= FLAG_THEORA;
  if (audioCodec == "CELT") flags |= FLAG_CELT;
  return flags;
}

// One side of the host display from the reply: a string that begins with a decimal integer (read as
// atoi reads it) inside 1..MAX_HOST_DISPLAY_SIDE, or the requested side.
int displaySide(const Json::Value& value, int requested) {
  if (!value.isString()) return requested;
  const std::string text = value.asString();
  char* end = nullptr;
  errno = 0;
  const long side = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE || side < 1 || side > MAX_HOST_DISPLAY_SIDE) return requested;
  return static_cast<int>(side);
}

}  // namespace

uint32_t handshakeLength(size_t descriptionBytes) {
  // Type, version, length, flags, width, height: 14 bytes; then the string's length and its bytes.
  return static_cast<uint32_t>(descriptionBytes + (descriptionBytes <= 254 ? 15 : 19));
}

std::string describeClient(Tessera::Platform& platform, const std::string& audioCodec,
                           const std::string& videoCodec) {
  Json::Value root(Json::objectValue);
  Json::Value& device = root["deviceInfo"];
  device["os"] = platform.getOs();
  device["manufacturer"] = platform.getManufacturer();
  device["name"] = platform.getDeviceName();
  device["model"] = platform.getModel();
  device["width"] = platform.getScreenWidth();
  device["height"] = platform.getScreenHeight();
  Json::Value& app = root["appInfo"];
  app["sdkVersion"] = "1.1.0";
  app["prod"] = platform.getProd();
  app["version"] = platform.getVersion();
  app["audio_codec"] = audioCodec;
  app["video_codec"] = videoCodec;

  // Compact, members in key order (jsoncpp keeps them sorted), non-ASCII escaped, then a newline.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = false;
  return Json::writeString(builder, root) + "\n";
}

HostDisplaySize hostDisplaySizeFromReply(const char* reply, int requestedWidth, int requestedHeight) {
  // A reply that does not parse (also one nested too deeply) is an empty document, not an error.
  Json::Value root;
  Tessera::parseNetworkJson(reply, std::strlen(reply), root);
  HostDisplaySize size{requestedWidth, requestedHeight};
  if (!root.isObject()) return size;
  const Json::Value& hostInfo = root["hostInfo"];
  if (!hostInfo.isObject()) return size;
  size.width = displaySide(hostInfo["displayWidth"], requestedWidth);
  size.height = displaySide(hostInfo["displayHeight"], requestedHeight);
  return size;
}

bool client_handshake(ClientHandle handle, int width, int height, bool ssl, const char* audioCodec,
                      const char* videoCodec) {
  TESSERA_ASSERT_CLIENT(handle);
  TESSERA_ASSERT(audioCodec != nullptr && videoCodec != nullptr);
  Client& client = Client::from(handle);
  if (!client.connected) {
    if (client.startFailure.empty()) client.startFailure = "handshake: the session server is not connected";
    platform_refresh_view(handle);
    return false;
  }
  const std::string audio(audioCodec);
  const std::string video(videoCodec);
  uint8_t flags = handshakeFlags(ssl, audio, video);

  {
    // Made outside the display mutex (it starts a thread), swapped in under it.
    std::unique_ptr<VideoDecoder, VideoDecoderDeleter> decoder(createVideoDecoder(client, video.c_str()));
    std::lock_guard<std::mutex> lock(client.displayMutex);
    client.videoDecoder.swap(decoder);
  }

  std::string description = describeClient(*client.platform, audio, video);
  client.noteInputSent();

  bool result = false;
  const uint32_t length = handshakeLength(description.size());
  const bool sendable = length <= UINT16_MAX;
  if (!sendable) {
    // The length field cannot say it: nothing is sent, rather than a message the server would misread.
    if (client.startFailure.empty()) client.startFailure = "handshake: the device description is too long to send";
    clientLog(client, "Handshake description too long");
  } else {
    uint8_t type = HANDSHAKE_TYPE;
    uint8_t version = PROTOCOL_VERSION;
    uint16_t length16 = static_cast<uint16_t>(length);
    int32_t width32 = width;
    int32_t height32 = height;
    hearth::AsyncWriteSocketArchive& writer = *client.writer;
    writer.lock();
    writer.serializeU8(&type);
    writer.serializeU8(&version);
    writer.serializeU16(&length16);
    writer.serializeU8(&flags);
    writer.serializeI32(&width32);
    writer.serializeI32(&height32);
    writer.serializeString(description.data(), 0);
    writer.unlock();

    char reply[REPLY_CAPACITY] = {};
    uint32_t announced = 0;
    client.socket.setReceiveTimeout(Client::SESSION_START_TIMEOUT_US);
    client.reader->readString(reply, REPLY_CAPACITY, &announced);
    client.socket.setReceiveTimeout(0);

    if (!client.socket.isOpen() || client.socket.getErrorCode() != 0) {
      // A reply refused for its length closed the socket as a short read does: its cause is named.
      if (announced > static_cast<uint32_t>(REPLY_CAPACITY)) {
        noteReplyTooLong(client, "handshake", announced, REPLY_CAPACITY);
      } else {
        noteReadFailure(client, "handshake");
      }
      clientLog(client, "Handshake failed after timeout");
    } else {
      const HostDisplaySize size = hostDisplaySizeFromReply(reply, width, height);
      client.hostDisplayWidth = size.width;
      client.hostDisplayHeight = size.height;
      result = true;
    }
  }

  if (ssl && sendable) {
    client.socket.setReceiveTimeout(Client::SESSION_START_TIMEOUT_US);
    const auto tlsStart = std::chrono::steady_clock::now();
    if (!client.socket.startSsl()) {
      result = false;
      const bool timedOut = std::chrono::steady_clock::now() - tlsStart >=
                            std::chrono::microseconds(Client::SESSION_START_TIMEOUT_US);
      noteTlsFailure(client, timedOut);
    }
    client.socket.setReceiveTimeout(0);
  }
  platform_refresh_view(handle);
  return result;
}
