// Identifiers of the resources built into ZOREL.exe (src/launcher/zorel-win32.rc).
#ifndef ZOREL_GUI_WIN32_RESOURCES_H_
#define ZOREL_GUI_WIN32_RESOURCES_H_

// The product's icon, every size from 16 to 256 px. Being the first icon of
// the file, it is also what Explorer and the shortcuts show.
#define ZOREL_ICON_ID 1

#endif  // ZOREL_GUI_WIN32_RESOURCES_H_
