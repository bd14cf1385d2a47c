// Handing things to the user's desktop: the browser and document viewers.
#ifndef ZOREL_PLATFORM_DESKTOP_H_
#define ZOREL_PLATFORM_DESKTOP_H_

#include <filesystem>
#include <string>

namespace zorel::platform {

/// Opens `url` in the default browser (asking for a new tab when
/// `new_tab`). POSIX: $BROWSER with the URL as its one argument when set,
/// else xdg-open. Returns false when the request could not be made; never
/// waits for the browser.
bool open_url(const std::string& url, bool new_tab = true);
/// Whether a desktop session is there to show windows and icons in: a
/// display on POSIX, the interactive window station on Windows.
bool has_desktop();
/// Lets process `pid` bring its window to the front (Windows gives the
/// foreground only to the process the user last dealt with, or to one it
/// names). No effect elsewhere.
void allow_foreground(int pid);
/// Opens a document with its associated application.
bool open_document(const std::filesystem::path& path);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_DESKTOP_H_
