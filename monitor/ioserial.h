#pragma once
// The IO board's serial line: a raw terminal at 115200 baud, 8 data bits, no
// parity, 1 stop bit, no flow control. Reads never block; a write that the
// line cannot take at once waits a few milliseconds and then gives up, so a
// stuck line never stalls the polling thread.
#include "platform/processclaim.h"

#include <QString>
#include <QtGlobal>

class IoSerialPort {
public:
    IoSerialPort() = default;
    ~IoSerialPort();
    IoSerialPort(const IoSerialPort&) = delete;
    IoSerialPort& operator=(const IoSerialPort&) = delete;

    // The port's lock is taken first and kept while this object lives (one
    // monitor per board; closing the line to open it again keeps it): a
    // port another process holds is not touched.
    bool open(const QString& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The line's descriptor (-1 while closed): the crash handler's way to it.
    int descriptor() const { return fd_; }
    QString path() const { return path_; }
    QString errorString() const { return error_; }
    // After an open refused for that: the process holding the port (-1 when
    // the kernel does not name it); 0 when it was not held.
    qint64 heldBy() const { return heldBy_; }

    // The device number (st_rdev) of the open port; 0 when it is closed.
    quint64 deviceNumber() const;

    // Bytes waiting to be read; 0 on a closed port.
    qint64 bytesAvailable() const;
    // Waits until bytes can be read (or the line failed: the read tells) or
    // timeoutUs passed.
    enum class Wait { Readable, TimedOut, Failed };
    Wait waitReadable(qint64 timeoutUs) const;
    // Up to max bytes that are there now; 0 when none, -1 on a line error.
    qint64 read(char* data, qint64 max);
    // Writes all bytes or returns false.
    bool write(const char* data, qint64 count);

private:
    int fd_ = -1;
    QString path_;
    QString error_;
    qint64 heldBy_ = 0;
    platform::Claim claim_;
};
