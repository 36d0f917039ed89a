/*
 * Keeps one process-wide set of tray records: the program's own record and one per server, each
 * with up to two shell notification icons and a flash thread. Records sit in a list with the
 * newest at the front, and a map leads from a server handle to its list position. displayIcon,
 * setIconNumber and removeServerIcon change a record and call updateTray, which brings the shell's
 * icons in line with the record's shown flag, NeedsTwoIcons and pictures. The program's icon is
 * shown only after addMainIcon, and only while no server icon is shown. Flash steps arrive on the
 * GUI thread through applyFlash.
 */
#include "tray/ToolTray.h"

#include "RVServices/RVError.h"
#include "RVServices/RVResult.h"
#include "host/ProgramFiles.h"
#include "win/module.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace {

ToolTray* g_instance = nullptr;

void CopyTip(wchar_t (&tip)[win::kTrayTipLength], const std::wstring& text) {
  // The copy is cut to kTrayTipLength - 1 characters, so the terminator always fits, and a longer
  // text keeps only its start.
  const std::size_t n = std::min<std::size_t>(text.size(), win::kTrayTipLength - 1);
  std::wmemcpy(tip, text.data(), n);
  tip[n] = L'\0';
}

void Notify(win::DWORD message, win::NOTIFYICONDATA& icon) {
  win::Shell_NotifyIcon(message, &icon);
}

}  // namespace

ToolTray* ToolTray::GetInstance() {
  if (!g_instance) g_instance = new ToolTray(ProgramFiles::DataFolder());
  return g_instance;
}

// Only the first call's folder counts: once GetInstance or CreateInstance has made the instance,
// later calls return it unchanged.
ToolTray* ToolTray::CreateInstance(const std::wstring& programFolder) {
  if (!g_instance) g_instance = new ToolTray(programFolder);
  return g_instance;
}

// The destructor removes every icon from the tray and stops every flash thread. A later
// GetInstance builds a fresh instance.
void ToolTray::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

ToolTray::ToolTray(std::wstring programFolder) : m_programFolder(std::move(programFolder)) {
  // The step captures this, so the destructor stops the main record's flash before the object
  // goes.
  m_main.flash = std::make_shared<BuddyFlash>([this](bool buddy) { applyFlash(m_main, buddy); });
}

ToolTray::~ToolTray() {
  while (!m_records.empty()) {
    TrayIconRecord* r = m_records.front();
    m_records.pop_front();
    m_byHandle.erase(r->server);
    r->flash->Stop();
    r->shown = false;
    updateTray(*r);
    // m_main is a member, not allocated by newRecord, so it is only taken out of the tray, not
    // deleted.
    if (r != &m_main) delete r;
  }
  // The main record is stopped here as well, since it is in m_records only after addMainIcon. Stop
  // returns at once when the flash is already stopped.
  m_main.flash->Stop();
}

TrayIconRecord* ToolTray::find(const RVHandle& server) const {
  auto it = m_byHandle.find(server);
  // The map holds list iterators, which stay valid while other list elements are inserted or
  // erased.
  return it == m_byHandle.end() ? nullptr : *it->second;
}

TrayIconRecord* ToolTray::findOrReport(const RVHandle& server, const wchar_t* operation) const {
  TrayIconRecord* r = find(server);
  if (!r)
    RVError::GetInstance()->SetError(
        L"ToolTray", (std::wstring(L"Couldn't get server in ") + operation).c_str());
  return r;
}

TrayIconRecord* ToolTray::newRecord(const RVHandle& server) {
  auto* r = new TrayIconRecord;
  r->server = server;
  // The step holds the raw record pointer. removeServerIcon and the destructor call Stop before
  // deleting the record, and Stop makes any queued step do nothing.
  r->flash = std::make_shared<BuddyFlash>([this, r](bool buddy) { applyFlash(*r, buddy); });
  return r;
}

void ToolTray::addRecord(TrayIconRecord* r) {
  m_records.push_front(r);
  // push_front puts the newest record first, so reAddAllIcons and the destructor visit records
  // newest first.
  m_byHandle[r->server] = m_records.begin();
}

void ToolTray::updateMain() {
  // Before addMainIcon the main record stays as it is, so that adding it
  // later still shows it.
  if (!m_mainAdded) return;
  // With two server icons shown, m_shownCount is 2 and the program icon leaves the tray; hiding
  // both brings it back.
  m_main.shown = m_shownCount == 0;
  updateTray(m_main);
}

int ToolTray::addMainIcon(win::HWND window, const wchar_t* tip, win::UINT callbackMessage) {
  if (!window) return RV_OUT_OF_RANGE;
  m_main.server = m_mainHandle;
  m_main.first.hWnd = m_main.second.hWnd = window;
  m_main.first.uID = m_main.first.uCallbackMessage = callbackMessage;
  m_main.second.uID = m_main.second.uCallbackMessage = 0;
  m_main.mainShows = TrayIconRecord::kShowsNothing;  // the program's picture comes with the window
  if (!m_mainAdded) {
    addRecord(&m_main);
    m_mainAdded = true;
  }
  // Both calls find the main record through the map entry addRecord just made, so they must come
  // after it.
  setIconType(m_mainHandle, TrayIconRecord::kProgram);
  setIconTip(m_mainHandle, tip);
  // While server icons are shown, the main record stays hidden until updateMain sees the count
  // fall to zero.
  if (m_shownCount == 0) displayIcon(m_mainHandle, true);
  return RV_OK;
}

int ToolTray::addServerIcon(RVHandle server, win::HWND window, win::UINT firstId,
                            win::UINT secondId) {
  // A handle already in the map is refused, the main record's included. The two IDs must differ
  // because the shell tells icons apart by window and ID. A new record stays out of the tray until
  // displayIcon shows it.
  if (isEmpty(server) || !window || firstId == secondId || find(server)) return RV_OUT_OF_RANGE;
  TrayIconRecord* r = newRecord(server);
  r->first.hWnd = r->second.hWnd = window;
  r->first.uID = r->first.uCallbackMessage = firstId;
  r->second.uID = r->second.uCallbackMessage = secondId;
  addRecord(r);
  return RV_OK;
}

int ToolTray::removeServerIcon(RVHandle server) {
  if (isEmpty(server)) return RV_OUT_OF_RANGE;
  TrayIconRecord* r = find(server);
  // An unknown handle counts as already removed.
  if (!r) return RV_OK;
  if (r == &m_main) return RV_OUT_OF_RANGE;  // not a server's record
  // The flash thread is stopped and waited for before the record is freed, since its steps point
  // at the record.
  r->flash->Stop();
  if (r->shown) {
    r->shown = false;
    --m_shownCount;
  }
  // The count drops before updateMain runs; removing the last shown server takes it from 1 to 0
  // and brings the program icon back.
  updateMain();
  updateTray(*r);
  auto it = m_byHandle.find(server);
  m_records.erase(it->second);
  m_byHandle.erase(it);
  delete r;
  return RV_OK;
}

int ToolTray::displayIcon(RVHandle server, bool show) {
  if (isEmpty(server)) return RV_OUT_OF_RANGE;
  TrayIconRecord* r = findOrReport(server, L"displayIcon");
  if (!r) return RV_FAIL;
  if (r->shown == show) return RV_OK;
  r->shown = show;
  // The main record is not counted, and updateMain alone decides whether it is shown. A request to
  // hide it while no server is shown is therefore undone at once.
  if (r != &m_main) m_shownCount += show ? 1 : -1;
  updateMain();
  return r == &m_main ? RV_OK : updateTray(*r);
}

int ToolTray::setIconTip(RVHandle server, const wchar_t* text) {
  if (isEmpty(server) || !text) return RV_OUT_OF_RANGE;
  TrayIconRecord* r = findOrReport(server, L"setIconTip");
  if (!r) return RV_FAIL;
  // The tip is cut to what the icon data holds before comparing. A long text whose first
  // kTrayTipLength - 1 characters equal the current tip causes no shell call.
  const std::wstring_view tip(text, std::min<std::size_t>(std::wcslen(text), win::kTrayTipLength - 1));
  // The icons in the tray always have the record's tip.
  if (tip == r->tip) return RV_OK;
  r->tip.assign(tip);
  CopyTip(r->first.szTip, r->tip);
  CopyTip(r->second.szTip, r->tip);
  // Only icons already in the tray get NIM_MODIFY; the others carry the new szTip into their next
  // NIM_ADD.
  if (r->firstInTray) modify(r->first, r->firstTold, win::NIF_TIP);
  if (r->secondInTray) modify(r->second, r->secondTold, win::NIF_TIP);
  return RV_OK;
}

int ToolTray::setIconType(RVHandle server, int type) {
  static const int kTypes[] = {TrayIconRecord::kProgram, TrayIconRecord::kUp,
                               TrayIconRecord::kDown,    TrayIconRecord::kNumber,
                               TrayIconRecord::kCustom,  TrayIconRecord::kNone};
  // A type outside the six is refused before the lookup, so a bad type gives RV_OUT_OF_RANGE even
  // for an unknown handle.
  if (isEmpty(server) || std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes))
    return RV_OUT_OF_RANGE;
  TrayIconRecord* r = findOrReport(server, L"setIconType");
  if (!r) return RV_FAIL;
  r->type = type;
  return rebuildForType(*r);
}

int ToolTray::setIconNumber(RVHandle server, int number) {
  if (isEmpty(server) || number < 0 || number > 9999) return RV_OUT_OF_RANGE;
  TrayIconRecord* r = findOrReport(server, L"setIconNumber");
  if (!r) return RV_FAIL;
  r->number = number;
  rebuildNumber(*r);
  // The rebuilt pictures go into both icon data before updateTray sends them to the shell.
  r->first.hIcon = r->mainPicture;
  r->second.hIcon = r->secondPicture;
  updateTray(*r);
  return RV_OK;
}

int ToolTray::setBuddyFlash(RVHandle server, bool on) {
  if (isEmpty(server)) return RV_OUT_OF_RANGE;
  TrayIconRecord* r = findOrReport(server, L"setBuddyFlash");
  if (!r) return RV_FAIL;
  // Only the flag is stored here; the picture changes come later from the flash thread through
  // applyFlash.
  r->flash->Set(on);
  return RV_OK;
}

int ToolTray::reAddAllIcons() {
  for (TrayIconRecord* r : m_records) {
    // Clearing what the shell was told makes updateTray add every shown record's icons afresh with
    // NIM_ADD; hidden records only have their flags cleared.
    r->firstInTray = r->secondInTray = false;
    r->firstTold.reset();
    r->secondTold.reset();
    updateTray(*r);
  }
  return RV_OK;
}

void ToolTray::add(win::NOTIFYICONDATA& icon, TrayIconRecord::Told& told) {
  icon.uFlags = win::NIF_MESSAGE | win::NIF_ICON | win::NIF_TIP;
  Notify(win::NIM_ADD, icon);
  // Records the picture the shell now has, which modify compares against.
  told = icon.hIcon;
}

// The tip goes to the tray as it changes (setIconTip) and the callback
// message never changes, so only the picture can differ.
void ToolTray::modify(win::NOTIFYICONDATA& icon, TrayIconRecord::Told& told, win::UINT flags) {
  // A picture-only update is skipped when the shell already has this picture; a tip update is
  // always sent.
  if (flags == win::NIF_ICON && told == icon.hIcon) return;
  icon.uFlags = flags;
  Notify(win::NIM_MODIFY, icon);
  if (flags & win::NIF_ICON) told = icon.hIcon;
}

void ToolTray::remove(win::NOTIFYICONDATA& icon, TrayIconRecord::Told& told) {
  icon.uFlags = win::NIF_ICON;
  Notify(win::NIM_DELETE, icon);
  told.reset();
}

// The second icon, when needed, always goes into the tray before the first.
// Icons not in the tray are not deleted again.
int ToolTray::updateTray(TrayIconRecord& r) {
  if (!r.shown) {
    if (r.firstInTray) remove(r.first, r.firstTold);
    if (r.secondInTray) remove(r.second, r.secondTold);
    r.firstInTray = r.secondInTray = false;
    return RV_OK;
  }
  const bool two = r.NeedsTwoIcons();
  if (!r.firstInTray) {
    if (two) {
      add(r.second, r.secondTold);
      r.secondInTray = true;
    }
    add(r.first, r.firstTold);
    r.firstInTray = true;
  } else if (two) {
    if (r.secondInTray) {
      modify(r.first, r.firstTold, win::NIF_ICON);
      modify(r.second, r.secondTold, win::NIF_ICON);
    } else {
      // To keep the second icon ahead of the first, the first is deleted and both are added again
      // rather than adding the second alone.
      remove(r.first, r.firstTold);
      add(r.second, r.secondTold);
      add(r.first, r.firstTold);
      r.secondInTray = true;
    }
  } else {
    modify(r.first, r.firstTold, win::NIF_ICON);
    if (r.secondInTray) {
      remove(r.second, r.secondTold);
      r.secondInTray = false;
    }
  }
  return RV_OK;
}

// A flash step, posted by the record's flash thread: the buddy goes into the
// icons that are in the tray; the normal pictures come back into both.
void ToolTray::applyFlash(TrayIconRecord& r, bool buddy) {
  if (buddy) {
    // Icons not in the tray keep their normal picture, so adding one later does not show the buddy
    // picture.
    if (r.firstInTray) r.first.hIcon = r.buddyPicture;
    if (r.secondInTray) r.second.hIcon = r.buddyPicture;
  } else {
    // Both normal pictures are restored, even for icons not in the tray, so a later add shows the
    // normal picture.
    r.first.hIcon = r.mainPicture;
    r.second.hIcon = r.secondPicture;
  }
  if (r.firstInTray) modify(r.first, r.firstTold, win::NIF_ICON);
  if (r.secondInTray) modify(r.second, r.secondTold, win::NIF_ICON);
  r.flashPhase = buddy;
}
