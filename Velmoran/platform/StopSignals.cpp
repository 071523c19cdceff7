#include "platform/StopSignals.h"

#include "velmoran_common/run_stop.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_wakePipe[2] = {-1, -1};
struct sigaction g_previousTerm {};
struct sigaction g_previousInt {};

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
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    ::sigaction(SIGINT, &action, &g_previousInt);
}

StopSignals::~StopSignals() {
    if (m_notifier == nullptr) return;
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    ::sigaction(SIGINT, &g_previousInt, nullptr);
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
