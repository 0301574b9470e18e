/*
 * Runs the Secret Service calls of Keyring through libsecret's asynchronous API, each driven to
 * its end on a private GLib main context. Glib owns that context together with the bus connection
 * and the service proxy; its `run` starts one call, iterates the context until the `finished`
 * callback fills a Call or the bound passes, and then cancels the call and waits a short grace.
 * `connect` builds a Glib by getting the bus and then opening the service. Each public call locks
 * m_mutex, makes one or two bounded calls, and records in m_refusal why it refused. `store`
 * refuses a missing or locked collection, so `openDefaultCollection` has to make it usable first.
 */
#include "device/store/Keyring.h"

// The D-Bus path calls (secret-paths.h) are marked unstable.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "device/text/Utf8.h"

namespace farview::device {
namespace {

// How long a call cancelled at the bound may take to end before it is left to end on its own.
constexpr std::chrono::milliseconds kCancelGrace{1000};

// Built once, on the first call, as a function-local static. Items match on the two string
// attributes, service and account.
const SecretSchema& schema() {
  static const SecretSchema value = [] {
    SecretSchema made{};
    made.name = "com.farview.Keychain";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return value;
}

// Passes null through without unreffing it, so an empty GPtr can be destroyed or reset.
struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

// The attributes that find an item.
class Attributes {
 public:
  // The variadic list of names and values ends at the nullptr sentinel. The table is owned here
  // and unreffed once in the destructor, which is why copying is deleted.
  explicit Attributes(const Keyring::Item& item)
      : m_table(secret_attributes_build(&schema(), "service", item.service.c_str(), "account", item.account.c_str(),
                                        nullptr)) {}
  ~Attributes() { g_hash_table_unref(m_table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return m_table; }

 private:
  GHashTable* m_table;
};

// The error's message on one line (it names no secret), and the error freed.
std::string messageOf(GError* error) {
  // A null error, or one without a message, gives "unknown error". g_clear_error frees the error
  // and nulls only this local copy. Line breaks become spaces, so "a\nb" is logged as "a b".
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

// One asynchronous call: its result once it finished. A call abandoned after its bound frees itself
// when it finishes after all.
struct Call {
  // Set by `finished`, which takes its own reference. After `abandoned` is set, `run` no longer
  // owns the Call and `finished` frees it.
  GAsyncResult* result = nullptr;
  bool abandoned = false;
};

// Dispatched on the Glib context during a later iteration. For an abandoned call, the Call is
// deleted here and the result is dropped; otherwise a reference is taken so the result outlives
// this callback.
void finished(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (call->abandoned) {
    delete call;
    return;
  }
  call->result = G_ASYNC_RESULT(g_object_ref(result));
}

// Iterates `context` until `done` holds or `limit` passes; whether `done` holds.
bool iterate(GMainContext* context, std::chrono::milliseconds limit, const std::function<bool()>& done) {
  bool late = false;
  // g_timeout_source_new takes a guint, so the limit is clamped to [0, G_MAXUINT] ms. A limit of 0
  // fires at the first iteration.
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::clamp<long long>(limit.count(), 0, G_MAXUINT)));
  g_source_set_callback(
      timer,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        // The timer fires once, and then only sets `late`.
        return G_SOURCE_REMOVE;
      },
      &late, nullptr);
  g_source_attach(timer, context);
  while (!done() && !late) g_main_context_iteration(context, TRUE);
  // The timer is destroyed even when it has not fired, so it can never write to `late` after this
  // frame is gone.
  g_source_destroy(timer);
  g_source_unref(timer);
  // Checked again, so a result that came in the same iteration the timer fired still counts as
  // done.
  return done();
}

// A bound of 5000 ms gives "no answer within 5000 ms".
std::string boundText(std::chrono::milliseconds bound) {
  return "no answer within " + std::to_string(bound.count()) + " ms";
}

}  // namespace

struct Keyring::Glib {
  using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

  Glib() : context(g_main_context_new()) {}
  ~Glib() {
    // What the calls left queued on the context holds the service and the connection: it runs first.
    g_main_context_push_thread_default(context);
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (service != nullptr) g_object_unref(service);
    if (bus != nullptr) g_object_unref(bus);
    // The second drain runs whatever releasing the service and the bus queued on the context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  Glib(const Glib&) = delete;
  Glib& operator=(const Glib&) = delete;

  // Starts a call with `start` on this object's context and waits for its result at most `bound`;
  // null when it did not come by then (the call is cancelled).
  GPtr<GAsyncResult> run(std::chrono::milliseconds bound, const Start& start) {
    // Made the thread default so the call's callback is dispatched on this context, which only the
    // thread inside `run` iterates.
    g_main_context_push_thread_default(context);
    GPtr<GCancellable> cancellable(g_cancellable_new());
    // Allocated on the heap because it may outlive `run` once abandoned.
    auto* call = new Call;
    start(cancellable.get(), finished, call);
    const auto came = [call] { return call->result != nullptr; };
    const bool inTime = iterate(context, bound, came);
    if (!inTime) {
      // A call past its bound is cancelled and then given kCancelGrace (1000 ms) to come back, so
      // that `finished` usually runs while `run` still owns the Call.
      g_cancellable_cancel(cancellable.get());
      iterate(context, kCancelGrace, came);
    }
    GPtr<GAsyncResult> result;
    if (call->result == nullptr) {
      // The result is still missing after the grace period, so ownership passes to `finished`. It
      // is freed at a later dispatch on this context: a later `run` or the destructor's drain.
      call->abandoned = true;
    } else {
      result.reset(call->result);
      // A result that came only after the cancellation counts as no answer. The reference is
      // released here.
      if (!inTime) result.reset();
      delete call;
    }
    g_main_context_pop_thread_default(context);
    return result;
  }

  // The default collection as the service tells within `bound` (null: there is none); false, with
  // `refusal` saying why, when the service did not tell.
  bool defaultCollection(std::chrono::milliseconds bound, GPtr<SecretCollection>* found, std::string* refusal) {
    // SECRET_COLLECTION_NONE loads none of the collection's items. A null collection without an
    // error means no collection holds the default alias.
    GPtr<GAsyncResult> result = run(bound, [this](GCancellable* cancellable, GAsyncReadyCallback done, gpointer call) {
      secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, done, call);
    });
    if (!result) {
      *refusal = boundText(bound);
      return false;
    }
    GError* error = nullptr;
    // `found` stays null when the alias names no collection, and the call still returns true.
    found->reset(secret_collection_for_alias_finish(result.get(), &error));
    if (error != nullptr) {
      *refusal = messageOf(error);
      return false;
    }
    return true;
  }

  GMainContext* const context;
  GDBusConnection* bus = nullptr;
  SecretService* service = nullptr;
};

Keyring::Keyring(std::unique_ptr<Glib> glib, std::chrono::milliseconds bound)
    : m_glib(std::move(glib)), m_bound(bound) {}

// Defined here, where Glib is a complete type, so the unique_ptr can delete it.
Keyring::~Keyring() = default;

bool Keyring::sessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A non-empty DBUS_SESSION_BUS_ADDRESS is enough on its own.
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Otherwise XDG_RUNTIME_DIR must be an absolute path, and `stat` checks only that "<dir>/bus"
  // exists, not that it is a socket.
  if (runtime == nullptr || runtime[0] != '/') return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0;
}

Keyring::Connection Keyring::connect(std::chrono::milliseconds bound) {
  // Checked before any GLib object is made, so no bus is asked for or launched.
  if (!sessionBusNamed()) return {nullptr, "no session bus"};
  auto glib = std::make_unique<Glib>();
  GError* error = nullptr;
  GPtr<GAsyncResult> result = glib->run(bound, [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer call) {
    g_bus_get(G_BUS_TYPE_SESSION, cancellable, done, call);
  });
  if (!result) return {nullptr, "the session bus gave " + boundText(bound)};
  // On failure, `error` is set and then freed inside messageOf.
  glib->bus = g_bus_get_finish(result.get(), &error);
  if (glib->bus == nullptr) return {nullptr, "the session bus does not answer (" + messageOf(error) + ")"};
  // GLib's one connection to the session bus would end the program when the bus goes away.
  g_dbus_connection_set_exit_on_close(glib->bus, FALSE);
  if (g_dbus_connection_is_closed(glib->bus)) return {nullptr, "the session bus closed the connection"};

  // The Secret Service's proxy with a session for the secrets (which starts the service when the bus
  // knows how).
  result = glib->run(bound, [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer call) {
    // Opening a session up front lets later calls carry secrets in it.
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, done, call);
  });
  if (!result) return {nullptr, "the Secret Service gave " + boundText(bound)};
  glib->service = secret_service_open_finish(result.get(), &error);
  if (glib->service == nullptr) return {nullptr, "no Secret Service on the session bus (" + messageOf(error) + ")"};
  // The constructor is private, so make_shared cannot reach it; the object is wrapped with `new`
  // instead.
  return {std::shared_ptr<Keyring>(new Keyring(std::move(glib), bound)), {}};
}

Keyring::Answer Keyring::openDefaultCollection(std::chrono::milliseconds promptWait,
                                               const std::function<void()>& prompting) {
  std::lock_guard<std::mutex> lock(m_mutex);
  GPtr<SecretCollection> collection;
  // Looking up the collection waits only m_bound. Only the prompt below waits `promptWait`.
  if (!m_glib->defaultCollection(m_bound, &collection, &m_refusal)) return Answer::Refused;
  if (collection && !secret_collection_get_locked(collection.get())) return Answer::Done;
  if (prompting) prompting();
  GError* error = nullptr;
  if (collection) {
    // The list borrows the collection's pointer without taking a reference; g_list_free releases
    // only the list's nodes.
    GList* objects = g_list_append(nullptr, collection.get());
    GPtr<GAsyncResult> result =
        m_glib->run(promptWait, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer call) {
          secret_service_unlock(m_glib->service, objects, cancellable, done, call);
        });
    g_list_free(objects);
    if (!result) {
      m_refusal = "the prompt to unlock the default collection had " + boundText(promptWait);
      return Answer::Refused;
    }
    const gint unlocked = secret_service_unlock_finish(m_glib->service, result.get(), nullptr, &error);
    if (error != nullptr) {
      m_refusal = messageOf(error);
      return Answer::Refused;
    }
    // Counts the objects that were unlocked. A dismissed prompt unlocks none, which gives 0.
    if (unlocked < 1) {
      m_refusal = "the prompt to unlock the default collection was dismissed";
      return Answer::Refused;
    }
    return Answer::Done;
  }
  // Asked for by path: a dismissed prompt makes no collection, and the service then answers the path "/".
  GHashTable* properties = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                                 reinterpret_cast<GDestroyNotify>(g_variant_unref));
  g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                      g_variant_ref_sink(g_variant_new_string("Default keyring")));
  GPtr<GAsyncResult> result =
      m_glib->run(promptWait, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer call) {
        secret_service_create_collection_dbus_path(m_glib->service, properties, SECRET_COLLECTION_DEFAULT,
                                                   SECRET_COLLECTION_CREATE_NONE, cancellable, done, call);
      });
  g_hash_table_unref(properties);
  if (!result) {
    m_refusal = "the prompt to create the default collection had " + boundText(promptWait);
    return Answer::Refused;
  }
  gchar* path = secret_service_create_collection_dbus_path_finish(m_glib->service, result.get(), &error);
  // A null path is treated as empty, and that is refused below like "/".
  const std::string made = path != nullptr ? path : "";
  g_free(path);
  if (error != nullptr) {
    m_refusal = messageOf(error);
    return Answer::Refused;
  }
  if (made.empty() || made == "/") {
    m_refusal = "the prompt to create the default collection was dismissed";
    return Answer::Refused;
  }
  return Answer::Done;
}

Keyring::Answer Keyring::lookup(const Item& item, std::string* data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Attributes attributes(item);
  GPtr<GAsyncResult> result = m_glib->run(m_bound, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer call) {
    // Never SECRET_SEARCH_UNLOCK: a locked item is refused rather than prompted for.
    secret_service_search(m_glib->service, &schema(), attributes.get(), SECRET_SEARCH_LOAD_SECRETS, cancellable, done,
                          call);
  });
  if (!result) {
    m_refusal = boundText(m_bound);
    return Answer::Refused;
  }
  GError* error = nullptr;
  GList* items = secret_service_search_finish(m_glib->service, result.get(), &error);
  if (error != nullptr) {
    m_refusal = messageOf(error);
    return Answer::Refused;
  }
  // An empty list means no item matched.
  if (items == nullptr) return Answer::NotFound;
  // Only the first match is read.
  auto* found = SECRET_ITEM(items->data);
  Answer answer = Answer::Refused;
  if (secret_item_get_locked(found)) {
    m_refusal = "the item's collection stays locked";
  } else if (SecretValue* value = secret_item_get_secret(found)) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // A value without bytes gives empty data.
    data->assign(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(value);
    answer = Answer::Done;
  } else {
    m_refusal = "the item's secret did not come";
  }
  // Frees the list and each item's reference, whatever the answer was.
  g_list_free_full(items, g_object_unref);
  return answer;
}

Keyring::Answer Keyring::store(const Item& item, std::string_view data) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The service would prompt to create or unlock the collection: a missing or locked one is refused.
  const auto deadline = std::chrono::steady_clock::now() + m_bound;
  GPtr<SecretCollection> collection;
  if (!m_glib->defaultCollection(m_bound, &collection, &m_refusal)) return Answer::Refused;
  if (!collection || secret_collection_get_locked(collection.get())) {
    m_refusal = collection ? "the default collection is locked" : "there is no default collection";
    return Answer::Refused;
  }
  // The store gets what is left of the bound, never less than 0. For example, with a 5000 ms bound
  // and a lookup that took 1200 ms, the store gets 3800 ms; at 0 it is cancelled at the first
  // iteration.
  const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 deadline - std::chrono::steady_clock::now()));
  const Attributes attributes(item);
  const std::string label = labelOf(item);
  // Empty data still passes a non-null pointer. The content type is text/plain only for valid
  // UTF-8 without a NUL byte.
  SecretValue* value = secret_value_new(data.empty() ? "" : data.data(), static_cast<gssize>(data.size()),
                                        isValidUtf8(data) && data.find('\0') == std::string_view::npos
                                            ? "text/plain"
                                            : "application/octet-stream");
  GPtr<GAsyncResult> result = m_glib->run(left, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer call) {
    secret_service_store(m_glib->service, &schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                         cancellable, done, call);
  });
  secret_value_unref(value);
  if (!result) {
    // The message names the whole bound, even though this call waited only `left`.
    m_refusal = boundText(m_bound);
    return Answer::Refused;
  }
  GError* error = nullptr;
  if (!secret_service_store_finish(m_glib->service, result.get(), &error)) {
    m_refusal = messageOf(error);
    return Answer::Refused;
  }
  return Answer::Done;
}

Keyring::Answer Keyring::clear(const Item& item) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Attributes attributes(item);
  GPtr<GAsyncResult> result = m_glib->run(m_bound, [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer call) {
    secret_service_clear(m_glib->service, &schema(), attributes.get(), cancellable, done, call);
  });
  if (!result) {
    m_refusal = boundText(m_bound);
    return Answer::Refused;
  }
  GError* error = nullptr;
  const gboolean removed = secret_service_clear_finish(m_glib->service, result.get(), &error);
  if (error != nullptr) {
    m_refusal = messageOf(error);
    return Answer::Refused;
  }
  // No error and nothing removed means no unlocked item matched.
  return removed ? Answer::Done : Answer::NotFound;
}

// Applies only to calls that start after this one, because each call reads m_bound under the same
// mutex.
void Keyring::setBound(std::chrono::milliseconds bound) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bound = bound;
}

// Returns a copy, so the text stays valid after another call changes m_refusal.
std::string Keyring::refusal() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_refusal;
}

}  // namespace farview::device
