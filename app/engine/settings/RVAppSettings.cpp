/*
 * Keeps one process-wide instance, made and loaded under a mutex on first use, holding whether the
 * update check runs and its interval choice under the "SoftwareUpdate" key. Setters change values
 * only between BeginEdit and EndEdit, publishing SETTINGS_CHANGED for each change. EndEdit saves,
 * and Save writes nothing until some setter has run.
 */
#include "settings/RVAppSettings.h"

#include "RVServices/QFRegTool.h"

#include <cstdint>
#include <stdexcept>

namespace {
RVAppSettings* g_settings = nullptr;
std::mutex g_settingsMutex;
}  // namespace

const Aspect RVAppSettings::SETTINGS_CHANGED;

// The mutex lets concurrent first calls make only one instance. Load's result is ignored, so a
// missing key leaves the constructed defaults.
RVAppSettings* RVAppSettings::GetInstance() {
  std::lock_guard lock(g_settingsMutex);
  if (g_settings == nullptr) {
    g_settings = new RVAppSettings();
    g_settings->Load();
  }
  return g_settings;
}

void RVAppSettings::DestroyInstance() {
  std::lock_guard lock(g_settingsMutex);
  delete g_settings;
  g_settings = nullptr;
}

RVAppSettings::RVAppSettings() = default;
RVAppSettings::~RVAppSettings() = default;

void RVAppSettings::BeginRead() {
  std::lock_guard lock(m_readerMutex);
  ++m_readerCount;
}

void RVAppSettings::EndRead() {
  std::lock_guard lock(m_readerMutex);
  // An EndRead without a matching BeginRead leaves the count at zero instead of going negative.
  if (m_readerCount > 0 && --m_readerCount == 0) {
    m_free = true;
  }
}

void RVAppSettings::BeginEdit() { m_editing = true; }

RVRESULT RVAppSettings::EndEdit() {
  const RVRESULT saved = Save();
  m_editing = false;
  m_free = true;
  return saved;
}

template <typename T>
RVRESULT RVAppSettings::set(T& member, T value) {
  if (!m_editing) {
    return RV_LOCKED;
  }
  m_changed = true;
  member = value;
  Publish(this, SETTINGS_CHANGED);
  return RV_OK;
}

RVRESULT RVAppSettings::SetEnabled(bool enabled) { return set(m_enabled, enabled); }
RVRESULT RVAppSettings::SetInterval(int choice) { return set(m_interval, choice); }

RVRESULT RVAppSettings::Save() {
  if (!m_changed) {
    return RV_OK;
  }
  QFRegTool reg;
  if (reg.OpenKey(L"SoftwareUpdate") != 0) {
    return RV_FAIL;
  }
  // The && stops at the first failed write, so a failed "Enabled" skips "Interval" and the result
  // is RV_FAIL.
  bool saved = reg.AddDword(L"Enabled", m_enabled ? 1 : 0) == 0 &&
               reg.AddDword(L"Interval", static_cast<std::uint32_t>(m_interval)) == 0;
  reg.CloseKey();
  return saved ? RV_OK : RV_FAIL;
}

bool RVAppSettings::Load() {
  QFRegTool reg;
  if (reg.OpenKey(L"SoftwareUpdate") != 0) {
    return false;
  }
  bool enabled = true;
  int interval = 2;
  // The members change only after both attempts, taken from locals that start at the defaults
  // (enabled, interval 2).
  try {
    reg.GetDword(L"Enabled", enabled);
    reg.GetDword(L"Interval", interval);
  } catch (const std::exception&) {
    // Unreadable values keep the defaults.
  }
  m_enabled = enabled;
  m_interval = interval;
  reg.CloseKey();
  return true;
}
