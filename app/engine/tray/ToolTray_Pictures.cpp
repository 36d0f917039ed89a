// Pictures of a tray record: reading its icon plug-in and building the icons.
#include "RVServices/RVResult.h"
#include "icons/DefaultIconPlugin.h"
#include "icons/IconRenderer.h"
#include "icons/MultipleIconManager.h"
#include "tray/ToolTray.h"
#include "win/resource.h"
#include "win/text.h"
#include "win/window.h"

namespace {

// The server's "IconPlugin" names a file in the icons folder and nothing
// else: a name that would leave it is treated as missing.
bool IsPlainFileName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos &&
         name.find(L'\0') == std::wstring::npos;
}

// Tray icons that showed a replaced picture show the new one. The old one
// may be destroyed and its handle given to a new picture, so what the tray
// was told of it no longer says what the tray shows.
void Repoint(TrayIconRecord& r, win::HICON old, win::HICON picture) {
  for (win::NOTIFYICONDATA* icon : {&r.first, &r.second})
    if (icon->hIcon == old) icon->hIcon = picture;
  for (TrayIconRecord::Told* told : {&r.firstTold, &r.secondTold})
    if (*told == old) told->reset();
}

// The first icon's key for a number: its pictures differ up to 9 (a big
// digit) and above (the last two digits).
int NumberShows(int n) { return n <= 9 ? n : 100 + n % 100; }

}  // namespace

int ToolTray::initializePlugin(RVHandle server, const wchar_t* pluginName) {
  if (isEmpty(server)) return RV_OUT_OF_RANGE;
  TrayIconRecord* r = findOrReport(server, L"initializePlugin");
  if (!r) return RV_FAIL;
  if (!readPlugin(*r, pluginName ? pluginName : L"")) return RV_FAIL;
  IconGrid& work = r->work;
  work = IconPictureSet::Transparent();
  r->pictures.CopyWhole(work, IconPictureSet::kBuddy);
  replace(*r, r->buddyPicture,
          IconRenderer::Render(r->pictures[IconPictureSet::kBackground], work));
  r->mainShows = r->secondShows = TrayIconRecord::kShowsNothing;
  return rebuildForType(*r);
}

bool ToolTray::readPlugin(TrayIconRecord& r, const std::wstring& pluginName) {
  const std::filesystem::path folder = MultipleIconManager::IconFolder(m_programFolder);
  r.pictures.Clear();
  bool accepted = false;
  std::filesystem::path path = folder / win::WideToUtf8(pluginName);
  if (!IsPlainFileName(pluginName) || !m_iconFiles.Read(path, r.pictures, &accepted)) {
    path = folder / win::WideToUtf8(DefaultIconPlugin::kFileName);
    if (!m_iconFiles.Read(path, r.pictures, &accepted)) {
      r.fileName = win::Utf8ToWide(path.string());
      return false;
    }
  }
  r.fileName = win::Utf8ToWide(path.string());
  return accepted;
}

int ToolTray::rebuildForType(TrayIconRecord& r) {
  switch (r.type) {
    case TrayIconRecord::kProgram: showMain(r, TrayIconRecord::kShowsProgram); break;
    case TrayIconRecord::kUp: showMain(r, TrayIconRecord::kShowsUp); break;
    case TrayIconRecord::kDown: showMain(r, TrayIconRecord::kShowsDown); break;
    case TrayIconRecord::kNumber: rebuildNumber(r); break;
    case TrayIconRecord::kCustom: showMain(r, TrayIconRecord::kShowsCustom); break;
    default: return RV_FAIL;
  }
  r.first.hIcon = r.mainPicture;
  r.second.hIcon = r.secondPicture;
  updateTray(r);
  return RV_OK;
}

// Up to 9 a big digit; up to 99 two small ones; above, the last two digits in
// the first icon and the hundreds in the second (123: "1" at the right edge
// of the second, "23" in the first).
void ToolTray::rebuildNumber(TrayIconRecord& r) {
  const int n = r.number;
  showMain(r, NumberShows(n));
  if (n <= 99) return;
  const int h = n / 100;
  if (r.secondShows == h) return;
  const int left = h <= 9 ? -1 : IconPictureSet::kSmall0 + h / 10;
  replace(r, r.secondPicture, renderWork(r, left, IconPictureSet::kSmall0 + h % 10));
  r.secondShows = h;
}

void ToolTray::showMain(TrayIconRecord& r, int key) {
  if (r.mainShows == key) return;
  switch (key) {
    case TrayIconRecord::kShowsProgram: setMainPicture(r, programIcon(r), false); break;
    case TrayIconRecord::kShowsUp: setMainPicture(r, renderWork(r, IconPictureSet::kUp), true); break;
    case TrayIconRecord::kShowsDown:
      setMainPicture(r, renderWork(r, IconPictureSet::kDown), true);
      break;
    case TrayIconRecord::kShowsCustom: setMainPicture(r, r.customPicture, false); break;
    default: {
      const int n = r.number;
      const int tens = IconPictureSet::kSmall0 + n % 100 / 10;
      const int units = IconPictureSet::kSmall0 + n % 10;
      setMainPicture(
          r, n <= 9 ? renderWork(r, IconPictureSet::kBig0 + n) : renderWork(r, tens, units), true);
    }
  }
  r.mainShows = key;
}

win::HICON ToolTray::renderWork(TrayIconRecord& r, int whole) const {
  r.work = IconPictureSet::Transparent();
  r.pictures.CopyWhole(r.work, whole);
  return IconRenderer::Render(r.pictures[IconPictureSet::kBackground], r.work);
}

// leftHalf -1: nothing on the left.
win::HICON ToolTray::renderWork(TrayIconRecord& r, int leftHalf, int rightHalf) const {
  r.work = IconPictureSet::Transparent();
  if (leftHalf >= 0) r.pictures.CopyLeftHalf(r.work, leftHalf);
  r.pictures.CopyRightHalf(r.work, rightHalf);
  return IconRenderer::Render(r.pictures[IconPictureSet::kBackground], r.work);
}

// For the owned pictures (buddy, second).
void ToolTray::replace(TrayIconRecord& r, win::HICON& slot, win::HICON picture) {
  win::HICON old = slot;
  slot = picture;
  if (old == picture) return;
  Repoint(r, old, picture);
  if (old) win::DestroyIcon(old);
}

void ToolTray::setMainPicture(TrayIconRecord& r, win::HICON picture, bool owned) {
  win::HICON old = r.mainPicture;
  const bool oldOwned = r.mainOwned;
  r.mainPicture = picture;
  r.mainOwned = owned;
  if (old == picture) return;
  Repoint(r, old, picture);
  if (oldOwned && old) win::DestroyIcon(old);
}

// The icon resource of the module whose class made the record's window.
win::HICON ToolTray::programIcon(const TrayIconRecord& r) const {
  auto module =
      reinterpret_cast<win::HINSTANCE>(win::GetWindowLongPtr(r.first.hWnd, win::GWLP_HINSTANCE));
  return win::LoadIcon(module, kProgramIconResource);
}
