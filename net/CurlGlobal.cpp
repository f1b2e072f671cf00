/*
 * Calls curl_global_init at most once per process, through a function-local static.
 */
#include "net/CurlGlobal.h"

#include <curl/curl.h>

void CurlGlobalInit() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}
