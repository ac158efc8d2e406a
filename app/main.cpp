// Program start: settings location first, then the main window and the About box, then the
// event loop.
#include <QFileInfo>
#include <QIcon>

#include "app/AboutBox.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "platform/ExceptionHandler.h"
#include "platform/QtNoticeDelivery.h"

int main(int argc, char** argv) {
  // Where settings live depends on the executable's own name, fixed before anything reads.
  lumi::InitRegistryVariables(argc > 0 ? argv[0] : "Lumivane");
  lumi::TApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(":/lumivane.png"));
  lumi::InstallQtNoticeDelivery();
  lumi::SetErrorBox(lumi::ShowErrorBox);

  lumi::TFormMain FormMain;
  lumi::TAboutBoxOrv1 AboutBoxOrv1(&FormMain);
  FormMain.AboutBoxOrv1 = &AboutBoxOrv1;
  FormMain.show();
  return app.exec();
}
