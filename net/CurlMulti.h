#pragma once
#include <curl/curl.h>

#include <QObject>
#include <QTimer>
#include <functional>
#include <set>

class QSocketNotifier;

// A libcurl multi handle driven by the Qt event loop: curl's sockets are
// watched with socket notifiers and its timer is a QTimer. OnActivity runs
// after every curl_multi_socket_action, outside curl's callbacks, so it may
// call curl and the program's own handlers.
class TCurlMulti : public QObject {
  Q_OBJECT
 public:
  explicit TCurlMulti(QObject* parent = nullptr);
  ~TCurlMulti() override;

  CURLM* Handle() const { return FMulti; }
  // Must not be called from inside one of curl's callbacks.
  void Add(CURL* easy);
  void Remove(CURL* easy);
  // Stops watching sockets and time until the next Add; makes no curl call,
  // so it is safe wherever Abort may run.
  void Suspend();
  // Drives the transfer once from the event loop, as if the timer had fired.
  void Kick();

  std::function<void()> OnActivity;

 private:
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

  CURLM* FMulti;
  std::set<TWatch*> FWatches;
  QTimer FTimer;
  bool FSuspended = false;
};
