#pragma once
#include <QImage>
#include <memory>

#include "app/Plendo.h"
#include "fixtures.h"
#include "support/DevServer.h"

// Helpers of the tests that look at the main window on screens of more than
// one pixel per logical pixel.

// True when some aligned 2 x 2 block of device pixels is not one colour: a
// picture scaled up from one-to-one pixels has none.
bool HasFineDetail(const QImage& image);

// The main window signed in to a development server.
struct TSignedInWindow {
  TSignedInWindow();
  TDevServer Server;
  bool ServerUp = false;
  TPlendoProfile Profile;
  std::unique_ptr<TProfileEnvironment> Environment;
  std::unique_ptr<TfrmPlendo> Form;
};

// Two rows for the list: 0 uploading (stop and open buttons, a progress bar
// at 60 %), 1 stopped (retry, clear and open buttons).
void AddUploadingAndStoppedRows(TUploadQueue& queue);
