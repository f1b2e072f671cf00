#pragma once
#include <curl/curl.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <map>
#include <set>

class QSocketNotifier;

// What the engine tells a transfer. Neither call runs inside libcurl.
class TCurlTransfer {
 public:
  virtual ~TCurlTransfer() = default;
  // curl has moved (bytes sent or received, time passed).
  virtual void CurlActivity() = 0;
  // The easy handle has ended with this result; CurlActivity follows. Only
  // records it: no handler of the program may run here.
  virtual void CurlDone(CURL* easy, CURLcode result) = 0;
};

// The one libcurl multi handle of the program, driven by the Qt event loop:
// curl's sockets are watched with socket notifiers and its timer is a QTimer.
// Every request runs on it, so what the multi and the share handle keep
// lives for the whole run: TLS sessions for resumption and resolved names (the
// CA store is kept by CaStore). Connections themselves are
// never reused; every request is a new connection.
//
// Transfers hear of progress and of their end after curl_multi_socket_action
// has returned, so they may call curl and the program's own handlers.
class TCurlEngine : public QObject {
  Q_OBJECT
 public:
  // The engine of the running application (created on first use, destroyed
  // with the application object).
  static TCurlEngine& Instance();
  // The engine, or null once the application object is gone.
  static TCurlEngine* Existing();

  // The easy handle gets the share handle of its trust (the CAs it checks
  // certificates against: TLS sessions are resumed only among equals);
  // transfer hears of it until Remove.
  void Add(CURL* easy, TCurlTransfer* transfer, const QString& trust);
  // Must not be called from inside one of curl's callbacks.
  void Remove(CURL* easy);

 private:
  explicit TCurlEngine(QObject* parent);
  ~TCurlEngine() override;

  struct TWatch {
    curl_socket_t Fd;
    QSocketNotifier* Read = nullptr;
    QSocketNotifier* Write = nullptr;
  };

  static int SocketCallback(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
  static int TimerCallback(CURLM* multi, long timeoutMs, void* userp);
  void Watch(curl_socket_t fd, int what, TWatch* watch);
  void Unwatch(TWatch* watch);
  void SocketReady(curl_socket_t fd);
  void Action(curl_socket_t fd, int mask);
  void Dispatch();

  CURLM* FMulti;
  CURLSH* ShareFor(const QString& trust);
  std::map<QString, CURLSH*> FShares;
  std::set<TWatch*> FWatches;
  std::map<CURL*, TCurlTransfer*> FTransfers;
  QTimer FTimer;
};
