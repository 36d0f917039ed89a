/*
 * Tests the RVAppSettings singleton against a temporary registry. GetInstance creates or reuses
 * one instance, and setters only work between BeginEdit and EndEdit, where each one notifies
 * observers at once. EndEdit writes the values under the SoftwareUpdate key. RawDword reads that
 * key directly, so the tests check what was stored rather than what the instance holds.
 */
#include "settings/RVAppSettings.h"

#include "RVServices/QFRegTool.h"
#include "support/RegistryFault.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

namespace {

// Counts notifications; sawChange holds only the result of the latest call, since each call
// overwrites it.
class Listener : public IObserver {
 public:
  void Notify(Subject* subject, const Aspect& aspect) override {
    ++calls;
    lastSubject = subject;
    sawChange = aspect == RVAppSettings::SETTINGS_CHANGED;
  }
  int calls = 0;
  Subject* lastSubject = nullptr;
  bool sawChange = false;
};

class AppSettingsTest : public testing::Test {
 protected:
  // Each test starts and ends without an instance, so GetInstance reads the registry afresh.
  void SetUp() override { RVAppSettings::DestroyInstance(); }
  void TearDown() override { RVAppSettings::DestroyInstance(); }

  TempRegistry m_registry;

  // Returns the registry tool's code: 0 when the value was read into value, 2 when the value is
  // missing.
  static long RawDword(const wchar_t* name, unsigned long& value) {
    QFRegTool reg;
    reg.OpenKey(L"SoftwareUpdate");
    long rc = reg.GetDword(name, value);
    reg.CloseKey();
    return rc;
  }
};

TEST_F(AppSettingsTest, WithoutTheKeyTheCheckIsMonthlyAndTheKeyIsMade) {
  RVAppSettings* app = RVAppSettings::GetInstance();
  EXPECT_EQ(app, RVAppSettings::GetInstance());
  EXPECT_TRUE(app->IsEnabled());
  EXPECT_TRUE(app->GetEnabled());
  EXPECT_EQ(app->GetInterval(), 2);
  unsigned long value = 0;
  EXPECT_EQ(RawDword(L"Enabled", value), 2);  // the key exists, the value does not
  // Nothing changed: an edit saves nothing.
  app->BeginEdit();
  app->EndEdit();
  EXPECT_EQ(RawDword(L"Enabled", value), 2);
}

TEST_F(AppSettingsTest, SettersWorkOnlyInsideAnEditAndPublishAtOnce) {
  RVAppSettings* app = RVAppSettings::GetInstance();
  Listener listener;
  app->Register(&listener, RVAppSettings::SETTINGS_CHANGED);
  // Outside an edit, setters refuse with RV_LOCKED and notify nobody.
  EXPECT_EQ(app->SetEnabled(false), RV_LOCKED);
  EXPECT_EQ(app->SetInterval(0), RV_LOCKED);
  EXPECT_EQ(listener.calls, 0);
  EXPECT_TRUE(app->IsEnabled());

  // Reading does not keep an edit out.
  app->BeginRead();
  app->BeginEdit();
  EXPECT_EQ(app->SetEnabled(false), RV_OK);
  // Each accepted setter notifies at once, so two setters mean two calls before EndEdit.
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(listener.lastSubject, app);
  EXPECT_TRUE(listener.sawChange);
  EXPECT_EQ(app->SetInterval(1), RV_OK);
  EXPECT_EQ(listener.calls, 2);
  unsigned long value = 0;
  EXPECT_EQ(RawDword(L"Interval", value), 2);  // saved only at the end of the edit
  app->EndEdit();
  app->EndRead();
  app->Unregister(&listener, RVAppSettings::SETTINGS_CHANGED);

  ASSERT_EQ(RawDword(L"Enabled", value), 0);
  EXPECT_EQ(value, 0ul);
  ASSERT_EQ(RawDword(L"Interval", value), 0);
  EXPECT_EQ(value, 1ul);

  RVAppSettings::DestroyInstance();
  app = RVAppSettings::GetInstance();
  EXPECT_FALSE(app->IsEnabled());
  EXPECT_EQ(app->GetInterval(), 1);
}

// A save that fails (a full disk) is the edit's result; the edit still
// ends, and the values stay to be saved by the next one.
TEST_F(AppSettingsTest, AFailedSaveIsTheEditsResultAndTheNextEditSavesAgain) {
  RVAppSettings* app = RVAppSettings::GetInstance();
  unsigned long value = 0;
  {
    FailingRegistryWrites broken(m_registry.file());
    ASSERT_TRUE(broken.Ok());
    app->BeginEdit();
    ASSERT_EQ(app->SetInterval(1), RV_OK);
    EXPECT_EQ(app->EndEdit(), RV_FAIL);
    // RV_LOCKED here shows that EndEdit ended the edit even though its save failed.
    EXPECT_EQ(app->SetInterval(0), RV_LOCKED);
  }
  EXPECT_EQ(app->GetInterval(), 1);
  EXPECT_NE(RawDword(L"Interval", value), 0);
  // Unlike the unchanged edit of the first test, this empty edit writes, because the values the
  // failed edit left unsaved are still pending.
  app->BeginEdit();
  EXPECT_EQ(app->EndEdit(), RV_OK);
  ASSERT_EQ(RawDword(L"Interval", value), 0);
  EXPECT_EQ(value, 1ul);
}

}  // namespace
