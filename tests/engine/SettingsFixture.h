// Helpers of the settings tests: a fresh server handle per test, owning
// pointers that Release, raw looks at the registry.
#pragma once

#include "settings/RVSettings.h"
#include "settings/SettingsText.h"

#include "RVServices/QFRegTool.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

struct SettingsDeleter {
  void operator()(RVSettings* s) const { s->Release(); }
};
using SettingsPtr = std::unique_ptr<RVSettings, SettingsDeleter>;

inline SettingsPtr NewSettings() { return SettingsPtr(new RVSettings()); }

// Holds the write lock of the settings for a scope.
class Writing {
 public:
  explicit Writing(RVSettings& s) : m_s(s) { m_s.WriteLock(); }
  ~Writing() { m_s.WriteUnlock(); }

 private:
  RVSettings& m_s;
};

class SettingsTest : public testing::Test {
 protected:
  TempRegistry m_registry;

  static std::wstring KeyOf(RVSettings& s) { return L"Servers\\" + HandleText(s.GetServerHandle()); }

  // The registry's answer and the value, read raw from `key`.
  static long RawDword(const std::wstring& key, const wchar_t* name, unsigned long& value) {
    QFRegTool reg;
    reg.OpenKey(key);
    long rc = reg.GetDword(name, value);
    reg.CloseKey();
    return rc;
  }
  static long RawStr(const std::wstring& key, const wchar_t* name, std::wstring& value) {
    QFRegTool reg;
    reg.OpenKey(key);
    long rc = reg.GetStr(name, value);
    reg.CloseKey();
    return rc;
  }

  template <typename Fn>
  static auto OnOtherThread(Fn fn) {
    auto future = std::async(std::launch::async, fn);
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  }
};
