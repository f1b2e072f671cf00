#pragma once
#include <openssl/ssl.h>

#include <QString>

// A store of the CAs in a PEM file plus hashed certificate folders
// (':'-separated), read once and kept while the same pair is asked for:
// libcurl keeps the store it reads only for a CA file without folders. The
// store is owned here; a TLS context takes a reference of its own.
X509_STORE* CachedCaStore(const QString& file, const QString& folders);
