#include "RVServices/CNodestore.h"

#include "RVServices/RVError.h"
#include "win/module.h"

#include <cstdint>

std::mutex CNodestore::sm_lock;
win::HMODULE CNodestore::sm_hNodestore = nullptr;
int CNodestore::sm_iRefCount = 0;
std::wstring CNodestore::sm_folder;
RVRegLoadXML_t CNodestore::ms_RVRegLoadXML = nullptr;
RVRegSaveXML_t CNodestore::ms_RVRegSaveXML = nullptr;
RVRegCloseXML_t CNodestore::ms_RVRegCloseXML = nullptr;
RVRegCloseKey_t CNodestore::ms_RVRegCloseKey = nullptr;
RVRegCreateKeyEx_t CNodestore::ms_RVRegCreateKeyEx = nullptr;
RVRegOpenKey_t CNodestore::ms_RVRegOpenKey = nullptr;
RVRegSetValueEx_t CNodestore::ms_RVRegSetValueEx = nullptr;
RVRegQueryValueEx_t CNodestore::ms_RVRegQueryValueEx = nullptr;
RVRegDeleteValue_t CNodestore::ms_RVRegDeleteValue = nullptr;
RVRegDeleteKey_t CNodestore::ms_RVRegDeleteKey = nullptr;
RVRegEnumKey_t CNodestore::ms_RVRegEnumKey = nullptr;
RVRegEnumValue_t CNodestore::ms_RVRegEnumValue = nullptr;
RVRegGetNeedsConversion_t CNodestore::ms_RVRegGetNeedsConversion = nullptr;

namespace {

template <typename T>
void Resolve(win::HMODULE module, const char* name, T& entry) {
  entry = reinterpret_cast<T>(win::GetProcAddress(module, name));
}

// In and out sizes: the library counts in 32 bits.
struct Size32 {
  explicit Size32(unsigned long* p) : outer(p), value(p ? static_cast<std::uint32_t>(*p) : 0) {}
  ~Size32() {
    if (outer) *outer = value;
  }
  std::uint32_t* get() { return outer ? &value : nullptr; }
  unsigned long* outer;
  std::uint32_t value;
};

}  // namespace

CNodestore::CNodestore() {
  bool failed = false;
  {
    std::lock_guard<std::mutex> guard(sm_lock);
    if (sm_iRefCount++ == 0) {
      load();
      failed = !sm_hNodestore;
    }
  }
  // Reported outside the lock: the error window may need the GUI thread.
  if (failed)
    RVError::GetInstance()->SetError(
        L"LoadLibrary Failed",
        L"Unable to Instantiate XML Registry library because nodestore.dll failed to instantiate");
}

CNodestore::~CNodestore() {
  std::lock_guard<std::mutex> guard(sm_lock);
  if (--sm_iRefCount == 0) unload();
}

void CNodestore::SetLibraryFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> guard(sm_lock);
  sm_folder = folder;
}

void CNodestore::load() {
  // By absolute path only: never a library found through the search path.
  std::wstring folder = sm_folder.empty() ? win::GetProgramFolder() : sm_folder;
  sm_hNodestore = win::LoadLibrary(folder + L"/libnodestore.so");
  if (!sm_hNodestore) return;
  Resolve(sm_hNodestore, "RVRegLoadXML", ms_RVRegLoadXML);
  Resolve(sm_hNodestore, "RVRegSaveXML", ms_RVRegSaveXML);
  Resolve(sm_hNodestore, "RVRegCloseXML", ms_RVRegCloseXML);
  Resolve(sm_hNodestore, "RVRegCloseKey", ms_RVRegCloseKey);
  Resolve(sm_hNodestore, "RVRegCreateKeyEx", ms_RVRegCreateKeyEx);
  Resolve(sm_hNodestore, "RVRegOpenKey", ms_RVRegOpenKey);
  Resolve(sm_hNodestore, "RVRegSetValueEx", ms_RVRegSetValueEx);
  Resolve(sm_hNodestore, "RVRegQueryValueEx", ms_RVRegQueryValueEx);
  Resolve(sm_hNodestore, "RVRegDeleteValue", ms_RVRegDeleteValue);
  Resolve(sm_hNodestore, "RVRegDeleteKey", ms_RVRegDeleteKey);
  Resolve(sm_hNodestore, "RVRegEnumKey", ms_RVRegEnumKey);
  Resolve(sm_hNodestore, "RVRegEnumValue", ms_RVRegEnumValue);
  Resolve(sm_hNodestore, "RVRegGetNeedsConversion", ms_RVRegGetNeedsConversion);
}

void CNodestore::unload() {
  if (sm_hNodestore) win::FreeLibrary(sm_hNodestore);
  sm_hNodestore = nullptr;
  ms_RVRegLoadXML = nullptr;
  ms_RVRegSaveXML = nullptr;
  ms_RVRegCloseXML = nullptr;
  ms_RVRegCloseKey = nullptr;
  ms_RVRegCreateKeyEx = nullptr;
  ms_RVRegOpenKey = nullptr;
  ms_RVRegSetValueEx = nullptr;
  ms_RVRegQueryValueEx = nullptr;
  ms_RVRegDeleteValue = nullptr;
  ms_RVRegDeleteKey = nullptr;
  ms_RVRegEnumKey = nullptr;
  ms_RVRegEnumValue = nullptr;
  ms_RVRegGetNeedsConversion = nullptr;
}

long CNodestore::RegLoadXML(const wchar_t* path) {
  if (!ms_RVRegLoadXML) return -1;
  return ms_RVRegLoadXML(path, &m_handle);
}

long CNodestore::RegSaveXML(const wchar_t* path) {
  if (!ms_RVRegSaveXML || !m_handle) return -1;
  return ms_RVRegSaveXML(m_handle, path);
}

long CNodestore::RegCloseXML() {
  if (!ms_RVRegCloseXML || !m_handle) return -1;
  long rc = ms_RVRegCloseXML(m_handle);
  if (rc == 0) m_handle = nullptr;
  return rc;
}

long CNodestore::RegCloseKey() {
  if (!ms_RVRegCloseKey || !m_handle) return -1;
  long rc = ms_RVRegCloseKey(m_handle);
  if (rc == 0) m_handle = nullptr;
  return rc;
}

long CNodestore::RegCreateKeyExW(const wchar_t* subkey, CNodestore& result,
                                 unsigned long* disposition) {
  if (!ms_RVRegCreateKeyEx || !m_handle) return -1;
  Size32 how(disposition);
  return ms_RVRegCreateKeyEx(m_handle, subkey, &result.m_handle, how.get());
}

long CNodestore::RegOpenKeyW(const wchar_t* subkey, CNodestore& result) {
  if (!ms_RVRegOpenKey || !m_handle) return -1;
  return ms_RVRegOpenKey(m_handle, subkey, &result.m_handle);
}

long CNodestore::RegSetValueExW(const wchar_t* name, unsigned long type, const unsigned char* data,
                                unsigned long size) {
  if (!ms_RVRegSetValueEx || !m_handle) return -1;
  return ms_RVRegSetValueEx(m_handle, name, static_cast<std::uint32_t>(type), data,
                            static_cast<std::uint32_t>(size));
}

long CNodestore::RegQueryValueExW(const wchar_t* name, unsigned long* type, unsigned char* data,
                                  unsigned long* size) {
  if (!ms_RVRegQueryValueEx || !m_handle) return -1;
  Size32 t(type), s(size);
  return ms_RVRegQueryValueEx(m_handle, name, t.get(), data, s.get());
}

long CNodestore::RegDeleteValueW(const wchar_t* name) {
  if (!ms_RVRegDeleteValue || !m_handle) return -1;
  return ms_RVRegDeleteValue(m_handle, name);
}

long CNodestore::RegDeleteKeyW(const wchar_t* subkey) {
  if (!ms_RVRegDeleteKey || !m_handle) return -1;
  return ms_RVRegDeleteKey(m_handle, subkey);
}

long CNodestore::RegEnumKeyW(unsigned long index, wchar_t* name, unsigned long size) {
  if (!ms_RVRegEnumKey || !m_handle) return -1;
  return ms_RVRegEnumKey(m_handle, static_cast<std::uint32_t>(index), name,
                         static_cast<std::uint32_t>(size));
}

long CNodestore::RegEnumValueW(unsigned long index, wchar_t* name, unsigned long* nameSize,
                               unsigned long* type, unsigned char* data, unsigned long* dataSize) {
  if (!ms_RVRegEnumValue || !m_handle) return -1;
  Size32 n(nameSize), t(type), d(dataSize);
  return ms_RVRegEnumValue(m_handle, static_cast<std::uint32_t>(index), name, n.get(), t.get(),
                           data, d.get());
}

long CNodestore::RegGetNeedsConversion(int& needsConversion, unsigned int& version) {
  if (!ms_RVRegGetNeedsConversion || !m_handle) return -1;
  return ms_RVRegGetNeedsConversion(m_handle, &needsConversion, &version);
}
