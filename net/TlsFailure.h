#pragma once
#include <QString>

// Why a request could not get an answer from the server, as far as the
// connection and TLS tell.
enum TConnectFailure : quint8 {
  cfNone,
  cfRefused,        // nobody listens on the port
  cfNoTls,          // something answers there, but not TLS
  cfOldTls,         // the server offers only TLS versions older than 1.2
  cfCertExpired,    // expired, or not valid yet
  cfCertUntrusted,  // not signed by a trusted CA (self-signed among others)
  cfCertWrongName,  // valid, but issued for another host name
  cfTlsOther,       // any other TLS failure
};

// The failure of a TLS handshake: the curl result, the certificate check's
// result (an X509_V_ code) and the library's error text.
TConnectFailure ClassifyTlsFailure(int curlResult, long verifyResult, const QString& detail);

// The reason phrase a request ends with for it; detail for the others.
QString TlsFailureText(TConnectFailure failure, const QString& detail);
