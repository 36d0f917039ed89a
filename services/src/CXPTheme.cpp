/*
 * Wraps the visual-styles theme functions behind CXPTheme methods that each look up a function by
 * name and call it, or else call a fallback that returns a fixed failure value. One process-wide
 * ThemeLibrary, guarded by its mutex, records whether the library was looked for, the module found
 * and every name already resolved. Resolve loads once and caches each name, and Forward builds the
 * fallback for a signature and makes the call. Since FindThemeLibrary returns no module,
 * IsAvailable reports 0, Open never opens a handle and every call runs its fallback. An instance
 * owns at most one theme handle, taken by Open or Attach and given up by Close, Detach, the
 * destructor or a later Open.
 */
#include "RVServices/CXPTheme.h"

#include "win/module.h"

#include <map>
#include <mutex>
#include <string>

namespace {

using HTHEME = CXPTheme::HTHEME;
using HDC = CXPTheme::HDC;
using HRESULT = CXPTheme::HRESULT;
using RECT = CXPTheme::RECT;
using win::BOOL;
using win::DWORD;
using win::HWND;

// Shared by every CXPTheme; each field is read and written only while lock is held.
struct ThemeLibrary {
  std::mutex lock;
  win::HMODULE module = nullptr;
  // Set by the first load and cleared only by Release, so the module is looked for once per
  // Release.
  bool attempted = false;
  // Counts each real look-up and is never reset: IsAvailable, Release, IsAvailable gives
  // LoadAttempts 2.
  int attempts = 0;
  // Maps a function name to the pointer handed out for it, fallback included, so a name reaches
  // the module at most once until Release clears the map.
  std::map<std::string, void*> procs;  // every function resolved so far
};

// A function-local static is built once, on first use, even with concurrent callers.
ThemeLibrary& Library() {
  static ThemeLibrary library;
  return library;
}

// There is no visual-styles library on this system; looking for one always
// comes back empty-handed, and the callers draw without themes.
win::HMODULE FindThemeLibrary() { return nullptr; }

// The caller must hold lib.lock: testing and setting attempted are not atomic on their own.
void LoadOnce(ThemeLibrary& lib) {
  if (lib.attempted) return;
  lib.attempted = true;
  ++lib.attempts;
  lib.module = FindThemeLibrary();
}

// Returns the module's function called name, else fallback, and caches either. Example: the first
// "CloseThemeData" stores the fallback, and the second returns it from procs with no further
// look-up.
void* Resolve(const char* name, void* fallback) {
  ThemeLibrary& lib = Library();
  std::lock_guard<std::mutex> guard(lib.lock);
  LoadOnce(lib);
  auto known = lib.procs.find(name);
  // A cached name returns what was stored first, even if this call passes another fallback.
  if (known != lib.procs.end()) return known->second;
  // Without a module, GetProcAddress is not called at all.
  void* proc = lib.module ? win::GetProcAddress(lib.module, name) : nullptr;
  return lib.procs[name] = proc ? proc : fallback;
}

// Declared only for function types; the partial specialization splits Sig into return type R and
// arguments A.
template <class Sig>
struct Fallback;
template <class R, class... A>
struct Fallback<R(A...)> {
  // A function of exactly signature Sig that ignores its arguments and returns the compile-time
  // value, so its address can stand in for the theme function. Example: Answer<0> for BOOL(HTHEME,
  // int, int) makes IsPartDefined return 0.
  template <R value>
  static R Answer(A...) {
    return value;
  }
};

// Calls the theme function `name` of signature Sig, or the fallback that
// answers `fail`.
template <class Sig, auto fail, class... Args>
auto Forward(const char* name, Args... args) {
  // One fallback instance exists per signature and failure value; fail is converted to R as a
  // template argument.
  Sig* fallback = &Fallback<Sig>::template Answer<fail>;
  // The cached void* is cast back to Sig*, so each name must always be requested with the same
  // signature.
  auto* fn = reinterpret_cast<Sig*>(Resolve(name, reinterpret_cast<void*>(fallback)));
  // Args are deduced from the call and converted to Sig's parameter types here; the result has
  // Sig's return type.
  return fn(args...);
}

constexpr HRESULT kFail = CXPTheme::E_FAIL;
// What GetSysColor answers when its function is not found: the COLORREF white.
constexpr CXPTheme::COLORREF kWhite = 0xFFFFFF;

// SetThemeAppProperties returns void, and a template value parameter cannot have type void, so
// Fallback cannot serve it; this no-op takes its place.
void SetThemeAppPropertiesFail(DWORD) {}

}  // namespace

CXPTheme::CXPTheme() = default;
CXPTheme::CXPTheme(HTHEME theme) : m_theme(theme) {}
// The result of Open is dropped; test the handle to learn whether a theme was opened.
CXPTheme::CXPTheme(HWND window, const wchar_t* classList) { Open(window, classList); }
// Closes an owned handle; a detached one is left for its new owner to close.
CXPTheme::~CXPTheme() { Close(); }

// Loads the library on the first call, counting an attempt, and reports 1 only if a module was
// found.
int CXPTheme::IsAvailable() {
  ThemeLibrary& lib = Library();
  std::lock_guard<std::mutex> guard(lib.lock);
  LoadOnce(lib);
  return lib.module != nullptr;
}

// Frees any module and forgets the attempt and every cached function, so the next call loads again
// and counts another attempt.
void CXPTheme::Release() {
  ThemeLibrary& lib = Library();
  std::lock_guard<std::mutex> guard(lib.lock);
  if (lib.module) win::FreeLibrary(lib.module);
  lib.module = nullptr;
  lib.attempted = false;
  lib.procs.clear();
}

// Number of loads since the process started; Release does not reset it.
int CXPTheme::LoadAttempts() {
  ThemeLibrary& lib = Library();
  std::lock_guard<std::mutex> guard(lib.lock);
  return lib.attempts;
}

// Resolves name for callers outside this file with their own fallback, which is cached under that
// name like any other.
void* CXPTheme::GetProc(const char* name, void* fallback) { return Resolve(name, fallback); }

// Returns 1 when a handle is held afterwards. With no library the current handle is kept as it is,
// and the result only tells whether one is held.
int CXPTheme::Open(HWND window, const wchar_t* classList) {
  if (IsAvailable()) {
    // The old handle is closed before the new one replaces it, so only one is ever owned.
    Close();
    m_theme = Forward<HTHEME(HWND, const wchar_t*), nullptr>("OpenThemeData", window, classList);
  }
  return m_theme != nullptr;
}

void CXPTheme::Close() {
  if (!m_theme) return;
  // The result is not looked at: the handle is dropped either way.
  Forward<HRESULT(HTHEME), kFail>("CloseThemeData", m_theme);
  m_theme = nullptr;
}

// Takes ownership of theme after closing any owned handle; Close or the destructor will later
// close it.
void CXPTheme::Attach(HTHEME theme) {
  Close();
  m_theme = theme;
}

// Gives up ownership without closing; the caller must close the returned handle.
CXPTheme::HTHEME CXPTheme::Detach() {
  HTHEME theme = m_theme;
  m_theme = nullptr;
  return theme;
}

// Like every handle method down to GetSysInt, passes m_theme as the first argument and answers
// E_FAIL through the fallback when the function is not found.
HRESULT CXPTheme::DrawBackground(HDC dc, int part, int state, const RECT* rect, const RECT* clip) {
  return Forward<HRESULT(HTHEME, HDC, int, int, const RECT*, const RECT*), kFail>(
      "DrawThemeBackground", m_theme, dc, part, state, rect, clip);
}

HRESULT CXPTheme::DrawTextW(HDC dc, int part, int state, const wchar_t* text, int count,
                            DWORD flags, DWORD flags2, const RECT* rect) {
  return Forward<HRESULT(HTHEME, HDC, int, int, const wchar_t*, int, DWORD, DWORD, const RECT*),
                 kFail>("DrawThemeText", m_theme, dc, part, state, text, count, flags, flags2,
                        rect);
}

HRESULT CXPTheme::GetBackgroundContentRect(HDC dc, int part, int state, const RECT* bounding,
                                           RECT* content) {
  return Forward<HRESULT(HTHEME, HDC, int, int, const RECT*, RECT*), kFail>(
      "GetThemeBackgroundContentRect", m_theme, dc, part, state, bounding, content);
}

HRESULT CXPTheme::GetBackgroundExtent(HDC dc, int part, int state, const RECT* content,
                                      RECT* extent) {
  return Forward<HRESULT(HTHEME, HDC, int, int, const RECT*, RECT*), kFail>(
      "GetThemeBackgroundExtent", m_theme, dc, part, state, content, extent);
}

HRESULT CXPTheme::GetPartSize(HDC dc, int part, int state, RECT* rect, THEMESIZE kind,
                              SIZE* size) {
  return Forward<HRESULT(HTHEME, HDC, int, int, RECT*, THEMESIZE, SIZE*), kFail>(
      "GetThemePartSize", m_theme, dc, part, state, rect, kind, size);
}

HRESULT CXPTheme::GetTextExtent(HDC dc, int part, int state, const wchar_t* text, int count,
                                DWORD flags, const RECT* bounding, RECT* extent) {
  return Forward<HRESULT(HTHEME, HDC, int, int, const wchar_t*, int, DWORD, const RECT*, RECT*),
                 kFail>("GetThemeTextExtent", m_theme, dc, part, state, text, count, flags,
                        bounding, extent);
}

HRESULT CXPTheme::GetTextMetricsW(HDC dc, int part, int state, TEXTMETRICW* metrics) {
  return Forward<HRESULT(HTHEME, HDC, int, int, TEXTMETRICW*), kFail>(
      "GetThemeTextMetrics", m_theme, dc, part, state, metrics);
}

HRESULT CXPTheme::GetBackgroundRegion(HDC dc, int part, int state, const RECT* rect,
                                      HRGN* region) {
  return Forward<HRESULT(HTHEME, HDC, int, int, const RECT*, HRGN*), kFail>(
      "GetThemeBackgroundRegion", m_theme, dc, part, state, rect, region);
}

HRESULT CXPTheme::HitTestBackground(HDC dc, int part, int state, DWORD options, const RECT* rect,
                                    HRGN region, POINT test, win::WORD* code) {
  return Forward<HRESULT(HTHEME, HDC, int, int, DWORD, const RECT*, HRGN, POINT, win::WORD*),
                 kFail>("HitTestThemeBackground", m_theme, dc, part, state, options, rect, region,
                        test, code);
}

HRESULT CXPTheme::DrawEdge(HDC dc, int part, int state, const RECT* dest, win::UINT edge,
                           win::UINT flags, RECT* content) {
  return Forward<HRESULT(HTHEME, HDC, int, int, const RECT*, win::UINT, win::UINT, RECT*), kFail>(
      "DrawThemeEdge", m_theme, dc, part, state, dest, edge, flags, content);
}

HRESULT CXPTheme::DrawIcon(HDC dc, int part, int state, const RECT* rect, HIMAGELIST images,
                           int index) {
  return Forward<HRESULT(HTHEME, HDC, int, int, const RECT*, HIMAGELIST, int), kFail>(
      "DrawThemeIcon", m_theme, dc, part, state, rect, images, index);
}

// BOOL queries answer 0 from their fallback.
BOOL CXPTheme::IsPartDefined(int part, int state) {
  return Forward<BOOL(HTHEME, int, int), 0>("IsThemePartDefined", m_theme, part, state);
}

BOOL CXPTheme::IsBackgroundPartiallyTransparent(int part, int state) {
  return Forward<BOOL(HTHEME, int, int), 0>("IsThemeBackgroundPartiallyTransparent", m_theme,
                                            part, state);
}

HRESULT CXPTheme::GetColor(int part, int state, int prop, COLORREF* color) {
  return Forward<HRESULT(HTHEME, int, int, int, COLORREF*), kFail>("GetThemeColor", m_theme, part,
                                                                  state, prop, color);
}

HRESULT CXPTheme::GetMetric(HDC dc, int part, int state, int prop, int* value) {
  return Forward<HRESULT(HTHEME, HDC, int, int, int, int*), kFail>("GetThemeMetric", m_theme, dc,
                                                                  part, state, prop, value);
}

HRESULT CXPTheme::GetString(int part, int state, int prop, wchar_t* buffer, int max) {
  return Forward<HRESULT(HTHEME, int, int, int, wchar_t*, int), kFail>(
      "GetThemeString", m_theme, part, state, prop, buffer, max);
}

HRESULT CXPTheme::GetBool(int part, int state, int prop, BOOL* value) {
  return Forward<HRESULT(HTHEME, int, int, int, BOOL*), kFail>("GetThemeBool", m_theme, part,
                                                              state, prop, value);
}

HRESULT CXPTheme::GetInt(int part, int state, int prop, int* value) {
  return Forward<HRESULT(HTHEME, int, int, int, int*), kFail>("GetThemeInt", m_theme, part, state,
                                                             prop, value);
}

HRESULT CXPTheme::GetEnumValue(int part, int state, int prop, int* value) {
  return Forward<HRESULT(HTHEME, int, int, int, int*), kFail>("GetThemeEnumValue", m_theme, part,
                                                             state, prop, value);
}

HRESULT CXPTheme::GetPosition(int part, int state, int prop, POINT* point) {
  return Forward<HRESULT(HTHEME, int, int, int, POINT*), kFail>("GetThemePosition", m_theme, part,
                                                               state, prop, point);
}

HRESULT CXPTheme::GetFont(HDC dc, int part, int state, int prop, LOGFONTW* font) {
  return Forward<HRESULT(HTHEME, HDC, int, int, int, LOGFONTW*), kFail>(
      "GetThemeFont", m_theme, dc, part, state, prop, font);
}

HRESULT CXPTheme::GetRect(int part, int state, int prop, RECT* rect) {
  return Forward<HRESULT(HTHEME, int, int, int, RECT*), kFail>("GetThemeRect", m_theme, part,
                                                              state, prop, rect);
}

HRESULT CXPTheme::GetMargins(HDC dc, int part, int state, int prop, RECT* rect,
                             MARGINS* margins) {
  return Forward<HRESULT(HTHEME, HDC, int, int, int, RECT*, MARGINS*), kFail>(
      "GetThemeMargins", m_theme, dc, part, state, prop, rect, margins);
}

HRESULT CXPTheme::GetIntList(int part, int state, int prop, INTLIST* list) {
  return Forward<HRESULT(HTHEME, int, int, int, INTLIST*), kFail>("GetThemeIntList", m_theme,
                                                                 part, state, prop, list);
}

HRESULT CXPTheme::GetPropertyOrigin(int part, int state, int prop, PROPERTYORIGIN* origin) {
  return Forward<HRESULT(HTHEME, int, int, int, PROPERTYORIGIN*), kFail>(
      "GetThemePropertyOrigin", m_theme, part, state, prop, origin);
}

HRESULT CXPTheme::GetFilename(int part, int state, int prop, wchar_t* buffer, int max) {
  return Forward<HRESULT(HTHEME, int, int, int, wchar_t*, int), kFail>(
      "GetThemeFilename", m_theme, part, state, prop, buffer, max);
}

// When the function is missing, this answers white rather than an error code.
CXPTheme::COLORREF CXPTheme::GetSysColor(int colorId) {
  return Forward<COLORREF(HTHEME, int), kWhite>("GetThemeSysColor", m_theme, colorId);
}

// Answers a null brush when the function is not found.
CXPTheme::HBRUSH CXPTheme::GetSysColorBrush(int colorId) {
  return Forward<HBRUSH(HTHEME, int), nullptr>("GetThemeSysColorBrush", m_theme, colorId);
}

BOOL CXPTheme::GetSysBool(int boolId) {
  return Forward<BOOL(HTHEME, int), 0>("GetThemeSysBool", m_theme, boolId);
}

// A missing function gives size 0, not an error code.
int CXPTheme::GetSysSize(int sizeId) {
  return Forward<int(HTHEME, int), 0>("GetThemeSysSize", m_theme, sizeId);
}

HRESULT CXPTheme::GetSysFont(int fontId, LOGFONTW* font) {
  return Forward<HRESULT(HTHEME, int, LOGFONTW*), kFail>("GetThemeSysFont", m_theme, fontId, font);
}

HRESULT CXPTheme::GetSysString(int stringId, wchar_t* buffer, int max) {
  return Forward<HRESULT(HTHEME, int, wchar_t*, int), kFail>("GetThemeSysString", m_theme,
                                                            stringId, buffer, max);
}

HRESULT CXPTheme::GetSysInt(int intId, int* value) {
  return Forward<HRESULT(HTHEME, int, int*), kFail>("GetThemeSysInt", m_theme, intId, value);
}

// This and the functions below take no theme handle; they act on a window or on the whole process.
HRESULT CXPTheme::SetWindowTheme(HWND window, const wchar_t* appName, const wchar_t* idList) {
  return Forward<HRESULT(HWND, const wchar_t*, const wchar_t*), kFail>("SetWindowTheme", window,
                                                                      appName, idList);
}

HRESULT CXPTheme::EnableDialogTexture(HWND window, DWORD flags) {
  return Forward<HRESULT(HWND, DWORD), kFail>("EnableThemeDialogTexture", window, flags);
}

// When the fallback answers, E_FAIL is returned and the three buffers are left as they were.
HRESULT CXPTheme::GetCurrentName(wchar_t* file, int fileMax, wchar_t* color, int colorMax,
                                 wchar_t* size, int sizeMax) {
  return Forward<HRESULT(wchar_t*, int, wchar_t*, int, wchar_t*, int), kFail>(
      "GetCurrentThemeName", file, fileMax, color, colorMax, size, sizeMax);
}

HRESULT CXPTheme::GetDocumentationProperty(const wchar_t* theme, const wchar_t* prop,
                                           wchar_t* buffer, int max) {
  return Forward<HRESULT(const wchar_t*, const wchar_t*, wchar_t*, int), kFail>(
      "GetThemeDocumentationProperty", theme, prop, buffer, max);
}

HRESULT CXPTheme::DrawParentBackground(HWND window, HDC dc, RECT* rect) {
  return Forward<HRESULT(HWND, HDC, RECT*), kFail>("DrawThemeParentBackground", window, dc, rect);
}

HRESULT CXPTheme::EnableTheming(BOOL enable) {
  return Forward<HRESULT(BOOL), kFail>("EnableTheming", enable);
}

BOOL CXPTheme::IsActive() { return Forward<BOOL(), 0>("IsThemeActive"); }

BOOL CXPTheme::IsAppThemed() { return Forward<BOOL(), 0>("IsAppThemed"); }

CXPTheme::HTHEME CXPTheme::GetWindowTheme(HWND window) {
  return Forward<HTHEME(HWND), nullptr>("GetWindowTheme", window);
}

BOOL CXPTheme::IsDialogTextureEnabled(HWND window) {
  return Forward<BOOL(HWND), 0>("IsThemeDialogTextureEnabled", window);
}

// Answers no flags, 0, when the function is not found.
DWORD CXPTheme::GetAppProperties() { return Forward<DWORD(), 0u>("GetThemeAppProperties"); }

// Resolved directly rather than through Forward, with the no-op fallback, so a missing function
// does nothing.
void CXPTheme::SetAppProperties(DWORD flags) {
  auto* fn = reinterpret_cast<void (*)(DWORD)>(
      Resolve("SetThemeAppProperties", reinterpret_cast<void*>(&SetThemeAppPropertiesFail)));
  fn(flags);
}
