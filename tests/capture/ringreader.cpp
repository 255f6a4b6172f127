/*
 * Copies captured audio out of the session's ring in whole blocks into one growing buffer, which
 * tests compare with what they fed. Once attached, the reader is driven by the session's hooks; a
 * rebuilt ring resets the cursor but keeps the bytes gathered so far. The pump functions run the
 * main thread's events, through which notifications arrive, so tests wait with them instead of
 * just sleeping.
 */
#include "ringreader.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>

#include "capture/capturesession.h"

void RingReader::attach(CaptureSession& session) {
    session.setRingRebuiltHook([this](const RingLayout& newLayout, CaptureRing* newRing) {
        onRingRebuilt(newLayout, newRing);
    });
    session.setBlockHandler([this] { onBlock(); });
}

void RingReader::onRingRebuilt(const RingLayout& newLayout, CaptureRing* newRing) {
    layout = newLayout;
    ring = newRing;
    readCursor = 0;
    ++rebuilds;
}

void RingReader::onBlock() {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMainThread = true;
    // inside_ stays set while afterRead runs, so a block delivered from within that hook counts as
    // an overlap.
    if (inside_) overlapped = true;
    inside_ = true;
    ++calls;
    if (ring) {
        int64_t available = static_cast<int64_t>(ring->writePosition()) - readCursor;
        // The writer has wrapped behind the cursor. With a ring of 16384, blocks of 1024, cursor
        // 15360 and write position 1030, -14330 becomes 2054, is cut to 2048, and the cursor moves
        // on to 1024.
        if (available < 0) available += layout.ringSize;
        available -= available % layout.blockSize;
        if (available > 0) {
            const RingRegions regions =
                ring->regionsFrom(readCursor, static_cast<uint32_t>(available));
            data.insert(data.end(), regions.first, regions.first + regions.firstLength);
            if (regions.second)
                data.insert(data.end(), regions.second, regions.second + regions.secondLength);
            readCursor = static_cast<uint32_t>((readCursor + available) % layout.ringSize);
            ring->markConsumed(regions);
        }
    }
    if (afterRead) afterRead();
    inside_ = false;
}

std::vector<uint8_t> RingReader::afterLeadingSilence() const {
    const auto first = std::find_if(data.begin(), data.end(), [](uint8_t b) { return b != 0; });
    return std::vector<uint8_t>(first, data.end());
}

// done() is asked before the clock, so a condition that already holds succeeds even with a limit
// of 0.
bool pumpUntil(const std::function<bool()>& done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}
