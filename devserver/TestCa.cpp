/*
 * Builds a fresh elliptic-curve CA and a leaf certificate signed by it. It writes the CA as PEM
 * for clients to trust, and returns a server TLS context holding the leaf, the CA as chain and the
 * leaf key. MakeCert fills in the version, a random serial, the validity, the subject and the
 * extensions, then signs. AddExtension turns one config string into an extension. A failure at any
 * step yields nullptr, and OpenSslError describes the latest OpenSSL error.
 */
#include "TestCa.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {

// These deleters let unique_ptr free keys and certificates on every early return.
struct TKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TCertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer supplies the key for identifier extensions such as keyid:always; for the
  // self-signed CA that is the certificate itself.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

TCert MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
  TCert cert(X509_new());
  if (!cert) return nullptr;
  // Value 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the encoded serial within 16 bytes, since a set top bit would need
  // an extra leading zero byte to stay positive.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Validity runs from one day back, so small clock differences do not reject it, to 30 days
  // ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Corvana devserver"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  // issuer is null only for the CA, which signs itself with its own key.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
         AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

std::string OpenSslError(const char* what) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

SSL_CTX* MakeTestTlsContext(const std::string& caOutPath, std::string& error) {
  // P-256 keys: generated in a millisecond, so every test run gets fresh ones.
  TKey caKey(EVP_EC_gen("P-256"));
  TKey key(EVP_EC_gen("P-256"));
  if (!caKey || !key) return error = OpenSslError("key generation failed"), nullptr;
  TCert ca = MakeCert(caKey.get(), "Corvana devserver test CA", nullptr, caKey.get(), true);
  if (!ca) return error = OpenSslError("CA certificate failed"), nullptr;
  TCert leaf = MakeCert(key.get(), "localhost", ca.get(), caKey.get(), false);
  if (!leaf) return error = OpenSslError("server certificate failed"), nullptr;

  FILE* f = std::fopen(caOutPath.c_str(), "w");
  if (!f) return error = "cannot write the CA certificate to " + caOutPath, nullptr;
  bool written = PEM_write_X509(f, ca.get()) == 1;
  // The file is closed whether or not writing succeeded, and a failed close also counts as a
  // failed write.
  written = std::fclose(f) == 0 && written;
  if (!written) return error = "cannot write the CA certificate to " + caOutPath, nullptr;

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return error = OpenSslError("SSL_CTX_new"), nullptr;
  // The CA is added as a chain certificate so the handshake sends it. check_private_key confirms
  // that the key matches the leaf.
  if (SSL_CTX_use_certificate(ctx, leaf.get()) != 1 || SSL_CTX_add1_chain_cert(ctx, ca.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    error = OpenSslError("TLS context");
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}
