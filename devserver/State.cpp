/*
 * Holds everything the control endpoint can change: the account, the build list, XML and logo
 * modes, and per-path fault, stall, drop, slow and redirect rules. All of it sits behind one
 * mutex, along with an in-memory request log that is also appended to an optional file. Control
 * parses a JSON body outside the lock, then ApplyLocked validates it and stores the rule under the
 * lock. The service reads rules through the Take methods, which look up the exact path, fall back
 * to "*", and count down a use. "reset" restores the account and builds from the options and
 * clears the rules and the log.
 */
#include "State.h"

#include <set>

namespace {

// Finds the rule for `path` (or "*"), counts this use and drops it when spent.
template <class T>
std::optional<T> Take(std::map<std::string, T>& rules, const std::string& path) {
  // An exact path beats "*". A Count of -1 never runs out, while Count 3 serves three uses and is
  // then erased. The copy returned is the one taken before the decrement.
  auto it = rules.find(path);
  if (it == rules.end()) it = rules.find("*");
  if (it == rules.end()) return std::nullopt;
  T rule = it->second;
  if (it->second.Count > 0 && --it->second.Count == 0) rules.erase(it);
  return rule;
}

// Modes that "xml" accepts; "normal" removes a path's mode instead of storing it.
const std::set<std::string> kXmlModes = {"normal",      "invalid",  "truncated",
                                         "no_branding", "no_stats", "bad_space"};
// Statuses that "fault" accepts; 0 and 200 disarm instead.
const std::set<int> kFaultStatuses = {400, 401, 403, 404, 407, 408, 410, 411,
                                      413, 429, 500, 501, 502, 503, 504};

}  // namespace

// The log file is opened in append mode, so lines from earlier runs are kept.
TServerState::TServerState(const TOptions& options) : FOptions(options) {
  ResetLocked();
  if (!options.LogFile.empty()) FLogFile = std::fopen(options.LogFile.c_str(), "a");
}

TServerState::~TServerState() {
  if (FLogFile) std::fclose(FLogFile);
}

// Callers must hold FMutex; the constructor is the exception, since nothing else can see the
// object yet. The request log is cleared too.
void TServerState::ResetLocked() {
  FAccount = FOptions.Account;
  FBuilds = FOptions.Builds;
  FBuildsBody.reset();
  FXmlModes.clear();
  FLogoMode = "normal";
  FFaults.clear();
  FStalls.clear();
  FDrops.clear();
  FSlows.clear();
  FRedirects.clear();
  FLog.clear();
}

std::string TServerState::Control(const std::string& name, const std::string& body, bool& known) {
  known = true;
  // A blank body and a JSON null are both treated as an empty object.
  std::optional<TJson> json =
      body.find_first_not_of(" \t\r\n") == std::string::npos ? TJson{} : ParseJson(body);
  if (!json) return "body is not JSON";
  if (json->Kind == TJson::jkNull) json->Kind = TJson::jkObject;
  if (json->Kind != TJson::jkObject) return "body is not a JSON object";
  std::lock_guard<std::mutex> lock(FMutex);
  return ApplyLocked(name, *json, known);
}

std::string TServerState::ApplyLocked(const std::string& name, const TJson& b, bool& known) {
  std::string path = b.String("path").value_or("");
  // A missing count means -1, unlimited uses.
  int64_t count = b.Int("count").value_or(-1);
  if (count < -1) return "\"count\" below -1";
  auto needPath = [&]() { return path.empty() ? std::string("\"path\" missing") : std::string(); };
  // "count":0 disarms whatever is armed under that name for the path.
  if (count == 0 && !path.empty()) {
    if (name == "fault")
      FFaults.erase(path);
    else if (name == "stall")
      FStalls.erase(path);
    else if (name == "drop")
      FDrops.erase(path);
    else if (name == "slow")
      FSlows.erase(path);
    else if (name == "redirect")
      FRedirects.erase(path);
    if (name == "fault" || name == "stall" || name == "drop" || name == "slow" || name == "redirect")
      return "";
  }

  if (name == "reset") {
    ResetLocked();
    return "";
  }
  if (name == "fault") {
    if (!needPath().empty()) return needPath();
    auto status = b.Int("status");
    if (!status) return "\"status\" missing";
    // Status 0 or 200 removes the fault rather than arming one.
    if (*status == 0 || *status == 200) {
      FFaults.erase(path);
      return "";
    }
    if (!kFaultStatuses.count(static_cast<int>(*status))) return "status not offered";
    FFaults[path] = TFault{static_cast<int>(*status), count};
    return "";
  }
  if (name == "stall") {
    if (!needPath().empty()) return needPath();
    TStall s;
    s.Count = count;
    // "answer_delay" takes precedence over "after_bytes". "seconds" defaults to 0, and a body with
    // neither key disarms the stall.
    if (auto delay = b.Double("answer_delay")) {
      s.AnswerDelay = *delay;
    } else if (auto after = b.Int("after_bytes")) {
      s.AfterBytes = *after;
      s.Seconds = b.Double("seconds").value_or(0);
      if (s.AfterBytes < 0) return "\"after_bytes\" below 0";
    } else {
      FStalls.erase(path);
      return "";
    }
    FStalls[path] = s;
    return "";
  }
  if (name == "drop") {
    if (!needPath().empty()) return needPath();
    auto after = b.Int("after_bytes");
    // Without "after_bytes" the drop is disarmed; "after_bytes":0 drops at once.
    if (!after) {
      FDrops.erase(path);
      return "";
    }
    if (*after < 0) return "\"after_bytes\" below 0";
    FDrops[path] = TDrop{*after, count};
    return "";
  }
  if (name == "slow") {
    if (!needPath().empty()) return needPath();
    int64_t rate = b.Int("bytes_per_second").value_or(0);
    // A missing, zero or negative rate disarms slowness for the path.
    if (rate <= 0) {
      FSlows.erase(path);
      return "";
    }
    FSlows[path] = TSlow{rate, count};
    return "";
  }
  if (name == "xml") {
    if (!needPath().empty()) return needPath();
    std::string mode = b.String("mode").value_or("normal");
    if (!kXmlModes.count(mode)) return "unknown mode " + mode;
    if (mode == "normal")
      FXmlModes.erase(path);
    else
      FXmlModes[path] = mode;
    return "";
  }
  if (name == "logo") {
    // The logo mode is global, not per path.
    std::string mode = b.String("mode").value_or("normal");
    if (mode != "normal" && mode != "not_png") return "unknown mode " + mode;
    FLogoMode = mode;
    return "";
  }
  if (name == "account") {
    std::map<std::string, std::string*> texts = {
        {"login", &FAccount.Login},
        {"password", &FAccount.Password},
        {"first_name", &FAccount.FirstName},
        {"last_name", &FAccount.LastName},
        {"title", &FAccount.Title},
        {"font_color", &FAccount.FontColor},
        {"top_color", &FAccount.TopColor},
        {"bottom_color", &FAccount.BottomColor},
        {"logo", &FAccount.Logo},
    };
    // Fields are applied in order, so when one is rejected, the fields before it keep their new
    // values.
    for (const auto& [key, value] : b.Fields) {
      if (key == "free_space") {
        auto space = b.Int("free_space");
        if (!space) return "\"free_space\" is not an integer";
        FAccount.FreeSpace = *space;
      } else if (auto it = texts.find(key); it != texts.end()) {
        if (value.Kind != TJson::jkString) return "\"" + key + "\" is not a string";
        *it->second = value.Text;
      } else {
        return "unknown account field " + key;
      }
    }
    return "";
  }
  if (name == "builds") {
    // A raw body replaces the generated list; setting "versions" clears any raw body.
    if (auto text = b.String("body")) {
      FBuildsBody = *text;
      return "";
    }
    const TJson* versions = b.Field("versions");
    if (!versions || versions->Kind != TJson::jkArray) return "\"versions\" or \"body\" missing";
    std::vector<std::string> list;
    for (const TJson& v : versions->Items) {
      if (v.Kind != TJson::jkString) return "versions must be strings";
      list.push_back(v.Text);
    }
    FBuilds = list;
    FBuildsBody.reset();
    return "";
  }
  if (name == "redirect") {
    if (!needPath().empty()) return needPath();
    TRedirect r;
    r.To = b.String("to").value_or("");
    // A missing, empty or "none" target disarms the redirect for the path.
    if (r.To.empty() || r.To == "none") {
      FRedirects.erase(path);
      return "";
    }
    if (r.To != "https" && r.To != "http" && r.To != "chain") return "\"to\" must be https, http or chain";
    r.Status = static_cast<int>(b.Int("status").value_or(302));
    if (r.Status != 301 && r.Status != 302 && r.Status != 303 && r.Status != 307 && r.Status != 308)
      return "redirect status must be 301, 302, 303, 307 or 308";
    r.Count = count;
    if (r.To == "chain") {
      // Example: {"to":"chain","count":3} gives Hops 3 with Count -1, so every request runs the
      // full three-hop chain.
      if (auto hops = b.Int("hops")) {
        r.Hops = static_cast<int>(*hops);
      } else if (count > 0) {
        // {"to":"chain","count":N} alone reads as N redirects in a row, every time.
        r.Hops = static_cast<int>(count);
        r.Count = -1;
      }
      // Up to 100 hops per chain.
      if (r.Hops < 1 || r.Hops > 100) return "\"hops\" must be 1 to 100";
    }
    FRedirects[path] = r;
    return "";
  }
  known = false;
  return "unknown control " + name;
}

TAccount TServerState::Account() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FAccount;
}

void TServerState::TakeSpace(int64_t bytes) {
  std::lock_guard<std::mutex> lock(FMutex);
  // Clamps at zero, so an upload larger than the free space leaves 0.
  FAccount.FreeSpace = FAccount.FreeSpace > bytes ? FAccount.FreeSpace - bytes : 0;
}

std::vector<std::string> TServerState::Builds() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FBuilds;
}

std::optional<std::string> TServerState::BuildsBody() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FBuildsBody;
}

std::string TServerState::XmlMode(const std::string& path) {
  std::lock_guard<std::mutex> lock(FMutex);
  auto it = FXmlModes.find(path);
  return it == FXmlModes.end() ? "normal" : it->second;
}

std::string TServerState::LogoMode() {
  std::lock_guard<std::mutex> lock(FMutex);
  return FLogoMode;
}

std::optional<TFault> TServerState::TakeFault(const std::string& path) {
  std::lock_guard<std::mutex> lock(FMutex);
  return Take(FFaults, path);
}

std::optional<TStall> TServerState::TakeStall(const std::string& path) {
  std::lock_guard<std::mutex> lock(FMutex);
  return Take(FStalls, path);
}

std::optional<TDrop> TServerState::TakeDrop(const std::string& path) {
  std::lock_guard<std::mutex> lock(FMutex);
  return Take(FDrops, path);
}

std::optional<TSlow> TServerState::TakeSlow(const std::string& path) {
  std::lock_guard<std::mutex> lock(FMutex);
  return Take(FSlows, path);
}

std::optional<TRedirect> TServerState::TakeRedirect(const std::string& path, bool tls) {
  std::lock_guard<std::mutex> lock(FMutex);
  auto it = FRedirects.find(path);
  if (it == FRedirects.end()) it = FRedirects.find("*");
  if (it == FRedirects.end()) return std::nullopt;
  // A scheme switch only makes sense from the other scheme's port.
  if ((it->second.To == "https" && tls) || (it->second.To == "http" && !tls)) return std::nullopt;
  TRedirect r = it->second;
  if (it->second.Count > 0 && --it->second.Count == 0) FRedirects.erase(it);
  return r;
}

bool TServerState::ReadFaultsArmed() {
  std::lock_guard<std::mutex> lock(FMutex);
  // True for a byte-position stall or any drop on any path, including "*".
  for (const auto& [path, stall] : FStalls)
    if (stall.AfterBytes >= 0) return true;
  return !FDrops.empty();
}

void TServerState::Log(const std::string& jsonLine) {
  std::lock_guard<std::mutex> lock(FMutex);
  FLog.push_back(jsonLine);
  if (FLogFile) {
    std::fputs(jsonLine.c_str(), FLogFile);
    std::fputc('\n', FLogFile);
    // Flushed after every line, so a reader of the file sees each request as soon as it is logged.
    std::fflush(FLogFile);
  }
}

std::string TServerState::LogText() {
  std::lock_guard<std::mutex> lock(FMutex);
  std::string text;
  // Lines come out in arrival order, one JSON object per line.
  for (const std::string& line : FLog) text += line + "\n";
  return text;
}
