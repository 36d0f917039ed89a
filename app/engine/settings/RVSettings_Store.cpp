// Loading and saving a server's settings below "Servers\<server handle>".
#include "settings/RVSettings.h"
#include "settings/SettingRules.h"
#include "settings/SettingsText.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "win/registry.h"

#include <cwchar>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using V = ServerSettingsValues;

// Settings layout written by Save; a key without "SettingsVersion" is
// layout 1.
constexpr int kSettingsVersion = 2;

struct Field {
  const wchar_t* name;
  std::variant<bool V::*, int V::*, std::wstring V::*, std::uint16_t V::*, RVHandle V::*> member;
  // Load fails when the value is missing.
  bool mandatory = false;
  // Stored coded with the pair of this use when set.
  std::optional<CodingUse> coded = std::nullopt;
};

// The values in their stored order, up to the join parameters...
const std::vector<Field> kHeadFields = {
    {L"Monitoring", &V::monitoring},
    {L"ServerPort", &V::serverPort, true},
    {L"ServerAddress", &V::serverAddress, true},
    {L"UserSetServerName", &V::userSetServerName, true},
    {L"ServerType", &V::serverType},
    {L"PluginHandle", &V::pluginHandle, true},
    {L"Timeout", &V::timeout},
    {L"StartStopEnable", &V::startStopEnable},
    {L"StartHour", &V::startHour},
    {L"StartMinute", &V::startMinute},
    {L"StartAmPm", &V::startAmPm},
    {L"StopHour", &V::stopHour},
    {L"StopMinute", &V::stopMinute},
    {L"StopAmPm", &V::stopAmPm},
    {L"RefreshRate", &V::refreshRate},
    {L"WebTemplateLoc", &V::webTemplateLoc},
    {L"WebFinalLoc", &V::webFinalLoc},
    {L"WebEnable", &V::webEnable},
    {L"WebFTPEnable", &V::webFTPEnable},
    {L"WebLocalEnable", &V::webLocalEnable},
    {L"WebFTPLogin", &V::webFTPLogin},
    {L"WebFTPPassword", &V::webFTPPassword, false, CodingUse::WebUpload},
    {L"WebFTPPath", &V::webFTPPath},
    {L"WebFTPAddress", &V::webFTPAddress},
    {L"WebFTPPort", &V::webFTPPort},
    {L"WebFTPDebugEnable", &V::webFTPDebugEnable},
    {L"EmailToAddr", &V::emailToAddr},
    {L"EmailFromAddr", &V::emailFromAddr},
    {L"EmailServer", &V::emailServer},
    {L"EmailPort", &V::emailPort},
    {L"EmailUse", &V::emailUse},
    {L"EmailNumFailuresBeforeSend", &V::emailNumFailuresBeforeSend},
    {L"EmailUseAuth", &V::emailUseAuth},
    {L"EmailAuthUser", &V::emailAuthUser},
    {L"EmailAuthPass", &V::emailAuthPass, false, CodingUse::EmailAuth},
    {L"IconDisplayAlways", &V::iconDisplayAlways},
    {L"IconDisplayUp", &V::iconDisplayUp},
    {L"IconDisplayDown", &V::iconDisplayDown},
    {L"IconDisplayAbove", &V::iconDisplayAbove},
    {L"IconDisplayBelow", &V::iconDisplayBelow},
    {L"IconDisplayBuddies", &V::iconDisplayBuddies},
    {L"IconDisplayAboveNum", &V::iconDisplayAboveNum},
    {L"IconDisplayBelowNum", &V::iconDisplayBelowNum},
    {L"IconPlugin", &V::iconPlugin},
};

// ...and after them, before the buddies.
const std::vector<Field> kTailFields = {
    {L"MinimizeOnJoin", &V::minimizeOnJoin},
    {L"SoundUse", &V::soundUse},
    {L"SoundBudJoin", &V::soundBudJoin},
    {L"SoundBudLeft", &V::soundBudLeft},
    {L"SoundPlayerJoin", &V::soundPlayerJoin},
    {L"SoundPlayerLeft", &V::soundPlayerLeft},
    {L"SoundServerUp", &V::soundServerUp},
    {L"SoundServerDown", &V::soundServerDown},
    {L"BuddiesSearchMethod", &V::buddiesSearchMethod},
    {L"BuddiesCheckEnabled", &V::buddiesCheckEnabled},
};

// Reads one value into `values`; false when it is missing.
bool ReadField(QFRegTool& reg, const Field& f, V& values) {
  return std::visit(
      [&](auto member) -> bool {
        using T = std::remove_reference_t<decltype(values.*member)>;
        T& out = values.*member;
        if constexpr (std::is_same_v<T, bool>) {
          return reg.GetDword(f.name, out) == 0;
        } else if constexpr (std::is_same_v<T, int>) {
          // A number its setter would refuse gives the default.
          int stored = 0;
          if (reg.GetDword(f.name, stored) != 0) {
            return false;
          }
          const SettingRules::IntRule* rule = SettingRules::Find(member);
          if (rule && (stored < rule->low || stored > rule->high)) {
            out = ServerSettingsValues{}.*member;
            return true;
          }
          out = stored;
          return true;
        } else if constexpr (std::is_same_v<T, std::uint16_t>) {
          // Stored sign-extended; the port is the low 16 bits, unsigned. A
          // number no 16-bit port gives reads as missing.
          unsigned long stored = 0;
          if (reg.GetDword(f.name, stored) != 0) {
            return false;
          }
          stored &= 0xFFFFFFFFu;
          if (stored > 0xFFFFu && stored < 0xFFFF8000u) {
            return false;
          }
          out = static_cast<std::uint16_t>(stored & 0xFFFFu);
          return true;
        } else if constexpr (std::is_same_v<T, RVHandle>) {
          std::wstring text;
          if (reg.GetStr(f.name, text) != 0) {
            return false;
          }
          out = text;
          return true;
        } else if (f.coded) {
          CodingPair pair = CodingPairs::Get(*f.coded);
          return reg.GetCodedStr(f.name, out, pair.start, pair.step) == 0;
        } else {
          return reg.GetStr(f.name, out) == 0;
        }
      },
      f.member);
}

bool WriteField(QFRegTool& reg, const Field& f, const V& values) {
  return std::visit(
      [&](auto member) -> bool {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(values.*member)>>;
        const T& in = values.*member;
        if constexpr (std::is_same_v<T, bool>) {
          return reg.AddDword(f.name, in ? 1 : 0) == 0;
        } else if constexpr (std::is_same_v<T, int>) {
          return reg.AddDword(f.name, static_cast<std::uint32_t>(in)) == 0;
        } else if constexpr (std::is_same_v<T, std::uint16_t>) {
          // The stored form keeps the 16-bit port sign-extended to 32 bits.
          auto extended = static_cast<std::uint32_t>(static_cast<std::int16_t>(in));
          return reg.AddDword(f.name, extended) == 0;
        } else if constexpr (std::is_same_v<T, RVHandle>) {
          return reg.AddStr(f.name, HandleText(in)) == 0;
        } else if (f.coded) {
          CodingPair pair = CodingPairs::Get(*f.coded);
          return reg.AddCodedStr(f.name, in, pair.start, pair.step) == 0;
        } else {
          return reg.AddStr(f.name, in) == 0;
        }
      },
      f.member);
}

// Reads the fields in order; false at the first missing mandatory one (the
// values read so far stay).
bool ReadFields(QFRegTool& reg, const std::vector<Field>& fields, V& values, bool layout1) {
  static const V kDefaults;
  for (const Field& f : fields) {
    if (layout1 && std::wcscmp(f.name, L"WebLocalEnable") == 0) {
      // Layout 1 had no switch of its own: local pages were on with a folder.
      values.webLocalEnable = !values.webFinalLoc.empty();
      continue;
    }
    if (!ReadField(reg, f, values)) {
      if (f.mandatory) {
        return false;
      }
      std::visit([&](auto member) { values.*member = kDefaults.*member; }, f.member);
    }
  }
  return true;
}

bool WriteFields(QFRegTool& reg, const std::vector<Field>& fields, const V& values) {
  for (const Field& f : fields) {
    if (!WriteField(reg, f, values)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::wstring RVSettings::serverKey() const { return L"Servers\\" + HandleText(m_serverHandle); }

RVRESULT RVSettings::loadValues(QFRegTool& reg, bool& migrated) {
  int version = 1;
  reg.GetDword(L"SettingsVersion", version);
  m_settingsVersion = version;
  bool layout1 = version < kSettingsVersion;
  if (!ReadFields(reg, kHeadFields, m_v, layout1)) {
    return RV_FAIL;
  }
  if (layout1) {
    std::wstring text;
    if (reg.GetStr(L"JoinApp", text) == 0) {
      SetJoinParamValue(JOIN_PARAM_ID_APPLICATION, text);
    }
    if (reg.GetStr(L"JoinParams", text) == 0) {
      SetJoinParamValue(JOIN_PARAM_ID_CUSTOM, text);
    }
    migrated = true;
  }
  return ReadFields(reg, kTailFields, m_v, false) ? RV_OK : RV_FAIL;
}

RVRESULT RVSettings::Load(const RVHandle& server) {
  bool migrated = false;
  RVRESULT result = RV_FAIL;
  {
    WriteSection write(*this);
    m_serverHandle = server;
    m_keptPlugin.reset();  // the store's values are the server's again
    try {
      // The values, join parameters and buddies as one state of the store.
      win::RegReadTransaction snapshot;
      QFRegTool reg;
      if (reg.OpenExistingKey(serverKey()) != 0) {
        return RV_FAIL;
      }
      {
        QFRegTool::ValueSnapshot values(reg);
        result = loadValues(reg, migrated);
      }
      reg.CloseKey();
      m_storedJoinFor.reset();
      if (result == RV_OK) {
        loadBuddies();
        // Read here, in the same state, for the plug-in's handle set next
        // (a layout brought forward stores its values first).
        if (!migrated) readStoredJoin();
      }
    } catch (const std::exception&) {
      // A value of the wrong kind: the key is damaged.
      result = RV_FAIL;
    }
    if (result == RV_OK && migrated) {
      m_dirty = true;
    }
  }
  if (result == RV_OK && migrated) {
    Save();
  }
  return result;
}

bool RVSettings::saveValues(QFRegTool& reg, bool& joinSaved) {
  V stored = m_v;
  if (m_keptPlugin) {
    stored.pluginHandle = m_keptPlugin->handle;
    stored.serverType = m_keptPlugin->serverType;
    stored.monitoring = m_keptPlugin->monitoring;
  }
  if (reg.AddDword(L"SettingsVersion", kSettingsVersion) != 0 ||
      !WriteFields(reg, kHeadFields, stored)) {
    return false;
  }
  // A failed join-parameter write fails the save, but the values after it
  // are still written.
  joinSaved = saveJoinParams();
  return WriteFields(reg, kTailFields, m_v);
}

RVRESULT RVSettings::Save() {
  struct ReadSection {
    explicit ReadSection(RVSettings& s) : s(s) { s.ReadLock(); }
    ~ReadSection() { s.ReadUnlock(); }
    RVSettings& s;
  } read(*this);
  if (!m_dirty) {
    return RV_OK;
  }
  try {
    // One durable commit for the whole key instead of one per value. What
    // was written is committed even when a later write fails, as before.
    win::RegTransaction transaction;
    QFRegTool reg;
    if (reg.OpenKey(serverKey()) != 0) {
      return RV_FAIL;
    }
    bool joinSaved = false;
    bool valuesSaved = saveValues(reg, joinSaved);
    reg.CloseKey();
    bool buddiesSaved = valuesSaved && saveBuddies();
    if (transaction.Status() == win::ERROR_SUCCESS && transaction.Commit() != win::ERROR_SUCCESS) {
      return RV_FAIL;
    }
    if (!buddiesSaved) {
      return RV_FAIL;
    }
    return joinSaved ? RV_OK : RV_FAIL;
  } catch (const std::exception&) {
    return RV_FAIL;
  }
}

RVRESULT RVSettings::DeleteFromRegistry() {
  // A key that is not there (never saved) is as good as deleted.
  QFRegTool reg;
  const long opened = reg.OpenExistingKey(L"Servers");
  if (opened != 0) {
    return opened == win::ERROR_FILE_NOT_FOUND ? RV_OK : RV_FAIL;
  }
  const long rc = reg.DeleteFolder(HandleText(m_serverHandle).c_str());
  reg.CloseKey();
  return rc == 1 || rc == win::ERROR_FILE_NOT_FOUND ? RV_OK : RV_FAIL;
}
