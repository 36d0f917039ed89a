// One document or key handle of libnodestore.so, the XML library of the
// settings export and import. The library is loaded from the program's
// folder by absolute path with the first live object and freed with the
// last. When it cannot be loaded, the error window gets "LoadLibrary Failed"
// once per attempt and every operation answers -1.
#pragma once

#include "RVServices/RVExport.h"
#include "nodestore/nodestore.h"
#include "win/types.h"

#include <mutex>
#include <string>

class RVSERVICES_API CNodestore {
 public:
  CNodestore();
  // Does not close the handle.
  virtual ~CNodestore();
  CNodestore(const CNodestore&) = delete;
  CNodestore& operator=(const CNodestore&) = delete;

  // Every operation gives the library's result, or -1 when the entry point
  // is missing or (except RegLoadXML) this object holds no handle.
  long RegLoadXML(const wchar_t* path);  // null: a new empty document
  long RegSaveXML(const wchar_t* path);
  long RegCloseXML();
  long RegCloseKey();
  long RegCreateKeyExW(const wchar_t* subkey, CNodestore& result, unsigned long* disposition);
  long RegOpenKeyW(const wchar_t* subkey, CNodestore& result);
  long RegSetValueExW(const wchar_t* name, unsigned long type, const unsigned char* data,
                      unsigned long size);
  long RegQueryValueExW(const wchar_t* name, unsigned long* type, unsigned char* data,
                        unsigned long* size);
  long RegDeleteValueW(const wchar_t* name);
  long RegDeleteKeyW(const wchar_t* subkey);
  long RegEnumKeyW(unsigned long index, wchar_t* name, unsigned long size);
  long RegEnumValueW(unsigned long index, wchar_t* name, unsigned long* nameSize,
                     unsigned long* type, unsigned char* data, unsigned long* dataSize);
  long RegGetNeedsConversion(int& needsConversion, unsigned int& version);

  // Tests look for the library elsewhere ("" restores the program's folder);
  // takes effect at the next load.
  RV_TEST_EXPORT static void SetLibraryFolder(const std::wstring& folder);

 private:
  static void load();
  static void unload();

  RVREGHANDLE m_handle = nullptr;

  static std::mutex sm_lock;
  static win::HMODULE sm_hNodestore;
  static int sm_iRefCount;
  static std::wstring sm_folder;
  static RVRegLoadXML_t ms_RVRegLoadXML;
  static RVRegSaveXML_t ms_RVRegSaveXML;
  static RVRegCloseXML_t ms_RVRegCloseXML;
  static RVRegCloseKey_t ms_RVRegCloseKey;
  static RVRegCreateKeyEx_t ms_RVRegCreateKeyEx;
  static RVRegOpenKey_t ms_RVRegOpenKey;
  static RVRegSetValueEx_t ms_RVRegSetValueEx;
  static RVRegQueryValueEx_t ms_RVRegQueryValueEx;
  static RVRegDeleteValue_t ms_RVRegDeleteValue;
  static RVRegDeleteKey_t ms_RVRegDeleteKey;
  static RVRegEnumKey_t ms_RVRegEnumKey;
  static RVRegEnumValue_t ms_RVRegEnumValue;
  static RVRegGetNeedsConversion_t ms_RVRegGetNeedsConversion;
};
