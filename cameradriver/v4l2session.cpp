/*
 * Opens a video device through FFmpeg and reads its video packets under a time limit. Either the
 * V4L2 demuxer opens the device itself, or a non-blocking file descriptor is fed to it through a
 * custom read callback. Before each blocking FFmpeg call, arm() sets deadline_ and clears
 * timedOut_; interrupt and readFile check deadline_ and abort, and set timedOut_ so callers can
 * tell a silent source from a broken one. open builds the demuxer and decoder and can insist on a
 * first packet, which read() hands out before reading more. openForSlot picks the device number a
 * slot opens, recognising a camera through identityOf and bindingOf by its serial or by its place
 * under /sys/devices.
 */
#include "cameradriver/v4l2session.h"

#include "cameradriver/cameradriver.h"
#include "cameradriver/cameraglobals.h"
#include "cameradriver/v4l2input.h"
#include "params/wizardpara.h"
#include "platform/sysroot.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// The steady clock is used so that deadlines do not move when the wall clock changes.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString ffError(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace

// Teardown runs in reverse order of building. With custom I/O the format context does not free the
// AVIO context, so io_->buffer (which FFmpeg may have replaced) and the context are freed here
// before the descriptor is closed.
V4l2Session::~V4l2Session()
{
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0)
        ::close(fd_);
    av_dict_free(&options);
}

void V4l2Session::arm(int ms)
{
    timedOut_ = false;
    deadline_ = nowMs() + ms;
}

// FFmpeg calls this during blocking work, and returning 1 stops that work. A passed deadline also
// sets timedOut_, so callers can report "no answer in time" instead of the raw error.
int V4l2Session::interrupt(void* opaque)
{
    auto* s = static_cast<V4l2Session*>(opaque);
    if (s->abort)
        return 1;
    if (nowMs() > s->deadline_) {
        s->timedOut_ = true;
        return 1;
    }
    return 0;
}

int V4l2Session::readFile(void* opaque, uint8_t* buffer, int size)
{
    auto* s = static_cast<V4l2Session*>(opaque);
    for (;;) {
        if (s->abort)
            return AVERROR_EXIT;
        // fd_ is non-blocking, so read never waits; the waiting happens below in slices.
        const ssize_t n = ::read(s->fd_, buffer, size_t(size));
        if (n > 0)
            return int(n);
        // A real error ends the read, while EAGAIN, EWOULDBLOCK and EINTR only mean nothing is
        // there yet.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return AVERROR(errno);
        // Nothing now: an empty pipe, a pipe without writer or the end of a
        // file that may still grow all count as a source that has not sent yet.
        if (nowMs() > s->deadline_) {
            s->timedOut_ = true;
            return AVERROR(ETIMEDOUT);
        }
        // At end of file, poll would report readable at once and the loop would spin, so it sleeps
        // one slice instead; when there is just no data yet, it polls for up to one slice.
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
        } else {
            pollfd p{s->fd_, POLLIN, 0};
            ::poll(&p, 1, kSliceMs);
        }
    }
}

bool V4l2Session::openInput(int deviceNumber, QString* why)
{
    // *why is written on every failure, so the caller must pass a non-null pointer, as open does.
    const AVInputFormat* in = v4l2input::inputFormat();
    if (!in) {
        *why = QStringLiteral("no input format %1").arg(QString::fromLatin1(v4l2input::formatName()));
        return false;
    }
    const QByteArray path = v4l2input::devicePath(deviceNumber);
    format = avformat_alloc_context();
    if (!format) {
        *why = QStringLiteral("out of memory");
        return false;
    }
    // The callback is installed before any open, so avformat_open_input and every later read can
    // be cut short by the deadline or by abort.
    format->interrupt_callback.callback = &V4l2Session::interrupt;
    format->interrupt_callback.opaque = this;
    if (in->flags & AVFMT_NOFILE) {
        // The V4L2 demuxer opens the device itself: non-blocking, so a device
        // without a frame answers "try again" instead of waiting.
        format->flags |= AVFMT_FLAG_NONBLOCK;
    } else {
        fd_ = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            *why = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno)));
            avformat_free_context(format);
            format = nullptr;
            return false;
        }
        // A 64 KiB read buffer goes to the AVIO context; write flag 0 and no seek callback make
        // the context read-only and not seekable.
        const int size = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(size));
        io_ = buffer ? avio_alloc_context(buffer, size, 0, this, &V4l2Session::readFile, nullptr, nullptr) : nullptr;
        if (!io_) {
            av_free(buffer);
            *why = QStringLiteral("out of memory");
            avformat_free_context(format);
            format = nullptr;
            return false;
        }
        io_->seekable = 0;
        format->pb = io_;
        // This flag tells FFmpeg that pb belongs to the caller, so closing the input leaves io_
        // for the destructor.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // The demuxer is asked for 30 frames per second; options are freed with the session.
    av_dict_set(&options, "framerate", "30", 0);
    arm(kOpenMs);
    // A failed open frees the context and clears the pointer.
    const int r = avformat_open_input(&format, path.constData(), in, &options);
    if (r != 0) {
        *why = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), timedOut_ ? QStringLiteral("no answer in time")
                                                                                    : ffError(r));
        return false;
    }
    // number is set only after a successful open, so bindingOf later reads the device that was
    // actually opened.
    number = deviceNumber;
    return true;
}

std::shared_ptr<V4l2Session> V4l2Session::open(int deviceNumber, bool needFrame, QString* why)
{
    QString reason;
    if (!why)
        why = &reason;
    // Every early return below drops s, and its destructor frees whatever has been built so far.
    std::shared_ptr<V4l2Session> s(new V4l2Session);
    if (!s->openInput(deviceNumber, why))
        return nullptr;
    // The deadline is re-armed so that stream probing gets its own kOpenMs.
    s->arm(kOpenMs);
    if (avformat_find_stream_info(s->format, nullptr) < 0) {
        *why = s->timedOut_ ? QStringLiteral("no stream information in time") : QStringLiteral("no stream information");
        return nullptr;
    }
    // The loop does not stop at the first video stream, so the highest-numbered one is used.
    for (unsigned i = 0; i < s->format->nb_streams; ++i)
        if (s->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            s->videoStream = int(i);
    if (s->videoStream < 0) {
        *why = QStringLiteral("no video stream");
        return nullptr;
    }
    AVStream* st = s->format->streams[s->videoStream];
    s->decoder = avcodec_find_decoder(st->codecpar->codec_id);
    s->codec = s->decoder ? avcodec_alloc_context3(s->decoder) : nullptr;
    if (!s->codec || avcodec_parameters_to_context(s->codec, st->codecpar) < 0) {
        *why = QStringLiteral("no decoder");
        return nullptr;
    }
    s->codec->thread_count = 1; // decoded on the grab thread itself
    if (avcodec_open2(s->codec, s->decoder, nullptr) < 0) {
        *why = QStringLiteral("the decoder does not open");
        return nullptr;
    }
    s->width = s->codec->width;
    s->height = s->codec->height;
    s->pixelFormat = s->codec->pix_fmt;
    s->timeBaseNum = st->time_base.num;
    s->timeBaseDen = st->time_base.den;
    s->aspectNum = s->codec->sample_aspect_ratio.num;
    // A zero denominator means the aspect is unknown; using 1 keeps aspectNum/aspectDen defined.
    s->aspectDen = s->codec->sample_aspect_ratio.den > 0 ? s->codec->sample_aspect_ratio.den : 1;
    s->packet = av_packet_alloc();
    if (!s->packet) {
        *why = QStringLiteral("out of memory");
        return nullptr;
    }
    // With needFrame, the session is dropped unless a video packet arrives within kSilentMs. The
    // packet is kept pending so the first read() returns it instead of losing it.
    if (needFrame) {
        const int64_t until = nowMs() + kSilentMs;
        for (;;) {
            const Read r = s->read();
            if (r == Read::Packet) {
                s->packetPending = true;
                break;
            }
            // Only Nothing (no frame yet) is retried; silence, failure, abort or time running out
            // all mean no frame.
            if (r != Read::Nothing || nowMs() > until) {
                *why = QStringLiteral("no frame");
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
        }
    }
    return s;
}

std::shared_ptr<V4l2Session> V4l2Session::openForSlot(int slot, int firstSpare, bool needFrame, QString* why,
                                                     const QByteArray& bound, const QVector<QByteArray>& boundElsewhere)
{
    // Device numbers 0..63 are searched.
    auto exists = [](int n) { return QFile::exists(QString::fromLocal8Bit(v4l2input::devicePath(n))); };
    // A device counts as taken when its identity matches a binding stored for another slot.
    auto taken = [&](int n) {
        const Identity id = identityOf(n);
        for (const QByteArray& other : boundElsewhere)
            if (id.matches(other))
                return true;
        return false;
    };
    // This records the binding of the device that was actually opened, which may differ from the
    // slot's number.
    auto opened = [](std::shared_ptr<V4l2Session> s) {
        if (s)
            s->binding = bindingOf(s->number);
        return s;
    };
    if (!bound.isEmpty()) {
        // Bound: only the camera stored for the slot, wherever it is numbered now.
        for (int n = 0; n <= 63; ++n)
            if (exists(n) && identityOf(n).matches(bound))
                if (auto s = open(n, needFrame, why))
                    return opened(s);
        // Each failed open writes its reason into *why, so the no-device text is set only when
        // nothing was tried.
        if (why && why->isEmpty())
            *why = QStringLiteral("no device of %1").arg(QString::fromLocal8Bit(bound));
        return nullptr;
    }
    // When unbound, the device with the slot's own number is tried first, then spares from
    // firstSpare upward that exist and are not taken.
    QString first;
    if (taken(slot))
        first = QStringLiteral("/dev/video%1 is bound to another slot").arg(slot);
    else if (auto s = open(slot, needFrame, &first))
        return opened(s);
    // Spare attempts get no reason holder, so the reported reason is always the one from the
    // slot's own device.
    for (int n = firstSpare; n <= 63; ++n)
        if (n != slot && exists(n) && !taken(n))
            if (auto s = open(n, needFrame, nullptr))
                return opened(s);
    if (why)
        *why = first;
    return nullptr;
}

V4l2Session::Identity V4l2Session::identityOf(int number)
{
    Identity id;
    // The node's sysfs device link is resolved; it must lie under /sys/devices, otherwise the
    // identity stays empty.
    const QString target =
        QFileInfo(platform::sysPath(QStringLiteral("/sys/class/video4linux/video%1/device").arg(number)))
            .canonicalFilePath();
    const QString devices = QDir(platform::sysPath(QStringLiteral("/sys/devices"))).canonicalPath();
    if (target.isEmpty() || devices.isEmpty() || !target.startsWith(devices + QLatin1Char('/')))
        return id;
    // The USB device the video node is an interface of: the nearest folder
    // upwards that has a vendor id; without one, the node's own device.
    QString device = target;
    // The walk goes upward from the node's device while still below /sys/devices, and a failing
    // cdUp also ends it.
    for (QDir up(target); up.absolutePath().startsWith(devices + QLatin1Char('/'));) {
        if (QFile::exists(up.filePath(QStringLiteral("idVendor")))) {
            device = up.absolutePath();
            QFile serial(up.filePath(QStringLiteral("serial")));
            if (serial.open(QIODevice::ReadOnly)) {
                // A serial that is blank, unprintable or too short to bind
                // (cheap cameras give "", "0" or zero bytes) says nothing:
                // the place on the bus stands for the camera instead.
                QByteArray text = serial.readAll();
                // The text stops at the first zero byte and is trimmed before it is checked.
                const int end = text.indexOf('\0');
                if (end >= 0)
                    text.truncate(end);
                text = text.trimmed();
                bool printable = !text.isEmpty();
                for (char ch : text)
                    printable = printable && ch > ' ' && ch < 0x7f;
                const QByteArray key = "sn:" + text;
                // Only a printable, non-empty serial that SerialBinds accepts for this camera kind
                // and that fits a stored text becomes the identity.
                if (printable && SerialBinds(kCameraV4l2, key) && key.size() < WizardPara::TextLen)
                    id.serial = key;
            }
            break;
        }
        if (!up.cdUp())
            break;
    }
    // The path relative to /sys/devices is always set, so a device without a usable serial is
    // still identified by where it sits on the bus.
    id.path = "path:" + device.mid(devices.size() + 1).toLocal8Bit();
    return id;
}

QByteArray V4l2Session::bindingOf(int number)
{
    // The serial is preferred, but if another present node has the same serial on a different bus
    // path, as with two identical cameras, the path is used instead. Nodes of the same camera
    // share the path and do not count.
    const Identity mine = identityOf(number);
    if (mine.serial.isEmpty())
        return mine.path;
    for (int n = 0; n <= 63; ++n) {
        if (n == number || !QFile::exists(QString::fromLocal8Bit(v4l2input::devicePath(n))))
            continue;
        const Identity other = identityOf(n);
        if (other.serial == mine.serial && other.path != mine.path)
            return mine.path;
    }
    return mine.serial;
}

V4l2Session::Read V4l2Session::read()
{
    // The packet that open() kept for needFrame is returned first, without reading.
    if (packetPending) {
        packetPending = false;
        return Read::Packet;
    }
    for (;;) {
        if (abort)
            return Read::Aborted;
        // Each read attempt gets a fresh kSilentMs.
        arm(kSilentMs);
        const int r = av_read_frame(format, packet);
        // The device is non-blocking, so EAGAIN means no frame right now; the caller decides when
        // to retry.
        if (r == AVERROR(EAGAIN))
            return Read::Nothing;
        if (r < 0) {
            if (abort)
                return Read::Aborted;
            // A timeout through the deadline reads as Silent, and any other error as Failed.
            return timedOut_ ? Read::Silent : Read::Failed;
        }
        if (packet->stream_index == videoStream)
            return Read::Packet;
        // Packets of other streams are released and reading continues.
        av_packet_unref(packet);
    }
}
