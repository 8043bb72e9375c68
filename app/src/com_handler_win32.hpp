#pragma once

// Windows only: the COM plumbing the web view's callbacks need. The interfaces and their IIDs
// come from the WebView2 SDK's header; these only implement IUnknown around a function.

#include "com_ptr_win32.hpp"

#include <atomic>
#include <functional>
#include <unknwn.h>
#include <utility>

namespace saydeck::com {

namespace detail {

template <class M>
struct invoke_signature;
template <class C, class... Args>
struct invoke_signature<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
  using type = HRESULT(Args...);
};

template <class I, class Signature>
class handler;

// COM interfaces have no virtual destructor by design: an object is only ever destroyed by its
// own Release, as the most derived type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// One callback object of handler interface `I` (whose one method is Invoke), calling a
// function. Exceptions never cross into the caller: a throwing function answers E_FAIL.
template <class I, class... Args>
class handler<I, HRESULT(Args...)> final : public I {
public:
  handler(const IID& iid, std::function<HRESULT(Args...)> function)
      : m_iid(iid), m_function(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(riid, m_iid) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return m_function(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

private:
  const IID& m_iid;
  std::function<HRESULT(Args...)> m_function;
  std::atomic<ULONG> m_refs{1};
};
#pragma GCC diagnostic pop

} // namespace detail

// A new handler object of interface `I`, identified by `iid`, whose Invoke calls `function`;
// the caller owns the one reference it starts with.
template <class I, class F>
ptr<I> make_handler(const IID& iid, F function) {
  using signature = typename detail::invoke_signature<decltype(&I::Invoke)>::type;
  ptr<I> out;
  *out.put() = new detail::handler<I, signature>(iid, std::move(function));
  return out;
}

} // namespace saydeck::com
