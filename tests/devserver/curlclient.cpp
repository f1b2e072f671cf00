/*
 * Runs one blocking libcurl easy transfer described by a TCurlRequest and gathers status, head,
 * body, redirect count and error text into a TCurlAnswer. One callback collects both header and
 * body bytes, each into its own buffer. The head is then cut to the last answer's head, so that
 * TCurlAnswer::Header reads that answer's headers.
 */
#include "curlclient.h"

#include <curl/curl.h>

namespace {

// Returning the full byte count tells libcurl everything was taken; a smaller return would abort
// the transfer.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
  return size * count;
}

}  // namespace

// Case-insensitive, and the first matching line wins. The value is trimmed, which also drops the
// trailing "\r". A missing header gives an empty array, and lines with no colon, such as the
// status line, are skipped.
QByteArray TCurlAnswer::Header(const QByteArray& name) const {
  for (const QByteArray& line : Head.split('\n')) {
    qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(colon + 1).trimmed();
  }
  return {};
}

TCurlAnswer CurlExchange(const TCurlRequest& r) {
  TCurlAnswer answer;
  CURL* curl = curl_easy_init();
  QByteArray url = r.Url.toUtf8(), userPassword = r.UserPassword.toUtf8(), ca = r.CaFile.toUtf8();
  QByteArray formFile = r.FormFile.toUtf8();
  QByteArray contentType = "Content-Type: " + r.ContentType;
  // Zeroed, so that a non-zero first byte after the transfer means libcurl wrote a message.
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals, which matters in a multithreaded test process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, r.TimeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.Body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.Head);
  if (r.Http10) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  if (!userPassword.isEmpty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERPWD, userPassword.constData());
  }
  if (!ca.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
  if (r.FollowRedirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, r.MaxRedirects);
    // The credentials go along to the other port, as the program sends them.
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 1L);
  }
  if (!formFile.isEmpty()) {
    mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    curl_mime_filedata(part, formFile.constData());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  } else if (!r.PostBody.isNull()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.PostBody.constData());
    // The explicit size lets bodies containing zero bytes be sent whole rather than cut at the
    // first zero.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.PostBody.size()));
    if (!r.ContentType.isEmpty()) headers = curl_slist_append(headers, contentType.constData());
    // An empty "Expect:" stops curl from sending Expect: 100-continue.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The status stays 0 when no answer arrived at all.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &answer.RedirectCount);
  answer.Status = static_cast<int>(status);
  // The buffer's detailed message is used when present, and the generic text for the code
  // otherwise.
  if (code != CURLE_OK) answer.Error = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
  // With redirects followed, keep only the last answer's head.
  qsizetype last = answer.Head.lastIndexOf("HTTP/");
  // A match at 0 means there was only one head; a later match also drops any earlier 100 Continue
  // head.
  if (last > 0) answer.Head = answer.Head.mid(last);
  // The header list and the form are freed only after the transfer.
  curl_slist_free_all(headers);
  curl_mime_free(mime);
  curl_easy_cleanup(curl);
  return answer;
}
