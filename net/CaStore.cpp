#include "net/CaStore.h"

#include <openssl/x509_vfy.h>

#include <memory>

namespace {
struct TCached {
  QString File, Folders;
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> Store{nullptr, &X509_STORE_free};
};

TCached& Cached() {
  static TCached cached;
  return cached;
}
}  // namespace

X509_STORE* CachedCaStore(const QString& file, const QString& folders) {
  TCached& cached = Cached();
  if (cached.Store && cached.File == file && cached.Folders == folders) return cached.Store.get();
  cached.Store.reset(X509_STORE_new());
  cached.File = file;
  cached.Folders = folders;
  X509_STORE* store = cached.Store.get();
  // A file that cannot be read leaves its CAs out: the handshake then fails
  // on the server's certificate, as it would without the file.
  if (!file.isEmpty()) X509_STORE_load_file(store, file.toLocal8Bit().constData());
  // Folders are looked up certificate by certificate when needed.
  if (!folders.isEmpty()) X509_STORE_load_path(store, folders.toLocal8Bit().constData());
  return store;
}
