#pragma once
// Announces Qt's hand-overs to the thread sanitizer (tsanqt.cpp); built into
// the test programs of a build with -fsanitize=thread only.
class QObject;
class QEvent;

namespace tsanqt {
// Made by the application's notify before the receiver sees the event, for
// as long as the receiver has it.
class Delivery {
public:
    Delivery(QObject* receiver, QEvent* event);
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

private:
    const int levels_; // of Qt's work around the delivery, taken up again after it
};
} // namespace tsanqt
