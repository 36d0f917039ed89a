// The tray's table of icons. Every change runs on the GUI thread (when there
// is one), so the back end sees the changes in the order they were made; the
// lock only guards the table against callers of a process without one. The
// back end is called after the lock is let go, so it may re-enter the layer.
// Like the shell, the table keeps its own copy of each picture: the caller
// may destroy its icon at once, and a change without NIF_ICON keeps the copy.
#include "win/tray.h"

#include "win/resource.h"
#include "win/sync.h"
#include "win/window.h"

#include <algorithm>

namespace win {
namespace {

struct Tray {
  std::mutex lock;
  std::shared_ptr<TrayBackend> backend;
  std::vector<TrayIcon> icons;  // in the order of adding
  std::vector<HWND> users;      // windows that have called Shell_NotifyIcon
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
// so their icons and their place among the users go too.
void DropDeadWindows(Tray& tray, Changes& changes) {
  auto dead = [](const TrayIcon& icon) { return !IsWindow(icon.hWnd); };
  for (const TrayIcon& icon : tray.icons)
    if (dead(icon)) changes.Add(Kind::Deleted, icon);
  std::erase_if(tray.icons, dead);
  std::erase_if(tray.users, [](HWND w) { return !IsWindow(w); });
}

// Caller holds the lock: every icon goes.
void DeleteAll(Tray& tray, Changes& changes) {
  for (const TrayIcon& icon : tray.icons) changes.Add(Kind::Deleted, icon);
  tray.icons.clear();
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
    const bool alive = IsWindow(data.hWnd);
    if (alive && std::find(tray.users.begin(), tray.users.end(), data.hWnd) == tray.users.end())
      tray.users.push_back(data.hWnd);
    auto it = std::find_if(tray.icons.begin(), tray.icons.end(), [&](const TrayIcon& icon) {
      return icon.hWnd == data.hWnd && icon.uID == data.uID;
    });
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
        tray.icons.push_back(icon);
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
      tray.icons.erase(it);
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
    for (const TrayIcon& icon : tray.icons)
      if (icon.hWnd == hwnd && icon.uID == id) callback = icon.uCallbackMessage;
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
  return tray.icons;
}

}  // namespace win
