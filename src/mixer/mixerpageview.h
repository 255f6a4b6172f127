#pragma once
// The settings dialog's mixer page as the recording-source operations see it: the source line
// list `linebox`, the device lists `cardbox` and `pcardbox`, and the warning label `Label33`.
// SettingsDialog implements it; tests use a double. Main thread only. Selecting an item from code
// never runs the list's change handler.

#include <string>
#include <vector>

class MixerPageView {
public:
    virtual ~MixerPageView() = default;

    // `linebox`: its items replace the old ones and leave no selection.
    virtual void setLineItems(const std::vector<std::string>& names) = 0;
    virtual std::vector<std::string> lineItems() const = 0;
    // The selected item, -1 when none.
    virtual int lineIndex() const = 0;
    // An index outside the list leaves no selection.
    virtual void setLineIndex(int index) = 0;

    // The selected items of `cardbox` (recording device) and `pcardbox` (playback device).
    virtual int cardIndex() const = 0;
    virtual int playbackCardIndex() const = 0;

    // `Label33` "Source Line Not Selected!".
    virtual void setSourceWarningVisible(bool visible) = 0;
};
