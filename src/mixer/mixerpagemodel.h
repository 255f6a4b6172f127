#pragma once
// The mixer page's state without widgets: what `linebox`, `cardbox`, `pcardbox` and `Label33`
// hold. It stands in for the page until the settings dialog shows one, and serves tests.
// Main thread only.

#include <string>
#include <vector>

#include "mixer/mixerpageview.h"

class MixerPageModel : public MixerPageView {
public:
    void setLineItems(const std::vector<std::string>& names) override {
        lines = names;
        lineSelected = -1;
    }
    std::vector<std::string> lineItems() const override { return lines; }
    int lineIndex() const override { return lineSelected; }
    void setLineIndex(int index) override {
        lineSelected = index >= 0 && index < static_cast<int>(lines.size()) ? index : -1;
    }
    int cardIndex() const override { return card; }
    int playbackCardIndex() const override { return playbackCard; }
    void setSourceWarningVisible(bool visible) override { warningVisible = visible; }

    std::vector<std::string> lines;
    int lineSelected = -1;
    int card = 0;
    int playbackCard = 0;
    bool warningVisible = false;
};
