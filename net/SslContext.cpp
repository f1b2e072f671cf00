/*
 * Picks the CA file and folder: the property when set, otherwise the SSL_CERT_FILE or SSL_CERT_DIR
 * environment variable.
 */
#include "net/SslContext.h"

TSslContext::TSslContext(QObject* parent) : QObject(parent) {}

QString TSslContext::EffectiveCAFile() const {
  if (!SslCAFile.isEmpty()) return SslCAFile;
  return qEnvironmentVariable("SSL_CERT_FILE");
}

QString TSslContext::EffectiveCAPath() const {
  if (!SslCAPath.isEmpty()) return SslCAPath;
  return qEnvironmentVariable("SSL_CERT_DIR");
}
