#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A bare libcurl exchange for driving the devserver in its own tests.
struct TCurlAnswer {
  int Status = 0;   // 0: no HTTP answer (connection failed, reset...)
  QByteArray Head;  // status line and headers of the last answer
  QByteArray Body;
  QString Error;  // curl's error text when the transfer failed
  long RedirectCount = 0;
  QByteArray Header(const QByteArray& name) const;  // first value, or empty
};

struct TCurlRequest {
  QString Url;
  QString UserPassword;  // "login:password" for Basic authentication, empty: none
  QString CaFile;        // trust this CA for https
  bool Http10 = false;
  bool FollowRedirects = false;
  long MaxRedirects = 5;
  QByteArray PostBody;  // non-empty: POST with this body
  QByteArray ContentType;
  QString FormFile;  // POST as curl's own multipart form with part "file"
  long TimeoutMs = 20000;
};

TCurlAnswer CurlExchange(const TCurlRequest& request);
