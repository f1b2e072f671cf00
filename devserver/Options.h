#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The one account the server holds.
struct TAccount {
  std::string Login = "demo";
  std::string Password = "demo";
  int64_t FreeSpace = 10737418240LL;
  std::string Title = "Demo Account";
  std::string FontColor = "#FFFFFF";
  std::string TopColor = "#1F4E79";
  std::string BottomColor = "#2E75B6";
  std::string Logo = "/images/logo.png";
  std::string FirstName = "Demo";
  std::string LastName = "User";
};

struct TOptions {
  int HttpPort = 0;
  int TlsPort = 0;  // -1: no TLS port
  std::string UploadDir;
  bool Discard = false;
  TAccount Account;
  std::vector<std::string> Builds{"1.2.0.63"};
  std::string LogFile;
  std::string CaOut;
  bool Quiet = false;
  // Largest piece an upload body is read in (small values exercise the
  // multipart scanner at every split).
  int64_t ReadSize = 256 * 1024;
  // Control commands applied at start, as "name=json" (see --control).
  std::vector<std::pair<std::string, std::string>> Controls;
};

// Parses the command line. Returns false with `message` set on an error;
// `help` is set when --help was asked for.
bool ParseOptions(int argc, char** argv, TOptions& options, bool& help, std::string& message);
std::string HelpText();
