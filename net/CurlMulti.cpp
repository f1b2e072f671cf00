/*
 * Drives a libcurl multi handle from the Qt event loop. curl's socket callback creates or updates
 * one TWatch per socket, holding a read and a write notifier, and its timer callback arms the
 * single-shot FTimer. Notifier activity and timer expiry both end in Action, which calls
 * curl_multi_socket_action and then OnActivity. Suspend turns notifiers and timer off until the
 * next Add clears the flag. Watches live in FWatches and are freed by Unwatch or the destructor.
 */
#include "net/CurlMulti.h"

#include <poll.h>

#include <QSocketNotifier>

#include "net/CurlGlobal.h"

TCurlMulti::TCurlMulti(QObject* parent) : QObject(parent) {
  CurlGlobalInit();
  FMulti = curl_multi_init();
  curl_multi_setopt(FMulti, CURLMOPT_SOCKETFUNCTION, &TCurlMulti::SocketCallback);
  curl_multi_setopt(FMulti, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(FMulti, CURLMOPT_TIMERFUNCTION, &TCurlMulti::TimerCallback);
  curl_multi_setopt(FMulti, CURLMOPT_TIMERDATA, this);
  FTimer.setSingleShot(true);
  // Expiry tells curl its timeout has passed: CURL_SOCKET_TIMEOUT with an empty mask.
  connect(&FTimer, &QTimer::timeout, this, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
}

TCurlMulti::~TCurlMulti() {
  FTimer.stop();
  // Cleared before cleanup so that curl_multi_cleanup cannot call back into this object while it
  // is being destroyed.
  curl_multi_setopt(FMulti, CURLMOPT_SOCKETFUNCTION, nullptr);
  curl_multi_setopt(FMulti, CURLMOPT_TIMERFUNCTION, nullptr);
  curl_multi_cleanup(FMulti);
  for (TWatch* watch : FWatches) delete watch;  // the notifiers are children
}

void TCurlMulti::Add(CURL* easy) {
  // Notifiers turned off by Suspend stay off until curl next reports their socket through
  // SocketCallback.
  FSuspended = false;
  curl_multi_add_handle(FMulti, easy);
}

void TCurlMulti::Remove(CURL* easy) {
  curl_multi_remove_handle(FMulti, easy);
}

void TCurlMulti::Suspend() {
  FSuspended = true;
  FTimer.stop();
  for (TWatch* watch : FWatches) {
    watch->Read->setEnabled(false);
    watch->Write->setEnabled(false);
  }
}

void TCurlMulti::Kick() {
  // A zero interval fires on the next event-loop pass, running Action as a timeout.
  if (!FSuspended) FTimer.start(0);
}

int TCurlMulti::SocketCallback(CURL*, curl_socket_t fd, int what, void* userp, void* socketp) {
  auto* self = static_cast<TCurlMulti*>(userp);
  auto* watch = static_cast<TWatch*>(socketp);
  if (what == CURL_POLL_REMOVE) {
    // No watch exists when curl removes a socket it never asked to be watched.
    if (watch) self->Unwatch(watch);
  } else {
    self->Watch(fd, what, watch);
  }
  return 0;
}

int TCurlMulti::TimerCallback(CURLM*, long timeoutMs, void* userp) {
  // Only arm the timer here: curl refuses to be called from its own callbacks.
  auto* self = static_cast<TCurlMulti*>(userp);
  if (timeoutMs < 0)
    self->FTimer.stop();
  else
    self->FTimer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
  return 0;
}

void TCurlMulti::Watch(curl_socket_t fd, int what, TWatch* watch) {
  if (!watch) {
    watch = new TWatch{fd};
    watch->Read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    watch->Write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    for (QSocketNotifier* n : {watch->Read, watch->Write})
      connect(n, &QSocketNotifier::activated, this, [this, fd] { SocketReady(fd); });
    // curl hands this watch back as socketp on later calls for the same socket.
    curl_multi_assign(FMulti, fd, watch);
    FWatches.insert(watch);
  }
  // While suspended both notifiers stay off, whatever curl asks for.
  watch->Read->setEnabled(!FSuspended && (what & CURL_POLL_IN));
  watch->Write->setEnabled(!FSuspended && (what & CURL_POLL_OUT));
}

void TCurlMulti::Unwatch(TWatch* watch) {
  // The notifier may be the one whose signal is being handled right now.
  for (QSocketNotifier* n : {watch->Read, watch->Write}) {
    n->setEnabled(false);
    // Disabled first so that no further activations arrive before the deferred deletion.
    n->deleteLater();
  }
  FWatches.erase(watch);
  delete watch;
}

void TCurlMulti::SocketReady(curl_socket_t fd) {
  // A notifier reports one direction at a time; curl must learn both, or an
  // answer that arrives while the body is still being sent is lost.
  pollfd p{fd, POLLIN | POLLOUT, 0};
  int mask = 0;
  // A zero timeout makes the poll non-blocking; a hang-up counts as readable so that curl reads
  // the end of the stream.
  if (::poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLIN | POLLHUP)) mask |= CURL_CSELECT_IN;
    if (p.revents & POLLOUT) mask |= CURL_CSELECT_OUT;
    if (p.revents & (POLLERR | POLLNVAL)) mask |= CURL_CSELECT_ERR;
  }
  if (mask) Action(fd, mask);
}

void TCurlMulti::Action(curl_socket_t fd, int mask) {
  // Timer or notifier events already queued when Suspend ran are dropped here.
  if (FSuspended) return;
  int running = 0;
  curl_multi_socket_action(FMulti, fd, mask, &running);
  if (OnActivity) OnActivity();
}
