// A mixer line's controls as labelled sliders, one row each: the control's name, a trackbar
// over the 16-bit level in the record's word 0, and the value as the driver has it. The panel
// only shows; the window reads and writes the driver.
#ifndef KXPANEL_MIXER_PANEL_H
#define KXPANEL_MIXER_PANEL_H

#include <windows.h>

namespace kxpanel {

class MixerPanel {
  public:
    static const int kMaxControls = 8;

    // The rows come right after the control created before them in the tab order.
    void Create(HWND parent);
    void Show(int controls);  // 0 hides them all
    int shown() const { return shown_; }
    // Lays the rows out from the top of `area`; answers the height used.
    int Layout(const RECT& area, int dpi);
    void SetFont(HFONT font);

    // The control a trackbar shows, or -1 when `trackbar` is none of them.
    int ControlOf(HWND trackbar) const;
    DWORD Position(int control) const;
    // Shows the driver's value; the thumb stays where it is while the user drags it.
    void SetValue(int control, DWORD value);
    // The thumb follows the user; only the value text is updated.
    void ShowValue(int control, DWORD value);

  private:
    struct Row {
        HWND label, trackbar, value;
    };
    Row rows_[kMaxControls] = {};
    int shown_ = 0;
};

}  // namespace kxpanel

#endif
