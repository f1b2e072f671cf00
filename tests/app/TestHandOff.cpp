// The running copy's side of a second start: the message format, and a server
// that takes good messages and refuses everything else without blocking.
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/HandOff.h"
#include "support/TestRegistry.h"

using TByteList = QList<QByteArray>;
// Registering the list type lets QFETCH and the QVariant values recorded by QSignalSpy carry it.
Q_DECLARE_METATYPE(TByteList)

namespace {

// A client of the test's own, driven by the event loop like the server.
std::unique_ptr<QLocalSocket> Connect(const QString& path) {
  // Returns null when no connection is made within 2 s; callers check for it.
  auto socket = std::make_unique<QLocalSocket>();
  socket->connectToServer(path);
  if (!socket->waitForConnected(2000)) return nullptr;
  return socket;
}

// Polls every 20 ms through qWait so the server, on the same thread, keeps running; it is true
// only if the peer closed the socket within ms.
bool ClosedByPeer(QLocalSocket& socket, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (socket.state() != QLocalSocket::UnconnectedState && clock.elapsed() < ms) QTest::qWait(20);
  return socket.state() == QLocalSocket::UnconnectedState;
}

}  // namespace

class TestHandOff : public QObject {
  Q_OBJECT

  QTemporaryDir Dir;
  // The socket lives in this test object's own temporary directory.
  QString SocketPath() const { return Dir.filePath(QStringLiteral("handoff.socket")); }

  // Sends message in pieces; the answer the server gave (empty when it hung up).
  QByteArray Send(THandOffServer&, const QByteArray& message, int pieces = 1) {
    auto socket = Connect(SocketPath());
    if (!socket) return "no connection";
    // Rounds up: a 100-byte message in 7 pieces gives a step of 15, so seven writes, the last one
    // of 10 bytes.
    const qsizetype step = (message.size() + pieces - 1) / qMax(1, pieces);
    for (qsizetype at = 0; at < message.size(); at += step) {
      socket->write(message.mid(at, step));
      socket->flush();
      // The pause lets each piece reach the server on its own, testing reassembly.
      QTest::qWait(10);
    }
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Reads until a newline arrives, the server hangs up, or 3 s pass.
    while (!answer.contains('\n') && socket->state() == QLocalSocket::ConnectedState &&
           clock.elapsed() < 3000) {
      QTest::qWait(10);
      answer += socket->readAll();
    }
    // Stays empty when the server closed without answering.
    return answer + socket->readAll();
  }

 private slots:
  void pathsRoundTripWhateverTheirBytes_data() {
    QTest::addColumn<TByteList>("paths");
    QTest::newRow("none: only show the window") << TByteList{};
    QTest::newRow("plain") << TByteList{"/home/u/a.bin", "/home/u/folder"};
    QTest::newRow("not UTF-8") << TByteList{"/x/caf\xe9", QByteArray("/x/\xff\xfe\x80", 6)};
    QTest::newRow("newline and spaces in names") << TByteList{"/x/two\nlines", "/x/ END ", "/x/END"};
    QTest::newRow("long name") << TByteList{"/" + QByteArray(4000, 'n')};
  }
  void pathsRoundTripWhateverTheirBytes() {
    QFETCH(TByteList, paths);
    const auto decoded = HandOff::DecodeMessage(HandOff::EncodeMessage(paths));
    QVERIFY(decoded.has_value());
    QCOMPARE(*decoded, paths);
  }

  void malformedMessagesAreRefused_data() {
    QTest::addColumn<QByteArray>("message");
    const QByteArray path = QByteArray("/x/a").toBase64();
    QTest::newRow("empty") << QByteArray();
    // Only version 1 of the header is accepted.
    QTest::newRow("other header") << QByteArray("PLENDO-HANDOFF 2\n" + path + "\nEND\n");
    QTest::newRow("no end") << QByteArray("PLENDO-HANDOFF 1\n" + path + "\n");
    QTest::newRow("not base64") << QByteArray("PLENDO-HANDOFF 1\n/x/a.bin\nEND\n");
    QTest::newRow("empty path") << QByteArray("PLENDO-HANDOFF 1\n\nEND\n");
    QTest::newRow("NUL in a path") << QByteArray("PLENDO-HANDOFF 1\n" + QByteArray("/x\0y", 4).toBase64() +
                                                 "\nEND\n");
    // Anything after END makes the whole message invalid.
    QTest::newRow("data after the end") << QByteArray("PLENDO-HANDOFF 1\nEND\n" + path + "\n");
    QTest::newRow("no final newline") << QByteArray("PLENDO-HANDOFF 1\nEND");
  }
  void malformedMessagesAreRefused() {
    QFETCH(QByteArray, message);
    QVERIFY(!HandOff::DecodeMessage(message).has_value());
  }

  // Good messages arrive however they are split; bad ones are cut off, and the
  // server takes the next good one as if nothing had happened.
  void serverTakesGoodAndRefusesBadInput() {
    THandOffServer server;
    // A short timeout lets the quiet peer and the unfinished message be cut off within the test.
    server.SetConnectionTimeoutMs(400);
    QVERIFY(server.Listen(SocketPath()));
    QSignalSpy received(&server, &THandOffServer::PathsHandedOver);
    const TByteList paths{"/home/u/a b.bin", QByteArray("/home/u/\xff.raw")};
    const QByteArray good = HandOff::EncodeMessage(paths);

    // A peer that sent half a message and went quiet holds nobody up.
    auto quiet = Connect(SocketPath());
    QVERIFY(quiet);
    quiet->write("PLENDO-HANDOFF 1\n");
    quiet->flush();
    // A good message sent in seven pieces is answered while the quiet peer still holds its
    // connection.
    QCOMPARE(Send(server, good, 7), QByteArray("OK\n"));
    // The quiet peer is then closed by the timeout.
    QVERIFY(ClosedByPeer(*quiet, 3000));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.takeFirst().at(0).value<TByteList>(), paths);

    struct {
      const char* Name;
      QByteArray Message;
    } bad[] = {
        {"garbage", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"bad line", "PLENDO-HANDOFF 1\n" + QByteArray("/home/u/a").toBase64() + "\n%%%\nEND\n"},
        {"oversized", "PLENDO-HANDOFF 1\n" + QByteArray(HandOff::MaxMessageBytes, 'A') + "\nEND\n"},
        {"unfinished (times out)", "PLENDO-HANDOFF 1\n" + QByteArray("/home/u/a").toBase64() + "\n"},
    };
    for (const auto& message : bad) {
      QCOMPARE(Send(server, message.Message, 3), QByteArray());
      QVERIFY2(received.isEmpty(), message.Name);
      // Each refused connection must be closed on the server's side, leaving none open.
      QCOMPARE(server.OpenConnections(), 0);
    }
    // An empty list is still a good message, handed over as an empty list.
    QCOMPARE(Send(server, HandOff::EncodeMessage({})), QByteArray("OK\n"));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.takeFirst().at(0).value<TByteList>(), TByteList{});
  }

  void peerOfAnotherUserIsRefused() {
    THandOffServer server;
    // Allowing only another user's uid means the test's own connection must be dropped on its
    // credentials.
    server.SetAllowedUid(::getuid() + 1);
    QVERIFY(server.Listen(SocketPath()));
    QSignalSpy received(&server, &THandOffServer::PathsHandedOver);
    QCOMPARE(Send(server, HandOff::EncodeMessage({"/home/u/a"})), QByteArray());
    QVERIFY(received.isEmpty());
  }

  // Idle connections beyond the cap are turned away at once and the rest time
  // out; then a good message gets through again.
  void floodOfConnectionsIsBounded() {
    THandOffServer server;
    server.SetConnectionTimeoutMs(500);
    QVERIFY(server.Listen(SocketPath()));
    QSignalSpy received(&server, &THandOffServer::PathsHandedOver);
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int k = 0; k < THandOffServer::MaxConnections + 4; ++k) {
      idle.push_back(Connect(SocketPath()));
      QVERIFY(idle.back());
    }
    // QTRY_COMPARE keeps polling until the server holds exactly the cap.
    QTRY_COMPARE(server.OpenConnections(), THandOffServer::MaxConnections);
    // The connections beyond the cap must be closed within 1 s.
    for (int k = THandOffServer::MaxConnections; k < int(idle.size()); ++k)
      QVERIFY(ClosedByPeer(*idle[k], 1000));
    // The accepted ones close once the 500 ms timeout passes.
    for (auto& socket : idle) QVERIFY(ClosedByPeer(*socket, 3000));
    QCOMPARE(server.OpenConnections(), 0);
    QCOMPARE(Send(server, HandOff::EncodeMessage({"/home/u/a"})), QByteArray("OK\n"));
    QCOMPARE(received.size(), 1);
  }

  // The second start's side, against listeners that never answer.
  void senderGivesUpOnASilentOrMissingListener() {
    // With no socket file there is nobody to connect to.
    QCOMPARE(HandOver(Dir.filePath(QStringLiteral("nobody.socket")), {"/a"}, 1000),
             THandOffResult::hoNoListener);
    QLocalServer silent;  // accepts in the kernel, never reads or answers
    QVERIFY(silent.listen(Dir.filePath(QStringLiteral("silent.socket"))));
    QElapsedTimer clock;
    clock.start();
    // A listener that never answers makes HandOver give up with hoNoAnswer, and the clock check
    // bounds how long that takes.
    QCOMPARE(HandOver(silent.fullServerName(), {"/a"}, 800), THandOffResult::hoNoAnswer);
    QVERIFY(clock.elapsed() < 5000);
    TByteList tooMany(HandOff::MaxPaths + 1, "/a");
    // One path over MaxPaths is refused as too large.
    QCOMPARE(HandOver(silent.fullServerName(), tooMany, 800), THandOffResult::hoTooLarge);
  }
};

PLENDO_TEST(TestHandOff)
#include "TestHandOff.moc"
