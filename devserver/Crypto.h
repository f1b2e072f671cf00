#pragma once
#include <openssl/evp.h>

#include <string>

std::string Base64(const std::string& bytes);
// Decodes standard Base64; false on malformed input.
bool FromBase64(const std::string& text, std::string& bytes);

// Incremental SHA-256 of a streamed upload.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  void Add(const char* data, size_t size);
  std::string HexDigest();

 private:
  EVP_MD_CTX* FCtx;
};
