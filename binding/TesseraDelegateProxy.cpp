/*
 * Forwards the view controller's delegate calls and the session's log lines to the application's
 * delegate. Each call copies its arguments into a closure that is handed to deliverFrom or
 * deliver. The closure locks the weak real delegate only when it runs, so a delegate that is gone
 * by then gets nothing. Log lines are formatted into a fixed buffer, cut to a whole-character
 * prefix, and always posted to the main thread.
 */
#include "binding/TesseraDelegateProxy.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "device/text/Utf8.h"

void TesseraDelegateProxy::tesseraDidReceiveServerMessage(TesseraViewController& sender,
                                                          const std::vector<uint8_t>& data) {
  TesseraViewController* const target = &sender;
  // The sender is kept as a pointer, while the data vector is copied into the closure, so the
  // caller's vector may go away before delivery.
  deliverFrom(m_owner, sender, [this, target, data] {
    if (const std::shared_ptr<TesseraDelegate> delegate = m_realTsDelegate.lock()) {
      delegate->tesseraDidReceiveServerMessage(*target, data);
    }
  });
}

void TesseraDelegateProxy::tesseraDidStop(TesseraViewController& sender) {
  TesseraViewController* const target = &sender;
  deliverFrom(m_owner, sender, [this, target] {
    if (const std::shared_ptr<TesseraDelegate> delegate = m_realTsDelegate.lock()) delegate->tesseraDidStop(*target);
  });
}

void TesseraDelegateProxy::tesseraTopPageDidChange(TesseraViewController& sender, int topPageIndex) {
  TesseraViewController* const target = &sender;
  deliverFrom(m_owner, sender, [this, target, topPageIndex] {
    if (const std::shared_ptr<TesseraDelegate> delegate = m_realTsDelegate.lock()) {
      delegate->tesseraTopPageDidChange(*target, topPageIndex);
    }
  });
}

void TesseraDelegateProxy::tesseraMouseClickedAtX(int x, int y) {
  deliver(nullptr, [this, x, y] {
    if (const std::shared_ptr<TesseraDelegate> delegate = m_realTsDelegate.lock()) delegate->tesseraMouseClickedAtX(x, y);
  });
}

void TesseraDelegateProxy::log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  logv(format, arguments);
  va_end(arguments);
}

void TesseraDelegateProxy::logv(const char* format, va_list arguments) {
  // Three bytes beyond the limit show whether the character at the limit is whole.
  char buffer[MAX_LOG_LINE + 4];
  // vsnprintf returns the length it wanted, which may be more than the buffer holds; a negative
  // result means formatting failed, and the line is dropped.
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  if (length < 0) return;
  // Clamps to what was actually written: a 300-byte result keeps sizeof buffer - 1 = 258 bytes
  // (MAX_LOG_LINE + 3), without the terminating null.
  const std::string_view text(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1));
  std::string line(text.substr(0, farview::device::utf8PrefixLength(text, MAX_LOG_LINE)));
  // Always posted: the delegate is read where it is set, on the main thread, when the line arrives.
  invokeAsynchronouslyOnMainThread([this, line = std::move(line)] {
    const std::shared_ptr<TesseraDelegate> delegate = m_realTsDelegate.lock();
    // When there is no delegate, or the delegate is not a TesseraLogDelegate, the cast yields null
    // and the line is dropped.
    if (auto* logDelegate = dynamic_cast<TesseraLogDelegate*>(delegate.get())) logDelegate->broker_log(line);
  });
}

