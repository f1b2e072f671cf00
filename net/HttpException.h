#pragma once
#include "platform/Errors.h"

// The HTTP client's error: the reason phrase as message, with the status code
// of the failed exchange (404 for failures below HTTP, 501 for an unknown scheme).
class EHttpException : public EPlendoError {
 public:
  EHttpException(int statusCode, QString reason) : EPlendoError(std::move(reason)), FStatusCode(statusCode) {}
  int StatusCode() const { return FStatusCode; }
  int ErrorCode() const { return FStatusCode; }

 private:
  int FStatusCode;
};
