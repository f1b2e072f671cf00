#include "net/CaStore.h"

#include <openssl/err.h>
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

int gFileReads = 0;

// The CA file behind a store, read on the first look-up of an issuer.
struct TLazyFile {
  QByteArray Path;
  bool Read = false;
};

// Adds the CAs of the file to the store. They are read into a store of their
// own first: this runs while the store walks its list of look-ups, which
// X509_STORE_load_file would extend.
void ReadInto(X509_STORE* store, const QByteArray& path) {
  ++gFileReads;
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> read(X509_STORE_new(), &X509_STORE_free);
  // A file that cannot be read leaves its CAs out: the handshake then fails
  // on the server's certificate, as it would without the file.
  if (read && X509_STORE_load_file(read.get(), path.constData()) == 1) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(read.get());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
      if (X509* cert = X509_OBJECT_get0_X509(object)) X509_STORE_add_cert(store, cert);
      if (X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object)) X509_STORE_add_crl(store, crl);
    }
  }
  ERR_clear_error();
}

int LookUpBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  auto* file = static_cast<TLazyFile*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  // Once read, the CAs are the store's own and found without this look-up.
  if (!file || file->Read || !store) return 0;
  file->Read = true;
  ReadInto(store, file->Path);
  if (type != X509_LU_X509) return 0;
  if (!X509_STORE_lock(store)) return 0;
  X509_OBJECT* found = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
  X509* cert = found ? X509_OBJECT_get0_X509(found) : nullptr;
  X509_STORE_unlock(store);
  if (!cert || X509_OBJECT_set1_X509(ret, cert) != 1) return 0;
  // The caller takes a reference of its own from ret; the store keeps the
  // certificate alive meanwhile.
  X509_free(cert);
  return 1;
}

void FreeLookup(X509_LOOKUP* lookup) {
  delete static_cast<TLazyFile*>(X509_LOOKUP_get_method_data(lookup));
  X509_LOOKUP_set_method_data(lookup, nullptr);
}

X509_LOOKUP_METHOD* LazyFileMethod() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("Plendo CA file, read when first needed");
    X509_LOOKUP_meth_set_get_by_subject(m, &LookUpBySubject);
    X509_LOOKUP_meth_set_free(m, &FreeLookup);
    return m;
  }();
  return method;
}

}  // namespace

X509_STORE* CachedCaStore(const QString& file, const QString& folders) {
  TCached& cached = Cached();
  if (cached.Store && cached.File == file && cached.Folders == folders) return cached.Store.get();
  cached.Store.reset(X509_STORE_new());
  cached.File = file;
  cached.Folders = folders;
  X509_STORE* store = cached.Store.get();
  // The file is read when a server's certificate is first checked, not
  // before: a connection that never shows one (plain HTTP answering on the
  // port, the try of TLS before falling back to it) costs nothing. The
  // system's bundle takes longer to read than a whole small upload.
  if (!file.isEmpty()) {
    if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, LazyFileMethod()))
      X509_LOOKUP_set_method_data(lookup, new TLazyFile{file.toLocal8Bit()});
  }
  // Folders are looked up certificate by certificate when needed.
  if (!folders.isEmpty()) X509_STORE_load_path(store, folders.toLocal8Bit().constData());
  return store;
}

int CaFileReads() {
  return gFileReads;
}
