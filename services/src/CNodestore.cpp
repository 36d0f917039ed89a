/*
 * Loads libnodestore.so once for all instances, counted by sm_iRefCount under sm_lock, and keeps
 * its entry points in static pointers; each instance holds one handle from the library. A wrapper
 * returns -1 without calling when its entry point is null or, except RegLoadXML, when the instance
 * has no handle, and otherwise passes the library's code on. Sizes and types go through Size32
 * because the library counts in 32 bits.
 */
#include "RVServices/CNodestore.h"

#include "RVServices/RVError.h"
#include "win/module.h"

#include <cstdint>

// Every entry point, in the order of the library's header.
#define NODESTORE_ENTRY_POINTS(X)                                                       \
  X(RVRegLoadXML)                                                                       \
  X(RVRegSaveXML) X(RVRegCloseXML) X(RVRegCloseKey) X(RVRegCreateKeyEx) X(RVRegOpenKey) \
      X(RVRegSetValueEx) X(RVRegQueryValueEx) X(RVRegDeleteValue) X(RVRegDeleteKey)     \
          X(RVRegEnumKey) X(RVRegEnumValue) X(RVRegGetNeedsConversion)

// Guards the reference count, the folder, loading and unloading; the wrappers read the entry
// points without it.
std::mutex CNodestore::sm_lock;
win::HMODULE CNodestore::sm_hNodestore = nullptr;
int CNodestore::sm_iRefCount = 0;
std::wstring CNodestore::sm_folder;
// One null pointer per entry point, named ms_ plus the entry's name.
#define DEFINE_ENTRY(name) name##_t CNodestore::ms_##name = nullptr;
NODESTORE_ENTRY_POINTS(DEFINE_ENTRY)
#undef DEFINE_ENTRY

namespace {

template <typename T>
void Resolve(win::HMODULE module, const char* name, T& entry) {
  // Whatever GetProcAddress gives is kept; a null entry makes its wrapper answer -1.
  entry = reinterpret_cast<T>(win::GetProcAddress(module, name));
}

// In and out sizes: the library counts in 32 bits.
struct Size32 {
  // Copies *p in (0 for a null p) and writes the value back at destruction, after the library
  // call: a caller's 300 goes in as 300 and the library's answer replaces it. get gives null for a
  // null p, so the library sees the same null.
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
    // Only the first instance loads; a failed load still counts, so the last destructor's unload
    // then only clears the pointers.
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

// Takes effect at the next load, when the count rises from 0.
void CNodestore::SetLibraryFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> guard(sm_lock);
  sm_folder = folder;
}

void CNodestore::load() {
  // By absolute path only: never a library found through the search path.
  std::wstring folder = sm_folder.empty() ? win::GetProgramFolder() : sm_folder;
  sm_hNodestore = win::LoadLibrary(folder + L"/libnodestore.so");
  if (!sm_hNodestore) return;
#define RESOLVE_ENTRY(name) Resolve(sm_hNodestore, #name, ms_##name);
  NODESTORE_ENTRY_POINTS(RESOLVE_ENTRY)
#undef RESOLVE_ENTRY
}

void CNodestore::unload() {
  if (sm_hNodestore) win::FreeLibrary(sm_hNodestore);
  sm_hNodestore = nullptr;
// Cleared so that a wrapper reached while nothing is loaded returns -1 instead of calling into the
// freed library.
#define FORGET_ENTRY(name) ms_##name = nullptr;
  NODESTORE_ENTRY_POINTS(FORGET_ENTRY)
#undef FORGET_ENTRY
}

long CNodestore::RegLoadXML(const wchar_t* path) {
  if (!ms_RVRegLoadXML) return -1;
  // Needs no handle of its own: the library fills m_handle.
  return ms_RVRegLoadXML(path, &m_handle);
}

long CNodestore::RegSaveXML(const wchar_t* path) {
  if (!ms_RVRegSaveXML || !m_handle) return -1;
  return ms_RVRegSaveXML(m_handle, path);
}

long CNodestore::RegCloseXML() {
  if (!ms_RVRegCloseXML || !m_handle) return -1;
  long rc = ms_RVRegCloseXML(m_handle);
  // The handle is kept when closing fails, so the close can be tried again.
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
  // The new key's handle goes into result; the disposition reaches the caller when how leaves
  // scope.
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
  // The buffer size is passed by value, narrowed to 32 bits.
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
  // Both results are written straight into the caller's variables.
  return ms_RVRegGetNeedsConversion(m_handle, &needsConversion, &version);
}
