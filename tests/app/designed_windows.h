#pragma once
// The windows' controls as designed, places in twips, for the checks in window_checks.h.

#include <vector>

#include "window_checks.h"

// Form1's controls in the order of creation.
extern const std::vector<ControlSpec> kForm1Controls;
// frmSplash: its frame, and the controls in the frame in the order of creation.
extern const ControlSpec kSplashMainFrame;
extern const std::vector<ControlSpec> kSplashFrameControls;
