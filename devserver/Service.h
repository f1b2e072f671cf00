#pragma once
#include <httplib.h>

#include <string>

#include "Connection.h"
#include "Options.h"
#include "State.h"

// The account endpoints, the build list, the control endpoint and the
// request log, installed on both ports.
class TService {
 public:
  TService(TServerState& state, const TOptions& options);

  void Install(TLoopbackServer& server, bool tls);
  void SetPorts(int httpPort, int tlsPort) {
    FHttpPort = httpPort;
    FTlsPort = tlsPort;
  }

 private:
  TServerState& FState;
  const TOptions& FOptions;
  int FHttpPort = 0, FTlsPort = -1;

  void Get(const httplib::Request& req, httplib::Response& res, bool tls);
  void Post(const httplib::Request& req, httplib::Response& res, bool tls);
  void Upload(const httplib::Request& req, httplib::Response& res, bool tls);
  void ControlRequest(const httplib::Request& req, httplib::Response& res, const std::string& body);
  void LogRequest(const httplib::Request& req, const httplib::Response& res, bool tls);

  // Redirects, armed status faults and authentication, in that order; true
  // when one of them has answered the request.
  // `plain`: answer without the stalls and drops armed for the path (an
  // upload spends those on reading its body).
  bool Front(const httplib::Request& req, httplib::Response& res, bool tls, bool needAuth,
             bool plain = false);
  void Answer(const std::string& path, httplib::Response& res, int status, const std::string& body,
              bool plain);
  bool Authorized(const httplib::Request& req);
  // Sets the answer, with any stall, drop or slowness armed for the path.
  void Deliver(const std::string& path, httplib::Response& res, int status, std::string body,
               const std::string& contentType);

  std::string AccountXml(const std::string& mode);
  std::string UserXml(const std::string& mode);
  std::string BuildsXml(const std::string& mode);
};
