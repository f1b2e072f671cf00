/*
 * Serves the account endpoints, the build list and a loopback-only control endpoint through
 * httplib. Each GET and POST goes first through Front, which may answer with an armed redirect, an
 * armed status fault or an authentication challenge, and otherwise through Deliver, which applies
 * any stall, drop or rate armed for the path while the body is written. Uploads to the assets path
 * are read by hand from the connection into a multipart scanner, which hashes the file part and
 * may store it under a unique name. All armed behaviour and the account come from TServerState,
 * and each Take call spends one use of a rule. LogRequest records the raw request head and the
 * connection's extras as one JSON line before the answer goes out.
 */
#include "Service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "Crypto.h"
#include "Json.h"
#include "Multipart.h"
#include "Png.h"
#include "Stopping.h"

namespace {

// Routes are compared with PathOf(req), the target without its query; kControl is matched as a
// prefix only.
const char kAssets[] = "/api/assets";
const char kAccountXml[] = "/api/account.xml";
const char kUser[] = "/api/user";
const char kBuildList[] = "/tools/plendo/windows/build.xml";
const char kControl[] = "/_control/";
// With a charset, httplib leaves the answer uncompressed even for a client that
// accepts gzip: what goes out is exactly what the faults count in.
const char kXmlType[] = "application/xml; charset=utf-8";

// Covers element text and double-quoted attributes; apostrophes pass through unchanged. For
// example, `a<b&c` becomes `a&lt;b&amp;c`.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Cut inside a tag near the end, so a reader sees data ending mid-tag.
std::string Truncate(const std::string& xml) {
  // Example: for "<a><b>x</b></a>", the last "</" is at 11 and the one before it at 7, so the
  // result is the first 10 characters, "<a><b>x</b". With a single "</", the cut falls three
  // characters into that tag. With no "</" at all, or one at index 0 or 1, half the text is kept.
  size_t at = xml.rfind("</");
  if (at == std::string::npos || at < 2) return xml.substr(0, xml.size() / 2);
  size_t cut = xml.rfind("</", at - 1);
  return xml.substr(0, (cut == std::string::npos ? at : cut) + 3);
}

// Every error and redirect body has this same three-element shape; only the message is escaped.
std::string ErrorXml(int status, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error>\n  <status>" + std::to_string(status) +
         "</status>\n  <message>" + XmlEscape(message) + "</message>\n</error>\n";
}

// The request target without its query.
std::string PathOf(const httplib::Request& req) {
  // The raw target keeps any percent-encoding, whereas httplib's req.path holds the decoded path.
  size_t q = req.target.find('?');
  return q == std::string::npos ? req.target : req.target.substr(0, q);
}

std::string QueryOf(const std::string& target) {
  size_t q = target.find('?');
  return q == std::string::npos ? "" : target.substr(q + 1);
}

// The value of one query parameter, or "".
std::string QueryParam(const std::string& query, const std::string& name) {
  // The `<=` bound lets a trailing empty item be examined. Matching on the "name=" prefix keeps
  // "_hop" from matching "_hops=3". The first occurrence wins, the value is returned undecoded,
  // and "name=" with an empty value looks the same as an absent parameter.
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    std::string item = query.substr(pos, amp - pos);
    if (item.rfind(name + "=", 0) == 0) return item.substr(name.size() + 1);
    pos = amp + 1;
  }
  return "";
}

// Keeps the other items in their order and drops empty ones. For example, "a=1&&_hop=2&b" gives
// "a=1&b".
std::string WithoutHopParams(const std::string& query) {
  std::string out;
  size_t pos = 0;
  while (pos < query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    std::string item = query.substr(pos, amp - pos);
    if (item.rfind("_hop=", 0) != 0 && item.rfind("_hops=", 0) != 0 && !item.empty())
      out += (out.empty() ? "" : "&") + item;
    pos = amp + 1;
  }
  return out;
}

// Purely textual: 127.x.x.x, ::1, and IPv4-mapped 127 addresses.
bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// The request line and headers exactly as they came, split up.
struct TRawHead {
  std::string Method, Target, Version;
  std::vector<std::pair<std::string, std::string>> Headers;
};

// Blank lines before the request line are skipped. The request line is split at its first and last
// space, so "GET /a b HTTP/1.1" gives the target "/a b", and "GET /x" gives the target "/x" with
// no version. Header lines are split at their first colon, with blanks trimmed from the value. A
// line with no colon becomes a name with an empty value. Parsing stops at the first empty line.
TRawHead ParseRawHead(const std::string& head) {
  TRawHead out;
  size_t pos = head.find_first_not_of("\r\n");
  bool first = true;
  while (pos != std::string::npos && pos < head.size()) {
    size_t eol = head.find('\n', pos);
    std::string line = head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? std::string::npos : eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      size_t a = line.find(' ');
      size_t b = line.rfind(' ');
      out.Method = line.substr(0, a);
      if (a != std::string::npos) {
        out.Target = b > a ? line.substr(a + 1, b - a - 1) : line.substr(a + 1);
        if (b > a) out.Version = line.substr(b + 1);
      }
      continue;
    }
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    size_t s = value.find_first_not_of(" \t");
    size_t e = value.find_last_not_of(" \t");
    value = s == std::string::npos ? "" : value.substr(s, e - s + 1);
    out.Headers.emplace_back(name, value);
  }
  return out;
}

// The last component of a client's file name, safe to create in one folder.
std::string SafeName(const std::string& filename) {
  // Both '/' and '\' count as separators, so "..\\a/b.txt" gives "b.txt". Names that are empty,
  // "." or ".." become "upload".
  size_t cut = filename.find_last_of("/\\");
  std::string name = cut == std::string::npos ? filename : filename.substr(cut + 1);
  for (char& c : name)
    if (c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "upload";
  // Keep below NAME_MAX, leaving room for a suffix, without splitting a UTF-8 sequence.
  if (name.size() > 200) {
    size_t n = 200;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    name.resize(n);
  }
  return name;
}

// Creates the file under `name`, or "stem-1.ext", "stem-2.ext"... when taken.
int CreateUnique(const std::string& dir, const std::string& name, std::string& storedAs) {
  // A leading dot does not start an extension, so ".env" becomes ".env-1", while "a.tar.gz"
  // becomes "a.tar-1.gz". O_EXCL makes the check and the creation one step, so two uploads never
  // get the same name. Any error other than EEXIST ends the search. The caller owns the returned
  // descriptor.
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 0; n < 100000; ++n) {
    std::string candidate = n == 0 ? name : stem + "-" + std::to_string(n) + ext;
    int fd = ::open((dir + "/" + candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      storedAs = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Short writes advance through the buffer, EINTR retries, and a zero-byte write counts as failure
// so the loop cannot spin.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Sleeps as long as `bytes` take at `rate` bytes per second since `start`.
void Pace(std::chrono::steady_clock::time_point start, int64_t bytes, int64_t rate) {
  // Sleeps until an absolute deadline measured from `start`, so time spent writing is absorbed
  // instead of piling up. For example, a rate of 1000 and 500 bytes give a deadline of start + 0.5
  // s.
  if (rate <= 0) return;
  auto due = start + std::chrono::duration<double>(static_cast<double>(bytes) / rate);
  double wait = std::chrono::duration<double>(due - std::chrono::steady_clock::now()).count();
  if (wait > 0) SleepUnlessStopped(wait);
}

}  // namespace

// Keeps references only, so the state and the options must outlive the service.
TService::TService(TServerState& state, const TOptions& options) : FState(state), FOptions(options) {}

void TService::Install(TLoopbackServer& server, bool tls) {
  // Post uses the ContentReader form so httplib leaves the body unread; Post and Upload read it
  // from the connection themselves.
  server.Get(".*", [this, tls](const httplib::Request& req, httplib::Response& res) { Get(req, res, tls); });
  server.Post(".*", [this, tls](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader&) { Post(req, res, tls); });
  // Logged just before the answer is written: a client that has its answer
  // finds the request in the log.
  server.set_post_routing_handler(
      [this, tls](const httplib::Request& req, httplib::Response& res) { LogRequest(req, res, tls); });
  // Checked once per accepted connection: when any byte-position stall or any drop is armed, the
  // receive buffer is shrunk. Upload restores it when neither applies to its request.
  server.SetConnectionHook([this](TConnStream& conn) {
    if (FState.ReadFaultsArmed()) conn.ShrinkReceiveBuffer(65536);
  });
  // Uploads are read by hand from the connection; nothing is buffered whole.
  server.set_payload_max_length(1 << 20);
}

// The scheme is matched case-insensitively and spaces before the token are skipped. The decoded
// text must equal "login:password" exactly, and a token that is not Base64 fails.
bool TService::Authorized(const httplib::Request& req) {
  std::string value = req.get_header_value("Authorization");
  if (value.size() < 6) return false;
  std::string scheme = value.substr(0, 6);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "basic ") return false;
  std::string token = value.substr(6);
  size_t s = token.find_first_not_of(' ');
  token = s == std::string::npos ? "" : token.substr(s);
  std::string decoded;
  if (!FromBase64(token, decoded)) return false;
  TAccount account = FState.Account();
  return decoded == account.Login + ":" + account.Password;
}

bool TService::Front(const httplib::Request& req, httplib::Response& res, bool tls, bool needAuth,
                     bool plain) {
  // Order matters: a redirect answers before a fault, and a fault answers before authentication.
  // An armed fault therefore reaches a client that has no credentials.
  std::string path = PathOf(req);
  std::string query = QueryOf(req.target);
  std::string hop = QueryParam(query, "_hop"), hops = QueryParam(query, "_hops");
  std::optional<TRedirect> redirect;
  int hopNumber = 0;
  // Trace for a chain of 3: the first request has no hop, so it goes to _hop=1&_hops=3, then
  // _hop=2, then _hop=3. That last one is not below 3, so it falls through to faults and
  // authentication: three redirects in all. Non-numeric values parse as 0.
  if (!hop.empty() && !hops.empty()) {
    // A later hop of a chain: the chain's length travels in the address.
    hopNumber = std::atoi(hop.c_str());
    int total = std::atoi(hops.c_str());
    if (hopNumber < total) {
      redirect = TRedirect{"chain", 302, total, -1};
      std::string status = QueryParam(query, "_status");
      if (!status.empty()) redirect->Status = std::atoi(status.c_str());
    }
  } else {
    // Only a request that is not a chain continuation spends a use of the armed redirect.
    redirect = FState.TakeRedirect(path, tls);
  }
  if (redirect) {
    std::string host = req.get_header_value("Host");
    if (host.empty()) host = "127.0.0.1";
    // Strips a port unless a ']' follows the last colon. "[::1]:8080" gives "[::1]", "[::1]" stays
    // as it is, and "h:80" gives "h".
    size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos)
      host = host.substr(0, colon);
    // A chain stays on the current scheme's port, while http and https switch to the other
    // listener. FTlsPort stays -1 until SetPorts is called.
    bool toTls = redirect->To == "https" || (redirect->To == "chain" && tls);
    int port = redirect->To == "chain" ? (tls ? FTlsPort : FHttpPort) : (toTls ? FTlsPort : FHttpPort);
    std::string rest = WithoutHopParams(query);
    if (redirect->To == "chain") {
      rest += (rest.empty() ? "" : "&") + std::string("_hop=") + std::to_string(hopNumber + 1) +
              "&_hops=" + std::to_string(redirect->Hops);
      if (redirect->Status != 302) rest += "&_status=" + std::to_string(redirect->Status);
    }
    std::string location = std::string(toTls ? "https://" : "http://") + host + ":" + std::to_string(port) +
                           path + (rest.empty() ? "" : "?" + rest);
    res.set_header("Location", location);
    Answer(path, res, redirect->Status, ErrorXml(redirect->Status, "moved to " + location), plain);
    return true;
  }
  // 401 and 407 faults carry their challenge headers so clients treat them as real authentication
  // failures.
  if (auto fault = FState.TakeFault(path)) {
    if (fault->Status == 401) res.set_header("WWW-Authenticate", "Basic realm=\"Corvana\"");
    if (fault->Status == 407) res.set_header("Proxy-Authenticate", "Basic realm=\"Corvana proxy\"");
    Answer(path, res, fault->Status, ErrorXml(fault->Status, "fault armed on " + path), plain);
    return true;
  }
  // Only reached when no redirect or fault answered, so every credential check sees an unfaulted
  // request.
  if (needAuth && !Authorized(req)) {
    res.set_header("WWW-Authenticate", "Basic realm=\"Corvana\"");
    Answer(path, res, 401, ErrorXml(401, "authentication required"), plain);
    return true;
  }
  return false;
}

void TService::Answer(const std::string& path, httplib::Response& res, int status, const std::string& body,
                      bool plain) {
  // The plain path sets the content directly and consumes no stall, drop or slow rule, so Upload
  // can spend those on reading its body.
  if (!plain) return Deliver(path, res, status, body, kXmlType);
  res.status = status;
  res.set_content(body, kXmlType);
}

void TService::Deliver(const std::string& path, httplib::Response& res, int status, std::string body,
                       const std::string& contentType) {
  res.status = status;
  // Each answer spends one use of each rule armed for the path, whether or not the rule ends up
  // affecting the bytes.
  std::optional<TStall> stall = FState.TakeStall(path);
  std::optional<TDrop> drop = FState.TakeDrop(path);
  std::optional<TSlow> slow = FState.TakeSlow(path);
  if (stall && stall->AnswerDelay > 0) SleepUnlessStopped(stall->AnswerDelay);
  // A stall with only an answer delay has already slept above, so it needs no pacing.
  bool paced = (stall && stall->AfterBytes >= 0) || drop || slow;
  if (!paced) {
    res.set_content(body, contentType.c_str());
    return;
  }
  // Answer in small pieces so a stall, a drop or a rate falls where it is asked.
  auto text = std::make_shared<std::string>(std::move(body));
  auto start = std::chrono::steady_clock::now();
  int64_t stallAt = stall && stall->AfterBytes >= 0 ? stall->AfterBytes : -1;
  double stallFor = stall ? stall->Seconds : 0;
  int64_t dropAt = drop ? drop->AfterBytes : -1;
  int64_t rate = slow ? slow->BytesPerSecond : 0;
  auto stalled = std::make_shared<bool>(false);
  // A drop at or past the body's end sends the whole body, so it is flagged in the log only when
  // it falls inside.
  if (dropAt >= 0 && dropAt < static_cast<int64_t>(text->size())) {
    if (TConnStream* conn = CurrentConnection())
      conn->Extra.Bool("dropped", true).Int("dropped_after", dropAt);
  }
  // httplib calls the provider repeatedly with the next offset. Pieces are 4096 bytes, or rate/10
  // clamped to 1..4096, so a rate of 1000 sends 100-byte pieces about ten times a second. Pieces
  // are also clipped to end at the drop and stall points. For example, with a drop at 1000, the
  // first write is 1000 bytes and the next call resets the connection.
  res.set_content_provider(
      text->size(), contentType,
      [text, start, stallAt, stallFor, dropAt, rate, stalled](size_t offset, size_t,
                                                              httplib::DataSink& sink) {
        int64_t at = static_cast<int64_t>(offset);
        if (dropAt >= 0 && at >= dropAt) {
          if (TConnStream* conn = CurrentConnection()) conn->Drop();
          return false;
        }
        // The shared flag makes the stall happen once per answer, not on each later call.
        if (stallAt >= 0 && at >= stallAt && !*stalled) {
          *stalled = true;
          SleepUnlessStopped(stallFor);
        }
        size_t piece =
            rate > 0 ? static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(rate / 10, 4096))) : 4096;
        piece = std::min(piece, text->size() - offset);
        if (dropAt > at) piece = std::min<size_t>(piece, static_cast<size_t>(dropAt - at));
        if (stallAt > at && !*stalled) piece = std::min<size_t>(piece, static_cast<size_t>(stallAt - at));
        if (!sink.write(text->data() + offset, piece)) return false;
        Pace(start, at + static_cast<int64_t>(piece), rate);
        return true;
      });
}

// "invalid" returns mismatched tags, "bad_space" puts a non-number in available_space, "no_stats"
// and "no_branding" leave out their element, and "truncated" cuts through Truncate.
std::string TService::AccountXml(const std::string& mode) {
  if (mode == "invalid") return "<account><stats available_space=\"1\"></branding_info>\n";
  TAccount a = FState.Account();
  std::string space = mode == "bad_space" ? "plenty" : std::to_string(a.FreeSpace);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<account>\n";
  if (mode != "no_stats") xml += "  <stats available_space=\"" + space + "\"></stats>\n";
  if (mode != "no_branding") {
    xml += "  <branding_info>\n    <title>" + XmlEscape(a.Title) + "</title>\n    <font_color>" +
           XmlEscape(a.FontColor) + "</font_color>\n    <top_color>" + XmlEscape(a.TopColor) +
           "</top_color>\n    <bottom_color>" + XmlEscape(a.BottomColor) + "</bottom_color>\n    <logo>" +
           XmlEscape(a.Logo) +
           "</logo>\n    <updated>2026-01-01T00:00:00Z</updated>\n    <background_image></background_image>\n"
           "  </branding_info>\n";
  }
  xml += "</account>\n";
  return mode == "truncated" ? Truncate(xml) : xml;
}

std::string TService::UserXml(const std::string& mode) {
  if (mode == "invalid") return "<user><first-name>x</last-name>\n";
  TAccount a = FState.Account();
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user>\n  <login>" + XmlEscape(a.Login) +
                    "</login>\n  <first-name>" + XmlEscape(a.FirstName) + "</first-name>\n  <last-name>" +
                    XmlEscape(a.LastName) + "</last-name>\n</user>\n";
  return mode == "truncated" ? Truncate(xml) : xml;
}

std::string TService::BuildsXml(const std::string& mode) {
  // A body set through the control endpoint is sent verbatim and overrides every mode.
  if (auto body = FState.BuildsBody()) return *body;
  if (mode == "invalid") return "<rss><channel></builds></rss>\n";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss>\n  <channel>\n    <builds>\n";
  for (const std::string& v : FState.Builds())
    xml += "      <build>\n        <version>" + XmlEscape(v) + "</version>\n      </build>\n";
  xml += "    </builds>\n  </channel>\n</rss>\n";
  return mode == "truncated" ? Truncate(xml) : xml;
}

void TService::Get(const httplib::Request& req, httplib::Response& res, bool tls) {
  std::string path = PathOf(req);
  // Control reads are for loopback clients only, and "log" is the only one offered.
  if (path.rfind(kControl, 0) == 0) {
    if (!IsLoopback(req.remote_addr)) {
      res.status = 403;
      return;
    }
    if (path == "/_control/log") {
      res.set_content(FState.LogText(), "application/x-ndjson");
    } else {
      res.status = 404;
    }
    return;
  }
  if (path == kBuildList) {
    if (!Front(req, res, tls, false)) Deliver(path, res, 200, BuildsXml(FState.XmlMode(path)), kXmlType);
    return;
  }
  TAccount account = FState.Account();
  // The logo path is whatever the account names; match it raw, decoded or with its query.
  bool isLogo = path == account.Logo || req.path == account.Logo || req.target == account.Logo;
  bool known = path == kAccountXml || path == kUser || isLogo;
  if (!known) {
    if (!Front(req, res, tls, false)) Deliver(path, res, 404, ErrorXml(404, "no such address"), kXmlType);
    return;
  }
  // The account, the user and the logo all need credentials; unknown addresses and the build list
  // do not.
  if (Front(req, res, tls, true)) return;
  if (path == kAccountXml && !isLogo) {
    Deliver(path, res, 200, AccountXml(FState.XmlMode(path)), kXmlType);
  } else if (path == kUser) {
    Deliver(path, res, 200, UserXml(FState.XmlMode(path)), kXmlType);
  } else if (FState.LogoMode() == "not_png") {
    Deliver(path, res, 200, "GIF89a: this is not the PNG you asked for\n", "image/png");
  } else {
    // Drawn once, on the first request that reaches it, and shared by every later one.
    static const std::string logo = DrawLogoPng(120, 40, 0x1F4E79, 0x2E75B6);
    Deliver(path, res, 200, logo, "image/png");
  }
}

void TService::Post(const httplib::Request& req, httplib::Response& res, bool tls) {
  std::string path = PathOf(req);
  if (path == kAssets) {
    Upload(req, res, tls);
    return;
  }
  // Small bodies only here: read it whole.
  TConnStream* conn = CurrentConnection();
  std::string body;
  // A missing Content-Length reads as 0. For a chunked or oversized body nothing is read, so the
  // connection is closed after the 413 instead of being reused with unread bytes.
  int64_t length =
      req.has_header("Content-Length") ? std::atoll(req.get_header_value("Content-Length").c_str()) : 0;
  if (req.has_header("Transfer-Encoding") || length < 0 || length > (1 << 20)) {
    conn->CloseAfterAnswer = true;
    res.status = 413;
    return;
  }
  body.resize(static_cast<size_t>(length));
  size_t got = 0;
  while (got < body.size()) {
    // EOF or an error before the declared length gives a 400 and closes the connection.
    ssize_t n = conn->read(body.data() + got, body.size() - got);
    if (n <= 0) {
      conn->CloseAfterAnswer = true;
      res.status = 400;
      return;
    }
    got += static_cast<size_t>(n);
  }
  if (path.rfind(kControl, 0) == 0) {
    ControlRequest(req, res, body);
    return;
  }
  if (!Front(req, res, tls, false)) Deliver(path, res, 404, ErrorXml(404, "no such address"), kXmlType);
}

void TService::ControlRequest(const httplib::Request& req, httplib::Response& res, const std::string& body) {
  if (!IsLoopback(req.remote_addr)) {
    res.status = 403;
    return;
  }
  // The control name is whatever follows "/_control/", for example "fault" from "/_control/fault".
  std::string name = PathOf(req).substr(sizeof kControl - 1);
  bool known = true;
  std::string error = FState.Control(name, body, known);
  // An unknown name gives 404, a rejected body gives 400, and success gives 200; the JSON says the
  // same.
  res.status = !known ? 404 : error.empty() ? 200 : 400;
  res.set_content(TJsonObject().Bool("ok", error.empty()).Str("error", error).Text() + "\n",
                  "application/json");
}

void TService::Upload(const httplib::Request& req, httplib::Response& res, bool tls) {
  TConnStream* conn = CurrentConnection();
  const std::string path = kAssets;
  // The read loop counts against Content-Length, so chunked bodies are refused outright.
  if (req.has_header("Transfer-Encoding") || !req.has_header("Content-Length")) {
    conn->CloseAfterAnswer = true;
    res.status = 411;
    res.set_content(ErrorXml(411, "a Content-Length is needed"), kXmlType);
    return;
  }
  int64_t length = std::atoll(req.get_header_value("Content-Length").c_str());
  // Decide the answer first; the body is read in every case, so the log shows
  // what was sent and the connection stays in step.
  bool answered = Front(req, res, tls, true, true);
  std::optional<TStall> stall = FState.TakeStall(path);
  std::optional<TDrop> drop = FState.TakeDrop(path);
  std::optional<TSlow> slow = FState.TakeSlow(path);
  bool store = !answered && !FOptions.Discard;
  // Without a byte-position read fault there is nothing to hold back, so the full receive buffer
  // is restored at once.
  if (!drop && !(stall && stall->AfterBytes >= 0)) conn->RestoreReceiveBuffer();

  std::string boundary = MultipartBoundary(req.get_header_value("Content-Type"));
  TSha256 sha;
  int fd = -1;
  std::string storedAs;
  bool writeFailed = false;
  TMultipartScanner scanner(
      boundary, "file",
      [&](const std::string& filename) {
        if (store) {
          fd = CreateUnique(FOptions.UploadDir, SafeName(filename), storedAs);
          writeFailed = fd < 0;
        }
      },
      [&](const char* data, size_t size) {
        sha.Add(data, size);
        if (fd >= 0 && !writeFailed && !WriteAll(fd, data, size)) writeFailed = true;
      });

  // Each read is clipped so a drop or stall lands on its exact byte, and under a rate it reads at
  // most rate/10 bytes. For example, with a stall after 100 and ReadSize 4096, the first read asks
  // for 100 bytes.
  std::vector<char> buffer(static_cast<size_t>(FOptions.ReadSize));
  int64_t received = 0;
  bool stalled = false, dropped = false, cut = false;
  auto start = std::chrono::steady_clock::now();
  while (received < length) {
    // The drop is checked before reading, so "after_bytes":0 drops without reading any of the
    // body.
    if (drop && received >= drop->AfterBytes) {
      dropped = true;
      break;
    }
    if (stall && stall->AfterBytes >= 0 && received >= stall->AfterBytes && !stalled) {
      stalled = true;
      SleepUnlessStopped(stall->Seconds);
      // Once the stall has been served, the rest of the body can flow at full speed.
      conn->RestoreReceiveBuffer();
    }
    int64_t want = std::min<int64_t>(length - received, static_cast<int64_t>(buffer.size()));
    if (drop && drop->AfterBytes > received) want = std::min(want, drop->AfterBytes - received);
    if (stall && !stalled && stall->AfterBytes > received)
      want = std::min(want, stall->AfterBytes - received);
    if (slow) want = std::min<int64_t>(want, std::max<int64_t>(1, slow->BytesPerSecond / 10));
    ssize_t n = conn->read(buffer.data(), static_cast<size_t>(want));
    if (n <= 0) {
      cut = true;
      break;
    }
    received += n;
    scanner.Feed(buffer.data(), static_cast<size_t>(n));
    if (slow) Pace(start, received, slow->BytesPerSecond);
  }

  // Recorded in every case, including drops and cuts, so the log shows what actually arrived.
  conn->Extra.Str("body_head_b64", Base64(scanner.Head()))
      .Str("body_tail_b64", Base64(scanner.Tail()))
      .Int("body_size", received)
      .Str("filename", scanner.Filename())
      .Int("file_size", static_cast<int64_t>(scanner.FileSize()))
      .Str("file_sha256", sha.HexDigest());
  // Complete means the whole declared body arrived, a "file" part was found and closed, and the
  // multipart body ended properly.
  bool complete = !dropped && !cut && scanner.FoundFile() && scanner.FileEnded() && scanner.Complete();
  if (fd >= 0) {
    ::close(fd);
    // A stored file survives only a complete and fully written upload.
    if (!complete || writeFailed) ::unlink((FOptions.UploadDir + "/" + storedAs).c_str());
  }
  // No answer is set: DropAfterLog makes LogRequest log status 0 and then reset the connection.
  if (dropped) {
    // The reset goes out once the request is logged and the partial file is
    // gone, so a client that sees it finds both done.
    conn->Extra.Bool("dropped", true);
    conn->DropAfterLog = true;
    return;
  }
  // A cut body still gets the 400 below, since it cannot be complete.
  if (cut) {
    conn->Extra.Bool("incomplete", true);
    conn->CloseAfterAnswer = true;
  }
  // An answer delay applies only after the body has been read, to whatever answer follows.
  if (stall && stall->AnswerDelay > 0) SleepUnlessStopped(stall->AnswerDelay);
  if (answered) return;
  if (!complete) {
    res.status = 400;
    res.set_content(ErrorXml(400, "expected a multipart/form-data body with a part named \"file\""),
                    kXmlType);
    return;
  }
  if (writeFailed) {
    res.status = 500;
    res.set_content(ErrorXml(500, "cannot store the file"), kXmlType);
    return;
  }
  if (!storedAs.empty()) conn->Extra.Str("stored_as", storedAs);
  // Only a stored (or discarded) complete upload reduces free space, by the file part's size.
  FState.TakeSpace(static_cast<int64_t>(scanner.FileSize()));
  res.status = 201;
  // When the file was discarded, the name given back is the sanitised client name.
  res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<asset>\n  <name>" +
                      XmlEscape(storedAs.empty() ? SafeName(scanner.Filename()) : storedAs) +
                      "</name>\n  <size>" + std::to_string(scanner.FileSize()) + "</size>\n</asset>\n",
                  kXmlType);
}

void TService::LogRequest(const httplib::Request& req, const httplib::Response& res, bool tls) {
  // The connection's raw head is used so the log shows the request line and headers exactly as
  // sent; control requests are never logged.
  TConnStream* conn = CurrentConnection();
  if (!conn) return;
  TRawHead head = ParseRawHead(conn->Head());
  if (head.Target.rfind(kControl, 0) == 0) return;
  std::string headers = "[";
  for (const auto& [name, value] : head.Headers) {
    if (headers.size() > 1) headers += ',';
    headers += "[" + JsonQuote(name) + "," + JsonQuote(value) + "]";
  }
  headers += "]";
  (void)req;
  TJsonObject record;
  record.Str("method", head.Method)
      .Str("path", head.Target)
      .Str("version", head.Version)
      .Bool("tls", tls)
      .Raw("headers", headers)
      .Int("status", conn->Dropped() || conn->DropAfterLog ? 0 : res.status);
  std::string extra = conn->Extra.Text();
  std::string line = record.Text();
  // "{}" has size 2, so only a non-empty extras object is merged. For example, {"a":1} and {"b":2}
  // give {"a":1,"b":2}: the record loses its closing brace and the extras lose their opening one.
  if (extra.size() > 2) line = line.substr(0, line.size() - 1) + "," + extra.substr(1);
  FState.Log(line);
  // The reset comes only after the line is stored, so a client that sees the reset finds the
  // request already logged.
  if (conn->DropAfterLog) conn->Drop();
}
