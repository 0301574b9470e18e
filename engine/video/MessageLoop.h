#pragma once
// A loop on a thread of its own that takes one message at a time from a MessageSource and hands it to
// a dispatcher, until the dispatcher answers Stop. Messages are a std::variant over Types; the
// dispatcher applies a functor with one overload per type.
// Threads: start() on the owner's thread; run() and the dispatcher on the loop thread alone. The loop
// shares its source with the owner; it holds no lock of its own.

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <thread>
#include <utility>
#include <variant>

#include "engine/platform/Base.h"
#include "engine/platform/RealTimePriority.h"
#include "engine/video/MessageQueue.h"

namespace hearth {

enum class DispatchResult { Stop, Continue };

template <typename... Types>
class MessageLoop {
 public:
  using Message = std::variant<Types...>;
  using Source = MessageSource<Message>;

  class dispatcher_base {
   public:
    dispatcher_base() = default;
    dispatcher_base(const dispatcher_base&) = delete;
    dispatcher_base& operator=(const dispatcher_base&) = delete;
    virtual ~dispatcher_base() = default;
    virtual DispatchResult dispatch(const Message& message) = 0;
  };

  // Applies F to the alternative that the message holds and returns F's answer.
  template <typename F>
  class dispatcher final : public dispatcher_base {
   public:
    explicit dispatcher(F functor) : m_functor(std::move(functor)) {}
    DispatchResult dispatch(const Message& message) override {
      TESSERA_ASSERT(!message.valueless_by_exception());
      return std::visit(m_functor, message);
    }

   private:
    F m_functor;
  };

  MessageLoop(std::shared_ptr<Source> source, std::unique_ptr<dispatcher_base> dispatcher)
      : m_source(std::move(source)), m_dispatcher(std::move(dispatcher)) {}

  // Starts a thread named `name` (at most 15 characters: what ps and perf show) that runs a new loop
  // over source with a dispatcher of functor. The thread holds the loop, so the loop (and its
  // reference to the source) goes when the thread's function ends. The caller owns the returned
  // thread and joins it after posting a message that answers Stop.
  template <typename F>
  static std::shared_ptr<std::thread> start(std::shared_ptr<Source> source, F functor, const char* name) {
    auto loop = std::make_shared<MessageLoop>(std::move(source), std::make_unique<dispatcher<F>>(std::move(functor)));
    return std::make_shared<std::thread>([loop, name] {
      pthread_setname_np(pthread_self(), name);
      loop->run();
    });
  }

  // The loop thread's body: highest round-robin priority (where allowed), then receive and dispatch
  // until a message answers Stop.
  void run() {
    Tessera::setRoundRobinPriority(sched_get_priority_max(SCHED_RR));
    for (;;) {
      DispatchResult result;
      {
        Message message = m_source->receive();
        result = m_dispatcher->dispatch(message);
      }
      if (result == DispatchResult::Stop) return;
    }
  }

 private:
  std::shared_ptr<Source> m_source;
  std::unique_ptr<dispatcher_base> m_dispatcher;
};

}  // namespace hearth
