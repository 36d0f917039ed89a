// The tray's table of icons. Every change runs on the GUI thread (when there
// is one), so the back end sees the changes in the order they were made; the
// lock only guards the table against callers of a process without one. The
// back end is called after the lock is let go, so it may re-enter the layer.
// Like the shell, the table keeps its own copy of each picture: the caller
// may destroy its icon at once, and a change without NIF_ICON keeps the copy.
#include "win/tray.h"

#include "WindowTable.h"
#include "win/resource.h"
#include "win/sync.h"
#include "win/window.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <unordered_map>

namespace win {
namespace {

// An icon is known by its window and id.
struct IconKey {
  HWND window;
  UINT id;
  bool operator==(const IconKey&) const = default;
};
struct IconKeyHash {
  std::size_t operator()(const IconKey& k) const noexcept {
    return std::hash<HWND>{}(k.window) ^ (std::hash<UINT>{}(k.id) * 0x9E3779B97F4A7C15ull);
  }
};

struct Tray {
  std::mutex lock;
  std::shared_ptr<TrayBackend> backend;
  std::list<TrayIcon> icons;  // in the order of adding
  std::unordered_map<IconKey, std::list<TrayIcon>::iterator, IconKeyHash> byKey;
  std::unordered_map<HWND, int> iconWindows;  // the windows that have icons, and how many
  std::vector<HWND> users;                    // windows that have called Shell_NotifyIcon
  // The window table's count of removals when the dead were last dropped.
  std::uint64_t removalsSeen = 0;

  std::list<TrayIcon>::iterator Find(HWND window, UINT id) {
    auto it = byKey.find({window, id});
    return it == byKey.end() ? icons.end() : it->second;
  }
  void Insert(const TrayIcon& icon) {
    byKey[{icon.hWnd, icon.uID}] = icons.insert(icons.end(), icon);
    ++iconWindows[icon.hWnd];
  }
  void Erase(std::list<TrayIcon>::iterator it) {
    byKey.erase({it->hWnd, it->uID});
    if (--iconWindows[it->hWnd] == 0) iconWindows.erase(it->hWnd);
    icons.erase(it);
  }
};

Tray& State() {
  static auto* tray = new Tray;  // threads still running at exit may use it
  return *tray;
}

enum class Kind { Added, Modified, Deleted };
struct Change {
  Kind kind;
  TrayIcon icon;
};
// Also the copies of pictures that are no longer shown, destroyed once the
// back end has been told.
struct Changes {
  std::vector<Change> list;
  std::vector<HICON> stale;

  void Add(Kind kind, const TrayIcon& icon) {
    list.push_back({kind, icon});
    if (kind == Kind::Deleted) stale.push_back(icon.hIcon);
  }
};

void Tell(TrayBackend* backend, Changes& changes) {
  if (backend) {
    for (const Change& c : changes.list) {
      switch (c.kind) {
        case Kind::Added: backend->Added(c.icon); break;
        case Kind::Modified: backend->Modified(c.icon); break;
        case Kind::Deleted: backend->Deleted(c.icon); break;
      }
    }
  }
  for (HICON picture : changes.stale)
    if (picture) DestroyIcon(picture);
}

// Caller holds the lock. Windows are gone for good (handles are never reused),
// so their icons and their place among the users go too. Only when a window
// has gone since the last look, and then each window is asked once, not each
// icon: a call costs the same however many icons there are.
void DropDeadWindows(Tray& tray, Changes& changes) {
  const std::uint64_t removals = detail::WindowTable::Removals();
  if (removals == tray.removalsSeen) return;
  tray.removalsSeen = removals;
  std::vector<HWND> dead;
  for (const auto& [window, count] : tray.iconWindows)
    if (!IsWindow(window)) dead.push_back(window);
  if (!dead.empty()) {
    for (auto it = tray.icons.begin(); it != tray.icons.end();) {
      auto next = std::next(it);
      if (std::find(dead.begin(), dead.end(), it->hWnd) != dead.end()) {
        changes.Add(Kind::Deleted, *it);
        tray.Erase(it);
      }
      it = next;
    }
  }
  std::erase_if(tray.users, [](HWND w) { return !IsWindow(w); });
}

// Caller holds the lock: every icon goes.
void DeleteAll(Tray& tray, Changes& changes) {
  for (const TrayIcon& icon : tray.icons) changes.Add(Kind::Deleted, icon);
  tray.icons.clear();
  tray.byKey.clear();
  tray.iconWindows.clear();
}

std::wstring TipText(const wchar_t* tip) {
  std::size_t n = 0;
  while (n < kTrayTipLength && tip[n]) ++n;
  return std::wstring(tip, n);
}

void TakeFields(TrayIcon& icon, const NOTIFYICONDATA& data, Changes& changes) {
  if (data.uFlags & NIF_MESSAGE) icon.uCallbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) {
    changes.stale.push_back(icon.hIcon);
    icon.hIcon = data.hIcon ? CopyIcon(data.hIcon) : nullptr;
  }
  if (data.uFlags & NIF_TIP) icon.tip = TipText(data.szTip);
}

// Runs on the GUI thread; gives 0 or the error code.
DWORD Apply(DWORD message, const NOTIFYICONDATA& data, DWORD caller) {
  Tray& tray = State();
  Changes changes;
  std::shared_ptr<TrayBackend> backend;
  DWORD error = 0;
  {
    std::lock_guard<std::mutex> guard(tray.lock);
    DropDeadWindows(tray, changes);
    backend = tray.backend;
    auto it = tray.Find(data.hWnd, data.uID);
    // A user or a window with icons is alive as of the drop above.
    const bool user = std::find(tray.users.begin(), tray.users.end(), data.hWnd) != tray.users.end();
    const bool alive = user || tray.iconWindows.count(data.hWnd) || IsWindow(data.hWnd);
    if (alive && !user) tray.users.push_back(data.hWnd);
    if (message == NIM_ADD) {
      if (it != tray.icons.end()) {
        error = ERROR_ALREADY_EXISTS;
      } else if (!alive) {
        error = ERROR_INVALID_WINDOW_HANDLE;
      } else {
        TrayIcon icon;
        icon.hWnd = data.hWnd;
        icon.uID = data.uID;
        TakeFields(icon, data, changes);
        icon.callerThread = caller;
        tray.Insert(icon);
        changes.Add(Kind::Added, icon);
      }
    } else if (it == tray.icons.end()) {
      error = ERROR_FILE_NOT_FOUND;
    } else if (message == NIM_MODIFY) {
      TakeFields(*it, data, changes);
      it->callerThread = caller;
      changes.Add(Kind::Modified, *it);
    } else {
      it->callerThread = caller;
      changes.Add(Kind::Deleted, *it);
      tray.Erase(it);
    }
  }
  Tell(backend.get(), changes);
  return error;
}

// Every icon goes, on the GUI thread; gives the live windows that have used
// the tray. With `next` the back end is replaced as well: the former one is
// told and let go there, and the new one starts without users.
std::vector<HWND> ForgetAll(std::shared_ptr<TrayBackend>* next) {
  std::vector<HWND> users;
  CallOnGuiThread([&] {
    Tray& tray = State();
    Changes changes;
    std::shared_ptr<TrayBackend> told;
    {
      std::lock_guard<std::mutex> guard(tray.lock);
      DropDeadWindows(tray, changes);
      DeleteAll(tray, changes);
      users = tray.users;
      told = tray.backend;
      if (next) {
        tray.users.clear();
        tray.backend = std::move(*next);
      }
    }
    Tell(told.get(), changes);
  });
  return users;
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data) {
  if (!data || data->cbSize != NOTIFYICONDATA_V1_SIZE || message > NIM_DELETE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const NOTIFYICONDATA copy = *data;
  const DWORD caller = GetCurrentThreadId();
  DWORD error = 0;
  CallOnGuiThread([&] { error = Apply(message, copy, caller); });
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

void SetTrayBackend(std::shared_ptr<TrayBackend> backend) { ForgetAll(&backend); }

bool IsTrayAvailable() {
  std::shared_ptr<TrayBackend> backend;
  {
    Tray& tray = State();
    std::lock_guard<std::mutex> guard(tray.lock);
    backend = tray.backend;
  }
  return backend && backend->IsAvailable();
}

void TrayIconActivated(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    Tray& tray = State();
    std::lock_guard<std::mutex> guard(tray.lock);
    auto it = tray.Find(hwnd, id);
    if (it != tray.icons.end()) callback = it->uCallbackMessage;
  }
  if (callback) PostMessage(hwnd, callback, id, static_cast<LPARAM>(mouseMessage));
}

namespace {

// Sent to windows of the calling thread, posted to the others.
void Announce(const std::vector<HWND>& users, const wchar_t* name) {
  const UINT message = RegisterWindowMessage(name);
  for (HWND w : users) {
    if (GetWindowThreadId(w) == GetCurrentThreadId())
      SendMessage(w, message, 0, 0);
    else
      PostMessage(w, message, 0, 0);
  }
}

}  // namespace

void TrayAppeared() { Announce(ForgetAll(nullptr), L"TaskbarCreated"); }

void TrayGone() {
  std::vector<HWND> users;
  {
    Tray& tray = State();
    std::lock_guard<std::mutex> guard(tray.lock);
    for (HWND w : tray.users)
      if (IsWindow(w)) users.push_back(w);
  }
  Announce(users, kTrayGoneMessage);
}

std::vector<TrayIcon> GetTrayIcons() {
  Tray& tray = State();
  std::lock_guard<std::mutex> guard(tray.lock);
  return {tray.icons.begin(), tray.icons.end()};
}

}  // namespace win
