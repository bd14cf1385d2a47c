// How the windows look, the same on every system: their sizes and spaces in
// pixels at 96 dpi (the Win32 backend scales them by the monitor's DPI), and
// the labels of the message boxes' buttons, which read the same in every
// language of the desktop.
#ifndef ZOREL_GUI_LOOK_H_
#define ZOREL_GUI_LOOK_H_

namespace zorel::gui::look {

// The status window.
inline constexpr int kStatusWidth = 400;
inline constexpr int kStatusHeight = 210;
inline constexpr int kStatusMargin = 16;
inline constexpr int kWrapWidth = 360;
inline constexpr int kTitlePoints = 12;
inline constexpr int kAddressAbove = 6;
inline constexpr int kHintAbove = 4;
inline constexpr int kHintBelow = 4;
inline constexpr int kReattachBelow = 4;
inline constexpr int kLogBelow = 10;
inline constexpr int kButtonGap = 8;
/// The least height of a button, the system's usual one.
inline constexpr int kButtonHeight = 23;

// The first-run wizard.
inline constexpr int kWizardWidth = 420;
inline constexpr int kWizardHeight = 280;
inline constexpr int kWizardMargin = 16;
inline constexpr int kNameChars = 24;
inline constexpr int kListChars = 22;
inline constexpr int kNameBelow = 10;
inline constexpr int kGenderBelow = 10;
inline constexpr int kToneBelow = 16;

// The message boxes' buttons.
inline constexpr const char* kAccept = "Aceptar";
inline constexpr const char* kYes = "Sí";
inline constexpr const char* kNo = "No";

}  // namespace zorel::gui::look

#endif  // ZOREL_GUI_LOOK_H_
