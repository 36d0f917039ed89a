// A server's join parameters, stored per plug-in below
// "Servers\<server handle>\JoinParams\<plug-in handle>".
#include "settings/RVSettings.h"
#include "settings/SettingsText.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "win/registry.h"

#include <cwchar>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Only the exact upper-case words count, so "true" is refused.
bool IsBooleanText(const std::wstring& value) { return value == L"TRUE" || value == L"FALSE"; }

// The value name is the decimal id. Passwords are written coded with the JoinPassword pair and
// every other type is written plain; the QFRegTool result is returned, where 0 means success.
long WriteJoinValue(QFRegTool& reg, int id, const JoinParamStruct& param) {
  std::wstring name = std::to_wstring(id);
  if (param.type == JOIN_PARAM_TYPE_PASSWORD) {
    CodingPair pair = CodingPairs::Get(CodingUse::JoinPassword);
    return reg.AddCodedStr(name.c_str(), param.value, pair.start, pair.step);
  }
  return reg.AddStr(name.c_str(), param.value);
}

}  // namespace

std::wstring RVSettings::joinParamKey(const RVHandle& plugin) const {
  return serverKey() + L"\\JoinParams\\" + HandleText(plugin);
}

// A password is read coded, anything else plain; a value stored in the
// other kind is read in that kind instead.
bool RVSettings::readJoinValue(QFRegTool& reg, int id, RVJoinParamType type,
                               std::wstring& value) {
  // An invalid_argument from the first kind falls back to the other kind, so a password stored
  // plain still reads. Any other exception, or a failure of the fallback, answers false.
  std::wstring name = std::to_wstring(id);
  auto readCoded = [&] {
    CodingPair pair = CodingPairs::Get(CodingUse::JoinPassword);
    return reg.GetCodedStr(name.c_str(), value, pair.start, pair.step);
  };
  auto readPlain = [&] { return reg.GetStr(name.c_str(), value); };
  try {
    try {
      return (type == JOIN_PARAM_TYPE_PASSWORD ? readCoded() : readPlain()) == 0;
    } catch (const std::invalid_argument&) {
      return (type == JOIN_PARAM_TYPE_PASSWORD ? readPlain() : readCoded()) == 0;
    }
  } catch (const std::exception&) {
    return false;
  }
}

RVRESULT RVSettings::insertJoinParam(int id, const JoinParamStruct& param) {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  // A second declaration of the same id is refused. A boolean with an empty value becomes FALSE,
  // and any other value besides TRUE or FALSE is refused.
  if (m_joinParams.count(id) != 0) {
    return RV_OUT_OF_RANGE;
  }
  JoinParamStruct record = param;
  if (record.type == JOIN_PARAM_TYPE_BOOLEAN) {
    if (record.value.empty()) {
      record.value = L"FALSE";
    } else if (!IsBooleanText(record.value)) {
      return RV_OUT_OF_RANGE;
    }
  }
  m_joinParams.emplace(id, std::move(record));
  return RV_OK;
}

RVRESULT RVSettings::AddJoinParamWithDefault(int id, const std::wstring& name,
                                             const std::wstring& description,
                                             const std::wstring& defaultValue, bool required,
                                             RVJoinParamType type) {
  // Ids of zero or below are refused here, since they belong to the built-in parameters that
  // reloadJoinParams keeps.
  if (id <= 0) {
    return RV_OUT_OF_RANGE;
  }
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  std::wstring value;
  // An id above MAX_STORED_JOIN_PARAM_ID, or a server with plug-in handle "0", gets an empty value
  // rather than the default. The default is also skipped when readStoredJoin threw, because
  // m_storedJoinFor then stays unset.
  if (id <= MAX_STORED_JOIN_PARAM_ID && m_v.pluginHandle != "0") {
    if (!storedJoinHolds()) readStoredJoin();
    // Nothing stored yet (not even the key): the default.
    value = m_storedJoinFor ? storedJoinValue(id, type).value_or(defaultValue) : std::wstring();
  }
  return insertJoinParam(id, {name, value, description, required, type});
}

RVRESULT RVSettings::AddJoinParam(int id, const std::wstring& name,
                                  const std::wstring& description, bool required,
                                  RVJoinParamType type) {
  return AddJoinParamWithDefault(id, name, description, L"", required, type);
}

JoinParamStruct* RVSettings::GetJoinParam(int id) {
  auto it = m_joinParams.find(id);
  return it == m_joinParams.end() ? nullptr : &it->second;
}

RVRESULT RVSettings::GetJoinParamValue(int id, std::wstring& value) {
  JoinParamStruct* param = GetJoinParam(id);
  if (param == nullptr) {
    return RV_OUT_OF_RANGE;
  }
  value = param->value;
  return RV_OK;
}

RVRESULT RVSettings::SetJoinParamValue(int id, const std::wstring& value) {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  JoinParamStruct* param = GetJoinParam(id);
  if (param == nullptr) {
    return RV_OUT_OF_RANGE;
  }
  if (param->type == JOIN_PARAM_TYPE_BOOLEAN && !IsBooleanText(value)) {
    return RV_OUT_OF_RANGE;
  }
  param->value = value;
  return RV_OK;
}

RVRESULT RVSettings::GetJoinParamDescription(int id, std::wstring& description) {
  JoinParamStruct* param = GetJoinParam(id);
  if (param == nullptr) {
    return RV_OUT_OF_RANGE;
  }
  description = param->description;
  return RV_OK;
}

RVRESULT RVSettings::SetJoinParamDescription(int id, const std::wstring& description) {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  JoinParamStruct* param = GetJoinParam(id);
  if (param == nullptr) {
    return RV_OUT_OF_RANGE;
  }
  param->description = description;
  return RV_OK;
}

std::wstring RVSettings::GetJoinApp() {
  std::wstring value;
  GetJoinParamValue(JOIN_PARAM_ID_APPLICATION, value);
  return value;
}

RVRESULT RVSettings::SetJoinApp(const std::wstring& path) {
  return SetJoinParamValue(JOIN_PARAM_ID_APPLICATION, path);
}

std::wstring RVSettings::GetJoinCustomParams() {
  std::wstring value;
  GetJoinParamValue(JOIN_PARAM_ID_CUSTOM, value);
  return value;
}

RVRESULT RVSettings::SetJoinCustomParams(const std::wstring& text) {
  return SetJoinParamValue(JOIN_PARAM_ID_CUSTOM, text);
}

bool RVSettings::storedJoinHolds() const {
  // The cache is valid only for the same plug-in handle and while no registry write has happened
  // since it was read.
  return m_storedJoinFor && *m_storedJoinFor == m_v.pluginHandle && m_storedJoinWrites == win::RegWriteCount();
}

void RVSettings::readStoredJoin() {
  // The cache is cleared first, so a plug-in handle of "0" or a thrown read leaves it empty and
  // unset.
  m_storedJoinFor.reset();
  m_storedJoin.clear();
  if (m_v.pluginHandle == "0") {
    return;
  }
  try {
    // The count is taken before reading, so a write that lands during the read makes the cache
    // stale the next time rather than hiding that write.
    const std::uint64_t writes = win::RegWriteCount();  // before reading
    win::RegReadTransaction snapshot;
    QFRegTool reg;
    // No key: nothing stored for this plug-in.
    if (reg.OpenExistingKey(joinParamKey(m_v.pluginHandle)) == 0) {
      QFRegTool::ValueSnapshot values(reg);
      std::vector<std::wstring> names;
      reg.ValueNames(names);
      for (const std::wstring& name : names) {
        const int id = static_cast<int>(std::wcstol(name.c_str(), nullptr, 10));
        // Only canonical decimal names are kept. "07" fails the round trip and "abc" parses to 0,
        // but "-3" is kept, which is how the negative built-in ids are stored.
        if (id == 0 || id > MAX_STORED_JOIN_PARAM_ID || std::to_wstring(id) != name) continue;
        StoredJoinValue& value = m_storedJoin[id];
        // The parameter's type is not known yet, so each value is read both as text and as a
        // password.
        value.textRead = readJoinValue(reg, id, JOIN_PARAM_TYPE_TEXT, value.text);
        value.passwordRead = readJoinValue(reg, id, JOIN_PARAM_TYPE_PASSWORD, value.password);
      }
    }
    reg.CloseKey();
    m_storedJoinFor = m_v.pluginHandle;
    m_storedJoinWrites = writes;
  } catch (const std::exception&) {
    m_storedJoin.clear();
  }
}

std::optional<std::wstring> RVSettings::storedJoinValue(int id, RVJoinParamType type) const {
  auto stored = m_storedJoin.find(id);
  if (stored == m_storedJoin.end()) {
    return std::nullopt;
  }
  const StoredJoinValue& value = stored->second;
  // A password parameter takes the password reading, and every other type takes the text reading.
  if (type == JOIN_PARAM_TYPE_PASSWORD) {
    return value.passwordRead ? std::optional(value.password) : std::nullopt;
  }
  return value.textRead ? std::optional(value.text) : std::nullopt;
}

void RVSettings::reloadJoinParams() {
  // With plug-in handle "0" nothing changes, not even the removal of plug-in parameters below.
  if (m_v.pluginHandle == "0") {
    return;
  }
  if (!storedJoinHolds()) readStoredJoin();
  // Unreadable: the built-in values stay as they were.
  if (m_storedJoinFor) {
    for (auto& [id, param] : m_joinParams) {
      if (id < 0) {
        // A built-in parameter with no stored value, or one unreadable as its type, becomes empty.
        param.value = storedJoinValue(id, param.type).value_or(std::wstring());
      }
    }
  }
  // Parameters with positive ids go, and the plug-in declares them again through
  // AddJoinParamWithDefault.
  std::erase_if(m_joinParams, [](const auto& entry) { return entry.first > 0; });
}

bool RVSettings::saveJoinParams() {
  QFRegTool reg;
  if (reg.OpenKey(serverKey() + L"\\JoinParams") != 0) {
    return false;
  }
  // Only this plug-in's folder is replaced; folders of other plug-ins stay as they are.
  reg.DeleteFolder(HandleText(m_v.pluginHandle).c_str());
  reg.CloseKey();
  if (reg.OpenKey(joinParamKey(m_v.pluginHandle)) != 0) {
    return false;
  }
  bool saved = true;
  for (const auto& [id, param] : m_joinParams) {
    // The loop stops at the first id above the stored range, which relies on ascending id order.
    // Values written before a failed write remain stored.
    if (id > MAX_STORED_JOIN_PARAM_ID) {
      break;
    }
    if (WriteJoinValue(reg, id, param) != 0) {
      saved = false;
      break;
    }
  }
  reg.CloseKey();
  return saved;
}
