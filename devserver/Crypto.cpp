/*
 * Wraps OpenSSL's EVP routines for Base64 in both directions and for a SHA-256 digest fed piece by
 * piece and returned as lowercase hex.
 */
#include "Crypto.h"

#include <cstdio>

std::string Base64(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL, hence the
  // extra byte: 5 input bytes need 8 + 1.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

bool FromBase64(const std::string& text, std::string& bytes) {
  // Input without padding is rejected before decoding; each 4-character group yields at most 3
  // bytes.
  if (text.size() % 4 != 0) return false;
  bytes.assign(text.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t len = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!text.empty() && text.back() == '=') --len;
  // Two trailing '=' drop a second byte: "QQ==" is counted as 3 bytes and trimmed to 1.
  if (text.size() > 1 && text[text.size() - 2] == '=') --len;
  bytes.resize(len);
  return true;
}

TSha256::TSha256() : FCtx(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(FCtx, EVP_sha256(), nullptr);
}

TSha256::~TSha256() {
  EVP_MD_CTX_free(FCtx);
}

void TSha256::Add(const char* data, size_t size) {
  EVP_DigestUpdate(FCtx, data, size);
}

std::string TSha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(FCtx, digest, &len);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < len; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}
