#pragma once
#include <QObject>

class QSocketNotifier;

// The end of the user's session as the program sees it: SIGTERM, SIGINT and
// SIGHUP, and the desktop session manager's request to save. All of them arrive
// as one queued signal on the user-interface thread.
class TSessionEnd : public QObject {
  Q_OBJECT
 public:
  explicit TSessionEnd(QObject* parent = nullptr);
  ~TSessionEnd() override;

 signals:
  void EndRequested();

 private:
  void SignalArrived();
  QSocketNotifier* FNotifier = nullptr;
};
