// The login dialog against the devserver: its checks, its test sign-in and
// its keys. The dialog only tries the entries; the account record keeps the
// values it had.
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "fixtures.h"
#include "net/SslContext.h"
#include "service/AccountSettings.h"
#include "service/LoginDlg.h"
#include "service/ServiceRequests.h"
#include "service/SignIn.h"
#include "service/VersionCheck.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"
#include "upload/UploadQueue.h"

namespace {

// The main window as the sign-in sees it; the dialog's sign-in asks nothing of it
// but a repaint and, on the first sign-in of a run, the version check's result.
class TNullAccountView : public TAccountView {
 public:
  void Repaint() override {}
  void SetNewVersionAvailable() override {}
  void ShowBalloon(const QString&, const QString&, TBalloonKind, int) override {}
  void HideBalloon() override {}
  void SetCaption(const QString&) override {}
  void ShowHeader(const THeaderContent&) override {}
  void ShowLook(const THeaderLook&) override {}
  void PostShowTopPanel() override {}
  void UpdateStatusText() override {}
  void PreferencesClick() override {}
  void PostStartNextUpload() override {}
};

// The account part of a run, wired as the main window wires it.
struct TAccountRig {
  explicit TAccountRig(const QString& buildListServer)
      : Requests(&Ssl, Settings),
        Versions(Requests, nullptr),
        Account(Settings, Requests, Versions, &Queue, &View) {
    Versions.BuildListUrl = QStringLiteral("http://") + buildListServer + QLatin1String(BuildListPath);
  }
  TSslContext Ssl;
  TAccountSettings Settings;
  TServiceRequests Requests;
  TVersionCheck Versions;
  TUploadQueue Queue;
  TNullAccountView View;
  TAccount Account;
};

QByteArray BasicAuth(const QString& user, const QString& password) {
  return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// The next control that Tab moves to.
QWidget* NextTabStop(QWidget* from) {
  QWidget* next = from->nextInFocusChain();
  while (next != from && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  return next;
}

QString HeaderOf(const QJsonObject& request, const QString& name) {
  for (const QJsonValue& pair : request.value(QStringLiteral("headers")).toArray()) {
    const QJsonArray header = pair.toArray();
    if (header.at(0).toString().compare(name, Qt::CaseInsensitive) == 0) return header.at(1).toString();
  }
  return QString();
}

}  // namespace

class TestLoginDlg : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TDevServer> FServer;

  void Fill(TfrmLoginDlg& dialog, const QString& domain, const QString& login, const QString& password) {
    dialog.efDomain->setText(domain);
    dialog.efLogin->setText(login);
    dialog.efPassword->setText(password);
  }

 private slots:
  void init() {
    FServer = std::make_unique<TDevServer>(
        QStringList{QStringLiteral("--password"), QStringLiteral(" pass word ")});
    QVERIFY(FServer->Start());
  }
  void cleanup() { FServer.reset(); }

  void designOfTheDialog() {
    TAccountRig rig(FServer->HttpAddress());
    TfrmLoginDlg dialog(rig.Account, rig.Settings);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Login Dialog"));
    QCOMPARE(dialog.ClientArea()->size(), QSize(443, 231));
    QCOMPARE(dialog.CaptionHeight(), 0);
    QCOMPARE(dialog.efDomain->geometry().topLeft(), QPoint(103, 35));
    QCOMPARE(dialog.efPassword->echoMode(), QLineEdit::Password);
    QVERIFY(dialog.cbPassword->isChecked());
    QCOMPARE(dialog.btnOk->geometry(), QRect(320, 191, 94, 21));
    QVERIFY(dialog.Labmsg->text().startsWith(QStringLiteral("Example: ")));
    // Tab order: address, login, password, check box, Cancel, OK.
    const QList<QWidget*> order{dialog.efDomain,   dialog.efLogin,   dialog.efPassword,
                                dialog.cbPassword, dialog.btnCancel, dialog.btnOk};
    for (int i = 0; i + 1 < order.size(); ++i) QCOMPARE(NextTabStop(order[i]), order[i + 1]);
  }

  void missingEntryIsRefusedBeforeAnyRequest_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("focused");
    QTest::newRow("no address") << ""
                                << "demo"
                                << "x"
                                << "efDomain";
    QTest::newRow("blank address") << " \t "
                                   << "demo"
                                   << "x"
                                   << "efDomain";
    QTest::newRow("no login") << "shop"
                              << ""
                              << "x"
                              << "efLogin";
    QTest::newRow("blank login") << "shop"
                                 << "   "
                                 << "x"
                                 << "efLogin";
    QTest::newRow("no password") << "shop"
                                 << "demo"
                                 << ""
                                 << "efPassword";
    QTest::newRow("password of spaces") << "shop"
                                        << "demo"
                                        << "   "
                                        << "efPassword";
    QTest::newRow("all empty: the first one") << ""
                                              << ""
                                              << ""
                                              << "efDomain";
  }
  void missingEntryIsRefusedBeforeAnyRequest() {
    QFETCH(QString, domain);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, focused);
    TRecordingDialogs dialogs;
    TAccountRig rig(FServer->HttpAddress());
    TfrmLoginDlg dialog(rig.Account, rig.Settings);
    dialog.efLogin->setFocus();
    Fill(dialog, domain, login, password);

    dialog.btnOkClick();

    QCOMPARE(dialogs.Titles(), QStringList{QStringLiteral("Missing required information")});
    QCOMPARE(dialogs.Shown.first().Text,
             QStringLiteral("Please make sure that you've filled out the form completely."));
    QWidget* expected = focused == QLatin1String("efDomain")  ? static_cast<QWidget*>(dialog.efDomain)
                        : focused == QLatin1String("efLogin") ? static_cast<QWidget*>(dialog.efLogin)
                                                              : static_cast<QWidget*>(dialog.efPassword);
    QCOMPARE(dialog.focusWidget(), expected);
    QCOMPARE(dialog.ModalResult(), int(mrNone));
    QVERIFY(FServer->Requests().isEmpty());
  }

  void rejectedLoginShowsReasonInDarkRed() {
    TRecordingDialogs dialogs;
    TAccountRig rig(FServer->HttpAddress());
    rig.Settings = {QStringLiteral("before.example"), QStringLiteral("old"), QStringLiteral("secret"), true};
    TfrmLoginDlg dialog(rig.Account, rig.Settings);
    Fill(dialog, FServer->HttpAddress(), QStringLiteral("demo"), QStringLiteral("wrong"));

    dialog.btnOkClick();

    QCOMPARE(dialogs.Titles(), QStringList{QStringLiteral("Login unsuccessful")});
    QCOMPARE(dialog.ModalResult(), int(mrNone));
    QCOMPARE(dialog.Labmsg->text(), QStringLiteral("user/password invalid"));
    QCOMPARE(dialog.Labmsg->palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x00));
    QVERIFY(!rig.Account.Connected);
    // The account record still holds what it held before the test.
    QCOMPARE(rig.Settings.Url, QStringLiteral("before.example"));
    QCOMPARE(rig.Settings.User, QStringLiteral("old"));
    QCOMPARE(rig.Settings.Password, QStringLiteral("secret"));
    QVERIFY(dialog.cursor().shape() != Qt::WaitCursor);

    // A host that is not there: the example text again, in black.
    Fill(dialog, QStringLiteral("127.0.0.1:1"), QStringLiteral("demo"), QStringLiteral("wrong"));
    dialog.btnOkClick();
    QCOMPARE(dialogs.Titles().last(), QStringLiteral("Connection error"));
    QCOMPARE(dialog.Labmsg->text(), TfrmLoginDlg::ExampleText());
    QCOMPARE(dialog.Labmsg->palette().color(QPalette::WindowText), QColor(Qt::black));
  }

  // Address and login are trimmed; the password is sent exactly as typed.
  void acceptedLoginTrimsAddressAndLogin() {
    TRecordingDialogs dialogs;
    TAccountRig rig(FServer->HttpAddress());
    TfrmLoginDlg dialog(rig.Account, rig.Settings);
    Fill(dialog, QStringLiteral("  ") + FServer->HttpAddress() + QStringLiteral(" "),
         QStringLiteral(" demo\t"), QStringLiteral(" pass word "));

    dialog.btnOkClick();

    QVERIFY2(dialogs.Shown.isEmpty(), qPrintable(dialogs.Titles().join(QLatin1Char(','))));
    QCOMPARE(dialog.ModalResult(), int(mrOk));
    QVERIFY(rig.Account.Connected);
    QTRY_COMPARE(FServer->Requests(QStringLiteral("/api/account.xml")).size(), 1);
    const QList<QJsonObject> signIns = FServer->Requests(QStringLiteral("/api/account.xml"));
    QCOMPARE(HeaderOf(signIns.first(), QStringLiteral("Authorization")).toLatin1(),
             BasicAuth(QStringLiteral("demo"), QStringLiteral(" pass word ")));
    // Only the preferences flow stores the entries.
    QVERIFY(rig.Settings.Url.isEmpty());
    QVERIFY(rig.Settings.User.isEmpty());
    QVERIFY(rig.Settings.Password.isEmpty());
  }

  void escapeCancelsWithoutSigningIn() {
    TRecordingDialogs dialogs;
    TAccountRig rig(FServer->HttpAddress());
    TfrmLoginDlg dialog(rig.Account, rig.Settings);
    Fill(dialog, FServer->HttpAddress(), QStringLiteral("demo"), QStringLiteral(" pass word "));
    dialog.show();
    QTest::keyClick(dialog.efPassword, Qt::Key_Escape);
    QCOMPARE(dialog.ModalResult(), int(mrCancel));
    QVERIFY(FServer->Requests().isEmpty());
    QVERIFY(dialogs.Shown.isEmpty());
  }

  void enterActsLikeOkInEveryField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::newRow("address, Return") << "efDomain" << int(Qt::Key_Return);
    QTest::newRow("login, keypad Enter") << "efLogin" << int(Qt::Key_Enter);
    QTest::newRow("check box, Return") << "cbPassword" << int(Qt::Key_Return);
    QTest::newRow("Cancel button, Return") << "btnCancel" << int(Qt::Key_Return);
  }
  void enterActsLikeOkInEveryField() {
    QFETCH(QString, field);
    QFETCH(int, key);
    TRecordingDialogs dialogs;
    TAccountRig rig(FServer->HttpAddress());
    TfrmLoginDlg dialog(rig.Account, rig.Settings);
    Fill(dialog, FServer->HttpAddress(), QStringLiteral("demo"), QStringLiteral(" pass word "));
    dialog.show();
    QWidget* target = field == QLatin1String("efDomain")     ? static_cast<QWidget*>(dialog.efDomain)
                      : field == QLatin1String("efLogin")    ? static_cast<QWidget*>(dialog.efLogin)
                      : field == QLatin1String("cbPassword") ? static_cast<QWidget*>(dialog.cbPassword)
                                                             : static_cast<QWidget*>(dialog.btnCancel);
    const bool checked = dialog.cbPassword->isChecked();
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(dialog.ModalResult(), int(mrOk));
    QTRY_COMPARE(FServer->Requests(QStringLiteral("/api/account.xml")).size(), 1);
    // The key reached no control: the check box kept its state.
    QCOMPARE(dialog.cbPassword->isChecked(), checked);
  }

  void signUpLinkOpensThePricingPage() {
    TRecordingShell shell;
    TAccountRig rig(FServer->HttpAddress());
    TfrmLoginDlg dialog(rig.Account, rig.Settings);
    dialog.show();
    QTest::mouseClick(dialog.LabSignUp, Qt::LeftButton);
    QCOMPARE(shell.Opened, QStringList{QString::fromLatin1(SignUpPageUrl)});
  }
};

PLENDO_TEST(TestLoginDlg)
#include "TestLoginDlg.moc"
