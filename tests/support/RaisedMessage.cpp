/*
 * Runs the call and returns the message of any EPlendoError it throws; any other exception passes
 * through unchanged.
 */
#include "support/RaisedMessage.h"

#include "platform/Errors.h"

QString RaisedMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const EPlendoError& e) {
    return e.Message();
  }
  return QString();
}
