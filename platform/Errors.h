#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

// The program's error object: a message text, raised as an exception and
// caught at the edge of a user operation.
class EPlendoError : public std::exception {
 public:
  explicit EPlendoError(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.constData(); }

 private:
  QString FMessage;
  QByteArray FUtf8;
};
