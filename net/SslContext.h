#pragma once
#include <QObject>
#include <QString>

// How the TLS protocol version is chosen; every method negotiates TLS 1.2 or newer.
enum TSslVersionMethod : quint8 {
  sslV23_CLIENT,       // the highest version both sides support
  sslTLS_V1_2_CLIENT,  // the same floor, named explicitly
  sslTLS_V1_3_CLIENT,  // TLS 1.3 only
};

// The TLS settings shared by every request of the program.
//
// Certificates are always verified against the trusted CAs, with the host
// name; protocols older than TLS 1.2 and the ciphers the TLS library does not
// offer by default are never used. Credentials travel inside the requests, so
// none of that can be switched off. Sessions are resumed by the program's
// one transfer engine; the session settings are kept for their names and
// values only.
//
// Trusted CAs: SslCAFile / SslCAPath when set; otherwise SSL_CERT_FILE /
// SSL_CERT_DIR from the environment when set (as OpenSSL's own tools read
// them); otherwise the system's store.
class TSslContext : public QObject {
  Q_OBJECT
 public:
  explicit TSslContext(QObject* parent = nullptr);

  int SslVerifyDepth = 9;
  int SslOptions = 0;
  int SslVerifyPeerModes = 0;
  int SslSessionCacheModes = 0;
  TSslVersionMethod SslVersionMethod = sslV23_CLIENT;
  int SslSessionTimeout = 8000;
  int SslSessionCacheSize = 40960;
  QString SslCAFile;  // PEM file of trusted CAs
  QString SslCAPath;  // folder(s) of hashed CA certificates, ':'-separated

  // The CA file and folder a request uses (empty: the library's default).
  QString EffectiveCAFile() const;
  QString EffectiveCAPath() const;
};
