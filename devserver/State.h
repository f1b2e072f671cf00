#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Json.h"
#include "Options.h"

// Armed faults. Each is keyed by request path ("*" matches every path) and
// applies to the next Count requests there (-1: until reset).
struct TFault {
  int Status = 500;
  int64_t Count = -1;
};
struct TStall {
  int64_t AfterBytes = -1;  // stop reading (or answering) after this many body bytes...
  double Seconds = 0;       // ...for this long
  double AnswerDelay = 0;   // or: read everything, then hold the answer this long
  int64_t Count = -1;
};
struct TDrop {
  int64_t AfterBytes = 0;
  int64_t Count = -1;
};
struct TSlow {
  int64_t BytesPerSecond = 0;
  int64_t Count = -1;
};
struct TRedirect {
  std::string To;  // "https", "http" or "chain"
  int Status = 302;
  int Hops = 1;  // redirects in a row ("chain")
  int64_t Count = -1;
};

// Everything that control requests change, behind one lock: the account,
// the armed faults, the build list and the request log.
class TServerState {
 public:
  explicit TServerState(const TOptions& options);
  ~TServerState();

  // Applies POST /_control/<name>; returns "" or what was wrong (404 when the
  // name is unknown is signalled by `known`).
  std::string Control(const std::string& name, const std::string& body, bool& known);

  TAccount Account();
  void TakeSpace(int64_t bytes);
  std::vector<std::string> Builds();
  std::optional<std::string> BuildsBody();
  std::string XmlMode(const std::string& path);
  std::string LogoMode();

  std::optional<TFault> TakeFault(const std::string& path);
  std::optional<TStall> TakeStall(const std::string& path);
  std::optional<TDrop> TakeDrop(const std::string& path);
  std::optional<TSlow> TakeSlow(const std::string& path);
  std::optional<TRedirect> TakeRedirect(const std::string& path, bool tls);
  // Any stall or drop armed: new connections get a small receive buffer.
  bool ReadFaultsArmed();

  void Log(const std::string& jsonLine);
  std::string LogText();

 private:
  std::mutex FMutex;
  const TOptions FOptions;
  TAccount FAccount;
  std::vector<std::string> FBuilds;
  std::optional<std::string> FBuildsBody;
  std::map<std::string, std::string> FXmlModes;
  std::string FLogoMode = "normal";
  std::map<std::string, TFault> FFaults;
  std::map<std::string, TStall> FStalls;
  std::map<std::string, TDrop> FDrops;
  std::map<std::string, TSlow> FSlows;
  std::map<std::string, TRedirect> FRedirects;
  std::vector<std::string> FLog;
  FILE* FLogFile = nullptr;

  void ResetLocked();
  std::string ApplyLocked(const std::string& name, const TJson& body, bool& known);
};
