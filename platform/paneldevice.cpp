/*
 * Gives the panel's LED device and I/O privilege through a replaceable instance. instance()
 * returns the device set by setInstance, or else a built-in one. RecordingPanelDevice keeps each
 * LED request sent to a valid descriptor in a list under its mutex, instead of sending it, so the
 * requests can be read back.
 */
#include "platform/paneldevice.h"

#include "platform/commandrunner.h"
#include "platform/sysroot.h"

#include <QDebug>
#include <QFile>
#include <atomic>
#include <fcntl.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {
std::atomic<PanelDevice*> gDevice{nullptr};
}

PanelDevice::~PanelDevice() = default;

int PanelDevice::openLed()
{
    const QByteArray path = QFile::encodeName(sysPath(QStringLiteral("/dev/led")));
    const int fd = ::open(path.constData(), O_RDWR);
    if (fd < 0)
        qInfo() << "no LED device at" << path;
    return fd;
}

void PanelDevice::ledRequest(int fd, unsigned long request)
{
    // fd > 0 skips a failed open (-1), so a missing device gives no request.
    if (fd > 0 && ::ioctl(fd, request) < 0)
        qDebug() << "LED request failed" << Qt::hex << request;
}

bool PanelDevice::requestIoPrivilege()
{
    // Only the real panel may change the privilege level; a test run or a
    // trial never does.
    if (!ProcessCommandRunner::reachesMachine())
        return false;
#if defined(__x86_64__) || defined(__i386__)
    // Level 3 gives the process port access; this is asked only on x86 and refused elsewhere.
    return ::iopl(3) == 0;
#else
    return false;
#endif
}

PanelDevice& PanelDevice::instance()
{
    static PanelDevice real;
    // setInstance(nullptr) returns every caller to the built-in device.
    PanelDevice* d = gDevice.load();
    return d ? *d : real;
}

void PanelDevice::setInstance(PanelDevice* device) { gDevice.store(device); }

void RecordingPanelDevice::ledRequest(int fd, unsigned long request)
{
    QMutexLocker lock(&mutex_);
    // Same rule as the real device: nothing is recorded for a failed open.
    if (fd > 0)
        requests_.append(request);
}

QList<unsigned long> RecordingPanelDevice::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

void RecordingPanelDevice::clear()
{
    QMutexLocker lock(&mutex_);
    requests_.clear();
}

} // namespace platform
