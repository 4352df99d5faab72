#pragma once
// What the driver's files share beside its interface: texts of fixed-size
// library fields, notices to the operator, and the arithmetic of reading a
// camera's value back as a setting.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <cstring>

#include "platform/clock.h"

namespace drv {

// Now on the cycle's monotonic clock: when a library returned a frame.
inline int64_t returnedNowMs() { return platform::Clock::instance().monotonicMs(); }

// A text field of a library record; one that fills its field has no closing zero.
template <typename Char, size_t N>
QByteArray fixedText(const Char (&field)[N])
{
    const char* p = reinterpret_cast<const char*>(field);
    return QByteArray(p, int(strnlen(p, N)));
}

// The entry of a device list (the serials in list order) that the camera of
// `slot` is: with a stored serial that binds (`serial`), the entry carrying
// it wherever it is listed; without one, the next entry no other slot is
// bound to, counting the unbound slots before this one. -1 when there is none.
int PickListed(int slot, int backend, const QVector<QByteArray>& listed, const QByteArray& serial);
// The stored serials that bind the other slots that may open a camera this run.
QVector<QByteArray> BoundElsewhere(int slot, int backend);

// Journaled and shown from the event loop.
void tellOperator(const QString& text);

// Slots whose MindVision camera was said to be made grey by the library.
QSet<int>& greyByLibrarySaid();

// (value - min) / (range / parts), guarded against an empty range and kept
// within the setting's own 0..parts.
inline int readBack(double value, double min, double max, double parts)
{
    const double step = (max - min) / parts;
    return step > 0 ? qBound(0, int((value - min) / step), int(parts)) : 0;
}

} // namespace drv
