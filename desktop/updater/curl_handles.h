// Owners of libcurl's handles.
#pragma once

#include <curl/curl.h>

#include "common/unique_handle.h"

namespace lumen::updater {

// Lets UniqueHandle end a transfer handle; the cleanup also closes connections the handle kept
// open.
struct CurlEasyRelease {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
// Frees every node of the list, not just the first.
struct CurlSlistRelease {
  void operator()(curl_slist* h) const { curl_slist_free_all(h); }
};
// URL handles have their own cleanup call.
struct CurlUrlRelease {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

using CurlEasy = UniqueHandle<CURL, CurlEasyRelease>;
using CurlSlist = UniqueHandle<curl_slist, CurlSlistRelease>;
using CurlUrl = UniqueHandle<CURLU, CurlUrlRelease>;

}  // namespace lumen::updater
