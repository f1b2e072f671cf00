#pragma once
#include <QObject>

class QSocketNotifier;

// The end of the user's session as the program sees it: SIGTERM, SIGINT and
// SIGHUP, and the session manager ending the session (its quit request to the
// application). Signals arrive as one queued signal on the user-interface
// thread. The session manager's earlier request to save is not an end: the
// user may still cancel the logout.
class TSessionEnd : public QObject {
  Q_OBJECT
 public:
  explicit TSessionEnd(QObject* parent = nullptr);
  ~TSessionEnd() override;

 signals:
  void EndRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SignalArrived();
  QSocketNotifier* FNotifier = nullptr;
};
