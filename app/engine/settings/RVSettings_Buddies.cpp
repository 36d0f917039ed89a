// A server's buddies: stored as the value names of "Buddies" below the
// server key, matched against the players table after every query.
#include "settings/RVSettings.h"

#include "RVServices/QFRegTool.h"
#include "RVServices/RVTable.h"

#include <cwctype>
#include <vector>

namespace {

// Lowers each character on a copy, so CheckBuddies compares buddy and player names without regard
// to case.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  }
  return text;
}

}  // namespace

// Puts the buddy at the head, so a walk from ResetBuddyPosition yields names newest first; a name
// already listed is added again. When AddHead fails, the new record is deleted and the count and
// dirty flag stay unchanged.
RVRESULT RVSettings::AddBuddy(const std::wstring& name) {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  auto* buddy = new BuddyStruct{0, name};
  if (m_buddies.AddHead(buddy) == 0) {
    delete buddy;
    return RV_OUT_OF_MEMORY;
  }
  ++m_buddyCount;
  m_dirty = true;
  return RV_OK;
}

// The list owns its BuddyStruct records, so each is deleted here; the cleared cursor makes
// GetNextBuddy answer 0 until ResetBuddyPosition.
void RVSettings::freeBuddies() {
  while (!m_buddies.IsEmpty()) {
    delete static_cast<BuddyStruct*>(m_buddies.RemoveHead());
  }
  m_buddyCount = 0;
  m_buddyCursor = nullptr;
}

RVRESULT RVSettings::RemoveAllBuddies() {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  freeBuddies();
  return RV_OK;
}

RVRESULT RVSettings::ResetBuddyPosition() {
  if (!CanWrite()) {
    return RV_LOCKED;
  }
  m_buddyCursor = m_buddies.GetHeadPosition();
  m_dirty = true;
  return RV_OK;
}

int RVSettings::GetNextBuddy(std::wstring& name) {
  if (m_buddyCursor == nullptr) {
    return 0;
  }
  // GetNext returns the record at the cursor and moves the cursor on, so each call yields one name
  // until the cursor runs out.
  name = static_cast<BuddyStruct*>(m_buddies.GetNext(m_buddyCursor))->name;
  return 1;
}

void RVSettings::clearBuddyFlags() {
  m_buddyOnServer = false;
  m_buddyJoined = false;
  m_buddyLeft = false;
}

void RVSettings::CheckBuddies(RVTable* players) {
  // A null table counts as zero rows, so every buddy's count falls to 0, and any buddy that
  // matched before raises the left flag.
  int rows = players == nullptr ? 0 : players->GetNumRows();
  clearBuddyFlags();
  for (int r = 0; r < rows; ++r) {
    players->SetIcon(r, false);
  }
  bool exact = m_v.buddiesSearchMethod == BUDDY_SEARCH_EXACT;
  for (void* pos = m_buddies.GetHeadPosition(); pos != nullptr;) {
    auto* buddy = static_cast<BuddyStruct*>(m_buddies.GetNext(pos));
    int previous = buddy->matchCount;
    buddy->matchCount = 0;
    std::wstring wanted = Lower(buddy->name);
    for (int r = 0; r < rows; ++r) {
      std::wstring player;
      players->GetData(0, r, player);
      player = Lower(player);
      bool match = exact ? player == wanted : player.find(wanted) != std::wstring::npos;
      if (match) {
        m_buddyOnServer = true;
        ++buddy->matchCount;
        players->SetIcon(r, true);
      }
    }
    // The buddy's row count is compared with the previous check: one matching row before and two
    // now raises the joined flag, and none now raises the left flag.
    if (buddy->matchCount > previous) {
      m_buddyJoined = true;
    } else if (buddy->matchCount < previous) {
      m_buddyLeft = true;
    }
  }
}

void RVSettings::loadBuddies() {
  QFRegTool reg;
  // Without a Buddies key nothing is loaded; only value names are taken, and loading stops at the
  // first failed AddHead.
  if (reg.OpenExistingKey(serverKey() + L"\\Buddies") != 0) {
    return;
  }
  std::vector<std::wstring> names;
  reg.ValueNames(names);
  for (std::wstring& name : names) {
    auto* buddy = new BuddyStruct{0, std::move(name)};
    if (m_buddies.AddHead(buddy) == 0) {
      delete buddy;
      break;
    }
    ++m_buddyCount;
  }
  reg.CloseKey();
}

bool RVSettings::saveBuddies() {
  QFRegTool reg;
  if (reg.OpenKey(serverKey()) != 0) {
    return true;
  }
  // The whole folder is removed and rewritten, so deleted buddies disappear; each name becomes an
  // empty-string value, and duplicate names collapse into one.
  reg.DeleteFolder(L"Buddies");
  reg.CloseKey();
  if (reg.OpenKey(serverKey() + L"\\Buddies") != 0) {
    return false;
  }
  bool saved = true;
  for (void* pos = m_buddies.GetHeadPosition(); pos != nullptr;) {
    auto* buddy = static_cast<BuddyStruct*>(m_buddies.GetNext(pos));
    if (reg.AddStr(buddy->name.c_str(), std::wstring()) != 0) {
      saved = false;
      break;
    }
  }
  reg.CloseKey();
  return saved;
}
