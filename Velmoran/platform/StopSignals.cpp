#include "platform/StopSignals.h"

#include "velmoran_common/run_stop.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

int g_wakePipe[2] = {-1, -1};
// The signals that stop a run: an end asked for (SIGTERM), Ctrl-C (SIGINT), and the terminal closed
// (SIGHUP), which would otherwise end the process between a record and the files it states.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(kStopSignals)] {};
bool g_taken[std::size(kStopSignals)] {};

void OnStopSignal(int) {
    const int savedErrno = errno;
    RequestRunStop();
    const char byte = 's';
    [[maybe_unused]] const ssize_t written = ::write(g_wakePipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // no pipe: the signals keep their default
    m_notifier = new QSocketNotifier(g_wakePipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::OnWake);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;  // once: a second signal ends the process
    for (size_t n = 0; n < std::size(kStopSignals); ++n) {
        g_taken[n] = false;
        if (::sigaction(kStopSignals[n], nullptr, &g_previous[n]) != 0) continue;
        // A hangup the run was started to ignore (nohup) stays ignored: the person asked it to outlive its terminal.
        if (kStopSignals[n] == SIGHUP && g_previous[n].sa_handler == SIG_IGN) continue;
        g_taken[n] = ::sigaction(kStopSignals[n], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals() {
    if (m_notifier == nullptr) return;
    for (size_t n = 0; n < std::size(kStopSignals); ++n)
        if (g_taken[n]) ::sigaction(kStopSignals[n], &g_previous[n], nullptr);
    delete m_notifier;
    ::close(g_wakePipe[0]);
    ::close(g_wakePipe[1]);
    g_wakePipe[0] = g_wakePipe[1] = -1;
}

void StopSignals::OnWake() {
    char bytes[16];
    while (::read(g_wakePipe[0], bytes, sizeof(bytes)) > 0) {
    }
    emit Received();
}
