// Drawing with the system's visual styles where the system has them. The
// styles library is looked for on first use and each theme function resolved
// on its first call; without the library every call gets a fixed "failed"
// answer (E_FAIL, 0, white, or nothing), so that callers fall back to plain
// drawing. This system has no visual-styles library: the wrapper reports it
// missing and every caller's fallback applies.
#pragma once

#include "RVServices/RVExport.h"
#include "win/types.h"

// Wraps one theme handle, m_theme, and forwards drawing and property calls to the styles library.
// The methods that take a part and a state act on the held handle; the static methods act on a
// window or on the whole process.
class RVSERVICES_API CXPTheme {
 public:
  // The theme API's own vocabulary.
  struct HTHEME__;
  using HTHEME = HTHEME__*;
  // Each handle is a pointer to its own declared but undefined struct, so handles of different
  // kinds do not convert into one another. Passing a region where a device context is expected
  // fails to compile.
  struct HDC__;
  using HDC = HDC__*;
  struct HRGN__;
  using HRGN = HRGN__*;
  struct HBRUSH__;
  using HBRUSH = HBRUSH__*;
  struct HIMAGELIST__;
  using HIMAGELIST = HIMAGELIST__*;
  using HRESULT = long;
  using COLORREF = win::DWORD;
  // These structures follow the Windows structures of the same names field for field, because the
  // theme functions take pointers to them. Keep their field order and types.
  struct RECT {
    long left, top, right, bottom;
  };
  struct POINT {
    long x, y;
  };
  struct SIZE {
    long cx, cy;
  };
  struct MARGINS {
    int cxLeftWidth, cxRightWidth, cyTopHeight, cyBottomHeight;
  };
  // iValueCount tells how many entries of iValues are filled; the array's size is fixed by the
  // layout.
  struct INTLIST {
    int iValueCount;
    int iValues[402];
  };
  struct LOGFONTW {
    long lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
    win::BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision,
        lfQuality, lfPitchAndFamily;
    wchar_t lfFaceName[32];
  };
  struct TEXTMETRICW {
    long tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth,
        tmMaxCharWidth, tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
    wchar_t tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
    win::BYTE tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
  };
  // Enumerators count from 0 in the order the theme API uses, so TS_MIN is 0 and TS_DRAW is 2.
  enum THEMESIZE { TS_MIN, TS_TRUE, TS_DRAW };
  enum PROPERTYORIGIN { PO_STATE, PO_PART, PO_CLASS, PO_GLOBAL, PO_NOTFOUND };

  static constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005L);

  CXPTheme();
  explicit CXPTheme(HTHEME theme);
  CXPTheme(win::HWND window, const wchar_t* classList);
  ~CXPTheme();
  // With copying deleted, two objects never hold the same handle by accident; a handle moves
  // between objects through Detach and then Attach.
  CXPTheme(const CXPTheme&) = delete;
  CXPTheme& operator=(const CXPTheme&) = delete;

  int Open(win::HWND window, const wchar_t* classList);
  void Close();
  void Attach(HTHEME theme);
  HTHEME Detach();
  // True while no handle is held. The conversion below lets the object be passed wherever a bare
  // HTHEME is expected.
  bool operator!() const { return m_theme == nullptr; }
  operator HTHEME() const { return m_theme; }

  static int IsAvailable();
  static void Release();

  HRESULT DrawBackground(HDC dc, int part, int state, const RECT* rect, const RECT* clip);
  HRESULT DrawTextW(HDC dc, int part, int state, const wchar_t* text, int count, win::DWORD flags,
                    win::DWORD flags2, const RECT* rect);
  HRESULT GetBackgroundContentRect(HDC dc, int part, int state, const RECT* bounding,
                                   RECT* content);
  HRESULT GetBackgroundExtent(HDC dc, int part, int state, const RECT* content, RECT* extent);
  HRESULT GetPartSize(HDC dc, int part, int state, RECT* rect, THEMESIZE kind, SIZE* size);
  HRESULT GetTextExtent(HDC dc, int part, int state, const wchar_t* text, int count,
                        win::DWORD flags, const RECT* bounding, RECT* extent);
  HRESULT GetTextMetricsW(HDC dc, int part, int state, TEXTMETRICW* metrics);
  HRESULT GetBackgroundRegion(HDC dc, int part, int state, const RECT* rect, HRGN* region);
  HRESULT HitTestBackground(HDC dc, int part, int state, win::DWORD options, const RECT* rect,
                            HRGN region, POINT test, win::WORD* code);
  HRESULT DrawEdge(HDC dc, int part, int state, const RECT* dest, win::UINT edge, win::UINT flags,
                   RECT* content);
  HRESULT DrawIcon(HDC dc, int part, int state, const RECT* rect, HIMAGELIST images, int index);
  win::BOOL IsPartDefined(int part, int state);
  win::BOOL IsBackgroundPartiallyTransparent(int part, int state);
  HRESULT GetColor(int part, int state, int prop, COLORREF* color);
  HRESULT GetMetric(HDC dc, int part, int state, int prop, int* value);
  HRESULT GetString(int part, int state, int prop, wchar_t* buffer, int max);
  HRESULT GetBool(int part, int state, int prop, win::BOOL* value);
  HRESULT GetInt(int part, int state, int prop, int* value);
  HRESULT GetEnumValue(int part, int state, int prop, int* value);
  HRESULT GetPosition(int part, int state, int prop, POINT* point);
  HRESULT GetFont(HDC dc, int part, int state, int prop, LOGFONTW* font);
  HRESULT GetRect(int part, int state, int prop, RECT* rect);
  HRESULT GetMargins(HDC dc, int part, int state, int prop, RECT* rect, MARGINS* margins);
  HRESULT GetIntList(int part, int state, int prop, INTLIST* list);
  HRESULT GetPropertyOrigin(int part, int state, int prop, PROPERTYORIGIN* origin);
  HRESULT GetFilename(int part, int state, int prop, wchar_t* buffer, int max);
  // Returns the colour itself, with no HRESULT, so a caller cannot tell the missing-library answer
  // from a real white.
  COLORREF GetSysColor(int colorId);
  HBRUSH GetSysColorBrush(int colorId);
  win::BOOL GetSysBool(int boolId);
  int GetSysSize(int sizeId);
  HRESULT GetSysFont(int fontId, LOGFONTW* font);
  HRESULT GetSysString(int stringId, wchar_t* buffer, int max);
  HRESULT GetSysInt(int intId, int* value);

  // The static methods use no held handle, so they can be called without an object.
  static HRESULT SetWindowTheme(win::HWND window, const wchar_t* appName, const wchar_t* idList);
  static HRESULT EnableDialogTexture(win::HWND window, win::DWORD flags);
  static HRESULT GetCurrentName(wchar_t* file, int fileMax, wchar_t* color, int colorMax,
                                wchar_t* size, int sizeMax);
  static HRESULT GetDocumentationProperty(const wchar_t* theme, const wchar_t* prop,
                                          wchar_t* buffer, int max);
  static HRESULT DrawParentBackground(win::HWND window, HDC dc, RECT* rect);
  static HRESULT EnableTheming(win::BOOL enable);
  static win::BOOL IsActive();
  static win::BOOL IsAppThemed();
  static HTHEME GetWindowTheme(win::HWND window);
  static win::BOOL IsDialogTextureEnabled(win::HWND window);
  static win::DWORD GetAppProperties();
  static void SetAppProperties(win::DWORD flags);

  // How often the library has been looked for since the process started.
  static int LoadAttempts();

 private:
  // The private static lookup behind the forwarded calls, taking the entry point's name.
  static void* GetProc(const char* name, void* fallback);

  // Null until a constructor, Open or Attach sets it; operator! and the HTHEME conversion read it
  // directly.
  HTHEME m_theme = nullptr;
};
