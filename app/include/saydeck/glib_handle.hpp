#pragma once

// Owners for GLib, GTK and WebKit handles: each holds one reference (or the one allocation)
// and gives it back with its release function when it goes, so no release is paired by hand.
//
//   g_object_ptr<WebKitWebContext> context(webkit_web_context_new());
//   g_chars text(jsc_value_to_string(value));

#include <glib-object.h>
#include <utility>

namespace saydeck {

template <class T, auto Release>
class g_handle {
public:
  g_handle() = default;
  // Takes over the reference `owned` (null for none).
  explicit g_handle(T* owned) : m_ptr(owned) {}
  ~g_handle() { reset(); }
  g_handle(g_handle&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  g_handle& operator=(g_handle&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.m_ptr, nullptr));
    }
    return *this;
  }
  g_handle(const g_handle&) = delete;
  g_handle& operator=(const g_handle&) = delete;

  [[nodiscard]] T* get() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  // Gives up what is held, for a call that takes it over ("transfer full").
  [[nodiscard]] T* release() { return std::exchange(m_ptr, nullptr); }

  // Releases what is held and takes over `owned` instead.
  void reset(T* owned = nullptr) {
    T* old = std::exchange(m_ptr, owned);
    if (old != nullptr) {
      Release(old);
    }
  }

private:
  T* m_ptr = nullptr;
};

template <class T>
using g_object_ptr = g_handle<T, g_object_unref>;

// A new reference to `object`, owned: for objects that the caller keeps beside their owner,
// and for floating ones (widgets), whose floating reference it sinks.
template <class T>
[[nodiscard]] g_object_ptr<T> g_object_keep(T* object) {
  return g_object_ptr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

using g_chars = g_handle<char, g_free>;

// A source on the default main context (a timeout), removed when its owner goes unless it
// has ended: its callback calls ended() when it returns G_SOURCE_REMOVE.
class g_source_id {
public:
  g_source_id() = default;
  explicit g_source_id(guint id) : m_id(id) {}
  ~g_source_id() { reset(); }
  g_source_id(g_source_id&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
  g_source_id& operator=(g_source_id&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.m_id, 0));
    }
    return *this;
  }
  g_source_id(const g_source_id&) = delete;
  g_source_id& operator=(const g_source_id&) = delete;

  void ended() { m_id = 0; }
  void reset(guint id = 0) {
    if (const guint old = std::exchange(m_id, id); old != 0) {
      g_source_remove(old);
    }
  }

private:
  guint m_id = 0;
};

} // namespace saydeck
