#pragma once
// A main window on fake services, with its settings in a folder of the test's own and every
// error box caught: the fixture of the window's tests. Window thread.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "DisplaysTestSupport.h"
#include "app/MainForm.h"
#include "app/RegistryVariables.h"
#include "fakes/FakeMixer.h"
#include "fakes/FakeWaveIn.h"
#include "platform/ExceptionHandler.h"
#include "platform/RegistryFile.h"
#include "platform/qt/QtNoticeDelivery.h"

namespace lumi::test {

class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid());
    SetRegistryRootDirectory(HKEY_CURRENT_USER, settingsDir.path().toStdString());
    InitRegistryVariables("/opt/lumivane/Lumivane");
    mixer.Devices = {FakeMixer::Capture("Built-in Microphone", 0)};
    oldBox = SetErrorBox([this](const std::string& m) { errors.push_back(m); });
    InstallQtNoticeDelivery();
  }
  void TearDown() override {
    form.reset();
    RemoveQtNoticeDelivery();
    SetErrorBox(oldBox);
    SetRegistryRootDirectory(HKEY_CURRENT_USER, "");
    EXPECT_TRUE(errors.empty());
  }
  // The window, shown; Started() also waits for its start-up click to open the input.
  TFormMain& Make() {
    form = std::make_unique<TFormMain>();
    form->show();
    return *form;
  }
  TFormMain& Started() {
    auto& f = Make();
    EXPECT_TRUE(PumpUntil([&] { return f.ButtonRun->text() == "&Stop"; }));
    return f;
  }

  QTemporaryDir settingsDir;
  ScopedFakeWaveIn fake;
  ScopedFakeMixer mixer;
  std::vector<std::string> errors;
  ErrorBox oldBox;
  std::unique_ptr<TFormMain> form;
};

}  // namespace lumi::test
