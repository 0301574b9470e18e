#pragma once
// A blocking queue of messages between threads: producers see it as a MessageSink, the one consumer
// as a MessageSource. Messages are values; pushing copies one in, receiving copies it out.
// Threads: any number of producers call push_back, push_front and clear; one consumer calls receive.
// Locks: m_mutex guards m_messages and is held only for the operations on it; m_pushed is signalled
// after every push, once the mutex is released.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace hearth {

template <typename Message>
class MessageSink {
 public:
  MessageSink() = default;
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;
  virtual ~MessageSink() = default;

  virtual void push_back(const Message& message) = 0;
  virtual void push_front(const Message& message) = 0;
};

template <typename Message>
class MessageSource {
 public:
  MessageSource() = default;
  MessageSource(const MessageSource&) = delete;
  MessageSource& operator=(const MessageSource&) = delete;
  virtual ~MessageSource() = default;

  // Blocks until a message is queued, then removes the front one and returns it.
  virtual Message receive() = 0;
};

template <typename Message>
class MessageQueue : public MessageSink<Message>, public MessageSource<Message> {
 public:
  MessageQueue() = default;
  // No thread may be waiting in receive(); the remaining messages are destroyed.
  ~MessageQueue() override = default;

  void push_back(const Message& message) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_messages.push_back(message);
    }
    m_pushed.notify_one();
  }

  void push_front(const Message& message) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_messages.push_front(message);
    }
    m_pushed.notify_one();
  }

  Message receive() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pushed.wait(lock, [this] { return !m_messages.empty(); });
    Message message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
  }

  // Destroys every queued message and returns how many there were. Wakes nobody: a waiting receiver
  // keeps waiting for the next push.
  size_t clear() {
    std::deque<Message> dropped;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      dropped.swap(m_messages);
    }
    return dropped.size();  // destroyed here, outside the lock
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages.size();
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_pushed;
  std::deque<Message> m_messages;
};

}  // namespace hearth
