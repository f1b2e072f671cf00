/*
 * Builds the program's login dialog: the check it hands the base dialog tries the entered address,
 * user and password on the account and, after a failed try, takes the account's error text.
 */
#include "app/AccountLoginDlg.h"

#include "service/ServiceRequests.h"
#include "service/SignIn.h"

TAccountLoginDlg::TAccountLoginDlg(TAccount& account, QWidget* parent)
    : TfrmLoginDlg(
          [&account](const QString& url, const QString& user, const QString& password) {
            TLoginAttempt attempt;
            attempt.Success = account.TryCredentials(url, user, password);
            if (!attempt.Success) attempt.ErrorText = account.SignInErrorText;
            return attempt;
          },
          QString::fromLatin1(SampleAccountAddress), QString::fromLatin1(SignUpPageUrl), parent) {}
