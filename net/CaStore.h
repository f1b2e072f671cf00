#pragma once
#include <openssl/ssl.h>

#include <QString>

// A store of the CAs in a PEM file plus hashed certificate folders
// (':'-separated), kept while the same pair is asked for. The file is read
// once, when the first certificate is checked; folders are looked up
// certificate by certificate. The store is owned here; a TLS context takes a
// reference of its own.
X509_STORE* CachedCaStore(const QString& file, const QString& folders);

// How often a CA file has been read in this process (tests).
int CaFileReads();
