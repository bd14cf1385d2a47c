#include "gui/win32/product_icon.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "gui/win32/form.h"
#include "gui/win32/resources.h"

namespace zorel::gui::win32 {
namespace {

const wchar_t* resource_name() { return MAKEINTRESOURCEW(ZOREL_ICON_ID); }

// Both come with version 6 of the common controls, which the application
// manifest asks for; they scale a larger image down rather than a smaller
// one up, so the icon stays sharp at any DPI.
struct IconFunctions {
  HRESULT(WINAPI* with_scale_down)(HINSTANCE, PCWSTR, int, int, HICON*) = nullptr;
  HRESULT(WINAPI* metric)(HINSTANCE, PCWSTR, int, HICON*) = nullptr;
};

IconFunctions icon_functions() {
  IconFunctions f;
  if (HMODULE comctl = GetModuleHandleW(L"comctl32.dll")) {
    load(comctl, "LoadIconWithScaleDown", f.with_scale_down);
    load(comctl, "LoadIconMetric", f.metric);
  }
  return f;
}

}  // namespace

HICON load_product_icon(int size) {
  HICON icon = nullptr;
  if (auto f = icon_functions().with_scale_down) {
    if (SUCCEEDED(f(instance(), resource_name(), size, size, &icon)) && icon) return icon;
  }
  return static_cast<HICON>(LoadImageW(instance(), resource_name(), IMAGE_ICON, size, size, 0));
}

HICON load_product_icon_metric(bool small_size) {
  HICON icon = nullptr;
  if (auto f = icon_functions().metric) {
    if (SUCCEEDED(f(instance(), resource_name(), small_size ? LIM_SMALL : LIM_LARGE, &icon)) && icon) return icon;
  }
  const int size = GetSystemMetrics(small_size ? SM_CXSMICON : SM_CXICON);
  return load_product_icon(size);
}

}  // namespace zorel::gui::win32
