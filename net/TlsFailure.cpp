/*
 * Turns a failed TLS handshake into one of the TConnectFailure kinds, then into the reason phrase
 * a request ends with. ClassifyTlsFailure looks at the curl result first, then at the certificate
 * check's code or the library's error text. TlsFailureText maps each kind to a fixed sentence and
 * passes the detail through only for the remaining kinds. Neither function keeps state.
 */
#include "net/TlsFailure.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

TConnectFailure ClassifyTlsFailure(int curlResult, long verifyResult, const QString& detail) {
  // A name complaint in the text wins over the verify code, so a chain that passed but names
  // another host still gives cfCertWrongName; with no such text, an unlisted code gives
  // cfTlsOther.
  if (curlResult == CURLE_PEER_FAILED_VERIFICATION || curlResult == CURLE_SSL_ISSUER_ERROR) {
    // libcurl checks the host name itself, after the chain was accepted.
    if (detail.contains(QLatin1String("subject name"), Qt::CaseInsensitive) ||
        detail.contains(QLatin1String("does not match"), Qt::CaseInsensitive))
      return cfCertWrongName;
    switch (verifyResult) {
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID:
        return cfCertExpired;
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      case X509_V_ERR_CERT_UNTRUSTED:
      case X509_V_ERR_CERT_REJECTED:
        return cfCertUntrusted;
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return cfCertWrongName;
      default:
        return cfTlsOther;
    }
  }
  // The no-TLS words are checked before the old-protocol words, so a text holding both gives
  // cfNoTls; text matching neither list, and any other curl result, give cfTlsOther.
  if (curlResult == CURLE_SSL_CONNECT_ERROR) {
    // OpenSSL's words for a peer that answers the greeting with something
    // other than TLS (a plain HTTP server, most often), and for one that
    // only knows protocols older than ours.
    for (const char* noTls :
         {"wrong version number", "packet length too long", "http request", "record layer"})
      if (detail.contains(QLatin1String(noTls), Qt::CaseInsensitive)) return cfNoTls;
    for (const char* old : {"unsupported protocol", "protocol version", "no protocols available"})
      if (detail.contains(QLatin1String(old), Qt::CaseInsensitive)) return cfOldTls;
  }
  return cfTlsOther;
}

// The three certificate kinds share one sentence with their cause filled in; detail is used only
// by the default branch, which includes cfTlsOther, cfRefused and cfNone.
QString TlsFailureText(TConnectFailure failure, const QString& detail) {
  const QString certificate = QStringLiteral("the server's certificate could not be verified: %1");
  switch (failure) {
    case cfCertExpired:
      return certificate.arg(QStringLiteral("it has expired or is not valid yet"));
    case cfCertUntrusted:
      return certificate.arg(QStringLiteral("it is not signed by a trusted authority"));
    case cfCertWrongName:
      return certificate.arg(QStringLiteral("it was issued for another name"));
    case cfOldTls:
      return QStringLiteral("SSL handshake failed: the server offers only TLS versions older than 1.2");
    case cfNoTls:
      return QStringLiteral("SSL handshake failed: the server does not speak TLS on this port");
    default:
      return QStringLiteral("SSL handshake failed: %1").arg(detail);
  }
}
