#pragma once
#include <QImage>
#include <QString>

#include "ui/NCForm.h"

class QLabel;
class QPushButton;
class TPicturePanel;

// Addresses the About dialog's links open.
inline constexpr const char* kBlogAddress = "http://www.plendo.example/blog";
inline constexpr const char* kStatusAddress = "https://status.corvana.example";
inline constexpr const char* kTwitterAddress = "https://twitter.com/plendo";

// The About dialog: the program's picture, its version and three links.
class TfrmAboutDlg : public TNCForm {
  Q_OBJECT
 public:
  // versionText: the running program's version; empty leaves "Version: " alone.
  explicit TfrmAboutDlg(QWidget* parent = nullptr);
  explicit TfrmAboutDlg(const QString& versionText, QWidget* parent = nullptr);

  TPicturePanel* PicturePanel1 = nullptr;
  QLabel* ImgWarning = nullptr;
  QLabel* LabTitle = nullptr;
  QLabel* labVersion = nullptr;
  QLabel* LabBlog = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* LabStatus = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Labtwitter = nullptr;
  QPushButton* btnOk = nullptr;
  QImage imleft, immiddle, imright;

  void LabBlogClick();
  void LabStatusClick();
  void LabtwitterClick();

 protected:
  void FormCreate(const QString& versionText);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
