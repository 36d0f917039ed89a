/*
 * Implements the fake settings' join-parameter calls and the guarded write behind them. Adding a
 * parameter and setting a value or description fail with RV_LOCKED unless a write lock is held, so
 * a test sees writes made outside WriteLock and WriteUnlock. Reads take no lock.
 */
#include "support/FakeServerSettings.h"

RVRESULT FakeServerSettings::assign(std::wstring& field, const std::wstring& value) {
  // Only the count matters: after one WriteLock not yet undone, m_writeLocks is 1 and the write
  // goes through.
  if (m_writeLocks == 0) return RV_LOCKED;
  field = value;
  return RV_OK;
}

RVRESULT FakeServerSettings::AddJoinParamWithDefault(int id, const std::wstring& name,
                                                     const std::wstring& description,
                                                     const std::wstring& defaultValue,
                                                     bool required, RVJoinParamType type) {
  if (m_writeLocks == 0) return RV_LOCKED;
  // Ids start at 1; zero, negatives and an id already added all get the same code, and an existing
  // entry is left as it was.
  if (id <= 0 || joinParams.count(id)) return RV_OUT_OF_RANGE;
  // Built from the name, default value, description, required flag and type.
  joinParams[id] = JoinParamStruct{name, defaultValue, description, required, type};
  return RV_OK;
}

RVRESULT FakeServerSettings::GetJoinParamValue(int id, std::wstring& value) {
  auto found = joinParams.find(id);
  if (found == joinParams.end()) return RV_OUT_OF_RANGE;
  value = found->second.value;
  return RV_OK;
}

RVRESULT FakeServerSettings::SetJoinParamValue(int id, const std::wstring& value) {
  auto found = joinParams.find(id);
  if (found == joinParams.end()) return RV_OUT_OF_RANGE;
  return assign(found->second.value, value);
}

RVRESULT FakeServerSettings::GetJoinParamDescription(int id, std::wstring& description) {
  auto found = joinParams.find(id);
  if (found == joinParams.end()) return RV_OUT_OF_RANGE;
  description = found->second.description;
  return RV_OK;
}

RVRESULT FakeServerSettings::SetJoinParamDescription(int id, const std::wstring& description) {
  auto found = joinParams.find(id);
  if (found == joinParams.end()) return RV_OUT_OF_RANGE;
  return assign(found->second.description, description);
}
