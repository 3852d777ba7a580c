// The splash window's texts and size: shown while the program starts, gone once the main
// window takes activation.
#pragma once

#include "app/about_box.h"

namespace tarvalo {

inline constexpr int kSplashWidth = 376;
inline constexpr int kSplashHeight = 433;
inline constexpr const char* kSplashTitle = kProductName;
inline constexpr const char* kSplashVersion = "Version 0.5.6 beta";
inline constexpr const char* kSplashDate = kReleaseDate;

}  // namespace tarvalo
