/*
 * Sends source volumes to the sound server and tells the receiver how each went. send() lists a
 * write with a deadline timer; whichever comes first, the answer or the deadline, ends it through
 * finish(), which releases its resources and posts the outcome. A write that cannot be sent is
 * posted as failed without being listed, while dropAll() discards the listed ones and posts
 * nothing.
 */
#include "mixer/levelwrites_p.h"

#include <QObject>

#include <algorithm>

#include "mixer/pulsemixerserver_p.h"
#include "soundserver/callbackbarrier.h"
#include "soundserver/pulseconnection.h"

// See the header for the threads. A write is owned by writes_ from send() until it ends or is
// dropped; libpulse and the deadline timer hold a pointer to it for as long.

struct LevelWrites::Write {
    LevelWrites* owner = nullptr;
    std::string source;
    Outcome outcome;
    pa_operation* op = nullptr;
    pa_time_event* deadline = nullptr;
};

LevelWrites::LevelWrites(QObject* receiver) : receiver_(receiver) {}

LevelWrites::~LevelWrites() = default;

void LevelWrites::send(PulseMixerServer& server, const std::string& source,
                       const std::vector<pa_volume_t>& volume, Outcome outcome) {
    auto write = std::make_unique<Write>();
    write->owner = this;
    write->source = source;
    write->outcome = std::move(outcome);
    // The callback cannot run before the write is listed: it needs the lock held here.
    write->op = server.sendVolume(source, volume, answered, write.get());
    if (!write->op) {
        refuse("setting the volume of source " + source + ": not connected to the sound server",
               std::move(write->outcome));
        return;
    }
    write->deadline = PulseConnection::instance().newTimer(PulseConnection::kReplyDeadlineUsec,
                                                           deadlinePassed, write.get());
    // Moves only the owning pointer; the Write stays at the address already given to libpulse and
    // the timer.
    writes_.push_back(std::move(write));
}

void LevelWrites::refuse(const std::string& failure, Outcome outcome) {
    post(std::move(outcome), false, failure);
}

void LevelWrites::dropAll() {
    PulseConnection& connection = PulseConnection::instance();
    for (const auto& write : writes_) {
        connection.freeTimer(write->deadline);
        // Cancelled, its callback is never called.
        if (pa_operation_get_state(write->op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(write->op);
        pa_operation_unref(write->op);
    }
    writes_.clear();
}

void LevelWrites::answered(pa_context* context, int success, void* userdata) noexcept {
    callbackBarrier("levelWritten", [&] {
        auto* write = static_cast<Write*>(userdata);
        write->owner->finish(write, success != 0,
                             success != 0 ? std::string() : pa_strerror(pa_context_errno(context)));
    });
}

void LevelWrites::deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                 void* userdata) noexcept {
    callbackBarrier("levelWriteDeadline", [&] {
        auto* write = static_cast<Write*>(userdata);
        // A request still running gets no answer now; one cancelled already went with its
        // connection.
        const bool running = pa_operation_get_state(write->op) == PA_OPERATION_RUNNING;
        // running is read before this, because cancelling changes the state that tells a silent
        // server from a lost connection. Without the cancel, the answer could still arrive with a
        // pointer to a Write that finish() has destroyed.
        if (running) pa_operation_cancel(write->op);
        // The message gives the time in milliseconds: a deadline of 5000000 microseconds would
        // read 5000 ms.
        write->owner->finish(
            write, false,
            running
                ? "no answer within " +
                      std::to_string(PulseConnection::kReplyDeadlineUsec / PA_USEC_PER_MSEC) + " ms"
                : std::string("the connection to the sound server was lost"));
    });
}

void LevelWrites::finish(Write* write, bool taken, const std::string& why) {
    const auto it = std::find_if(writes_.begin(), writes_.end(),
                                 [write](const auto& listed) { return listed.get() == write; });
    // A write no longer listed has already ended, so its outcome is not posted twice.
    if (it == writes_.end()) return;
    // Keeps the Write alive past the erase, as its timer, operation, outcome and source are still
    // needed below.
    std::unique_ptr<Write> done = std::move(*it);
    writes_.erase(it);
    PulseConnection::instance().freeTimer(done->deadline);
    pa_operation_unref(done->op);
    post(std::move(done->outcome), taken,
         taken ? std::string() : "setting the volume of source " + done->source + ": " + why);
}

// Queued even when called on the receiver's own thread, so outcome runs later from that thread's
// event loop and never inside send() or a libpulse callback. Qt discards the call if the receiver
// is destroyed first.
void LevelWrites::post(Outcome outcome, bool taken, std::string failure) {
    QMetaObject::invokeMethod(
        receiver_,
        [outcome = std::move(outcome), taken, failure = std::move(failure)] {
            outcome(taken, failure);
        },
        Qt::QueuedConnection);
}
