// libcurl loaded on first use: bloomchain-sim links these forwarders instead of
// the library, so a run without --server (or a web fetch) never loads libcurl
// and the thirty-odd libraries it needs. A process start that loads them costs
// about as much as a short game. Each function opens libcurl once, then calls
// the library's own; when it cannot be opened, every call fails as libcurl's
// would (an error code or a null handle).
#define CURL_DISABLE_TYPECHECK  // the forwarders below define the checked names
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

void* Library() {
  static void* const handle = [] {
    void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) std::fprintf(stderr, "bloomchain-sim: cannot load libcurl: %s\n", dlerror());
    return h;
  }();
  return handle;
}

// The library's function of that name (null without the library).
template <typename F>
F Real(const char* name) {
  void* h = Library();
  return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

#define BC_CURL_REAL(name) static const auto real = Real<decltype(&::name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  BC_CURL_REAL(curl_global_init);
  return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  BC_CURL_REAL(curl_easy_init);
  return real ? real() : nullptr;
}

CURLcode curl_easy_perform(CURL* curl) {
  BC_CURL_REAL(curl_easy_perform);
  return real ? real(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  BC_CURL_REAL(curl_easy_cleanup);
  if (real) real(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  BC_CURL_REAL(curl_easy_strerror);
  return real ? real(code) : "libcurl is not available";
}

// One argument follows the option; its type is given by the option's range.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  BC_CURL_REAL(curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = real(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = real(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    rc = real(curl, option, va_arg(args, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = real(curl, option, va_arg(args, curl_off_t));
  } else {
    rc = real(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  BC_CURL_REAL(curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode rc = real(curl, info, va_arg(args, void*));
  va_end(args);
  return rc;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  BC_CURL_REAL(curl_slist_append);
  return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  BC_CURL_REAL(curl_slist_free_all);
  if (real) real(list);
}

CURLM* curl_multi_init(void) {
  BC_CURL_REAL(curl_multi_init);
  return real ? real() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  BC_CURL_REAL(curl_multi_cleanup);
  return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  BC_CURL_REAL(curl_multi_add_handle);
  return real ? real(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  BC_CURL_REAL(curl_multi_remove_handle);
  return real ? real(multi, curl) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  BC_CURL_REAL(curl_multi_perform);
  return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  BC_CURL_REAL(curl_multi_info_read);
  if (left) *left = 0;
  return real ? real(multi, left) : nullptr;
}

}  // extern "C"
