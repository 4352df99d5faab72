/*
 * Routes each GX call to one of two places, checked anew on every call: the simulated bus, when it
 * is active, or otherwise the same-named call in the shared library loaded by lib(), with
 * kNotAvailable (or GX_STATUS_NOT_IMPLEMENTED for the offline calls) as the answer when control
 * comes past CAMSDK_FORWARD. In simulation a device handle is the SimCamera itself, and every
 * feature write is recorded on it under a key made from the feature id. The widest window follows
 * the current binning and decimation, and GXSetInt checks each window value against it as a camera
 * does. Offline callbacks live in a mutex-guarded table keyed by counter-made handles.
 */
#include "platform/cameras/gxapi.h"

#include "platform/cameras/simcamera.h"
#include "platform/cameras/vendorlib.h"

#include <QHash>
#include <mutex>
#include <algorithm>
#include <cstring>
#include <string>

using camsdk::SimCamera;

namespace gx {

namespace {

// Built on first use and kept for the process; the first list names the file, the second the calls
// forwarded below.
camsdk::VendorLibrary& lib()
{
    static camsdk::VendorLibrary l{{"libgxiapi.so"},
                                   {"GXInitLib", "GXUpdateDeviceList", "GXGetAllDeviceBaseInfo", "GXOpenDeviceByIndex", "GXOpenDevice",
                                    "GXCloseDevice", "GXGetInt", "GXSetInt", "GXSetEnum", "GXSetBool", "GXGetFloat",
                                    "GXSetFloat", "GXGetFloatRange", "GXSendCommand", "GXGetImage"},
                                   // Only some library versions have these.
                                   {"GXRegisterDeviceOfflineCallback", "GXUnregisterDeviceOfflineCallback"}};
    return l;
}

camsdk::SimBus& bus() { return camsdk::simBus(camsdk::Vendor::Daheng); }
// Every entry point asks this first, so activating or dropping the simulated bus changes the
// routing without reloading anything.
bool sim() { return bus().active(); }

// Only handles made by openSim are SimCamera pointers, so this cast holds only while the
// simulation is active.
SimCamera* cam(GX_DEV_HANDLE h) { return static_cast<SimCamera*>(h); }

// Binning and decimation of a direction divide the sensor into the widest
// window the camera offers now.
bool isBinning(GX_FEATURE_ID f)
{
    // These four features share the 1 to 4 range check in GXSetInt, and a write to any of them
    // resets the window.
    return f == kBinningHorizontal || f == kBinningVertical || f == kDecimationHorizontal || f == kDecimationVertical;
}
int64_t divider(const SimCamera* c, GX_FEATURE_ID binning, GX_FEATURE_ID decimation);
int64_t widthMax(const SimCamera* c);
int64_t heightMax(const SimCamera* c);

// The feature id in upper-case hexadecimal after "0x", for example 255 gives "0xFF"; the same text
// keys the recorded value, the scripted failures and the recorded commands.
QString key(GX_FEATURE_ID feature) { return QStringLiteral("0x") + QString::number(quint32(feature), 16).toUpper(); }

// A null camera means no such device; a failure scripted for "GXOpenDevice" is returned as it
// stands; when openLogged refuses, the open fails with GX_STATUS_INVALID_ACCESS and *device is
// left untouched.
GX_STATUS openSim(const camsdk::SimCameraPtr& c, GX_DEV_HANDLE* device)
{
    if (!c)
        return GX_STATUS_NOT_FOUND_DEVICE;
    if (int f = c->failure(QStringLiteral("GXOpenDevice")))
        return f;
    if (!c->openLogged())
        return GX_STATUS_INVALID_ACCESS;
    *device = c.get();
    return GX_STATUS_SUCCESS;
}

// A write the simulated camera records under the feature's key.
GX_STATUS setSim(GX_DEV_HANDLE device, GX_FEATURE_ID feature, double value)
{
    // Integer, enum, bool and float writes all land here as one double, so a value written through
    // one call reads back through any other.
    SimCamera* c = cam(device);
    if (!c)
        return GX_STATUS_INVALID_HANDLE;
    c->setValue(key(feature), value);
    return GX_STATUS_SUCCESS;
}

int64_t divider(const SimCamera* c, GX_FEATURE_ID binning, GX_FEATURE_ID decimation)
{
    const QString b = QStringLiteral("0x") + QString::number(quint32(binning), 16).toUpper();
    const QString d = QStringLiteral("0x") + QString::number(quint32(decimation), 16).toUpper();
    // Each factor is taken as at least 1, so an unset or zero value cannot divide by zero; binning
    // 2 and decimation 2 give 4.
    return std::max<int64_t>(1, int64_t(c->value(b, 1))) * std::max<int64_t>(1, int64_t(c->value(d, 1)));
}
// Integer division: a 2448-pixel sensor divided by 4 offers 612, and a 1000-pixel sensor divided
// by 3 offers 333.
int64_t widthMax(const SimCamera* c) { return c->spec().sensorWidth / divider(c, kBinningHorizontal, kDecimationHorizontal); }
int64_t heightMax(const SimCamera* c) { return c->spec().sensorHeight / divider(c, kBinningVertical, kDecimationVertical); }

// Registered offline callbacks: each is called once its camera leaves the bus.
struct Offline {
    // Kept so that unregistering can check the handle belongs to the device it names.
    SimCamera* camera;
    GXDeviceOfflineCallBack call;
    void* user;
    // The id addVanishListener returned, needed to remove that listener again.
    int listener;
};
std::mutex gOfflineMutex;
QHash<GX_EVENT_CALLBACK_HANDLE, Offline> gOffline;
// Starts at 1 so that no handle is null; read and advanced only under gOfflineMutex.
uintptr_t gNextOffline = 1;

} // namespace

bool Has(const char* call)
{
    // In simulation the bus can be told to lack a call, which mimics a library without it.
    return sim() ? !bus().lacks(QLatin1String(call)) : lib().symbol(call) != nullptr;
}

bool Usable(const char** why)
{
    return lib().usableOrSimulated(sim(), why);
}

const char* featureKey(GX_FEATURE_ID feature)
{
    // Thread-local, so the returned pointer stays valid only until the next call on the same
    // thread.
    static thread_local QByteArray k;
    k = key(feature).toLatin1();
    return k.constData();
}

GX_STATUS GXInitLib()
{
    // Answers with whatever failure the bus holds for this call; the other entries treat zero as
    // no failure.
    if (sim())
        return bus().failure(QStringLiteral("GXInitLib"));
    CAMSDK_FORWARD(lib(), GXInitLib);
    return camsdk::kNotAvailable;
}

// Zeroed first so that the caller never reads an old count.
GX_STATUS GXUpdateDeviceList(uint32_t* count, uint32_t timeoutMs)
{
    *count = 0;
    if (sim()) {
        *count = uint32_t(bus().listed().size());
        return bus().failure(QStringLiteral("GXUpdateDeviceList"));
    }
    CAMSDK_FORWARD(lib(), GXUpdateDeviceList, count, timeoutMs);
    return camsdk::kNotAvailable;
}

GX_STATUS GXGetAllDeviceBaseInfo(GX_DEVICE_BASE_INFO* info, size_t* bytes)
{
    if (sim()) {
        if (!info || !bytes)
            return GX_STATUS_INVALID_PARAMETER;
        if (int f = bus().failure(QStringLiteral("GXGetAllDeviceBaseInfo")))
            return f;
        const auto listed = bus().listed();
        // The buffer must hold an entry for every listed camera, for example 3 entries for 3
        // cameras; otherwise the caller is asked for more and *bytes is left unchanged.
        if (*bytes < size_t(listed.size()) * sizeof(GX_DEVICE_BASE_INFO))
            return GX_STATUS_NEED_MORE_BUFFER;
        for (int i = 0; i < listed.size(); ++i) {
            GX_DEVICE_BASE_INFO& d = info[i];
            // Each entry starts zeroed, so a text shorter than its field ends with a zero byte.
            std::memset(&d, 0, sizeof d);
            const camsdk::SimSpec& spec = listed[i]->spec();
            // A text that fills its field has no closing zero.
            std::memcpy(d.szVendorName, "SIM", 3);
            std::memcpy(d.szModelName, spec.model.constData(), size_t(qMin(spec.model.size(), 32)));
            std::memcpy(d.szSN, spec.serial.constData(), size_t(qMin(spec.serial.size(), 32)));
            d.deviceClass = spec.gige ? 2 : 3;
        }
        *bytes = size_t(listed.size()) * sizeof(GX_DEVICE_BASE_INFO);
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXGetAllDeviceBaseInfo, info, bytes);
    return camsdk::kNotAvailable;
}

GX_STATUS GXOpenDeviceByIndex(uint32_t index, GX_DEV_HANDLE* device)
{
    if (sim()) {
        const auto listed = bus().listed();
        // The index counts from 1: index 1 opens the first listed camera, while 0 or anything past
        // the count finds no device.
        if (index < 1 || int(index) > listed.size())
            return GX_STATUS_NOT_FOUND_DEVICE;
        return openSim(listed.at(int(index) - 1), device);
    }
    CAMSDK_FORWARD(lib(), GXOpenDeviceByIndex, index, device);
    return camsdk::kNotAvailable;
}

GX_STATUS GXOpenDevice(GX_OPEN_PARAM* param, GX_DEV_HANDLE* device)
{
    if (sim()) {
        // Only opening by serial number is simulated; any other mode is an invalid parameter.
        if (!param || !param->pszContent || param->openMode != GX_OPEN_SN)
            return GX_STATUS_INVALID_PARAMETER;
        return openSim(bus().bySerial(QByteArray(param->pszContent)), device);
    }
    CAMSDK_FORWARD(lib(), GXOpenDevice, param, device);
    return camsdk::kNotAvailable;
}

GX_STATUS GXCloseDevice(GX_DEV_HANDLE device)
{
    if (sim()) {
        if (!device)
            return GX_STATUS_INVALID_HANDLE;
        // Closes without checking the camera was open; only a null handle is refused.
        cam(device)->closeLogged();
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXCloseDevice, device);
    return camsdk::kNotAvailable;
}

GX_STATUS GXGetInt(GX_DEV_HANDLE device, GX_FEATURE_ID feature, int64_t* value)
{
    if (sim()) {
        SimCamera* c = cam(device);
        if (!c)
            return GX_STATUS_INVALID_HANDLE;
        if (int f = c->failure(QStringLiteral("GXGetInt ") + key(feature)))
            return f;
        // Sensor sizes come from the spec, the maxima from the current division, the payload at
        // one byte per pixel, and any other feature from its recorded value.
        if (feature == GX_INT_SENSOR_WIDTH)
            *value = c->spec().sensorWidth;
        else if (feature == GX_INT_SENSOR_HEIGHT)
            *value = c->spec().sensorHeight;
        else if (feature == GX_INT_WIDTH_MAX)
            *value = widthMax(c);
        else if (feature == GX_INT_HEIGHT_MAX)
            *value = heightMax(c);
        else if (isBinning(feature))
            *value = int64_t(c->value(key(feature), 1));
        else if (feature == GX_INT_WIDTH)
            *value = c->outputWidth();
        else if (feature == GX_INT_HEIGHT)
            *value = c->outputHeight();
        else if (feature == GX_INT_PAYLOAD_SIZE)
            *value = int64_t(c->outputWidth()) * c->outputHeight(); // 8-bit pixels
        else if (feature == GX_INT_TIMESTAMP_TICK_FREQUENCY)
            *value = c->spec().timestampHz;
        else
            *value = int64_t(c->value(key(feature)));
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXGetInt, device, feature, value);
    return camsdk::kNotAvailable;
}

GX_STATUS GXSetInt(GX_DEV_HANDLE device, GX_FEATURE_ID feature, int64_t value)
{
    if (sim()) {
        // Like a camera: the window (offset plus size) must lie on the sensor
        // as it stands when each value is written.
        if (SimCamera* c = cam(device)) {
            // Offsets are read before the write, so the check sees the window as it stands; the
            // order of writes matters: with a maximum of 1000 and a width of 800, offset X 300 is
            // refused (1100), but after width 700 it fits.
            const int64_t x = int64_t(c->value(key(GX_INT_OFFSET_X))), y = int64_t(c->value(key(GX_INT_OFFSET_Y)));
            const bool fits = feature == GX_INT_OFFSET_X ? value >= 0 && value + c->outputWidth() <= widthMax(c)
                : feature == GX_INT_OFFSET_Y ? value >= 0 && value + c->outputHeight() <= heightMax(c)
                : feature == GX_INT_WIDTH    ? value > 0 && x + value <= widthMax(c)
                : feature == GX_INT_HEIGHT   ? value > 0 && y + value <= heightMax(c)
                : isBinning(feature)         ? value >= 1 && value <= 4
                                             : true;
            if (!fits)
                return GX_STATUS_OUT_OF_RANGE;
            // The range check and the scripted failure apply only to a non-null handle; a null one
            // is refused by setSim.
            if (int f = c->failure(QStringLiteral("GXSetInt ") + key(feature)))
                return f;
        }
        // Recorded before the size changes below, so widthMax and heightMax already see a new
        // binning value.
        if (GX_STATUS s = setSim(device, feature, double(value)))
            return s;
        SimCamera* c = cam(device);
        if (feature == GX_INT_WIDTH) {
            c->setOutputSize(int(value), c->outputHeight());
        } else if (feature == GX_INT_HEIGHT) {
            c->setOutputSize(c->outputWidth(), int(value));
        } else if (isBinning(feature)) {
            // As a camera does: the window shrinks to what the new division
            // leaves, from the corner.
            for (GX_FEATURE_ID o : {GX_INT_OFFSET_X, GX_INT_OFFSET_Y})
                c->presetValue(key(o), 0);
            c->setOutputSize(int(std::min<int64_t>(c->outputWidth(), widthMax(c))),
                             int(std::min<int64_t>(c->outputHeight(), heightMax(c))));
        }
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXSetInt, device, feature, value);
    return camsdk::kNotAvailable;
}

GX_STATUS GXSetEnum(GX_DEV_HANDLE device, GX_FEATURE_ID feature, int64_t value)
{
    if (sim()) {
        // No range check for enums; only a scripted failure refuses the write.
        if (SimCamera* c = cam(device))
            if (int f = c->failure(QStringLiteral("GXSetEnum ") + key(feature)))
                return f;
        return setSim(device, feature, double(value));
    }
    CAMSDK_FORWARD(lib(), GXSetEnum, device, feature, value);
    return camsdk::kNotAvailable;
}

GX_STATUS GXSetBool(GX_DEV_HANDLE device, GX_FEATURE_ID feature, bool value)
{
    // Stored as 1 or 0, with no scripted failure checked.
    if (sim())
        return setSim(device, feature, value ? 1 : 0);
    CAMSDK_FORWARD(lib(), GXSetBool, device, feature, value);
    return camsdk::kNotAvailable;
}

GX_STATUS GXGetFloat(GX_DEV_HANDLE device, GX_FEATURE_ID feature, double* value)
{
    if (sim()) {
        if (!cam(device))
            return GX_STATUS_INVALID_HANDLE;
        *value = cam(device)->value(key(feature));
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXGetFloat, device, feature, value);
    return camsdk::kNotAvailable;
}

GX_STATUS GXSetFloat(GX_DEV_HANDLE device, GX_FEATURE_ID feature, double value)
{
    if (sim())
        return setSim(device, feature, value);
    CAMSDK_FORWARD(lib(), GXSetFloat, device, feature, value);
    return camsdk::kNotAvailable;
}

GX_STATUS GXGetFloatRange(GX_DEV_HANDLE device, GX_FEATURE_ID feature, GX_FLOAT_RANGE* range)
{
    if (sim()) {
        if (!cam(device))
            return GX_STATUS_INVALID_HANDLE;
        // Zeroed first, so a feature with no known range leaves 0 to 0 and answers an invalid
        // parameter.
        std::memset(range, 0, sizeof *range);
        if (!cam(device)->range(key(feature), &range->dMin, &range->dMax))
            return GX_STATUS_INVALID_PARAMETER;
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXGetFloatRange, device, feature, range);
    return camsdk::kNotAvailable;
}

GX_STATUS GXSendCommand(GX_DEV_HANDLE device, GX_FEATURE_ID feature)
{
    if (sim()) {
        SimCamera* c = cam(device);
        if (!c)
            return GX_STATUS_INVALID_HANDLE;
        // Every command is recorded; only start and stop also change whether the camera acquires.
        c->record(QStringLiteral("command ") + key(feature));
        if (feature == GX_COMMAND_ACQUISITION_START)
            c->setAcquiring(true);
        else if (feature == GX_COMMAND_ACQUISITION_STOP)
            c->setAcquiring(false);
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXSendCommand, device, feature);
    return camsdk::kNotAvailable;
}

GX_STATUS GXGetImage(GX_DEV_HANDLE device, GX_FRAME_DATA* frame, uint32_t timeoutMs)
{
    if (sim()) {
        SimCamera* c = cam(device);
        // Checks in order: arguments, a scripted failure, a camera gone from the bus, then a wait
        // for the next frame up to the timeout.
        if (!c || !frame || !frame->pImgBuf)
            return GX_STATUS_INVALID_PARAMETER;
        if (int f = c->failure(QStringLiteral("GXGetImage")))
            return f;
        if (c->vanished())
            return GX_STATUS_OFFLINE; // an open camera that left the bus
        SimCamera::Frame f;
        if (!c->nextFrame(int(timeoutMs), &f))
            return GX_STATUS_TIMEOUT;
        // Like the library: the caller's buffer holds the payload the camera
        // announced; a larger frame is refused, never written past it.
        const size_t bytes = size_t(f.width) * size_t(f.height);
        const size_t payload = size_t(c->outputWidth()) * size_t(c->outputHeight());
        // The buffer is assumed to hold the announced payload (output width times height), so a
        // frame larger than the current output is refused rather than written.
        if (bytes > payload)
            return GX_STATUS_NEED_MORE_BUFFER;
        SimCamera::fill(f, false, static_cast<uint8_t*>(frame->pImgBuf), bytes);
        frame->nStatus = GX_FRAME_STATUS_SUCCESS;
        frame->nWidth = f.width;
        frame->nHeight = f.height;
        frame->nImgSize = int32_t(bytes);
        // The pixel format follows a recorded "frame format" value, MONO8 when none was set;
        // offsets are always reported as 0.
        frame->nPixelFormat = int32_t(c->value(QStringLiteral("frame format"), GX_PIXEL_FORMAT_MONO8));
        frame->nFrameID = f.counter;
        frame->nTimestamp = c->stampTicks(f, double(c->spec().timestampHz));
        frame->nOffsetX = frame->nOffsetY = 0;
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXGetImage, device, frame, timeoutMs);
    return camsdk::kNotAvailable;
}

GX_STATUS GXRegisterDeviceOfflineCallback(GX_DEV_HANDLE device, void* user, GXDeviceOfflineCallBack call,
                                          GX_EVENT_CALLBACK_HANDLE* handle)
{
    if (sim()) {
        // A bus told to lack the call mimics a library without offline callbacks.
        if (bus().lacks(QStringLiteral("GXRegisterDeviceOfflineCallback")))
            return GX_STATUS_NOT_IMPLEMENTED;
        SimCamera* c = cam(device);
        if (!c || !call || !handle)
            return GX_STATUS_INVALID_PARAMETER;
        if (int f = c->failure(QStringLiteral("GXRegisterDeviceOfflineCallback")))
            return f;
        std::lock_guard<std::mutex> l(gOfflineMutex);
        // The handle is only a counter value cast to the handle type and is never dereferenced.
        auto* h = reinterpret_cast<GX_EVENT_CALLBACK_HANDLE>(gNextOffline++);
        // Called as the camera leaves the bus, on the thread that takes it away.
        const int listener = c->addVanishListener([call, user] { call(user); });
        gOffline.insert(h, Offline{c, call, user, listener});
        *handle = h;
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXRegisterDeviceOfflineCallback, device, user, call, handle);
    return GX_STATUS_NOT_IMPLEMENTED;
}

GX_STATUS GXUnregisterDeviceOfflineCallback(GX_DEV_HANDLE device, GX_EVENT_CALLBACK_HANDLE handle)
{
    if (sim()) {
        if (bus().lacks(QStringLiteral("GXUnregisterDeviceOfflineCallback")))
            return GX_STATUS_NOT_IMPLEMENTED;
        std::lock_guard<std::mutex> l(gOfflineMutex);
        auto it = gOffline.find(handle);
        // A handle belonging to another device is refused and nothing is removed.
        if (it == gOffline.end() || it->camera != cam(device))
            return GX_STATUS_INVALID_HANDLE;
        it->camera->removeVanishListener(it->listener);
        gOffline.erase(it);
        return GX_STATUS_SUCCESS;
    }
    CAMSDK_FORWARD(lib(), GXUnregisterDeviceOfflineCallback, device, handle);
    return GX_STATUS_NOT_IMPLEMENTED;
}

int32_t DxContrast(const void* input, void* output, int32_t length, int32_t factor)
{
    // The factor must lie in -50 to 100; a negative length is refused, while a length of 0 writes
    // nothing and succeeds.
    if (!input || !output || length < 0 || factor < -50 || factor > 100)
        return -1;
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v)
        lut[v] = uint8_t(std::clamp(128 + (v - 128) * (100 + factor) / 100, 0, 255));
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    for (int32_t i = 0; i < length; ++i)
        out[i] = lut[in[i]];
    return 0;
}

} // namespace gx
