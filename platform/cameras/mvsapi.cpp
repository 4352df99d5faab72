/*
 * Answers the Hikvision MVS calls the driver makes, either from a simulated camera when the
 * Hikvision simulator bus is active or by handing them to CAMSDK_FORWARD with the vendor library,
 * falling through to kNotAvailable when that does not return. A simulator Handle ties a SimCamera
 * to two threads: a grabber that feeds each frame to the registered image callback, and a watcher
 * that reports a vanished camera to the exception callback. When the bus is on the wire, GigE
 * cameras are found and reached through real GVCP exchanges over UDP on the host's IPv4
 * interfaces, so enumeration, opening, accessibility and force-IP depend on replies from the
 * network. Calls expect the order enumerate, create handle, open, register callbacks, start and
 * stop grabbing, close, destroy. Enumerated records are appended to a process-wide deque, so
 * pointers handed out earlier stay valid.
 */
#include "platform/cameras/mvsapi.h"

#include "platform/cameras/simcamera.h"
#include "platform/cameras/vendorlib.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using camsdk::SimCamera;
using camsdk::SimCameraPtr;

namespace mvs {

namespace {

// Built once, on first use, as a function-local static. The first list names the library file, the
// second the exports it must have, and the third holds MV_CC_IsDeviceAccessible on its own.
camsdk::VendorLibrary& lib()
{
    static camsdk::VendorLibrary l{
        {"libMvCameraControl.so"},
        {"MV_CC_EnumDevices", "MV_CC_CreateHandle", "MV_CC_DestroyHandle", "MV_CC_OpenDevice", "MV_CC_CloseDevice",
         "MV_CC_GetStringValue", "MV_CC_GetIntValueEx", "MV_CC_SetIntValueEx", "MV_CC_GetFloatValue",
         "MV_CC_SetFloatValue", "MV_CC_SetEnumValue", "MV_CC_SetBoolValue", "MV_CC_SetCommandValue",
         "MV_CC_GetSharpness", "MV_CC_SetBalanceWhiteAuto", "MV_CC_RegisterImageCallBack", "MV_CC_RegisterExceptionCallBack", "MV_CC_StartGrabbing",
         "MV_CC_StopGrabbing", "MV_CC_ConvertPixelType", "MV_GIGE_ForceIpEx"},
        {"MV_CC_IsDeviceAccessible"}};
    return l;
}

// Every exported call checks sim() first, so activating the bus switches all of them to the
// simulated path at once.
camsdk::SimBus& bus() { return camsdk::simBus(camsdk::Vendor::Hikvision); }
bool sim() { return bus().active(); }

// A handle of the simulator: the camera and the thread that calls the
// registered callback with each frame while grabbing. As a vendor library's,
// that thread lives from the first start of grabbing to the close: a stop
// returns once no callback runs, and a start lets it go on.
struct Handle {
    // Shared with the bus, so the camera outlives the handle's use of it even if the bus drops it.
    SimCameraPtr camera;
    // A copy of the caller's record, so the handle does not depend on that memory. Wire
    // reachability and force-IP read the addresses from it.
    MV_CC_DEVICE_INFO device{}; // as listed: a camera on the wire is reached by its address
    // Set at creation when the bus is on the wire and the record is GigE. It sends open and
    // force-IP over the network.
    bool onWire = false;
    // Set by a successful open and cleared by close. openCam and most calls refuse a handle until
    // it is set.
    bool opened = false;
    // Changed only while not grabbing, under grabMutex. A null callback lets frames be taken
    // without being delivered.
    ImageCallBack callback = nullptr;
    void* user = nullptr;
    std::thread grabber;
    std::atomic<bool> stop{false};   // the thread ends
    std::atomic<bool> halt{false};   // a stop of grabbing: the frame call in progress gives up
    std::mutex grabMutex;
    std::condition_variable grabWake;
    // Together with stop, this is the condition the grabber thread sleeps on.
    bool grabbing = false; // under grabMutex
    // pauseGrabber waits for this to become true. It starts true, so a stop before any start
    // returns at once.
    bool idle = true;      // the thread calls nothing: under grabMutex
    // The library's own watch of the device: tells the exception callback
    // once when the open camera leaves the bus.
    ExceptionCallBack exception = nullptr;
    // Passed back unchanged as the second argument of the exception callback.
    void* exceptionUser = nullptr;
    // Runs watchLoop from registration of a non-null exception callback until stopWatcher joins
    // it.
    std::thread watcher;
    // Asks watchLoop to end. stopWatcher resets it after the join so a later watcher can run.
    std::atomic<bool> unwatch{false};
};

// Device records handed out by the enumeration stay valid until exit, as the
// driver keeps pointers into the list.
std::mutex gListMutex;
// A deque keeps references to existing elements when pushing at the back, unlike a vector that
// reallocates. It grows with every enumeration and is never trimmed. It is guarded by gListMutex.
std::deque<MV_CC_DEVICE_INFO> gRecords;

// Zeroes the whole field, then copies at most N bytes. For example, a 20-character serial into a
// 16-byte field keeps its first 16 bytes and has no terminator.
template <size_t N>
void copyText(unsigned char (&dst)[N], const QByteArray& text)
{
    std::memset(dst, 0, N);
    // A text that fills the field has no closing zero, as in the library's records.
    std::memcpy(dst, text.constData(), size_t(qMin(text.size(), int(N))));
}

// strnlen stops at the first zero or at size, so a full field without a terminator is still read
// within bounds.
QByteArray fieldText(const unsigned char* field, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(field), int(strnlen(reinterpret_cast<const char*>(field), size)));
}

// Matches a record to a simulated camera by serial number. The bus serial is cut to the field size
// first, because copyText truncated it the same way. A null record or no match gives nullptr.
// Wire-discovered records are matched the same way.
SimCameraPtr cameraOf(const MV_CC_DEVICE_INFO* d)
{
    if (!d)
        return nullptr;
    size_t size = 0;
    const unsigned char* s = SerialField(*d, &size);
    const QByteArray serial = fieldText(s, size);
    for (const SimCameraPtr& c : bus().all())
        if (c->spec().serial.left(int(size)) == serial)
            return c;
    return nullptr;
}


// ---- the simulated bus on the wire: GVCP on UDP port 3956 of the calling
// thread's network namespace, as a GigE library speaks it.
namespace wire {

// 3956 is the GVCP port. Discovery, force-IP and the register read all send to it.
constexpr uint16_t kPort = 3956;
// The single window during which all discovery replies are collected.
constexpr int kDiscoveryMs = 200;

struct Interface {
    QByteArray name;
    uint32_t address = 0; // host order
};

// Request ids pair each command with its acknowledgement. On wrap the increment gives 0, which is
// skipped: after 65535 the next id is 1.
std::atomic<uint16_t> gRequestId{0};
uint16_t nextId()
{
    uint16_t id = ++gRequestId;
    return id ? id : ++gRequestId;
}

// IPv4, non-loopback addresses only, in host order. An interface with several addresses appears
// once per address, and a getifaddrs failure gives an empty list.
QVector<Interface> interfaces()
{
    QVector<Interface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* it = list; it; it = it->ifa_next)
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET && !(it->ifa_flags & IFF_LOOPBACK))
            out.push_back({QByteArray(it->ifa_name), ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr)});
    freeifaddrs(list);
    return out;
}

// A UDP socket on the interface (its address, a port of the system's
// choice), allowed to broadcast; -1 when it cannot be made.
int socketOn(const Interface& i)
{
    // Non-blocking so that recv after poll cannot hang. The results of both setsockopt calls are
    // ignored; only the bind decides success.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, i.name.constData(), socklen_t(i.name.size()));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(i.address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True only when the whole datagram was sent. A failed sendto returns -1, which never equals the
// size.
bool sendTo(int fd, const QByteArray& d, uint32_t to)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(to);
    return ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == d.size();
}

// Builds the 8-byte header, with each multi-byte field written big-endian. The id goes in bytes 6
// and 7, where exchange and the ack check read it back.
QByteArray header(uint8_t flags, uint16_t command, int length, uint16_t id)
{
    QByteArray h(8, '\0');
    h[0] = char(0x42);
    h[1] = char(flags);
    h[2] = char(command >> 8);
    h[3] = char(command & 0xFF);
    h[4] = char(length >> 8);
    h[5] = char(length & 0xFF);
    h[6] = char(id >> 8);
    h[7] = char(id & 0xFF);
    return h;
}

// Big-endian readers. Callers keep the offsets inside the 600-byte receive buffer or a checked
// reply length.
uint16_t be16(const QByteArray& d, int at) { return uint16_t((uint8_t(d[at]) << 8) | uint8_t(d[at + 1])); }
uint32_t be32(const QByteArray& d, int at) { return (uint32_t(be16(d, at)) << 16) | be16(d, at + 2); }
// Big-endian writer used to place MAC, IP, mask, gateway and register address in commands.
void put32(QByteArray& d, int at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        d[at + k] = char(v >> (24 - 8 * k));
}

// Sends the command (to `to`, or broadcast) up to `sends` times and waits
// waitMs after each for the acknowledgement of its id; the acknowledgement,
// or empty.
QByteArray exchange(const Interface& i, const QByteArray& command, uint32_t to, uint16_t answer, int sends, int waitMs)
{
    // A fresh socket per exchange, closed before returning whatever the outcome.
    const int fd = socketOn(i);
    if (fd < 0)
        return {};
    // Takes the id from the command's own header so that only the reply to this request is
    // accepted.
    const uint16_t id = be16(command, 6);
    QByteArray ack;
    // Stops resending as soon as an acknowledgement arrives. At worst the call takes sends times
    // waitMs, for example 3 × 500 ms = 1.5 s for force-IP.
    for (int n = 0; n < sends && ack.isEmpty(); ++n) {
        if (!sendTo(fd, command, to))
            break; // no route to the address: nothing to wait for
        QElapsedTimer t;
        t.start();
        while (ack.isEmpty() && t.elapsed() < waitMs) {
            pollfd p{fd, POLLIN, 0};
            // Waits only for the time left in this send's window, and at least 1 ms near the
            // deadline. A timeout or error just re-checks the clock.
            if (::poll(&p, 1, int(qMax<qint64>(1, waitMs - t.elapsed()))) <= 0)
                continue;
            // Datagrams longer than 600 bytes are cut to this size.
            QByteArray d(600, '\0');
            const ssize_t got = ::recv(fd, d.data(), size_t(d.size()), 0);
            // Stray replies carrying another command or id are dropped, and waiting goes on.
            if (got >= 8 && be16(d, 2) == answer && be16(d, 6) == id)
                ack = d.left(int(got));
        }
    }
    ::close(fd);
    return ack;
}

// Every device that answered a discovery within kDiscoveryMs, per interface.
QVector<MV_CC_DEVICE_INFO> discover()
{
    // Pairs each socket with the interface it was opened on, so a reply can record which interface
    // heard it.
    struct Asked {
        Interface i;
        int fd;
    };
    QVector<Asked> asked;
    for (const Interface& i : interfaces()) {
        const int fd = socketOn(i);
        if (fd < 0)
            continue;
        // One broadcast per interface. An interface where the send fails is dropped and its socket
        // closed.
        if (sendTo(fd, header(0x11, 0x0002, 0, nextId()), 0xFFFFFFFFu))
            asked.push_back({i, fd});
        else
            ::close(fd);
    }
    QVector<MV_CC_DEVICE_INFO> found;
    QElapsedTimer t;
    t.start();
    // All sockets are polled together until the shared window ends, so discovery lasts about
    // kDiscoveryMs whenever any interface was asked.
    while (!asked.isEmpty() && t.elapsed() < kDiscoveryMs) {
        std::vector<pollfd> p;
        for (const Asked& a : asked)
            p.push_back({a.fd, POLLIN, 0});
        if (::poll(p.data(), p.size(), int(qMax<qint64>(1, kDiscoveryMs - t.elapsed()))) <= 0)
            continue;
        for (size_t k = 0; k < p.size(); ++k) {
            if (!(p[k].revents & POLLIN))
                continue;
            QByteArray d(600, '\0');
            const ssize_t got = ::recv(p[k].fd, d.data(), size_t(d.size()), 0);
            // Replies shorter than 256 bytes are ignored, since every field is read at fixed
            // offsets up to byte 256. So is any reply that is not command 0x0003.
            if (got < 256 || be16(d, 2) != 0x0003)
                continue;
            MV_CC_DEVICE_INFO info;
            std::memset(&info, 0, sizeof info);
            info.nTLayerType = MV_GIGE_DEVICE;
            info.nMacAddrHigh = be16(d, 18);
            info.nMacAddrLow = be32(d, 20);
            MV_GIGE_DEVICE_INFO& g = info.SpecialInfo.stGigEInfo;
            g.nCurrentIp = be32(d, 44);
            g.nCurrentSubNetMask = be32(d, 60);
            g.nDefultGateWay = be32(d, 76);
            // The address of the interface that heard the reply, not the device's. interfaceOf
            // later uses it to pick the interface for force-IP and the register read.
            g.nNetExport = asked[int(k)].i.address;
            std::memcpy(g.chManufacturerName, d.constData() + 80, 32);
            std::memcpy(g.chModelName, d.constData() + 112, 32);
            std::memcpy(g.chDeviceVersion, d.constData() + 144, 32);
            std::memcpy(g.chManufacturerSpecificInfo, d.constData() + 176, 48);
            std::memcpy(g.chSerialNumber, d.constData() + 224, 16);
            std::memcpy(g.chUserDefinedName, d.constData() + 240, 16);
            // One entry per device and interface, however often it answered.
            bool known = false;
            for (const MV_CC_DEVICE_INFO& f : found)
                known = known
                    || (f.nMacAddrHigh == info.nMacAddrHigh && f.nMacAddrLow == info.nMacAddrLow
                        && f.SpecialInfo.stGigEInfo.nNetExport == g.nNetExport);
            if (!known)
                found.push_back(info);
        }
    }
    for (const Asked& a : asked)
        ::close(a.fd);
    return found;
}

// Looks the interface up again at call time. If the address recorded at discovery has gone from
// the host, the result is false.
bool interfaceOf(const MV_CC_DEVICE_INFO& d, Interface* out)
{
    for (const Interface& i : interfaces())
        if (i.address == d.SpecialInfo.stGigEInfo.nNetExport) {
            *out = i;
            return true;
        }
    return false;
}

// The standard force-IP, broadcast on the interface the device was found on.
int forceIp(const MV_CC_DEVICE_INFO& d, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    Interface i;
    if (!interfaceOf(d, &i))
        return MV_E_NETER;
    QByteArray c = header(0x11, 0x0004, 56, nextId()) + QByteArray(56, '\0');
    // The MAC spans bytes 10 to 15 and the new IP, mask and gateway start at 28, 44 and 60,
    // counted from the start of the datagram including the 8-byte header.
    c[10] = char(d.nMacAddrHigh >> 8);
    c[11] = char(d.nMacAddrHigh & 0xFF);
    put32(c, 12, d.nMacAddrLow);
    put32(c, 28, ip);
    put32(c, 44, mask);
    put32(c, 60, gateway);
    // Three sends, waiting 500 ms after each, for the force-IP acknowledgement.
    const QByteArray ack = exchange(i, c, 0xFFFFFFFFu, 0x0005, 3, 500);
    if (ack.isEmpty())
        return MV_E_NETER;
    // No interface or no acknowledgement gives MV_E_NETER. Otherwise a zero status word in the
    // acknowledgement gives MV_OK, and anything else gives MV_E_ACCESS_DENIED.
    return be16(ack, 0) == 0 ? MV_OK : MV_E_ACCESS_DENIED;
}

// A register read sent to the device's own address: it answers only where
// the network reaches it.
bool reachable(const MV_CC_DEVICE_INFO& d)
{
    Interface i;
    if (!interfaceOf(d, &i))
        return false;
    QByteArray c = header(0x01, 0x0080, 4, nextId()) + QByteArray(4, '\0');
    put32(c, 8, 0x0A00); // the control channel privilege register
    // Unicast to the current IP, so the read succeeds only when routing reaches the device. An
    // unreachable device costs about 600 ms.
    return !exchange(i, c, d.SpecialInfo.stGigEInfo.nCurrentIp, 0x0081, 3, 200).isEmpty();
}

} // namespace wire

// A plain cast with no check: null stays null, and any other pointer is taken as a Handle.
Handle* h(void* handle) { return static_cast<Handle*>(handle); }

// Null unless the handle exists and is open. The feature calls map this to their own error code.
SimCamera* openCam(void* handle)
{
    Handle* x = h(handle);
    return x && x->opened ? x->camera.get() : nullptr;
}

// Sleeps while not grabbing and announces idle first, which is what releases pauseGrabber. idle is
// cleared under the lock before each frame, so a pause always waits for the frame in progress and
// its callback to finish.
void grabLoop(Handle* x)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> l(x->grabMutex);
            if (!x->grabbing || x->stop) {
                x->idle = true;
                x->grabWake.notify_all();
                x->grabWake.wait(l, [x] { return x->grabbing || x->stop; });
                if (x->stop)
                    return;
            }
            x->idle = false;
        }
        SimCamera::Frame f;
        // Gives up after 50, or at once when halt is set. With no frame the loop goes back to
        // check grabbing and stop.
        if (!x->camera->nextFrame(50, &f, &x->halt))
            continue;
        // Read per frame from the camera's PixelFormat value, Mono8 when unset, so a format set
        // between frames shows in the next one.
        const MvGvspPixelType type =
            MvGvspPixelType(x->camera->value(QStringLiteral("PixelFormat"), double(PixelType_Gvsp_Mono8)));
        // The library's buffer, held through the callback.
        const SimCamera::FrameBytes data = x->camera->frameBytes(f, false);
        MV_FRAME_OUT_INFO info;
        std::memset(&info, 0, sizeof info);
        // Width and height are narrowed to unsigned short.
        info.nWidth = (unsigned short)f.width;
        info.nHeight = (unsigned short)f.height;
        info.enPixelType = type;
        info.nFrameNum = f.counter;
        // The tick count is split into two 32-bit halves. For example, 0x100000005 gives high 1
        // and low 5.
        const uint64_t stamp = x->camera->stampTicks(f, double(x->camera->spec().timestampHz));
        info.nDevTimeStampHigh = unsigned(stamp >> 32);
        info.nDevTimeStampLow = unsigned(stamp);
        info.nFrameLen = unsigned(data->size());
        if (x->callback)
            x->callback(const_cast<unsigned char*>(data->data()), &info, x->user);
    }
}

// Checks every 20 ms. It calls the exception callback once, with MV_EXCEPTION_DEV_DISCONNECT, and
// then ends; when unwatch is set it ends without calling it.
void watchLoop(Handle* x)
{
    while (!x->unwatch) {
        if (x->camera->vanished()) {
            x->exception(MV_EXCEPTION_DEV_DISCONNECT, x->exceptionUser);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Does nothing when no watcher runs, so close and destroy can call it unconditionally.
void stopWatcher(Handle* x)
{
    if (!x->watcher.joinable())
        return;
    x->unwatch = true;
    x->watcher.join();
    x->unwatch = false;
}

// A stop of grabbing: returns once no callback runs.
void pauseGrabber(Handle* x)
{
    std::unique_lock<std::mutex> l(x->grabMutex);
    x->grabbing = false;
    x->halt = true;
    x->camera->wake();
    x->grabWake.wait(l, [x] { return x->idle; });
}

// The first start creates the thread with idle already false, so a pause right after it still
// waits for the loop. Later starts only wake the sleeping thread.
void startGrabber(Handle* x)
{
    std::lock_guard<std::mutex> l(x->grabMutex);
    x->grabbing = true;
    // Cleared so the next frame wait is not cut short by the halt of a previous pause.
    x->halt = false;
    if (x->grabber.joinable()) {
        x->grabWake.notify_all();
    } else {
        x->idle = false;
        x->grabber = std::thread(grabLoop, x);
        // Named at once: the tests find it by its name.
        pthread_setname_np(x->grabber.native_handle(), "mvsgrab");
    }
}

// Ends the thread for good, then restores every flag to its initial state so a later start creates
// a fresh thread.
void stopGrabber(Handle* x)
{
    if (!x->grabber.joinable())
        return;
    {
        std::lock_guard<std::mutex> l(x->grabMutex);
        x->stop = true;
        x->halt = true;
        x->grabbing = false;
        x->grabWake.notify_all();
    }
    // Woken outside the lock, after the flags are set, so a frame wait in progress sees halt and
    // returns.
    x->camera->wake();
    x->grabber.join();
    x->stop = false;
    x->halt = false;
    x->idle = true;
}

// Shared by the set calls. An unopened handle gives MV_E_HANDLE, and a failure injected for the
// key is returned without storing the value.
int setValue(void* handle, const char* key, double v)
{
    SimCamera* c = openCam(handle);
    if (!c)
        return MV_E_HANDLE;
    if (int f = c->failure(QLatin1String(key)))
        return f;
    c->setValue(QLatin1String(key), v);
    return MV_OK;
}

} // namespace

bool Usable(const char** why)
{
    return lib().usableOrSimulated(sim(), why);
}

// Any layer other than GigE is read as USB3. size receives the field's width, which limits reads
// of a serial with no terminator.
const unsigned char* SerialField(const MV_CC_DEVICE_INFO& d, size_t* size)
{
    if (d.nTLayerType == MV_GIGE_DEVICE) {
        *size = sizeof d.SpecialInfo.stGigEInfo.chSerialNumber;
        return d.SpecialInfo.stGigEInfo.chSerialNumber;
    }
    *size = sizeof d.SpecialInfo.stUsb3VInfo.chSerialNumber;
    return d.SpecialInfo.stUsb3VInfo.chSerialNumber;
}

// With the bus on the wire, GigE entries come only from real discovery, and simulated GigE cameras
// are skipped. Discovered devices are listed first, up to MV_MAX_DEVICE_NUM in total. Each call
// appends fresh records, and pointers from earlier calls stay valid.
int MV_CC_EnumDevices(unsigned int layers, MV_CC_DEVICE_INFO_LIST* list)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_EnumDevices"));
        if (!list)
            return MV_E_PARAMETER;
        // Zeroed before any injected failure, so a failing enumeration leaves an empty list.
        std::memset(list, 0, sizeof *list);
        bus().delayCall(QStringLiteral("MV_CC_EnumDevices"));
        if (int f = bus().failure(QStringLiteral("MV_CC_EnumDevices")))
            return f;
        const bool onWire = bus().onWire();
        // Discovery runs only when the GigE layer is requested, which saves its 200 ms otherwise.
        const QVector<MV_CC_DEVICE_INFO> answered =
            onWire && (layers & MV_GIGE_DEVICE) ? wire::discover() : QVector<MV_CC_DEVICE_INFO>();
        std::lock_guard<std::mutex> l(gListMutex);
        for (const MV_CC_DEVICE_INFO& d : answered) {
            if (list->nDeviceNum >= MV_MAX_DEVICE_NUM)
                break;
            gRecords.push_back(d);
            list->pDeviceInfo[list->nDeviceNum++] = &gRecords.back();
        }
        for (const SimCameraPtr& c : bus().listed()) {
            const unsigned layer = c->spec().gige ? MV_GIGE_DEVICE : MV_USB_DEVICE;
            if (!(layers & layer) || list->nDeviceNum >= MV_MAX_DEVICE_NUM || (onWire && c->spec().gige))
                continue;
            MV_CC_DEVICE_INFO d;
            std::memset(&d, 0, sizeof d);
            d.nTLayerType = layer;
            const camsdk::SimSpec& s = c->spec();
            if (s.gige) {
                MV_GIGE_DEVICE_INFO& g = d.SpecialInfo.stGigEInfo;
                g.nCurrentIp = s.ip;
                g.nCurrentSubNetMask = s.mask;
                g.nDefultGateWay = s.gateway;
                g.nNetExport = s.hostIp;
                copyText(g.chManufacturerName, "SIM");
                copyText(g.chModelName, s.model);
                copyText(g.chSerialNumber, s.serial);
            } else {
                MV_USB3_DEVICE_INFO& u = d.SpecialInfo.stUsb3VInfo;
                copyText(u.chManufacturerName, "SIM");
                copyText(u.chModelName, s.model);
                copyText(u.chSerialNumber, s.serial);
            }
            gRecords.push_back(d);
            list->pDeviceInfo[list->nDeviceNum++] = &gRecords.back();
        }
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_EnumDevices, layers, list);
    // With no library to forward to, the caller still gets an empty list along with kNotAvailable.
    if (list)
        std::memset(list, 0, sizeof *list);
    return camsdk::kNotAvailable;
}

int MV_CC_CreateHandle(void** handle, const MV_CC_DEVICE_INFO* device)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_CreateHandle"));
        // The record is found by serial, so any record whose serial matches a bus camera works,
        // including wire-discovered ones.
        SimCameraPtr c = cameraOf(device);
        if (!c || !handle)
            return MV_E_PARAMETER;
        if (int f = c->failure(QStringLiteral("MV_CC_CreateHandle")))
            return f;
        // The handle is created closed; no threads start until grabbing or an exception callback.
        auto* x = new Handle;
        x->camera = c;
        x->device = *device;
        x->onWire = bus().onWire() && device->nTLayerType == MV_GIGE_DEVICE;
        *handle = x;
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_CreateHandle, handle, device);
    return camsdk::kNotAvailable;
}

int MV_CC_DestroyHandle(void* handle)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_DestroyHandle"));
        Handle* x = h(handle);
        if (!x)
            return MV_E_HANDLE;
        x->camera->record(QStringLiteral("MV_CC_DestroyHandle"));
        if (int f = x->camera->failure(QStringLiteral("MV_CC_DestroyHandle")))
            return f; // the handle stays: a library that failed to free it
        // Both threads are joined before the camera is closed and the handle freed, so no callback
        // touches freed memory.
        stopGrabber(x);
        stopWatcher(x);
        if (x->opened)
            x->camera->close();
        delete x;
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_DestroyHandle, handle);
    return camsdk::kNotAvailable;
}

// The simulator ignores access and switchoverKey. An injected failure comes first, then wire
// reachability (MV_E_NETER), then MV_E_ACCESS_DENIED when the camera refuses to open.
int MV_CC_OpenDevice(void* handle, unsigned int access, unsigned short switchoverKey)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_OpenDevice"));
        Handle* x = h(handle);
        if (!x)
            return MV_E_HANDLE;
        if (int f = x->camera->failure(QStringLiteral("MV_CC_OpenDevice")))
            return f;
        if (x->onWire && !wire::reachable(x->device))
            return MV_E_NETER;
        if (!x->camera->openLogged())
            return MV_E_ACCESS_DENIED;
        x->opened = true;
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_OpenDevice, handle, access, switchoverKey);
    return camsdk::kNotAvailable;
}

int MV_CC_CloseDevice(void* handle)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_CloseDevice"));
        Handle* x = h(handle);
        if (!x || !x->opened)
            return MV_E_HANDLE;
        // Threads stop before the camera closes, so no callback runs after close. The handle stays
        // valid and can be reopened.
        stopGrabber(x);
        stopWatcher(x);
        x->camera->closeLogged();
        x->opened = false;
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_CloseDevice, handle);
    return camsdk::kNotAvailable;
}

int MV_CC_GetStringValue(void* handle, const char* key, MVCC_STRINGVALUE* value)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_GetStringValue"));
        SimCamera* c = openCam(handle);
        if (!c || !value)
            return MV_E_HANDLE;
        // Only DeviceModelName is answered; any other key gives MV_E_SUPPORT.
        if (qstrcmp(key, "DeviceModelName") != 0)
            return MV_E_SUPPORT;
        std::memset(value, 0, sizeof *value);
        // At most 255 bytes are copied after zeroing, so the text keeps a closing zero within the
        // 256 given as nMaxLength.
        std::memcpy(value->chCurValue, c->spec().model.constData(), size_t(qMin(c->spec().model.size(), 255)));
        value->nMaxLength = 256;
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_GetStringValue, handle, key, value);
    return camsdk::kNotAvailable;
}

int MV_CC_GetIntValueEx(void* handle, const char* key, MVCC_INTVALUE_EX* value)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_GetIntValueEx"));
        SimCamera* c = openCam(handle);
        if (!c || !value)
            return MV_E_HANDLE;
        // Zeroed before the injected failure check, which uses "get " plus the key, so a failure
        // leaves zeros.
        std::memset(value, 0, sizeof *value);
        const QLatin1String k(key);
        if (int f = c->failure(QStringLiteral("get ") + k))
            return f;
        // WidthMax and HeightMax report the sensor size, Width and Height the current output size,
        // and these keys leave nMin and nMax at zero. Other keys need a range, and the current
        // value defaults to its minimum.
        if (k == QLatin1String("WidthMax"))
            value->nCurValue = c->spec().sensorWidth;
        else if (k == QLatin1String("HeightMax"))
            value->nCurValue = c->spec().sensorHeight;
        else if (k == QLatin1String("Width"))
            value->nCurValue = c->outputWidth();
        else if (k == QLatin1String("Height"))
            value->nCurValue = c->outputHeight();
        else if (k == QLatin1String("GevTimestampTickFrequency") && c->spec().gige)
            value->nCurValue = c->spec().timestampHz; // a GigE Vision camera's
        else {
            double mn = 0, mx = 0;
            if (!c->range(k, &mn, &mx))
                return MV_E_SUPPORT;
            value->nMin = int64_t(mn);
            value->nMax = int64_t(mx);
            value->nCurValue = int64_t(c->value(k, mn));
        }
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_GetIntValueEx, handle, key, value);
    return camsdk::kNotAvailable;
}

int MV_CC_SetIntValueEx(void* handle, const char* key, int64_t value)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_SetIntValueEx"));
        const int r = setValue(handle, key, double(value));
        SimCamera* c = openCam(handle);
        // After a successful store, Width and Height also resize the output and keep the other
        // side. For example, Width 640 on a 1280×480 output gives 640×480.
        if (r == MV_OK && c && qstrcmp(key, "Width") == 0)
            c->setOutputSize(int(value), c->outputHeight());
        if (r == MV_OK && c && qstrcmp(key, "Height") == 0)
            c->setOutputSize(c->outputWidth(), int(value));
        return r;
    }
    CAMSDK_FORWARD(lib(), MV_CC_SetIntValueEx, handle, key, value);
    return camsdk::kNotAvailable;
}

int MV_CC_GetFloatValue(void* handle, const char* key, MVCC_FLOATVALUE* value)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_GetFloatValue"));
        SimCamera* c = openCam(handle);
        if (!c || !value)
            return MV_E_HANDLE;
        double mn = 0, mx = 0;
        // Unsupported keys return before the value is zeroed. Min, max and current value are
        // narrowed to float.
        if (!c->range(QLatin1String(key), &mn, &mx))
            return MV_E_SUPPORT;
        std::memset(value, 0, sizeof *value);
        value->fMin = float(mn);
        value->fMax = float(mx);
        value->fCurValue = float(c->value(QLatin1String(key), mn));
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_GetFloatValue, handle, key, value);
    return camsdk::kNotAvailable;
}

int MV_CC_SetFloatValue(void* handle, const char* key, float value)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_SetFloatValue"));
        return setValue(handle, key, double(value));
    }
    CAMSDK_FORWARD(lib(), MV_CC_SetFloatValue, handle, key, value);
    return camsdk::kNotAvailable;
}

int MV_CC_SetEnumValue(void* handle, const char* key, unsigned int value)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_SetEnumValue"));
        // Enumeration values are stored as doubles under their key, as every other set does.
        return setValue(handle, key, double(value));
    }
    CAMSDK_FORWARD(lib(), MV_CC_SetEnumValue, handle, key, value);
    return camsdk::kNotAvailable;
}

int MV_CC_SetBoolValue(void* handle, const char* key, bool value)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_SetBoolValue"));
        return setValue(handle, key, value ? 1 : 0);
    }
    CAMSDK_FORWARD(lib(), MV_CC_SetBoolValue, handle, key, value);
    return camsdk::kNotAvailable;
}

int MV_CC_SetCommandValue(void* handle, const char* key)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_SetCommandValue"));
        SimCamera* c = openCam(handle);
        if (!c)
            return MV_E_HANDLE;
        // Every command is recorded and may be delayed; only UserSetLoad changes values.
        c->record(QStringLiteral("command ") + QLatin1String(key));
        c->delayCall(QStringLiteral("command ") + QLatin1String(key));
        if (qstrcmp(key, "UserSetLoad") == 0) {
            // Only the four features that have a "default:" entry are restored. Those without one
            // keep their current value.
            for (const char* name : {"ExposureTime", "Gain", "Sharpness", "Gamma"}) {
                const QString d = QStringLiteral("default:") + QLatin1String(name);
                if (c->has(d))
                    c->presetValue(QLatin1String(name), c->value(d));
            }
            // The set loaded brings its own trigger mode and pixel format.
            c->presetValue(QStringLiteral("TriggerMode"), c->value(QStringLiteral("default:TriggerMode"), 0));
            // With no stored default, the pixel format becomes BayerRG8 for a colour camera and
            // Mono8 otherwise.
            c->presetValue(QStringLiteral("PixelFormat"),
                           c->value(QStringLiteral("default:PixelFormat"),
                                    double(c->spec().colour ? PixelType_Gvsp_BayerRG8 : PixelType_Gvsp_Mono8)));
        }
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_SetCommandValue, handle, key);
    return camsdk::kNotAvailable;
}

int MV_CC_GetSharpness(void* handle, MVCC_INTVALUE* value)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_GetSharpness"));
        SimCamera* c = openCam(handle);
        if (!c || !value)
            return MV_E_HANDLE;
        double mn = 0, mx = 0;
        if (!c->range(QStringLiteral("Sharpness"), &mn, &mx))
            return MV_E_SUPPORT;
        std::memset(value, 0, sizeof *value);
        // The range and current value are converted to unsigned. The simulator always reports a
        // step of 1.
        value->nMin = unsigned(mn);
        value->nMax = unsigned(mx);
        value->nCurValue = unsigned(c->value(QStringLiteral("Sharpness"), mn));
        value->nInc = 1;
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_GetSharpness, handle, value);
    return camsdk::kNotAvailable;
}

int MV_CC_SetBalanceWhiteAuto(void* handle, unsigned int mode)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_SetBalanceWhiteAuto"));
        // Stored under the BalanceWhiteAuto key, so it goes through the same open check and
        // failure injection as the other sets.
        return setValue(handle, "BalanceWhiteAuto", mode);
    }
    CAMSDK_FORWARD(lib(), MV_CC_SetBalanceWhiteAuto, handle, mode);
    return camsdk::kNotAvailable;
}

int MV_CC_RegisterImageCallBack(void* handle, ImageCallBack callback, void* user)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_RegisterImageCallBack"));
        Handle* x = h(handle);
        // An unopened handle, or grabbing already under way, gives MV_E_CALLORDER rather than
        // MV_E_HANDLE. The grabbing check and the store share grabMutex with startGrabber.
        if (!x || !x->opened)
            return MV_E_CALLORDER;
        std::lock_guard<std::mutex> l(x->grabMutex);
        if (x->grabbing)
            return MV_E_CALLORDER;
        x->callback = callback;
        x->user = user;
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_RegisterImageCallBack, handle, callback, user);
    return camsdk::kNotAvailable;
}

int MV_CC_RegisterExceptionCallBack(void* handle, ExceptionCallBack callback, void* user)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_RegisterExceptionCallBack"));
        Handle* x = h(handle);
        if (!x || !x->opened)
            return MV_E_HANDLE;
        // Any previous watcher is joined first, so at most one runs. A null callback only stops
        // watching.
        stopWatcher(x);
        x->exception = callback;
        x->exceptionUser = user;
        if (callback)
            x->watcher = std::thread(watchLoop, x);
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_RegisterExceptionCallBack, handle, callback, user);
    return camsdk::kNotAvailable;
}

int MV_CC_StartGrabbing(void* handle)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_StartGrabbing"));
        Handle* x = h(handle);
        if (!x || !x->opened)
            return MV_E_HANDLE;
        x->camera->record(QStringLiteral("MV_CC_StartGrabbing"));
        // The camera is marked acquiring before the thread is started or woken. A second start
        // while grabbing only re-notifies the running thread.
        x->camera->setAcquiring(true);
        startGrabber(x);
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_StartGrabbing, handle);
    return camsdk::kNotAvailable;
}

int MV_CC_StopGrabbing(void* handle)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_StopGrabbing"));
        Handle* x = h(handle);
        if (!x || !x->opened)
            return MV_E_HANDLE;
        x->camera->record(QStringLiteral("MV_CC_StopGrabbing"));
        x->camera->setAcquiring(false);
        // Returns only once no image callback is running. The thread stays alive for the next
        // start.
        pauseGrabber(x);
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_StopGrabbing, handle);
    return camsdk::kNotAvailable;
}

int MV_CC_ConvertPixelType(void* handle, MV_CC_PIXEL_CONVERT_PARAM* p)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_ConvertPixelType"));
        // Only conversion to RGB8 packed from BayerRG8 or Mono8 is supported. The destination type
        // is checked before the sizes, and the source type after.
        if (!openCam(handle) || !p || !p->pSrcData || !p->pDstBuffer)
            return MV_E_PARAMETER;
        if (p->enDstPixelType != PixelType_Gvsp_RGB8_Packed)
            return MV_E_SUPPORT;
        // Sizes are in pixels at one byte each. For example, 4×2 gives n = 8, so the source needs
        // at least 8 bytes, the destination at least 24, and nDstLen becomes 24.
        const size_t n = size_t(p->nWidth) * size_t(p->nHeight);
        if (p->nSrcDataLen < n || p->nDstBufferSize < n * 3)
            return MV_E_PARAMETER;
        if (p->enSrcPixelType != PixelType_Gvsp_BayerRG8 && p->enSrcPixelType != PixelType_Gvsp_Mono8)
            return MV_E_SUPPORT;
        const bool bayer = p->enSrcPixelType == PixelType_Gvsp_BayerRG8;
        for (size_t i = 0; i < n; ++i) {
            // Mono pixels are copied into all three channels. Bayer pixels are each coloured by
            // colourOf from their own value alone.
            uint8_t rgb[3] = {p->pSrcData[i], p->pSrcData[i], p->pSrcData[i]};
            if (bayer)
                SimCamera::colourOf(p->pSrcData[i], rgb);
            std::memcpy(p->pDstBuffer + i * 3, rgb, 3);
        }
        p->nDstLen = unsigned(n * 3);
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_CC_ConvertPixelType, handle, p);
    return camsdk::kNotAvailable;
}

int MV_GIGE_ForceIpEx(void* handle, unsigned int ip, unsigned int mask, unsigned int gateway)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_GIGE_ForceIpEx"));
        Handle* x = h(handle);
        // Works on a handle that is not open; only its existence is checked.
        if (!x)
            return MV_E_HANDLE;
        if (int f = x->camera->failure(QStringLiteral("MV_GIGE_ForceIpEx")))
            return f;
        x->camera->record(QStringLiteral("MV_GIGE_ForceIpEx %1 %2 %3").arg(ip).arg(mask).arg(gateway));
        // On the wire the real force-IP decides the result and the simulated address is left
        // unchanged. Otherwise the simulated camera takes the new IP directly.
        if (x->onWire)
            return wire::forceIp(x->device, ip, mask, gateway);
        x->camera->setIp(ip);
        return MV_OK;
    }
    CAMSDK_FORWARD(lib(), MV_GIGE_ForceIpEx, handle, ip, mask, gateway);
    return camsdk::kNotAvailable;
}

bool MV_CC_IsDeviceAccessible(MV_CC_DEVICE_INFO* device, unsigned int access)
{
    if (sim()) {
        const camsdk::SimBus::Inside inside(bus(), QStringLiteral("MV_CC_IsDeviceAccessible"));
        SimCameraPtr c = cameraOf(device);
        if (!c)
            return false;
        c->record(QStringLiteral("MV_CC_IsDeviceAccessible %1").arg(access));
        // An on-wire GigE device counts as accessible only if it answers the register read at its
        // current address.
        if (bus().onWire() && device->nTLayerType == MV_GIGE_DEVICE && !wire::reachable(*device))
            return false;
        // Accessible means still on the bus and not open. The access mode is only recorded.
        return !c->vanished() && !c->isOpen();
    }
    CAMSDK_FORWARD(lib(), MV_CC_IsDeviceAccessible, device, access);
    return false;
}

} // namespace mvs
