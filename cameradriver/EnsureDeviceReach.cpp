/*
 * Finds GigE cameras whose address lies outside the subnet of the host interface they are seen
 * through, and moves each one to a free address on that subnet. GetNetInfo snapshots the host's
 * IPv4 interfaces. EnsureDeviceReachWith enumerates cameras through the mvs library, compares
 * subnets, picks a free host number with bChooseNoUseIp (which pings candidates) and forces it
 * with DoForceIp. WaitForMovedCameras then re-enumerates until each moved camera appears at its
 * new address. One deadline bounds both the search and the wait, and the report lists moved,
 * unrepaired and not-answering cameras.
 */
#include "cameradriver/EnsureDeviceReach.h"

#include "platform/commandrunner.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <QDebug>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <thread>

// Fills in up to 64 IPv4 interfaces, with names truncated and zero-terminated and address and mask
// in host byte order. It returns -1 for a null table or a getifaddrs failure, leaving count at 0.
int GetNetInfo(_ALL_NET_INFO* table)
{
    if (!table)
        return -1;
    table->count = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    for (ifaddrs* it = list; it && table->count < 64; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_netmask)
            continue;
        NET_INFO_ENTRY& e = table->entries[table->count++];
        std::memset(e.name, 0, sizeof e.name);
        std::strncpy(e.name, it->ifa_name, sizeof e.name - 1);
        e.address = ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        e.mask = ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return 0;
}

bool GetMaskFromIp(uint32_t address, uint32_t* mask, const _ALL_NET_INFO* table)
{
    if (!table || table->count <= 0 || !mask)
        return false;
    bool found = false;
    // When several entries share the address, the mask of the last one wins.
    for (int i = 0; i < table->count && i < 64; ++i) {
        if (table->entries[i].address == address) {
            *mask = table->entries[i].mask;
            found = true;
        }
    }
    return found;
}

// Formats a host-order address as a dotted quad; 0x0A000102 gives 10.0.1.2.
QByteArray getStrIp(uint32_t hostOrder)
{
    return QByteArray::number(hostOrder >> 24) + '.' + QByteArray::number((hostOrder >> 16) & 0xFF) + '.'
        + QByteArray::number((hostOrder >> 8) & 0xFF) + '.' + QByteArray::number(hostOrder & 0xFF);
}

bool IsFreeIp(const char* address)
{
    // By exit status, whatever language ping prints in: 1 means no reply.
    // A ping that could not run, or failed otherwise, proves nothing.
    const platform::CommandResult r =
        platform::runCommand(QStringLiteral("ping"), {QString::fromLatin1(address), QStringLiteral("-w"), QStringLiteral("1")}, 5000);
    return r.started && r.exitCode == 1;
}

bool bChooseNoUseIp(uint32_t network, uint32_t start, uint32_t* address, const gvcp::Deadline& deadline)
{
    // A deadline 1000 ms earlier than the caller's, so a one-second ping started before it still
    // ends in time.
    const gvcp::Deadline pingFits = deadline.before(1000); // "ping -w 1"
    // The start is clamped to host numbers 1..254, so 0 and 255 are never tried.
    if (start < 1)
        start = 1;
    if (start > 254)
        start = 254;
    uint32_t last = start;
    auto tryHost = [&](uint32_t n) {
        last = n;
        const QByteArray text = getStrIp(network + n);
        const bool free = IsFreeIp(text.constData());
        qDebug("nSetDeviceIp: %s, bFreeIp: %d\n", text.constData(), int(free));
        return free;
    };
    bool outOfTime = false;
    // Scans upward from start to 254, then downward from start-1 to 1. For a camera at .200 the
    // order is 200..254, then 199..1; with start 1 the second loop does not run.
    for (uint32_t n = start; n <= 254 && !(outOfTime = pingFits.passed()); ++n)
        if (tryHost(n)) {
            *address = network + n;
            return true;
        }
    for (uint32_t n = start - 1; n >= 1 && !outOfTime && !(outOfTime = pingFits.passed()); --n)
        if (tryHost(n)) {
            *address = network + n;
            return true;
        }
    // Whether time ran out or no host was found free, *address is left at the last host tried and
    // false is returned.
    if (outOfTime)
        qWarning().noquote() << QStringLiteral("the search for a free address in %1/24 stopped at %2: the address repair's time ran out")
                                    .arg(QString::fromLatin1(getStrIp(network)), QString::fromLatin1(getStrIp(network + last)));
    *address = network + last;
    return false;
}

// status receives the first failing library code, or MV_OK once the address is forced; the handle
// is created only for the force call.
bool DoForceIp(mvs::MV_CC_DEVICE_INFO* device, uint32_t address, uint32_t mask, uint32_t gateway, int* status)
{
    void* handle = nullptr;
    int r = mvs::MV_CC_CreateHandle(&handle, device);
    if (status)
        *status = r;
    if (r != mvs::MV_OK) {
        qDebug("1 MV_CC_CreateHandle fail! nRet [%x]\n", unsigned(r));
        return false;
    }
    r = mvs::MV_GIGE_ForceIpEx(handle, address, mask, gateway);
    if (status)
        *status = r;
    if (r != mvs::MV_OK) {
        qDebug("1 MV_GIGE_ForceIpEx fail! nRet [%x]\n", unsigned(r));
        mvs::MV_CC_DestroyHandle(handle);
        return false;
    }
    // The address is taken whatever the handle's end says.
    r = mvs::MV_CC_DestroyHandle(handle);
    if (r != mvs::MV_OK) {
        qDebug("1 MV_CC_DestroyHandle fail! nRet [%x]\n", unsigned(r));
        mvs::MV_CC_DestroyHandle(handle);
    }
    if (status)
        *status = mvs::MV_OK;
    return true;
}

namespace {

QString macText(const mvs::MV_CC_DEVICE_INFO& d)
{
    // The MAC is the low 16 bits of the high word placed above the 32-bit low word. Zero yields an
    // empty string, so cameraName falls back to the serial; otherwise the result is six uppercase
    // hex pairs joined by '-'.
    const uint64_t mac = (uint64_t(d.nMacAddrHigh & 0xFFFF) << 32) | d.nMacAddrLow;
    if (mac == 0)
        return QString();
    QStringList parts;
    for (int shift = 40; shift >= 0; shift -= 8)
        parts << QStringLiteral("%1").arg(uint((mac >> shift) & 0xFF), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

QString serialText(const mvs::MV_CC_DEVICE_INFO& d)
{
    size_t size = 0;
    const unsigned char* field = mvs::SerialField(d, &size);
    // strnlen bounded by the field size handles a serial that fills the whole field with no
    // terminator inside it.
    return QString::fromLatin1(reinterpret_cast<const char*>(field), int(strnlen(reinterpret_cast<const char*>(field), size)));
}

// How the journal and the wait know a camera: its MAC, or its serial.
QString cameraName(const mvs::MV_CC_DEVICE_INFO& d)
{
    const QString mac = macText(d);
    return mac.isEmpty() ? serialText(d) : mac;
}

QString interfaceName(uint32_t address, const _ALL_NET_INFO& table)
{
    // Falls back to the dotted address when no interface has that address.
    for (int i = 0; i < table.count && i < 64; ++i)
        if (table.entries[i].address == address)
            return QString::fromLocal8Bit(table.entries[i].name);
    return QString::fromLatin1(getStrIp(address));
}

constexpr int kListPauseMs = 100;

} // namespace

QVector<MovedCamera> WaitForMovedCameras(const QVector<MovedCamera>& moved, const gvcp::Deadline& deadline)
{
    QVector<MovedCamera> pending = moved;
    // Bounded by rounds as well: a clock that stands still ends the wait too.
    constexpr int kRounds = kRepairDeadlineMs / kListPauseMs;
    for (int round = 0; !pending.isEmpty() && round < kRounds; ++round) {
        if (round > 0) {
            // Before each pause after the first listing, a deadline with less than one pause left
            // ends the wait. A failed enumeration still uses up its round.
            if (deadline.before(kListPauseMs).passed())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(kListPauseMs));
        }
        mvs::MV_CC_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof list);
        if (mvs::MV_CC_EnumDevices(mvs::MV_GIGE_DEVICE, &list) != mvs::MV_OK)
            continue;
        for (unsigned i = 0; i < list.nDeviceNum && i < mvs::MV_MAX_DEVICE_NUM; ++i) {
            const mvs::MV_CC_DEVICE_INFO* d = list.pDeviceInfo[i];
            if (!d || d->nTLayerType != mvs::MV_GIGE_DEVICE)
                continue;
            const QString name = cameraName(*d);
            const QString at = QString::fromLatin1(getStrIp(d->SpecialInfo.stGigEInfo.nCurrentIp));
            // Walks backwards so that removing an entry does not skip the next one. A camera
            // counts as answered only when it shows the same name at the new address.
            for (int k = pending.size() - 1; k >= 0; --k)
                if (pending[k].camera == name && pending[k].newAddress == at)
                    pending.remove(k);
        }
    }
    return pending;
}

RepairReport EnsureDeviceReachWith(const _ALL_NET_INFO& table, const gvcp::Deadline& deadline)
{
    RepairReport report;
    report.result = 0;
    mvs::MV_CC_DEVICE_INFO_LIST list;
    std::memset(&list, 0, sizeof list);
    mvs::MV_CC_EnumDevices(mvs::MV_GIGE_DEVICE, &list);
    for (unsigned i = 0; i < list.nDeviceNum && i < mvs::MV_MAX_DEVICE_NUM; ++i) {
        mvs::MV_CC_DEVICE_INFO* d = list.pDeviceInfo[i];
        // A null entry ends the scan of the list.
        if (!d)
            break;
        if (d->nTLayerType != mvs::MV_GIGE_DEVICE)
            continue;
        const mvs::MV_GIGE_DEVICE_INFO& g = d->SpecialInfo.stGigEInfo;
        // nNetExport is used as the host-side interface address. That interface's mask from the
        // table is preferred, and the camera's own mask is used when no interface matches.
        const uint32_t host = g.nNetExport;
        uint32_t mask = 0;
        if (!GetMaskFromIp(host, &mask, &table))
            mask = g.nCurrentSubNetMask;
        const QString name = cameraName(*d);
        const QString from = QString::fromLatin1(getStrIp(g.nCurrentIp));
        const QString via = interfaceName(host, table);
        if ((g.nCurrentIp & mask) == (host & mask)) {
            // Reachable; whether another program holds it is only logged.
            if (!mvs::MV_CC_IsDeviceAccessible(d, mvs::MV_ACCESS_Exclusive))
                qDebug().noquote() << QStringLiteral("Hikvision camera %1 at %2 cannot be opened exclusively now")
                                          .arg(name, from);
            continue;
        }
        // The new address stays in the host's /24 whatever the mask, and .254 of that network is
        // passed as the gateway.
        const uint32_t network = host & 0xFFFFFF00u;
        uint32_t address = 0;
        UnrepairedCamera left;
        left.mac = name;
        left.address = from;
        left.interfaceName = via;
        if (!bChooseNoUseIp(network, g.nCurrentIp & 0xFF, &address, deadline)) {
            // Out of time if less than a second of the deadline remains; otherwise every host
            // number tried either answered ping or could not be checked.
            left.why = deadline.before(1000).passed() ? RepairFailure::OutOfTime : RepairFailure::AllInUse;
            report.unrepaired << left;
            continue;
        }
        int status = 0;
        if (!DoForceIp(d, address, mask, network + 254, &status)) {
            left.why = RepairFailure::LibraryFailed;
            left.newAddress = QString::fromLatin1(getStrIp(address));
            left.status = status;
            report.unrepaired << left;
            continue;
        }
        report.moved << MovedCamera{name, via, from, QString::fromLatin1(getStrIp(address))};
        ++report.result;
    }
    // Only moved cameras are waited for; result counts them and stays 0 when no camera needed
    // moving.
    if (!report.moved.isEmpty())
        report.notAnswering = WaitForMovedCameras(report.moved, deadline);
    return report;
}

RepairReport EnsureDeviceReachReport(const gvcp::Deadline& deadline)
{
    _ALL_NET_INFO table;
    if (GetNetInfo(&table) != 0) {
        RepairReport r;
        r.result = -1;
        return r;
    }
    return EnsureDeviceReachWith(table, deadline);
}

int EnsureDeviceReach()
{
    // A -1 result from an unreadable interface list is reported as 0.
    return qMax(0, EnsureDeviceReachReport(gvcp::Deadline::in(kRepairDeadlineMs)).result);
}
