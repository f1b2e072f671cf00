/*
 * Turns the command line into TOptions and supplies the usage text. Each argument is matched in
 * turn: free-text options through a map from option name to the field they set, flags and numeric
 * or list options through explicit branches that validate their value. Fault and control options
 * are not applied here; they are queued as name and JSON pairs in Controls, in command-line order.
 */
#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <map>

#include "Json.h"

namespace {

bool ToInt(const std::string& text, int64_t& value) {
  // The whole text must be a base-10 integer within long long range: "", "12x" and an overflow
  // (errno set) all fail.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  // Using <= lets the item after the last comma be taken; empty items are dropped, so "a,,b,"
  // gives {a, b} and "" gives an empty list.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(pos, comma - pos);
    if (!item.empty()) out.push_back(item);
    pos = comma + 1;
  }
  return out;
}

}  // namespace

std::string HelpText() {
  return R"(Usage: corvana-devserver [options]

A local stand-in for one Corvana account and for the maker's build list, on
127.0.0.1 only. The first line written to stdout is
  corvana-devserver http=PORT https=PORT ca=PATH
(https=-1 and ca= empty without a TLS port). Ends on SIGTERM or SIGINT.

Ports and files:
  --port N            plain HTTP port (0, the default, picks a free one)
  --tls-port N        HTTPS port (0, the default, picks a free one; -1 none)
  --upload-dir DIR    where uploads are stored (created if missing; default: a
                      new folder under $TMPDIR, named on the second line)
  --discard           read uploads and throw their bytes away (no files)
  --log FILE          append the request log to FILE, one JSON object a line
  --ca-out FILE       where to write the test CA certificate (PEM; default:
                      corvana-devserver-ca-<pid>.pem under $TMPDIR)
  --quiet             write nothing after the first lines
  --read-size BYTES   read upload bodies in pieces of at most BYTES
                      (default 262144; 1 tests the body scanner byte by byte)
  --help              this text

The account (each also settable while running, see /_control/account):
  --login L           login name (default demo)
  --password P        password (default demo)
  --free-space BYTES  free space (default 10737418240)
  --title T           branding title (default "Demo Account")
  --font-color HEX    #RRGGBB (default #FFFFFF)
  --top-color HEX     #RRGGBB (default #1F4E79)
  --bottom-color HEX  #RRGGBB (default #2E75B6)
  --logo PATH         path of the logo (default /images/logo.png)
  --first-name N      (default Demo)
  --last-name N       (default User)
  --builds LIST       versions in the build list, comma-separated
                      (default 1.2.0.63)

Faults at start (the same as the control requests of the same name):
  --control NAME=JSON apply POST /_control/NAME with body JSON; repeatable.
                      Example: --control 'fault={"path":"/api/assets","status":500}'
  --fault PATH=STATUS answer STATUS on PATH, always

Endpoints: GET /api/account.xml, GET /api/user, GET <logo path>,
POST /api/assets (multipart/form-data, part "file"), all with Basic
authentication; GET /tools/plendo/windows/build.xml without it.
Control (loopback): POST /_control/{reset,fault,stall,drop,slow,xml,logo,
account,builds,redirect}, GET /_control/log. See devserver/README.md.
)";
}

bool ParseOptions(int argc, char** argv, TOptions& o, bool& help, std::string& message) {
  help = false;
  // Options that take any text are written straight into the field they point to; a repeated
  // option keeps its last value.
  std::map<std::string, std::string*> texts = {
      {"--upload-dir", &o.UploadDir},
      {"--log", &o.LogFile},
      {"--ca-out", &o.CaOut},
      {"--login", &o.Account.Login},
      {"--password", &o.Account.Password},
      {"--title", &o.Account.Title},
      {"--font-color", &o.Account.FontColor},
      {"--top-color", &o.Account.TopColor},
      {"--bottom-color", &o.Account.BottomColor},
      {"--logo", &o.Account.Logo},
      {"--first-name", &o.Account.FirstName},
      {"--last-name", &o.Account.LastName},
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    // Only "--" options may carry an inline value, so --port=8080 and --port 8080 are the same;
    // the split is at the first '='.
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
    }
    // Help wins over anything after it, even unknown options, but errors in earlier arguments have
    // already been returned.
    if (arg == "--help" || arg == "-h") {
      help = true;
      return true;
    }
    // Flags take no value; an inline one such as --quiet=no is ignored and the flag is still set.
    if (arg == "--discard") {
      o.Discard = true;
      continue;
    }
    if (arg == "--quiet") {
      o.Quiet = true;
      continue;
    }
    if (!inlineValue) {
      // A value-taking option at the end of the line is an error; otherwise the next argument is
      // consumed whatever it looks like, even one starting with "--".
      if (i + 1 >= argc) {
        message = "option " + arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    int64_t number = 0;
    if (auto it = texts.find(arg); it != texts.end()) {
      *it->second = value;
    } else if (arg == "--port" || arg == "--tls-port") {
      // --port allows 0 (pick a free port) up to 65535; --tls-port also allows -1 for no TLS port.
      if (!ToInt(value, number) || number < (arg == "--port" ? 0 : -1) || number > 65535) {
        message = "bad port for " + arg + ": " + value;
        return false;
      }
      (arg == "--port" ? o.HttpPort : o.TlsPort) = static_cast<int>(number);
    } else if (arg == "--free-space") {
      if (!ToInt(value, number)) {
        message = "bad byte count for --free-space: " + value;
        return false;
      }
      o.Account.FreeSpace = number;
    } else if (arg == "--read-size") {
      // Between 1 byte and 16 MiB (16 << 20 = 16777216).
      if (!ToInt(value, number) || number < 1 || number > (16 << 20)) {
        message = "bad size for --read-size: " + value;
        return false;
      }
      o.ReadSize = number;
    } else if (arg == "--builds") {
      // Replaces the default list rather than adding to it.
      o.Builds = SplitList(value);
    } else if (arg == "--control") {
      // Split at the first '=' since the JSON may itself contain '='.
      size_t eq = value.find('=');
      if (eq == std::string::npos) {
        message = "--control wants NAME=JSON: " + value;
        return false;
      }
      o.Controls.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (arg == "--fault") {
      // Split at the last '=' so a path may contain '='; /api/assets=500 becomes a "fault" control
      // with body {"path":"/api/assets","status":500}.
      size_t eq = value.rfind('=');
      if (eq == std::string::npos || !ToInt(value.substr(eq + 1), number)) {
        message = "--fault wants PATH=STATUS: " + value;
        return false;
      }
      o.Controls.emplace_back("fault", "{\"path\":" + JsonQuote(value.substr(0, eq)) +
                                           ",\"status\":" + std::to_string(number) + "}");
    } else {
      message = "unknown option " + arg + " (see --help)";
      return false;
    }
  }
  return true;
}
