/*
 * Loads the product's icon from the resources and paints a state's mark onto a copy of an icon.
 * Both loaders try a common controls function first and fall back when it is absent or fails, the
 * metric one by way of the sized one. Marking works on plain 32-bit pixels: read the colour
 * bitmap, settle its alpha, draw, build a new icon. No state is kept between calls.
 */
#include "gui/win32/product_icon.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdint>
#include <vector>

#include "gui/state_badge.h"
#include "gui/win32/form.h"
#include "gui/win32/resources.h"

namespace zorel::gui::win32 {
namespace {

// The number travels in the pointer itself, so this must not be read as a string.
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
  // Finds the library only if the process has it loaded already, and takes no reference to it;
  // otherwise both pointers stay null.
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
  // Without LR_SHARED the icon is the caller's own, so destroying it is right.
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

HICON with_state_badge(HICON icon, IconState state) {
  ICONINFO info{};
  // GetIconInfo hands out copies of both bitmaps, which is why every path after this one must
  // reach the deletions at the end.
  if (!icon || !GetIconInfo(icon, &info)) return nullptr;
  BITMAP bm{};
  HICON marked = nullptr;
  // A monochrome icon has no colour bitmap; it and a non-square one yield null.
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm) && bm.bmWidth == bm.bmHeight) {
    const int size = bm.bmWidth;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    HDC dc = GetDC(nullptr);
    const bool read = dc && GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(size), pixels.data(), &bi,
                                      DIB_RGB_COLORS) == size;
    if (read) {
      // An icon without an alpha channel takes its shape from the mask.
      bool has_alpha = false;
      for (std::size_t i = 3; i < pixels.size() && !has_alpha; i += 4) has_alpha = pixels[i] != 0;
      if (!has_alpha && info.hbmMask) {
        std::vector<std::uint8_t> mask(pixels.size());
        // Read as 32-bit pixels, a set mask bit gives non-zero bytes, meaning transparent: alpha
        // 0.
        if (GetDIBits(dc, info.hbmMask, 0, static_cast<UINT>(size), mask.data(), &bi, DIB_RGB_COLORS) == size)
          for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i + 3] = mask[i] ? 0 : 255;
      }
      // Comes after the mask step, which would overwrite the alpha of the mark.
      draw_state_badge(pixels.data(), size, static_cast<std::ptrdiff_t>(size) * 4, /*bgra=*/true, state);
      void* bits = nullptr;
      HBITMAP colour = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      // The alpha channel says it all; the mask only has to exist.
      HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
      if (colour && bits && mask) {
        std::copy(pixels.begin(), pixels.end(), static_cast<std::uint8_t*>(bits));
        // Rows of a 1-bit bitmap are padded to 16 bits: at 20 pixels, 35 / 16 * 2 = 4 bytes a row,
        // 80 in all.
        std::vector<std::uint8_t> clear(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
        SetBitmapBits(mask, static_cast<LONG>(clear.size()), clear.data());
        ICONINFO made{};
        made.fIcon = TRUE;
        made.hbmColor = colour;
        made.hbmMask = mask;
        // The system copies both bitmaps into the icon, so ours are deleted whether or not this
        // succeeds.
        marked = CreateIconIndirect(&made);
      }
      if (colour) DeleteObject(colour);
      if (mask) DeleteObject(mask);
    }
    if (dc) ReleaseDC(nullptr, dc);
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return marked;
}

}  // namespace zorel::gui::win32
