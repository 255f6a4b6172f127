#include "capture/serverlinkwatch.h"

#include <cstdio>

#include "common/logging.h"

std::optional<std::string> ServerLinkWatch::update(
    const CaptureStream::ServerLink& link) {
    if (link.returns < returns_) returns_ = link.returns;  // a rebuilt ring counts anew
    if (link.deviceReturns < deviceReturns_) deviceReturns_ = link.deviceReturns;
    std::optional<std::string> text;
    // The device's own comings and goings, while the server is there.
    const bool deviceBack = link.deviceReturns > deviceReturns_;
    if (deviceBack) {
        deviceReturns_ = link.deviceReturns;
        text = deviceBackText(link.lastDeviceOutageMs);
    }
    if (link.deviceGone && (!deviceGone_ || deviceBack)) text = kDeviceGoneText;
    if (!link.deviceGone && deviceGone_ && !text) text = deviceBackText(link.lastDeviceOutageMs);
    deviceGone_ = link.deviceGone;
    const bool returned = link.returns > returns_;
    if (returned) {
        returns_ = link.returns;
        text = backText(link.lastOutageMs);
    }
    // A loss after the return just counted wins: it is what is true now.
    if (link.lost && (!lost_ || returned)) text = kServerLostText;
    if (!link.lost && lost_ && !text) text = backText(link.lastOutageMs);
    lost_ = link.lost;
    // The server's own loss and return are logged by the connection; the device's here.
    if (text && *text == kDeviceGoneText) {
        qCWarning(lcCapture, "%s", text->c_str());
    } else if (text && text->rfind("Recording device", 0) == 0) {
        qCInfo(lcCapture, "%s", text->c_str());
    }
    return text;
}

std::string ServerLinkWatch::deviceBackText(int64_t ms) {
    char text[64];
    std::snprintf(text, sizeof text, "Recording device back after %.1f s",
                  static_cast<double>(ms) / 1000.0);
    return text;
}

std::string ServerLinkWatch::backText(int64_t ms) {
    char text[64];
    std::snprintf(text, sizeof text, "Sound server back after %.1f s",
                  static_cast<double>(ms) / 1000.0);
    return text;
}
