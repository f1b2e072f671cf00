// The login dialog against the devserver: its checks, its test sign-in and
// its keys. The dialog only tries the entries; the account record keeps the
// values it had.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include "app/AccountLoginDlg.h"
#include "fixtures.h"
#include "net/SslContext.h"
#include "service/AccountSettings.h"
#include "service/ServiceRequests.h"
#include "service/SignIn.h"
#include "service/VersionCheck.h"
#include "support/DevServer.h"
#include "support/TestRegistry.h"
#include "ui/GradientPanel.h"
#include "ui/LinkLabel.h"
#include "ui/LoginDlg.h"

namespace {

// The main window as the sign-in sees it; the dialog's sign-in asks nothing of it
// but a repaint and, on the first sign-in of a run, the version check's result.
class TNullAccountView : public TAccountView {
 public:
  // Every override does nothing, so whatever the sign-in asks of the view leaves no trace and each
  // test judges only the dialog, the account record and the devserver's request log.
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
  // Members are built in declaration order (Ssl, Settings, Requests, Versions, View, Account), so
  // each constructor here receives members that already exist; moving a declaration below the
  // member that uses it would hand over an unbuilt object.
  explicit TAccountRig(const QString& buildListServer)
      : Requests(&Ssl, Settings), Versions(Requests, nullptr), Account(Settings, Requests, Versions, &View) {
    // The build list is fetched over plain http from the given host:port, followed by
    // BuildListPath, so the version check that runs on the first sign-in is served by the same
    // devserver.
    Versions.BuildListUrl = QStringLiteral("http://") + buildListServer + QLatin1String(BuildListPath);
  }
  TSslContext Ssl;
  TAccountSettings Settings;
  TServiceRequests Requests;
  TVersionCheck Versions;
  TNullAccountView View;
  TAccount Account;
};

// Builds an HTTP Basic credential: "Basic " followed by the base64 of the UTF-8 bytes of
// "user:password". Spaces are kept, so a test can compare exactly what went over the wire.
QByteArray BasicAuth(const QString& user, const QString& password) {
  return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// The next control that Tab moves to.
QWidget* NextTabStop(QWidget* from) {
  // Walks the focus chain past widgets whose policy lacks Qt::TabFocus; if the walk comes back
  // round to the starting widget, that widget is returned.
  QWidget* next = from->nextInFocusChain();
  while (next != from && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  return next;
}

// The devserver logs each request's headers as a "headers" array of [name, value] pairs. The name
// is matched case-insensitively, as HTTP header names are; the first match wins, and an absent
// header gives an empty string.
QString HeaderOf(const QJsonObject& request, const QString& name) {
  for (const QJsonValue& pair : request.value(QStringLiteral("headers")).toArray()) {
    const QJsonArray header = pair.toArray();
    if (header.at(0).toString().compare(name, Qt::CaseInsensitive) == 0) return header.at(1).toString();
  }
  return QString();
}

}  // namespace

// init() starts a fresh devserver before each test function and each data row, and cleanup() drops
// it, so one test's requests never show up in another test's log.
class TestLoginDlg : public QObject {
  Q_OBJECT

 private:
  // Owned here; null between cleanup() and the next init().
  std::unique_ptr<TDevServer> FServer;

  // Sets the texts directly, without key events, so no key handler runs while the form is filled.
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
    TAccountLoginDlg dialog(rig.Account);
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
    // Six widgets give five checks, each widget against the one after it; the step from OK onward
    // is not checked here.
    for (int i = 0; i + 1 < order.size(); ++i) QCOMPARE(NextTabStop(order[i]), order[i + 1]);
  }

  // A field holding only spaces or tabs counts as missing. When several fields are missing, focus
  // goes to the first of them in tab order.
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
    TAccountLoginDlg dialog(rig.Account);
    // Focus starts on the login field, so the address and password rows can only pass if the check
    // itself moves focus.
    dialog.efLogin->setFocus();
    Fill(dialog, domain, login, password);

    // Called directly on an unshown dialog: the check and any sign-in happen before the call
    // returns.
    dialog.btnOkClick();

    QCOMPARE(dialogs.Titles(), QStringList{QStringLiteral("Missing required information")});
    QCOMPARE(dialogs.Shown.first().Text,
             QStringLiteral("Please make sure that you've filled out the form completely."));
    QWidget* expected = focused == QLatin1String("efDomain")  ? static_cast<QWidget*>(dialog.efDomain)
                        : focused == QLatin1String("efLogin") ? static_cast<QWidget*>(dialog.efLogin)
                                                              : static_cast<QWidget*>(dialog.efPassword);
    QCOMPARE(dialog.focusWidget(), expected);
    // mrNone keeps the dialog open for the user to correct the entry.
    QCOMPARE(dialog.ModalResult(), int(mrNone));
    // The check comes before any network use: the server logged nothing at all, not even the build
    // list.
    QVERIFY(FServer->Requests().isEmpty());
  }

  void rejectedLoginShowsReasonInDarkRed() {
    TRecordingDialogs dialogs;
    TAccountRig rig(FServer->HttpAddress());
    // A stored record with values of its own, checked again after the failed attempt to show the
    // dialog wrote nothing into it.
    rig.Settings = {QStringLiteral("before.example"), QStringLiteral("old"), QStringLiteral("secret"), true};
    TAccountLoginDlg dialog(rig.Account);
    Fill(dialog, FServer->HttpAddress(), QStringLiteral("demo"), QStringLiteral("wrong"));

    dialog.btnOkClick();

    QCOMPARE(dialogs.Titles(), QStringList{QStringLiteral("Login unsuccessful")});
    QCOMPARE(dialog.ModalResult(), int(mrNone));
    QCOMPARE(dialog.Labmsg->text(), QStringLiteral("user/password invalid"));
    // Dark red, 0x800000, is the colour for a reason the server gave.
    QCOMPARE(dialog.Labmsg->palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x00));
    QVERIFY(!rig.Account.Connected);
    // The account record still holds what it held before the test.
    QCOMPARE(rig.Settings.Url, QStringLiteral("before.example"));
    QCOMPARE(rig.Settings.User, QStringLiteral("old"));
    QCOMPARE(rig.Settings.Password, QStringLiteral("secret"));
    // The wait cursor set for the request must be undone on failure too.
    QVERIFY(dialog.cursor().shape() != Qt::WaitCursor);

    // A host that is not there: the example text again, in black.
    Fill(dialog, QStringLiteral("127.0.0.1:1"), QStringLiteral("demo"), QStringLiteral("wrong"));
    dialog.btnOkClick();
    QCOMPARE(dialogs.Titles().last(), QStringLiteral("Connection error"));
    QCOMPARE(dialog.Labmsg->text(), dialog.ExampleText());
    QCOMPARE(dialog.Labmsg->palette().color(QPalette::WindowText), QColor(Qt::black));
  }

  // Address and login are trimmed; the password is sent exactly as typed.
  void acceptedLoginTrimsAddressAndLogin() {
    TRecordingDialogs dialogs;
    TAccountRig rig(FServer->HttpAddress());
    TAccountLoginDlg dialog(rig.Account);
    // Spaces and a tab around the address and login; the password carries the server's own spaces.
    Fill(dialog, QStringLiteral("  ") + FServer->HttpAddress() + QStringLiteral(" "),
         QStringLiteral(" demo\t"), QStringLiteral(" pass word "));

    dialog.btnOkClick();

    QVERIFY2(dialogs.Shown.isEmpty(), qPrintable(dialogs.Titles().join(QLatin1Char(','))));
    QCOMPARE(dialog.ModalResult(), int(mrOk));
    QVERIFY(rig.Account.Connected);
    // QTRY_COMPARE polls, because the request log can lag behind the dialog's return; exactly one
    // sign-in must have been made.
    QTRY_COMPARE(FServer->Requests(QStringLiteral("/api/account.xml")).size(), 1);
    const QList<QJsonObject> signIns = FServer->Requests(QStringLiteral("/api/account.xml"));
    // The login arrives trimmed to "demo", and the password arrives with all of its spaces.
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
    TAccountLoginDlg dialog(rig.Account);
    Fill(dialog, FServer->HttpAddress(), QStringLiteral("demo"), QStringLiteral(" pass word "));
    dialog.show();
    // Escape in a field closes the dialog as Cancel, without any request.
    QTest::keyClick(dialog.efPassword, Qt::Key_Escape);
    QCOMPARE(dialog.ModalResult(), int(mrCancel));
    QVERIFY(FServer->Requests().isEmpty());
    QVERIFY(dialogs.Shown.isEmpty());
  }

  // Return or keypad Enter acts as OK from a line edit, from the check box and even from the
  // focused Cancel button.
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
    TAccountLoginDlg dialog(rig.Account);
    Fill(dialog, FServer->HttpAddress(), QStringLiteral("demo"), QStringLiteral(" pass word "));
    dialog.show();
    QWidget* target = field == QLatin1String("efDomain")     ? static_cast<QWidget*>(dialog.efDomain)
                      : field == QLatin1String("efLogin")    ? static_cast<QWidget*>(dialog.efLogin)
                      : field == QLatin1String("cbPassword") ? static_cast<QWidget*>(dialog.cbPassword)
                                                             : static_cast<QWidget*>(dialog.btnCancel);
    // Saved first, so the test can tell whether the key also toggled the box on its way to OK.
    const bool checked = dialog.cbPassword->isChecked();
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(dialog.ModalResult(), int(mrOk));
    QTRY_COMPARE(FServer->Requests(QStringLiteral("/api/account.xml")).size(), 1);
    // The key reached no control: the check box kept its state.
    QCOMPARE(dialog.cbPassword->isChecked(), checked);
  }

  // Dragging the frame's corner resizes the dialog; its panel follows, so no
  // empty strip is left uncovered.
  void panelFollowsTheFrame_data() {
    QTest::addColumn<QPoint>("drag");
    QTest::newRow("larger") << QPoint(120, 60);
    QTest::newRow("smaller") << QPoint(-60, -30);
  }
  void panelFollowsTheFrame() {
    QFETCH(QPoint, drag);
    TAccountRig rig(FServer->HttpAddress());
    TAccountLoginDlg dialog(rig.Account);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize before = dialog.size();
    // The drag starts on the frame's bottom-right pixel and moves in two steps before the release,
    // so the resize follows mouse moves and not a single jump.
    const QPoint corner(dialog.width() - 1, dialog.height() - 1);
    QTest::mousePress(&dialog, Qt::LeftButton, {}, corner);
    QTest::mouseMove(&dialog, corner + drag / 2);
    QTest::mouseMove(&dialog, corner + drag);
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, corner + drag);
    // The size changes by exactly the drag: for (120, 60), a dialog grows 120 wide and 60 high.
    QCOMPARE(dialog.size(), before + QSize(drag.x(), drag.y()));
    // The panel covers the whole client area after the resize, with no strip left bare at the
    // right or bottom.
    QCOMPARE(dialog.PicturePanel->geometry(), dialog.ClientArea()->rect());
  }

  // For the keyboard and a screen reader: the fields are named by their
  // labels; the sign-up link comes after OK and Enter on it follows the link
  // instead of signing in.
  void fieldsAreNamedAndTheLinkWorksByKeyboard() {
    TRecordingShell shell;
    TAccountRig rig(FServer->HttpAddress());
    TAccountLoginDlg dialog(rig.Account);
    Fill(dialog, FServer->HttpAddress(), QStringLiteral("demo"), QStringLiteral(" pass word "));
    // Buddies give each field its label's text as its accessible name and let a label's mnemonic
    // move focus to the field; two labels name the address field.
    QCOMPARE(dialog.TBXLabel2->buddy(), dialog.efLogin);
    QCOMPARE(dialog.TBXLabel3->buddy(), dialog.efPassword);
    QCOMPARE(dialog.TBXLabel1->buddy(), dialog.efDomain);
    QCOMPARE(dialog.LabUserName->buddy(), dialog.efDomain);
    const QList<QPair<QWidget*, QString>> named{
        {dialog.efDomain, "Account URL"}, {dialog.efLogin, "Login"}, {dialog.efPassword, "Password"}};
    for (const auto& [field, name] : named) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
      QVERIFY(iface);
      QCOMPARE(iface->role(), QAccessible::EditableText);
      QCOMPARE(iface->text(QAccessible::Name), name);
    }
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(dialog.LabSignUp);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("Sign up here"));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.btnOk->setFocus();
    // The link comes right after OK in the focus chain.
    QTest::keyClick(dialog.btnOk, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.LabSignUp);
    // Return on the focused link opens the sign-up page through the recording shell; it must not
    // act as OK, so no request is made and the dialog stays open.
    QTest::keyClick(dialog.LabSignUp, Qt::Key_Return);
    QCOMPARE(shell.Opened, QStringList{QString::fromLatin1(SignUpPageUrl)});
    QCOMPARE(dialog.ModalResult(), int(mrNone));
    QVERIFY(FServer->Requests().isEmpty());
    // Escape still cancels from the link.
    QTest::keyClick(dialog.LabSignUp, Qt::Key_Escape);
    QCOMPARE(dialog.ModalResult(), int(mrCancel));
  }

  // A dark desktop palette leaves the dialog readable: texts keep a clear
  // contrast with what they are drawn on.
  void darkDesktopPaletteLeavesTextsReadable() {
    // The guard below puts the saved palette back even when a failed QVERIFY returns early, so
    // later tests do not run in the dark palette.
    const QPalette saved = QApplication::palette();
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    QApplication::setPalette(dark);
    auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });

    TAccountRig rig(FServer->HttpAddress());
    TAccountLoginDlg dialog(rig.Account);
    dialog.efLogin->setText(QStringLiteral("WWWWWW"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // What lies behind the labels is the panel's own colour.
    const QColor panel = dialog.PicturePanel->Color();
    // Contrast is the gap between qGray levels, 0 to 255. For example, text of 0xEEEEEE (gray 238)
    // on 0x353535 (gray 53) gives 185, which clears the threshold of 100.
    auto contrast = [](const QColor& a, const QColor& b) { return qAbs(qGray(a.rgb()) - qGray(b.rgb())); };
    for (QLabel* label : {dialog.LabUserName, dialog.TBXLabel2, dialog.TBXLabel3, dialog.TBXLabel5})
      QVERIFY2(contrast(label->palette().color(QPalette::WindowText), panel) > 100,
               qPrintable(label->text()));
    QVERIFY(contrast(dialog.cbPassword->palette().color(QPalette::WindowText), panel) > 100);
    const QPalette field = dialog.efLogin->palette();
    QVERIFY(contrast(field.color(QPalette::Text), field.color(QPalette::Base)) > 100);
    // As drawn: the field's text pixels stand out from its background.
    const QImage shot = dialog.efLogin->grab().toImage();
    // The background is sampled 4 pixels from the right edge on the middle row, where the short
    // text does not reach; more than 3 strongly different pixels in the left half show that text
    // was drawn.
    const QColor base = shot.pixelColor(shot.width() - 4, shot.height() / 2);
    int inked = 0;
    for (int x = 0; x < shot.width() / 2; ++x)
      if (contrast(shot.pixelColor(x, shot.height() / 2), base) > 100) ++inked;
    QVERIFY(inked > 3);
  }

  // A mouse click on the link opens the same sign-up page as Return does.
  void signUpLinkOpensThePricingPage() {
    TRecordingShell shell;
    TAccountRig rig(FServer->HttpAddress());
    TAccountLoginDlg dialog(rig.Account);
    dialog.show();
    QTest::mouseClick(dialog.LabSignUp, Qt::LeftButton);
    QCOMPARE(shell.Opened, QStringList{QString::fromLatin1(SignUpPageUrl)});
  }
};

PLENDO_TEST(TestLoginDlg)
#include "TestLoginDlg.moc"
