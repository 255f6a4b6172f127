#pragma once
// What the recorder shows: the status and file labels, the time, the transport buttons, the
// level knob, the information line, the save dialog, the news of each processed block, and the
// player's position. The
// main window implements it; tests record what they are told. Main thread only.

#include <optional>
#include <string>

#include "core/recorderview.h"

class RecorderDisplay {
public:
    virtual ~RecorderDisplay() = default;

    virtual void showStatus(const std::string& text, LabelColor color) = 0;
    virtual std::string statusText() const = 0;
    // The file label, with its hint (the full path; may be empty).
    virtual void showFileName(const std::string& text, const std::string& hint) = 0;
    // "hh:nn:ss".
    virtual void showTime(const std::string& text) = 0;

    virtual void setButtonEnabled(TransportButton button, bool enabled) = 0;
    virtual bool buttonEnabled(TransportButton button) const = 0;

    // The level knob, 0..65535. Setting it never runs the knob's change handler.
    virtual int knobPosition() const = 0;
    virtual void setKnobPosition(int position) = 0;

    // Modal save dialog; see RecorderView::askSaveFileName.
    virtual std::optional<std::string> askSaveFileName(const std::string& filter,
                                                       const std::string& defaultExtension,
                                                       const std::string& initialFolder) = 0;

    // The information line: text, or for an empty text what it shows when nothing is to be
    // reported.
    virtual void showInfo(const std::string& text) { (void)text; }
    // The sound server or the recording device went away or came back (ServerLinkWatch's
    // texts).
    virtual void showServerNews(const std::string& text) { (void)text; }
    // A captured block has been processed; withSound when it held audio (the meters may wake).
    virtual void blockProcessed(bool withSound) { (void)withSound; }

    // The player's position bar, 0..100.
    virtual void showPlaybackPosition(int value) { (void)value; }
    // The format of the file playing (a word such as "MP3" or "WAV", its rate in Hz and its
    // channels); an empty format when no file plays any more: the information line shows
    // what it shows in recording mode again.
    virtual void showPlayedFormat(const std::string& format, int sampleRate, int channels) {
        (void)format;
        (void)sampleRate;
        (void)channels;
    }
    // A file is about to play (the display runs while it plays, whatever the meters do).
    virtual void playbackStarting() {}
};
