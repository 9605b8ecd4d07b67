// The panel's window class and its controls' ids: the window code creates them, and the test
// helper in probe/ finds them by the same numbers.
#ifndef KXPANEL_CONTROL_IDS_H
#define KXPANEL_CONTROL_IDS_H

#define KXPANEL_WINDOW_CLASS L"KxPanelWindow"

enum ControlId {
    kIdTree = 100,
    kIdDetails,
    kIdMessage,  // why there is no adapter, while there is none
    kIdRetry,
    kIdEventsLabel,
    kIdPause,
    kIdClear,
    kIdEvents,
    kIdStatus,
    kIdSlider0 = 200,  // one per control of a mixer line: kIdSlider0 + index
    kIdSliderLabel0 = 220,
    kIdSliderValue0 = 240,
};

// The status bar's parts.
enum StatusPart { kStatusDriver, kStatusEvents, kStatusParts };

#endif
