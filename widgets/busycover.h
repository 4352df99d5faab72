#pragma once
// A cover over a screen while its work runs in the background: it says the
// screen is busy and takes every touch, so a second command cannot start
// beside the first. The monitoring cycle keeps running underneath.
#include <QLabel>

class BusyCover : public QLabel {
public:
    // One more piece of work on `screen`: the cover shown (made at the first use).
    static void hold(QWidget* screen, const QString& text = QString());
    // One piece of work of `screen` done: the cover hidden once none is left.
    static void release(QWidget* screen);
    // `screen` is covered: its own cover, or that of a widget it lies in, is shown.
    static bool shown(const QWidget* screen);
    // The text of the cover over `screen` (empty without a cover).
    static QString textOf(const QWidget* screen);
    // The cover's colour, painted over everything beneath it.
    static QColor background();

protected:
    explicit BusyCover(QWidget* screen);
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    static BusyCover* of(const QWidget* screen);
    // A page the screen raises or a widget it gains later would lie above
    // the cover: the cover goes on top again.
    void watchSibling(QObject* child);
    void keepOnTop();
    bool raising_ = false;
    // The shown cover of `screen` or of the nearest widget it lies in.
    static const BusyCover* over(const QWidget* screen);
    int holds_ = 0;
};
