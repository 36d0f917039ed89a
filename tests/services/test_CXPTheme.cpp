// The visual-styles wrapper on a system without visual styles: every call
// fails softly with its fixed answer, and the library is looked for once
// until Release.
#include "RVServices/CXPTheme.h"

#include <gtest/gtest.h>

#include <type_traits>

// The wrapper must not be copy-assignable; the build fails if that ever changes.
static_assert(!std::is_copy_assignable_v<CXPTheme>);

TEST(CXPTheme, EveryCallFallsBack) {
  // Release first, so the counter below measures a fresh lookup whatever earlier tests did.
  CXPTheme::Release();
  const int before = CXPTheme::LoadAttempts();
  EXPECT_EQ(0, CXPTheme::IsAvailable());
  EXPECT_EQ(0, CXPTheme::IsAppThemed());
  EXPECT_EQ(0, CXPTheme::IsActive());
  // Three queries cost one lookup: the first one searches, and the later ones reuse its failed
  // result.
  EXPECT_EQ(before + 1, CXPTheme::LoadAttempts());

  // Without the library nothing opens, so the wrapper stays empty and operator! reports true.
  CXPTheme theme(nullptr, L"COMBOBOX");
  EXPECT_TRUE(!theme);
  EXPECT_EQ(0, theme.Open(nullptr, L"BUTTON"));
  CXPTheme::RECT rect{0, 0, 10, 10}, out{};
  CXPTheme::SIZE size{};
  CXPTheme::COLORREF color = 0;
  int value = 0;
  wchar_t buffer[8] = L"";
  EXPECT_EQ(CXPTheme::E_FAIL, theme.DrawBackground(nullptr, 1, 1, &rect, nullptr));
  EXPECT_EQ(CXPTheme::E_FAIL, theme.DrawTextW(nullptr, 1, 1, L"x", 1, 0, 0, &rect));
  EXPECT_EQ(CXPTheme::E_FAIL, theme.GetBackgroundContentRect(nullptr, 1, 1, &rect, &out));
  EXPECT_EQ(CXPTheme::E_FAIL, theme.GetPartSize(nullptr, 1, 1, &rect, CXPTheme::TS_TRUE, &size));
  EXPECT_EQ(CXPTheme::E_FAIL, theme.GetColor(1, 1, 1, &color));
  EXPECT_EQ(CXPTheme::E_FAIL, theme.GetMetric(nullptr, 1, 1, 1, &value));
  EXPECT_EQ(CXPTheme::E_FAIL, theme.GetString(1, 1, 1, buffer, 8));
  EXPECT_EQ(CXPTheme::E_FAIL, theme.GetSysInt(1, &value));
  EXPECT_EQ(0, theme.IsPartDefined(1, 1));
  EXPECT_EQ(0, theme.GetSysBool(1));
  EXPECT_EQ(0, theme.GetSysSize(1));
  EXPECT_EQ(nullptr, theme.GetSysColorBrush(1));
  // Unlike the other getters, GetSysColor answers with a colour instead of a failure; index 5 is
  // expected as 0xFFFFFF.
  EXPECT_EQ(0xFFFFFFu, theme.GetSysColor(5));  // white
  EXPECT_EQ(CXPTheme::E_FAIL, CXPTheme::SetWindowTheme(nullptr, L"", L""));
  EXPECT_EQ(CXPTheme::E_FAIL, CXPTheme::EnableDialogTexture(nullptr, 6));
  EXPECT_EQ(CXPTheme::E_FAIL, CXPTheme::EnableTheming(1));
  EXPECT_EQ(CXPTheme::E_FAIL, CXPTheme::DrawParentBackground(nullptr, nullptr, &rect));
  EXPECT_EQ(nullptr, CXPTheme::GetWindowTheme(nullptr));
  EXPECT_EQ(0u, CXPTheme::GetAppProperties());
  CXPTheme::SetAppProperties(3);  // does nothing
  // None of the calls since the first query searched again.
  EXPECT_EQ(before + 1, CXPTheme::LoadAttempts());  // looked for once

  CXPTheme::Release();
  EXPECT_EQ(0, CXPTheme::IsAppThemed());
  // After Release, the next query searches again and adds a second attempt.
  EXPECT_EQ(before + 2, CXPTheme::LoadAttempts());  // looked for again
}

TEST(CXPTheme, AttachDetach) {
  // An arbitrary nonzero value, used only to check that the wrapper stores and returns it.
  auto* handle = reinterpret_cast<CXPTheme::HTHEME>(0x1234);
  CXPTheme theme(handle);
  EXPECT_FALSE(!theme);
  EXPECT_EQ(handle, static_cast<CXPTheme::HTHEME>(theme));
  // Detach returns the handle and leaves the wrapper empty.
  EXPECT_EQ(handle, theme.Detach());
  EXPECT_TRUE(!theme);
  theme.Attach(handle);
  EXPECT_EQ(handle, static_cast<CXPTheme::HTHEME>(theme));
  // Close empties the wrapper as well.
  theme.Close();
  EXPECT_TRUE(!theme);
}
