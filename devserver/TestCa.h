#pragma once
#include <openssl/ssl.h>

#include <string>

// At start the server makes a throw-away CA and a certificate for "localhost",
// 127.0.0.1 and ::1 signed by it; clients trust the CA file explicitly.
// Returns the TLS context for the HTTPS port, or nullptr with `error` set.
SSL_CTX* MakeTestTlsContext(const std::string& caOutPath, std::string& error);
