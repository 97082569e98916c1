// Coroutine names in one place, so routine code builds with <coroutine> and
// with toolchains whose library has only <experimental/coroutine>.
#pragma once

#if __has_include(<coroutine>) && !defined(BC_FORCE_EXPERIMENTAL_COROUTINE)
#include <coroutine>
namespace bc::co {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace bc::co
#elif __has_include(<experimental/coroutine>)
// The warning fires where coroutines are used, so it stays off for every includer.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wunknown-warning-option"
#pragma clang diagnostic ignored "-Wdeprecated-experimental-coroutine"
#endif
#include <experimental/coroutine>
namespace bc::co {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace bc::co
#else
#error "no coroutine support in this standard library"
#endif
