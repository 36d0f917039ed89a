/* nodestore: registry-like keys and values kept in an XML document.
 *
 * The library libnodestore.so exports exactly the entry points below; the
 * settings store loads it at run time from the program's folder. Every entry
 * returns a Win32-style code (0 success). Handles are opaque; a document
 * handle is also the key handle of the document's top level. Names are wide
 * texts (wchar_t, terminated). REG_SZ data is UTF-16LE, REG_DWORD 4 bytes
 * little-endian. Key names are compared without regard to ASCII case; keys
 * and values enumerate in document order.
 *
 * File format: <nodestore layout="N"> holding <key name="..."> and
 * <value name="..." type="T" .../> elements; a value carries its data as
 * text (data="...", REG_SZ), as a decimal number (data="...", REG_DWORD) or
 * as hex bytes (hex="...", other types, and REG_SZ text that XML cannot
 * hold). Layout 2 is the current settings layout; a file without the
 * attribute has layout 1. Documents with a DTD are refused; key names are
 * kept literally (a name is never split at a backslash when loaded). A file
 * is read as UTF-8: a broken sequence in a name or text becomes U+FFFD. */
#ifndef NODESTORE_NODESTORE_H
#define NODESTORE_NODESTORE_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NodestoreHandle* RVREGHANDLE;

#define NODESTORE_CURRENT_LAYOUT 2u

/* Codes beyond 0, shared with the registry's. */
#define NODESTORE_FILE_NOT_FOUND 2L
#define NODESTORE_PATH_NOT_FOUND 3L
#define NODESTORE_ACCESS_DENIED 5L
#define NODESTORE_INVALID_HANDLE 6L
#define NODESTORE_INVALID_DATA 13L
#define NODESTORE_WRITE_FAULT 29L
#define NODESTORE_INVALID_PARAMETER 87L
#define NODESTORE_MORE_DATA 234L
#define NODESTORE_NO_MORE_ITEMS 259L

/* A null path gives a new empty document of the current layout. */
typedef long (*RVRegLoadXML_t)(const wchar_t* path, RVREGHANDLE* document);
/* Writes the document to a new file beside path and renames it over path. */
typedef long (*RVRegSaveXML_t)(RVREGHANDLE document, const wchar_t* path);
typedef long (*RVRegCloseXML_t)(RVREGHANDLE document);
typedef long (*RVRegCloseKey_t)(RVREGHANDLE key);
/* subkey may be a path of names separated by backslashes. */
typedef long (*RVRegCreateKeyEx_t)(RVREGHANDLE key, const wchar_t* subkey, RVREGHANDLE* result,
                                   uint32_t* disposition);
typedef long (*RVRegOpenKey_t)(RVREGHANDLE key, const wchar_t* subkey, RVREGHANDLE* result);
typedef long (*RVRegSetValueEx_t)(RVREGHANDLE key, const wchar_t* name, uint32_t type,
                                  const unsigned char* data, uint32_t size);
/* As the registry's: null data with a size asks for the size; a buffer too
 * small gives NODESTORE_MORE_DATA and the needed size. REG_SZ answers its
 * text with a terminating zero unit. */
typedef long (*RVRegQueryValueEx_t)(RVREGHANDLE key, const wchar_t* name, uint32_t* type,
                                    unsigned char* data, uint32_t* size);
typedef long (*RVRegDeleteValue_t)(RVREGHANDLE key, const wchar_t* name);
/* Only a key without subkeys is deleted. */
typedef long (*RVRegDeleteKey_t)(RVREGHANDLE key, const wchar_t* subkey);
/* size: room in characters, terminator included. */
typedef long (*RVRegEnumKey_t)(RVREGHANDLE key, uint32_t index, wchar_t* name, uint32_t size);
/* *nameSize: room in characters on entry, the name's length on return (also
 * when it does not fit). */
typedef long (*RVRegEnumValue_t)(RVREGHANDLE key, uint32_t index, wchar_t* name, uint32_t* nameSize,
                                 uint32_t* type, unsigned char* data, uint32_t* dataSize);
typedef long (*RVRegGetNeedsConversion_t)(RVREGHANDLE key, int* needsConversion, unsigned* version);

#ifdef NODESTORE_BUILD
#define NODESTORE_API __attribute__((visibility("default")))
NODESTORE_API long RVRegLoadXML(const wchar_t* path, RVREGHANDLE* document);
NODESTORE_API long RVRegSaveXML(RVREGHANDLE document, const wchar_t* path);
NODESTORE_API long RVRegCloseXML(RVREGHANDLE document);
NODESTORE_API long RVRegCloseKey(RVREGHANDLE key);
NODESTORE_API long RVRegCreateKeyEx(RVREGHANDLE key, const wchar_t* subkey, RVREGHANDLE* result,
                                    uint32_t* disposition);
NODESTORE_API long RVRegOpenKey(RVREGHANDLE key, const wchar_t* subkey, RVREGHANDLE* result);
NODESTORE_API long RVRegSetValueEx(RVREGHANDLE key, const wchar_t* name, uint32_t type,
                                   const unsigned char* data, uint32_t size);
NODESTORE_API long RVRegQueryValueEx(RVREGHANDLE key, const wchar_t* name, uint32_t* type,
                                     unsigned char* data, uint32_t* size);
NODESTORE_API long RVRegDeleteValue(RVREGHANDLE key, const wchar_t* name);
NODESTORE_API long RVRegDeleteKey(RVREGHANDLE key, const wchar_t* subkey);
NODESTORE_API long RVRegEnumKey(RVREGHANDLE key, uint32_t index, wchar_t* name, uint32_t size);
NODESTORE_API long RVRegEnumValue(RVREGHANDLE key, uint32_t index, wchar_t* name,
                                  uint32_t* nameSize, uint32_t* type, unsigned char* data,
                                  uint32_t* dataSize);
NODESTORE_API long RVRegGetNeedsConversion(RVREGHANDLE key, int* needsConversion,
                                           unsigned* version);
#endif

#ifdef __cplusplus
}
#endif

#endif
