#pragma once

// Windows only: the owner of a COM interface pointer, for the web view's objects and the
// folder dialog alike.

#include "bindcore/win32.hpp"

#include <unknwn.h>
#include <utility>

namespace saydeck::com {

// Releases a COM interface when it goes.
template <class T>
class ptr {
public:
  ptr() = default;
  ~ptr() { reset(); }
  ptr(const ptr&) = delete;
  ptr& operator=(const ptr&) = delete;
  ptr(ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ptr& operator=(ptr&& other) noexcept {
    if (this != &other) {
      reset();
      m_p = std::exchange(other.m_p, nullptr);
    }
    return *this;
  }

  // Takes a new reference to `p`.
  static ptr share(T* p) {
    ptr out;
    out.m_p = p;
    if (p != nullptr) {
      p->AddRef();
    }
    return out;
  }

  void reset() {
    if (m_p != nullptr) {
      std::exchange(m_p, nullptr)->Release();
    }
  }
  T** put() {
    reset();
    return &m_p;
  }
  [[nodiscard]] T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

private:
  T* m_p = nullptr;
};

} // namespace saydeck::com
