#pragma once
// The view controller's delegate proxy: the view controller and the engine's hooks call it from any
// thread; it brings each call to the application's TesseraDelegate on the main thread (DelegateProxy).
// It also carries the session's log lines to a delegate that is a TesseraLogDelegate: always posted,
// the delegate read when the line arrives on the main thread.
// Threads: the four calls and `log` on any thread; the real delegate is set and read on the main
// thread only. No lock (see DelegateProxy).

#include <cstdarg>
#include <memory>

#include "binding/DelegateProxy.h"
#include "binding/TesseraDelegate.h"

class TesseraDelegateProxy final : public DelegateProxy, public TesseraDelegate {
 public:
  static constexpr std::size_t MAX_LOG_LINE = 255;  // bytes of one log line, cut on a character boundary

  static std::shared_ptr<TesseraDelegateProxy> create() {
    return std::shared_ptr<TesseraDelegateProxy>(new TesseraDelegateProxy);
  }

  // The view controller that owns the proxy, the sender of its calls; set once, before any call.
  void setOwner(std::weak_ptr<TesseraViewController> owner) { m_owner = std::move(owner); }

  const std::weak_ptr<TesseraDelegate>& realTesseraDelegate() const { return m_realTsDelegate; }
  void setRealTesseraDelegate(std::weak_ptr<TesseraDelegate> delegate) { m_realTsDelegate = std::move(delegate); }

  void tesseraDidReceiveServerMessage(TesseraViewController& sender, const std::vector<uint8_t>& data) override;
  void tesseraDidStop(TesseraViewController& sender) override;
  void tesseraTopPageDidChange(TesseraViewController& sender, int topPageIndex) override;
  void tesseraMouseClickedAtX(int x, int y) override;

  // Formats one log line printf-style, cuts it to MAX_LOG_LINE bytes and posts it to the real
  // delegate's `broker_log`, also from the main thread.
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logv(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

 private:
  TesseraDelegateProxy() = default;

  std::weak_ptr<TesseraViewController> m_owner;
  std::weak_ptr<TesseraDelegate> m_realTsDelegate;
};

