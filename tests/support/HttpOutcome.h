#pragma once
// Header-only: the support library itself does not link the HTTP client.
#include <QString>
#include <functional>

#include "net/HttpException.h"

// How a call that may raise the program's errors ended.
struct TOutcome {
  bool HttpError = false;   // EHttpException
  bool OtherError = false;  // any other EPlendoError
  int Status = 0;
  QString Message;
};

inline TOutcome Call(const std::function<void()>& call) {
  TOutcome o;
  try {
    call();
  } catch (const EHttpException& e) {
    o.HttpError = true;
    o.Status = e.StatusCode();
    o.Message = e.Message();
  } catch (const EPlendoError& e) {
    o.OtherError = true;
    o.Message = e.Message();
  }
  return o;
}
