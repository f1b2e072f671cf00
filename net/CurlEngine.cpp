#include "net/CurlEngine.h"

#include <poll.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <vector>

#include "net/CurlGlobal.h"

namespace {
QPointer<TCurlEngine> gEngine;
}

TCurlEngine& TCurlEngine::Instance() {
  if (!gEngine) gEngine = new TCurlEngine(QCoreApplication::instance());
  return *gEngine;
}

TCurlEngine* TCurlEngine::Existing() {
  return gEngine.data();
}

TCurlEngine::TCurlEngine(QObject* parent) : QObject(parent) {
  CurlGlobalInit();
  FMulti = curl_multi_init();
  curl_multi_setopt(FMulti, CURLMOPT_SOCKETFUNCTION, &TCurlEngine::SocketCallback);
  curl_multi_setopt(FMulti, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(FMulti, CURLMOPT_TIMERFUNCTION, &TCurlEngine::TimerCallback);
  curl_multi_setopt(FMulti, CURLMOPT_TIMERDATA, this);
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
}

TCurlEngine::~TCurlEngine() {
  FTimer.stop();
  for (const auto& [easy, transfer] : FTransfers) curl_multi_remove_handle(FMulti, easy);
  FTransfers.clear();
  curl_multi_setopt(FMulti, CURLMOPT_SOCKETFUNCTION, nullptr);
  curl_multi_setopt(FMulti, CURLMOPT_TIMERFUNCTION, nullptr);
  curl_multi_cleanup(FMulti);
  // Easy handles still alive keep a share in use; it then stays allocated.
  for (const auto& [trust, share] : FShares) curl_share_cleanup(share);
  for (TWatch* watch : FWatches) delete watch;  // the notifiers are children
}

CURLSH* TCurlEngine::ShareFor(const QString& trust) {
  CURLSH*& share = FShares[trust];
  if (!share) {
    // One thread: the share handle needs no locks.
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  return share;
}

void TCurlEngine::Add(CURL* easy, TCurlTransfer* transfer, const QString& trust) {
  curl_easy_setopt(easy, CURLOPT_SHARE, ShareFor(trust));
  FTransfers[easy] = transfer;
  curl_multi_add_handle(FMulti, easy);
}

void TCurlEngine::Remove(CURL* easy) {
  if (FTransfers.erase(easy)) curl_multi_remove_handle(FMulti, easy);
}

int TCurlEngine::SocketCallback(CURL*, curl_socket_t fd, int what, void* userp, void* socketp) {
  auto* self = static_cast<TCurlEngine*>(userp);
  auto* watch = static_cast<TWatch*>(socketp);
  if (what == CURL_POLL_REMOVE) {
    if (watch) self->Unwatch(watch);
  } else {
    self->Watch(fd, what, watch);
  }
  return 0;
}

int TCurlEngine::TimerCallback(CURLM*, long timeoutMs, void* userp) {
  // Only arm the timer here: curl refuses to be called from its own callbacks.
  auto* self = static_cast<TCurlEngine*>(userp);
  if (timeoutMs < 0)
    self->FTimer.stop();
  else
    self->FTimer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
  return 0;
}

void TCurlEngine::Watch(curl_socket_t fd, int what, TWatch* watch) {
  if (!watch) {
    watch = new TWatch{fd};
    watch->Read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    watch->Write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    for (QSocketNotifier* n : {watch->Read, watch->Write})
      connect(n, &QSocketNotifier::activated, this, [this, fd] { SocketReady(fd); });
    curl_multi_assign(FMulti, fd, watch);
    FWatches.insert(watch);
  }
  watch->Read->setEnabled(what & CURL_POLL_IN);
  watch->Write->setEnabled(what & CURL_POLL_OUT);
}

void TCurlEngine::Unwatch(TWatch* watch) {
  // The notifier may be the one whose signal is being handled right now.
  for (QSocketNotifier* n : {watch->Read, watch->Write}) {
    n->setEnabled(false);
    n->deleteLater();
  }
  FWatches.erase(watch);
  delete watch;
}

void TCurlEngine::SocketReady(curl_socket_t fd) {
  // A notifier reports one direction at a time; curl must learn both, or an
  // answer that arrives while the body is still being sent is lost.
  pollfd p{fd, POLLIN | POLLOUT, 0};
  int mask = 0;
  if (::poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLIN | POLLHUP)) mask |= CURL_CSELECT_IN;
    if (p.revents & POLLOUT) mask |= CURL_CSELECT_OUT;
    if (p.revents & (POLLERR | POLLNVAL)) mask |= CURL_CSELECT_ERR;
  }
  if (mask) Action(fd, mask);
}

void TCurlEngine::Action(curl_socket_t fd, int mask) {
  int running = 0;
  curl_multi_socket_action(FMulti, fd, mask, &running);
  Dispatch();
}

void TCurlEngine::Dispatch() {
  // May run again from an event loop that a transfer's handler runs; each
  // transfer keeps its own handlers from nesting.
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(FMulti, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    const auto it = FTransfers.find(msg->easy_handle);
    if (it != FTransfers.end()) it->second->CurlDone(msg->easy_handle, msg->data.result);
  }
  std::vector<std::pair<CURL*, TCurlTransfer*>> active(FTransfers.begin(), FTransfers.end());
  // A handler may remove or replace any transfer while others are told.
  for (const auto& [easy, transfer] : active) {
    const auto it = FTransfers.find(easy);
    if (it != FTransfers.end() && it->second == transfer) transfer->CurlActivity();
  }
}
